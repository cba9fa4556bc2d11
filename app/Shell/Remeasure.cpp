#include "Remeasure.h"

#include <algorithm>

#include "Bulk.h"
#include "MapScanJob.h"
#include "Paths.h"
#include "Pruning.h"
#include "Storage/SystemJunk.h"

namespace quillmar::app::Remeasure {

namespace {
// A path inside the folder, not the folder itself.
bool inside(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path[folder.size()] == '/' || folder == "/");
}

bool isTrashItem(const CleanItem& item) {
    return item.category == Category::trash && item.path && *item.path == Pruning::trashFolder();
}
}  // namespace

ReportWork reportWork(const std::vector<CleanItem>& items, const std::unordered_set<std::string>& changed) {
    // Items that hold a changed folder are measured again; items inside one are checked for
    // being there at all (an emptied folder takes them along without naming them).
    ReportWork work;
    for (const CleanItem& item : items) {
        if (!item.path) continue;
        const bool holds = std::any_of(changed.begin(), changed.end(), [&](const std::string& folder) {
            return *item.path == folder || inside(folder, *item.path);
        });
        if (holds) work.holders.push_back(item);
        else if (std::any_of(changed.begin(), changed.end(),
                             [&](const std::string& folder) { return inside(*item.path, folder); }))
            work.within.push_back(item);
    }
    // What was moved to the Trash shows there, even when the scan found the Trash empty.
    const bool trashListed = std::any_of(items.begin(), items.end(), isTrashItem);
    work.addTrash = !trashListed && changed.count(Pruning::trashFolder()) != 0;
    return work;
}

ReportResult measure(const ReportWork& work) {
    ReportResult result;
    if (work.addTrash) result.newTrash = SystemJunk::trashItem();
    for (const CleanItem& item : work.holders) {
        if (isTrashItem(item)) {
            if (auto fresh = SystemJunk::trashItem()) result.updated.push_back(std::move(*fresh));
            else result.empty.insert(item.id);
            continue;
        }
        if (Pruning::missing(*item.path)) {
            result.empty.insert(item.id);
            continue;
        }
        CleanItem fresh = item;
        fresh.size = Sizer::size(*item.path).bytes;
        fresh.sizeIsEstimate = false;
        if (fresh.size == 0) result.empty.insert(item.id);
        else if (fresh.size != item.size) result.updated.push_back(std::move(fresh));
    }
    for (const CleanItem& item : work.within)
        if (Pruning::missing(*item.path)) result.empty.insert(item.id);
    return result;
}

bool apply(ScanReport& report, const ReportResult& result, std::unordered_set<std::string>& untick) {
    if (result.updated.empty() && result.empty.empty() && !result.newTrash) return false;
    if (result.newTrash && std::none_of(report.items.begin(), report.items.end(), isTrashItem))
        report.items.push_back(*result.newTrash);
    std::erase_if(report.items, [&](const CleanItem& item) { return result.empty.count(item.id) != 0; });
    for (CleanItem& item : report.items)
        for (const CleanItem& fresh : result.updated)
            if (fresh.id == item.id) {
                // A tier that changed (the Trash asking for a look) takes its tick away.
                if (fresh.tier != item.tier && fresh.tier != Tier::safe) untick.insert(item.id);
                item = fresh;
            }
    untick.insert(result.empty.begin(), result.empty.end());
    return true;
}

std::unordered_set<std::string> mapTargets(FileNode& map, const std::unordered_set<std::string>& changed) {
    std::unordered_set<std::string> targets;
    const std::string rootPath = map.path();
    for (const std::string& folder : changed) {
        if (folder != rootPath && !inside(folder, rootPath)) continue;
        std::string above = folder;
        FileNode::Ptr node = map.descendant(above);
        std::string below = folder;
        while (!node && above != rootPath) {
            below = above;
            above = Paths::parent(above);
            node = map.descendant(above);
        }
        // A change directly in the root is one of an entry too small for a node, which the map
        // does not show.
        if (!node || (node.get() == &map && folder == rootPath)) continue;
        targets.insert(node->path() == folder ? folder : below);
    }
    return targets;
}

Walked walk(const std::unordered_set<std::string>& targets) {
    Walked walked;
    for (const std::string& target : targets) {
        HardLinks links;
        walked.emplace_back(target, Pruning::missing(target) ? nullptr
                                                             : MapScanner::walkSync(target, Paths::lastComponent(target),
                                                                                    links, MapScanJob::keepThreshold,
                                                                                    nullptr));
    }
    return walked;
}

bool graft(const FileNode::Ptr& map, const Walked& walked) {
    bool touched = false;
    for (const auto& [target, fresh] : walked) {
        if (FileNode::Ptr node = map->descendant(target); node && node != map) {
            if (!fresh) {
                node->detach();
                touched = true;
                continue;
            }
            // The node takes the fresh figures; its ancestors take the difference.
            const uint64_t before = node->size;
            node->children = fresh->children;
            for (const FileNode::Ptr& child : node->children) child->parent = node;
            node->size = fresh->size;
            node->fileCount = fresh->fileCount;
            for (FileNode::Ptr up = node->parent.lock(); up; up = up->parent.lock())
                up->size = up->size - std::min(up->size, before) + fresh->size;
            touched = true;
        } else if (fresh && fresh->size >= MapScanJob::keepThreshold) {
            // A folder that was too small for a node of its own grew into one.
            FileNode::Ptr holder = map->descendant(Paths::parent(target));
            if (!holder) continue;
            fresh->parent = holder;
            auto& siblings = holder->children;
            const auto place = std::find_if(siblings.begin(), siblings.end(),
                                            [&](const FileNode::Ptr& c) { return c->size < fresh->size; });
            siblings.insert(place, fresh);
            for (FileNode::Ptr up = holder; up; up = up->parent.lock()) up->size += fresh->size;
            touched = true;
        }
    }
    return touched;
}

}  // namespace quillmar::app::Remeasure
