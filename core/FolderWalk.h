// The one traversal under every walker of the core: depth first, each folder opened relative to
// its parent's descriptor, listed with one directory read per batch and one status call per
// entry, never entering a symbolic link, a mount point or a folder whose contents are not here,
// and stopping at the next folder once the walk's progress is cancelled. What a walker counts,
// keeps, skips and reports is its own; it says so through a visitor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Bulk.h"
#include "Platform/DirReader.h"

namespace quillmar::FolderWalk {

// One folder of a walk as a visitor sees it.
struct Place {
    const std::string& path;  // the root as given, then "/" and each name down to this folder
    std::string_view name;    // the folder's own name; for the root, the root as given
    int depth;                // 0 for the root
    bool listed;              // false while the folder is not listed yet, and when it could not be opened
};

// A subfolder the listing kept, entered once the listing is done.
struct Subfolder {
    std::string name;
    uint64_t fileID = 0;
};

// The order subfolders are entered in: as listed, or last listed first (the order of a walker
// that pushes them on a stack).
enum class Order { listing, reversed };

// A folder keeps its descriptor while its subfolders are walked, so each is opened relative to
// it; below this depth folders close theirs after listing and their subfolders are opened by
// path, so a very deep tree never runs the process out of descriptors.
inline constexpr int heldDepth = 64;

// Appends "/" and a name to a folder's path; a folder given with a trailing slash ("/" itself, or
// a root typed as "/data/") gets no second one.
inline void appendName(std::string& path, std::string_view name) {
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
}

// True for an entry a walk may enter: a folder that is neither a mount point nor a placeholder
// whose contents are not here. Symbolic links are never entered.
inline bool entersFolder(const BulkEntry& entry) {
    return entry.isDirectory() && !entry.isDataless() && !entry.mountPoint;
}

// Walks the tree below root (root itself included) depth first on the calling thread.
//
// The visitor has a `State` type, one per depth, reused from folder to folder (so storage it
// keeps is reused too), and these members, all but `entry` optional:
//   void begin(State&, const Place&)                   before the folder is listed
//   bool entry(State&, const Place&, const BulkEntry&) every entry; true keeps a subfolder for
//                                                      entering (a dataless folder or a mount
//                                                      point is never kept)
//   void listed(State&, const Place&)                  after the listing, before any subfolder; also
//                                                      for a folder that could not be opened
//                                                      (place.listed false), never for one the
//                                                      walk skipped once cancelled
//   bool enter(State&, const Place&, const Subfolder&) just before a kept subfolder is entered
//                                                      (the place is the parent's); false passes it by
//   void leave(State&, State* parent, const Place&)    after the last subfolder (parent is null
//                                                      for the root); place.listed is false when
//                                                      the folder could not be opened or the walk
//                                                      was cancelled before it
// The root is listed relative to nothing; a walk that starts at a mount point enters it.
template <class Visitor>
void depthFirst(const std::string& root, Visitor& visitor, WalkProgress* progress, Order order = Order::listing) {
    using State = typename Visitor::State;
    struct Level {
        Platform::FileDescriptor fd;
        size_t pathLength = 0;
        size_t nameStart = 0;
        std::vector<Subfolder> subfolders;  // the first `count` are this folder's; names keep their storage
        size_t count = 0;
        size_t next = 0;
        bool listed = false;
        State state{};
    };
    std::vector<std::unique_ptr<Level>> levels;  // one per depth; a level never moves
    std::string path = root;
    Platform::Volume volume;  // the root's, and so every entered folder's
    const auto cancelled = [progress] { return progress != nullptr && progress->isCancelled(); };
    const auto placeOf = [&](int depth) {
        const Level& level = *levels[static_cast<size_t>(depth)];
        const std::string_view name = depth == 0 ? std::string_view(root)
                                                 : std::string_view(path).substr(level.nameStart, level.pathLength - level.nameStart);
        return Place{path, name, depth, level.listed};
    };

    // Lists the folder at `depth`, whose path `path` now holds.
    const auto visit = [&](int depth, size_t nameStart, Platform::FileDescriptor fd) {
        if (static_cast<size_t>(depth) == levels.size()) levels.push_back(std::make_unique<Level>());
        Level& level = *levels[static_cast<size_t>(depth)];
        level.pathLength = path.size();
        level.nameStart = nameStart;
        level.count = level.next = 0;
        level.listed = false;
        const Place place = placeOf(depth);
        if constexpr (requires { visitor.begin(level.state, place); }) visitor.begin(level.state, place);
        if (cancelled()) return;
        if (!fd.valid()) {
            if constexpr (requires { visitor.listed(level.state, place); }) visitor.listed(level.state, place);
            return;
        }
        if (depth == 0) volume = Platform::volumeOf(fd.get());
        level.listed = true;
        const Place listedPlace = placeOf(depth);
        Platform::listOpenFolder(fd.get(), volume, [&](BulkEntry& entry) {
            if (!visitor.entry(level.state, listedPlace, entry) || !entersFolder(entry)) return;
            if (level.count == level.subfolders.size()) level.subfolders.emplace_back();
            Subfolder& kept = level.subfolders[level.count++];
            kept.name.assign(entry.name);
            kept.fileID = entry.fileID;
        });
        if constexpr (requires { visitor.listed(level.state, listedPlace); }) visitor.listed(level.state, listedPlace);
        if (level.count > 0 && depth < heldDepth) level.fd = std::move(fd);
    };

    visit(0, 0, cancelled() ? Platform::FileDescriptor() : Platform::openFolder(root));
    int depth = 0;
    for (;;) {
        Level& level = *levels[static_cast<size_t>(depth)];
        if (level.next < level.count) {
            const size_t index = order == Order::listing ? level.next : level.count - 1 - level.next;
            ++level.next;
            const Subfolder& sub = level.subfolders[index];
            if constexpr (requires { visitor.enter(level.state, placeOf(depth), sub); }) {
                if (!visitor.enter(level.state, placeOf(depth), sub)) continue;
            }
            appendName(path, sub.name);
            const size_t nameStart = path.size() - sub.name.size();
            Platform::FileDescriptor fd;
            if (!cancelled()) {
                fd = level.fd.valid() ? Platform::openFolderAt(level.fd.get(), sub.name.c_str()) : Platform::openFolder(path);
            }
            visit(depth + 1, nameStart, std::move(fd));
            ++depth;
            continue;
        }
        level.fd = Platform::FileDescriptor();  // every subfolder is open or done: close it now
        State* parent = depth > 0 ? &levels[static_cast<size_t>(depth) - 1]->state : nullptr;
        if constexpr (requires { visitor.leave(level.state, parent, placeOf(depth)); }) {
            visitor.leave(level.state, parent, placeOf(depth));
        }
        if (depth == 0) break;
        --depth;
        path.resize(levels[static_cast<size_t>(depth)]->pathLength);
    }
}

}  // namespace quillmar::FolderWalk
