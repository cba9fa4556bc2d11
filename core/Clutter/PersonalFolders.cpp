/*
 * Turns kinds of personal folder into paths under the home folder. Both public functions build the
 * same candidates per kind, the fixed name first and then the configured one. existing() keeps
 * only those that are real directories on disk and drops repeats and nested ones, while places()
 * returns them unchecked.
 */
#include "Clutter/PersonalFolders.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include "PathText.h"
#include "Paths.h"

namespace quillmar::PersonalFolders {
namespace {

// The desktop system's name for each kind; absent ones have none there.
std::string_view otherPlatformName(Kind kind) {
    switch (kind) {
        case Kind::desktop: return "Desktop";
        case Kind::download: return "Downloads";
        case Kind::documents: return "Documents";
        case Kind::pictures: return "Pictures";
        case Kind::videos: return "Movies";
        case Kind::music: return "Music";
        default: return {};
    }
}

// The kind's candidates: the desktop system's name, then the one user-dirs.dirs gives, without
// the fallback to the home folder.
std::vector<std::string> candidates(Kind kind, const Platform::XdgFolders::UserFolders& named, const std::string& home) {
    std::vector<std::string> paths;
    if (const std::string_view name = otherPlatformName(kind); !name.empty()) paths.push_back(Paths::join(home, name));
    // A configured path equal to home is skipped, since it would make the whole home folder stand
    // for one kind.
    if (const auto& path = named[kind]; path && *path != home) paths.push_back(*path);
    return paths;
}

// Strictly inside: a path never counts as inside itself, and the slash test keeps /home/a/Music2
// out of /home/a/Music.
bool insideAny(const std::string& path, const std::vector<std::string>& roots) {
    return std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
        return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
    });
}

}  // namespace

std::vector<std::string> existing(std::initializer_list<Kind> kinds) {
    const std::string home(Paths::withoutTrailingSlashes(Paths::home()));
    const auto named = Platform::XdgFolders::userFolders(home);
    std::vector<std::string> roots;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const Kind kind : kinds) {
        for (std::string& path : candidates(kind, named, home)) {
            struct stat status {};
            // lstat does not follow links, so a symbolic link to a folder fails the directory
            // test, as does a missing path.
            if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
            // Device and inode identify the folder, so one reached under two names stays once,
            // under the earlier candidate.
            if (seen.insert({status.st_dev, status.st_ino}).second) roots.push_back(std::move(path));
        }
    }
    // A folder inside another one listed is searched with it.
    const std::vector<std::string> all = roots;
    // Compares against the copy because erase_if moves elements of roots while it runs.
    std::erase_if(roots, [&](const std::string& path) { return insideAny(path, all); });
    return roots;
}

std::vector<std::string> places(Kind kind) {
    const std::string home(Paths::withoutTrailingSlashes(Paths::home()));
    std::vector<std::string> paths = candidates(kind, Platform::XdgFolders::userFolders(home), home);
    // The closing slash makes a prefix match stop at the folder's boundary.
    for (std::string& path : paths) path += "/";
    return paths;
}

}  // namespace quillmar::PersonalFolders
