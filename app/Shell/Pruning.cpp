/*
 * Decides whether paths and clean items have vanished, mostly by comparing path text with a set of
 * gone paths. An item is first reduced to its target paths, and each of those then goes through
 * the path form of isGone. Only missing() asks the disk about a path.
 */
#include "Pruning.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>

#include "Paths.h"
#include "Platform/Trash.h"

namespace quillmar::app {

namespace Pruning {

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
    // all_of is true for an empty list, so without the first test an item with no targets would
    // count as gone.
    return !targets.empty() &&
           std::all_of(targets.begin(), targets.end(), [&](const std::string& path) { return isGone(path, gone); });
}

bool related(std::string_view a, std::string_view b) {
    const auto inside = [](std::string_view inner, std::string_view outer) {
        // The longer size keeps the index in range. For outer "/a/b", inner "/a/bc" has "c" at
        // index 4 and fails; "/" already ends in its slash, hence its exception.
        return inner.size() > outer.size() && inner.substr(0, outer.size()) == outer &&
               (inner[outer.size()] == '/' || outer == "/");
    };
    return a == b || inside(a, b) || inside(b, a);
}

std::string trashFolder() { return Platform::Trash::filesFolder(Paths::home()); }

bool relatedToAny(std::string_view path, const std::unordered_set<std::string>& folders) {
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) { return related(path, folder); });
}

bool missing(const std::string& path) {
    struct stat status {};
    // lstat does not follow links, so a link whose target has gone still counts as there.
    if (::lstat(path.c_str(), &status) == 0) return false;
    return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace Pruning

}  // namespace quillmar::app
