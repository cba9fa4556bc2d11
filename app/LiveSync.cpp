/*
 * Turns kernel reports of changed folders into removals from the app's lists and map. readEvents
 * translates events into paths, received gathers them until the batch timer fires, and flush hands
 * them to AppModel::revalidate. That checks the related tracked paths with lstat, passes the
 * vanished ones to removed, looks at the map and then calls back so that the watches are renewed.
 * folders_ and watches_ are two directions of one table and must change together. start has to
 * succeed before a watch can be set, because the refresh does nothing without a descriptor.
 */
#include "LiveSync.h"

#include <errno.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "AppModel.h"
#include "Background.h"
#include "Paths.h"
#include "Platform/SystemRoot.h"
#include "Protection/Quarantine.h"

namespace quillmar::app {

// --- The gone rule ---------------------------------------------------------------------------

namespace Pruning {

// An action that matches none of these kinds yields an empty list, so its item is neither tracked
// nor ever counted as gone.
std::vector<std::string> targetPaths(const CleanAction& action) {
    if (const auto* remove = action.as<CleanAction::Delete>()) return remove->paths;
    if (const auto* trash = action.as<CleanAction::Trash>()) return trash->paths;
    if (const auto* worktree = action.as<CleanAction::RemoveWorktree>()) return {worktree->worktree};
    if (const auto* duplicate = action.as<CleanAction::TrashDuplicate>()) return {duplicate->path};
    return {};
}

bool isGone(const std::string& path, const std::unordered_set<std::string>& gone) {
    return gone.count(path) != 0 || Paths::hasAncestor(path, gone);
}

bool isGone(const CleanItem& item, const std::unordered_set<std::string>& gone) {
    const std::vector<std::string> targets = targetPaths(item.action);
    // all_of is true for an empty list, so without the first test an item with no targets would be
    // dropped on the next prune. With "/a" gone, an item holding "/a/x" and "/b/y" stays, because
    // "/b/y" is still there.
    return !targets.empty() &&
           std::all_of(targets.begin(), targets.end(), [&](const std::string& path) { return isGone(path, gone); });
}

bool related(std::string_view a, std::string_view b) {
    const auto inside = [](std::string_view inner, std::string_view outer) {
        // The size test comes first so that inner[outer.size()] is in range. That character must
        // be a slash, which tells a child from a sibling with a longer name. "/" needs its own
        // case: for "/home" inside "/", the character at index 1 is 'h'.
        return inner.size() > outer.size() && inner.substr(0, outer.size()) == outer &&
               (inner[outer.size()] == '/' || outer == "/");
    };
    return a == b || inside(a, b) || inside(b, a);
}

bool missing(const std::string& path) {
    struct stat status {};
    // lstat does not follow a link, so a link whose target has vanished still counts as present.
    if (::lstat(path.c_str(), &status) == 0) return false;
    // ENOTDIR means that a folder on the way has been replaced by something else, so the path
    // cannot exist either.
    return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace Pruning

// --- The prune point and revalidation ---------------------------------------------------------

void AppModel::removed(const std::unordered_set<std::string>& gone) {
    if (gone.empty()) return;
    if (report_) {
        ScanReport report = *report_;
        const size_t before = report.items.size();
        // Works on a copy, so the current report stays whole until setReport replaces it, and
        // nothing is published when no item left.
        std::erase_if(report.items, [&](const CleanItem& item) { return Pruning::isGone(item, gone); });
        if (report.items.size() != before) {
            setReport(std::move(report));
            std::unordered_set<std::string> ids;
            // The ids come from the new report, so setReport has to run first. Ticks and the
            // inspected item are then cut down to what is still listed.
            for (const CleanItem& item : report_->items) ids.insert(item.id);
            auto ticked = selected_;
            std::erase_if(ticked, [&](const std::string& id) { return !ids.count(id); });
            setSelectedIds(std::move(ticked));
            if (inspected_ && !ids.count(*inspected_)) setInspected(std::nullopt);
            MenuBarState::shared().setReclaimable(report_->total(Tier::safe));
        }
    }
    if (map_) {
        // Nodes below a gone path leave with the detached subtree.
        std::vector<FileNode::Ptr> nodes;
        for (const std::string& path : gone)
            if (auto node = map_->descendant(path); node && node != map_) nodes.push_back(std::move(node));
        // Nodes are gathered as owning pointers before the first one is detached, so looking up
        // one gone path does not depend on whether another has already left. The root is skipped
        // above; revalidate deals with a vanished root.
        for (const FileNode::Ptr& node : nodes) node->detach();
        if (!nodes.empty()) emit mapChanged();
    }
    // The feature models join here as their lists land.
    refreshDiskOnly();
}

std::vector<std::string> AppModel::trackedPaths() const {
    std::vector<std::string> paths;
    if (report_)
        for (const CleanItem& item : report_->items)
            for (std::string& path : Pruning::targetPaths(item.action)) paths.push_back(std::move(path));
    return paths;
}

bool AppModel::pruneMapChildren(FileNode& node) {
    std::vector<FileNode::Ptr> gone;
    for (const FileNode::Ptr& child : node.children)
        if (Pruning::missing(child->path())) gone.push_back(child);
    // Detaching waits until the loop over the children has ended, so the list is not altered while
    // it is being walked.
    for (const FileNode::Ptr& child : gone) child->detach();
    return !gone.empty();
}

// With no touched set every tracked path is a candidate; otherwise only those equal to, above or
// below a touched path. When there are no candidates, done runs before this method returns, so a
// caller must be ready for both orders.
void AppModel::revalidate(std::optional<std::unordered_set<std::string>> touched, std::function<void()> done) {
    std::vector<std::string> candidates;
    for (std::string& path : trackedPaths()) {
        const bool isRelated = !touched || std::any_of(touched->begin(), touched->end(), [&](const std::string& t) {
                                   return Pruning::related(path, t);
                               });
        if (isRelated) candidates.push_back(std::move(path));
    }
    // touched is moved into this closure, so the candidates must be chosen before this point. The
    // closure runs after removed, or at once when there is nothing to check.
    auto checkMap = [this, touched = std::move(touched), done = std::move(done)] {
        // The tree is useless once its root folder has vanished, so it is dropped and the root
        // falls back to home. The test of map_ below then fails and the touched paths are skipped.
        if (map_ && Pruning::missing(mapRoot_)) {
            map_.reset();
            emit mapChanged();
            setMapRoot(Paths::home());
        }
        if (map_ && touched) {
            // An event names the entry that changed; the folder whose entries changed is its parent.
            bool detached = false;
            // An event for "/a/b" looks up the node of "/a" and checks its children.
            // pruneMapChildren stands left of the || so that it still runs for later paths once
            // one has been detached. Only vanished entries are handled; new ones are not added to
            // the tree.
            for (const std::string& path : *touched)
                if (auto node = map_->descendant(Paths::parent(path))) detached = pruneMapChildren(*node) || detached;
            if (detached) emit mapChanged();
        }
        if (done) done();
    };
    if (candidates.empty()) {
        checkMap();
        return;
    }
    runInBackground(
        this,
        [candidates = std::move(candidates)] {
            // The job reads only its own list of paths and never the model, which is changed in
            // the follow-up below.
            std::unordered_set<std::string> gone;
            for (const std::string& path : candidates)
                if (Pruning::missing(path)) gone.insert(path);
            return gone;
        },
        [this, checkMap = std::move(checkMap)](const std::unordered_set<std::string>& gone) {
            removed(gone);
            checkMap();
        });
}

void AppModel::startLiveSync() {
    // The object and its connection are made once, so repeated calls do not connect twice. start
    // stays outside the block, so a later call can retry after a failure.
    if (!live_) {
        live_ = std::make_unique<LiveSync>(*this);
        connect(this, &AppModel::reportChanged, live_.get(), &LiveSync::refreshWatches);
    }
    live_->start();
}

// --- The watcher -----------------------------------------------------------------------------

namespace {
// What a change of a folder's entries looks like; file contents are of no interest here.
constexpr uint32_t watchedEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// A share of the kernel's per-user limit, which every program of the user draws from.
size_t defaultBudget() {
    // This value stands when the file cannot be opened, which gives a budget of 4096.
    size_t limit = 8192;
    std::ifstream("/proc/sys/fs/inotify/max_user_watches") >> limit;
    // Half the limit, kept between 64 and 8192: a limit of 65536 gives 8192, and one of 100 gives
    // 64.
    return std::clamp<size_t>(limit / 2, 64, 8192);
}
}  // namespace

LiveSync::LiveSync(AppModel& model, QObject* parent) : QObject(parent), model_(&model), budget_(defaultBudget()) {
    batch_.setSingleShot(true);
    batch_.setInterval(batchMilliseconds);
    connect(&batch_, &QTimer::timeout, this, &LiveSync::flush);
    disk_.setInterval(diskMilliseconds);
    connect(&disk_, &QTimer::timeout, this, [this] {
        if (model_) model_->refreshDiskOnly();
    });
    // Watch changes are gathered, so a burst of prunes reworks the watches once.
    watchRefresh_.setSingleShot(true);
    watchRefresh_.setInterval(0);
    connect(&watchRefresh_, &QTimer::timeout, this, [this] {
        // refreshWatches can be called before start or after it failed, when there is no
        // descriptor to add watches to.
        if (!running() || !model_) return;
        std::vector<std::string> wanted = baseFolders();
        std::unordered_set<std::string> seen(wanted.begin(), wanted.end());
        // The folder of each shown path and its ancestors: a deleted or renamed ancestor at any
        // level shows as an event in the folder above it.
        for (const std::string& path : model_->trackedPaths()) {
            // An inotify watch covers only a folder's direct entries, so each level needs its own.
            // The climb ends before "/".
            for (std::string folder = Paths::parent(path); folder.size() > 1; folder = Paths::parent(folder)) {
                // A folder already seen ends the climb: either an earlier path added its
                // ancestors, or it is a base folder. With home at "/home/u", the path
                // "/home/u/c/x" adds "/home/u/c" and stops at "/home/u".
                if (!seen.insert(folder).second) break;
                wanted.push_back(folder);
            }
        }
        // Judged afresh on each refresh, so the flag clears once the folders fit again; addWatch
        // below may still raise it. The base folders stand first in the list, so the cut takes
        // folders of tracked paths before them.
        overBudget_ = wanted.size() > budget_;
        if (overBudget_) wanted.resize(budget_);
        const std::unordered_set<std::string> keep(wanted.begin(), wanted.end());
        // Unneeded watches go before new ones are added, which frees their share of the kernel's
        // limit.
        for (auto it = watches_.begin(); it != watches_.end();) {
            if (keep.count(it->first)) {
                ++it;
                continue;
            }
            ::inotify_rm_watch(fd_, it->second);
            // The kernel answers a removal with an IN_IGNORED event. With the descriptor forgotten
            // here, readEvents skips that event instead of starting another refresh.
            folders_.erase(it->second);
            it = watches_.erase(it);
        }
        for (const std::string& folder : wanted)
            if (!watches_.count(folder)) addWatch(folder);
    });
}

LiveSync::~LiveSync() {
    // Closing the descriptor also releases its watches in the kernel.
    if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> LiveSync::appFolders() {
    return {SystemRoot::path(SystemRoot::Location::applications), Paths::inHome("Applications")};
}

std::vector<std::string> LiveSync::baseFolders() {
    std::vector<std::string> folders{Paths::home()};
    for (const std::string& folder : appFolders())
        if (!Pruning::related(folder, Paths::home())) folders.push_back(folder);
    folders.push_back(Quarantine::directory());
    return folders;
}

bool LiveSync::start() {
    if (running()) return true;
    // Non-blocking mode is required: readEvents reads until nothing is left, and would otherwise
    // hang on the last read.
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &LiveSync::readEvents);
    watchRefresh_.start();
    disk_.start();
    return true;
}

void LiveSync::refreshWatches() { watchRefresh_.start(); }

void LiveSync::addWatch(const std::string& folder) {
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), watchedEvents);
    // A folder that cannot be watched stays out of both maps, so the next refresh tries it again.
    if (wd < 0) {
        // The kernel's limit is reached: what is not watched can change unseen.
        if (errno == ENOSPC) overBudget_ = true;
        return;
    }
    // Two paths of one folder (a link) share a descriptor: keep the later name.
    if (auto old = folders_.find(wd); old != folders_.end()) watches_.erase(old->second);
    folders_[wd] = folder;
    watches_[folder] = wd;
}

void LiveSync::readEvents() {
    // Events are read in place through a cast, so the buffer needs their alignment. The kernel
    // delivers whole events only, and the buffer holds many of even the longest.
    alignas(inotify_event) std::array<char, 16384> buffer;
    for (;;) {
        const ssize_t length = ::read(fd_, buffer.data(), buffer.size());
        if (length <= 0) break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            // Advances before the event is handled, so that each continue below moves on to the
            // next one. len includes the padding after the name.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // An overflow event carries no valid descriptor, so it must be caught before the
            // lookup. Events were lost, and only a check of everything makes up for that.
            if (event->mask & IN_Q_OVERFLOW) {
                received({}, true);
                continue;
            }
            const auto folder = folders_.find(event->wd);
            // Events queued before a folder was unwatched can still arrive under its old
            // descriptor.
            if (folder == folders_.end()) continue;
            if (event->mask & IN_IGNORED) {
                // The folder went (or was unwatched): watch what is there now.
                watches_.erase(folder->second);
                folders_.erase(folder);
                refreshWatches();
                continue;
            }
            std::string path = folder->second;
            // Events about the watched folder itself carry no name, so the folder's own path is
            // reported.
            if (event->len > 0 && event->name[0] != '\0') path = Paths::join(path, event->name);
            received(std::move(path), overBudget_);
        }
    }
}

void LiveSync::received(std::string path, bool mustCheckAll) {
    path.resize(Paths::withoutTrailingSlashes(path).size());
    if (!path.empty()) pending_.insert(std::move(path));
    mustCheckAll_ = mustCheckAll_ || mustCheckAll;
    // A running timer is not restarted, so a steady stream of events cannot put off the check:
    // events at 0 and 500 ms are both handled at 600 ms.
    if (!batch_.isActive()) batch_.start();
}

void LiveSync::flush() {
    // Both are emptied before the check starts, so events that arrive during it go into the next
    // batch.
    auto touched = std::exchange(pending_, {});
    const bool all = std::exchange(mustCheckAll_, false);
    if (!model_ || (touched.empty() && !all)) return;
    model_->revalidate(all ? std::nullopt : std::optional(std::move(touched)), [this] { refreshWatches(); });
}

}  // namespace quillmar::app
