// The rule by which a path or a clean item counts as gone, shared by the prune point, the clean
// and live sync.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Model.h"

namespace quillmar::app {

// One broadcast of what changed on disk, handed to every view: the paths that went (with
// everything below them), and the folders whose contents changed while they stayed (emptied,
// received moved or restored items, or lost an entry too small to be shown on its own).
struct PathChanges {
    std::unordered_set<std::string> gone;
    std::unordered_set<std::string> changed;
    bool empty() const { return gone.empty() && changed.empty(); }
};

namespace Pruning {
// The folder that holds the items of the user's Trash.
std::string trashFolder();
// Whether `path` equals one of the folders or lies inside or above one of them.
bool relatedToAny(std::string_view path, const std::unordered_set<std::string>& folders);
// The paths whose disappearance means the item is gone: every path of a delete or trash, the
// worktree of a worktree removal, the trashed copy of a duplicate; none for an emptied folder,
// a tool run or evicted cloud files, whose files stay.
std::vector<std::string> targetPaths(const CleanAction& action);
// A path is gone when it or one of its ancestors (never "/") is in the set.
bool isGone(const std::string& path, const std::unordered_set<std::string>& gone);
// An item is gone when it has target paths and every one of them is gone.
bool isGone(const CleanItem& item, const std::unordered_set<std::string>& gone);
// Equal, or one lies inside the other ("/a/b" and "/a/bc" are not related).
bool related(std::string_view a, std::string_view b);
// Whether lstat says the path is not there. Only "no such file" and "not a folder" count: a
// path we may not look at, or one on a failing disk, is still there.
bool missing(const std::string& path);
}  // namespace Pruning

}  // namespace quillmar::app
