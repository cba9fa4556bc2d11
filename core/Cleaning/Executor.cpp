#include "Cleaning/Executor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "Bulk.h"
#include "GitCommand.h"
#include "Paths.h"
#include "Platform/CloudEviction.h"
#include "Platform/FileContent.h"
#include "Platform/FileOwner.h"
#include "Platform/MountPoint.h"
#include "Platform/ResolvedPath.h"
#include "Platform/SafeRemoval.h"
#include "Platform/Trash.h"
#include "Platform/XdgFolders.h"
#include "ChildProcess.h"
#include "Text.h"

namespace quillmar::Executor {
namespace {

using Platform::FileDescriptor;
namespace SafeRemoval = Platform::SafeRemoval;

// Relative to the home folder. Stored in the case shown; compared lower-cased.
constexpr std::array<std::string_view, 5> protectedFolders{
    ".ssh", ".gnupg", "Library/Keychains", "Library/Mobile Documents/com~apple~CloudDocs/.Trash",
    // This platform's keychain (where the environment moves it, placesBelow adds that place).
    ".local/share/keyrings"};

constexpr std::array<std::string_view, 33> topLevelFolders{
    "Desktop", "Documents", "Downloads", "Library", "Movies", "Music", "Pictures", "Public",
    "Applications", "Developer", "Code", "Library/Application Support", "Library/Caches",
    "Library/Containers", "Library/Group Containers", "Library/Mail", "Library/Messages",
    "Library/Mobile Documents", "Library/Mobile Documents/com~apple~CloudDocs", "Library/CloudStorage",
    "Library/Preferences", "Library/Logs", "Library/Developer",
    // This platform's: the user folders the desktop makes that the names above miss (their names
    // in the user's language come from placesBelow), the folders of caches, settings, data and
    // state, and the browser's and the sandboxed apps' folders. What is inside them may go.
    "Videos", "Templates", ".cache", ".config", ".local", ".local/share", ".local/state", ".mozilla", "snap", ".var"};

// Outside the home folder, only these are ours to clean (compared as written: our file systems
// tell letter cases apart, so a differently cased path is a different place).
constexpr std::array<std::string_view, 3> otherManagedRoots{"/Applications/", "/private/var/folders/", "/var/folders/"};

constexpr std::string_view notPlainReason = "not a complete absolute path";
constexpr std::string_view offlineDockerID = "docker:offline";

// Where this process moved items to the Trash, so emptying the Trash in the same run keeps
// them restorable. The lock is held for every whole move and every listing for emptying.
std::mutex& trashedLock() {
    static std::mutex mutex;
    return mutex;
}
std::unordered_set<std::string>& trashed() {
    static std::unordered_set<std::string> set;
    return set;
}

// Collapses repeated separators, "." and ".." (textually) and a final separator.
std::string standardized(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto part : parts) {
        out += '/';
        out.append(part);
    }
    return out.empty() ? "/" : out;
}

std::string realOrSame(const std::string& path) {
    return Platform::resolvedPath(path).value_or(path);
}

std::string shown(const std::string& path) { return Text::validUTF8(Paths::pretty(path)); }

std::string skipped(const std::string& reason) { return "Skipped: " + reason; }

std::string ownerMessage(const std::string& owner, const std::string& path) {
    return "Owned by " + owner +
           " (probably installed with sudo), so Quillmar can't remove it without admin rights. "
           "To remove it yourself: sudo rm -rf " +
           Text::validUTF8(ChildProcess::quote(path));
}

std::string unreachableMessage(const std::string& path, int error) {
    return "Quillmar could not reach " + shown(path) + ": " + std::strerror(error) + ".";
}

std::string removalMessage(const std::string& path, const SafeRemoval::Failure& failure) {
    return SafeRemoval::failureSentence(shown(failure.where.empty() ? path : path + "/" + failure.where), failure);
}

std::string notAFolderMessage(const std::string& path) {
    return shown(path) + " is no longer a folder (it may have been replaced by a link or a file), "
                         "so Quillmar removed nothing inside it.";
}

std::string trashMessage(const std::string& path, const Platform::Trash::Moved& moved) {
    if (moved.unsafePart)
        return Platform::Trash::partRefusal(Paths::pretty(*moved.unsafePart), moved.error) + " " + shown(path) +
               " was not moved.";
    if (moved.otherVolume)
        return shown(path) + " is on another volume than your Trash, so Quillmar did not move it. "
                             "Delete it yourself, or move it to the Trash in your file manager.";
    return shown(path) + " could not be moved to the Trash: " + std::strerror(moved.error) + ".";
}

// The last `count` characters (not bytes) of a text.
std::string lastCharacters(const std::string& text, size_t count) {
    size_t characters = 0;
    size_t index = text.size();
    while (index > 0) {
        --index;
        if ((static_cast<unsigned char>(text[index]) & 0xC0) != 0x80 && ++characters == count) break;
    }
    return characters < count ? text : text.substr(index);
}

// This platform's folders below one home folder as the environment and user-dirs.dirs place
// them, lower-cased for comparing: the keychain, refused with everything in it, and the base
// and user folders, refused as wholes together with every folder between them and the home
// folder (removing one of those would take them along). Only places inside the home folder
// count; the rest is not ours to clean anyway. `resolved` judges the real places, links resolved.
struct Places {
    std::vector<std::pair<std::string, std::string>> protectedFolders;  // lower-cased, and as shown
    std::vector<std::string> wholeFolders;
};

Places placesBelow(const std::string& home, bool resolved) {
    namespace Xdg = Platform::XdgFolders;
    const std::string plainHome(Paths::withoutTrailingSlashes(home));
    const std::string below = Text::lowercasedASCII(plainHome) + "/";
    const auto placed = [&](const std::string& path) {
        return std::string(Paths::withoutTrailingSlashes(resolved ? realOrSame(path) : path));
    };
    Places places;
    const auto addWhole = [&](const std::string& path) {
        for (std::string folder = Text::lowercasedASCII(placed(path)); folder.starts_with(below);
             folder = Paths::parent(folder))
            places.wholeFolders.push_back(folder);
    };
    for (const auto base : Xdg::allBases) addWhole(Xdg::folder(base, plainHome));
    for (const auto& folder : Xdg::userFolders(plainHome).paths)
        if (folder) addWhole(*folder);
    const std::string keyrings = placed(Paths::join(Xdg::folder(Xdg::Base::data, plainHome), "keyrings"));
    if (Text::lowercasedASCII(keyrings).starts_with(below))
        places.protectedFolders.emplace_back(Text::lowercasedASCII(keyrings), keyrings.substr(below.size()));
    return places;
}

std::optional<std::string> checkAgainst(const std::string& path, const std::string& home, const Places& places) {
    const std::string p = Text::lowercasedASCII(path);
    const std::string h = Text::lowercasedASCII(Paths::withoutTrailingSlashes(home));
    if (p.empty() || p == "/" || p == h) return "refusing to touch a root folder";

    const std::vector<std::string_view> parts = Text::pieces(p, '/');
    for (const auto part : parts)
        if (part == ".git") return "inside a .git folder";

    const std::string_view last = parts.empty() ? std::string_view() : parts.back();
    if (last == ".env" || last.starts_with(".env.")) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return "an environment file";
    }

    for (const auto folder : protectedFolders) {
        const std::string prefix = h + "/" + Text::lowercasedASCII(folder);
        if (p == prefix || p.starts_with(prefix + "/")) return "a protected folder (" + std::string(folder) + ")";
    }
    for (const auto& [prefix, shown] : places.protectedFolders)
        if (p == prefix || p.starts_with(prefix + "/")) return "a protected folder (" + shown + ")";

    if (p.find(".photoslibrary/") != std::string::npos || last.ends_with(".photoslibrary")) return "a Photos library";

    for (const auto folder : topLevelFolders)
        if (p == h + "/" + Text::lowercasedASCII(folder)) return "a top-level home folder";
    for (const auto& folder : places.wholeFolders)
        if (p == folder) return "a top-level home folder";

    // The allow rule compares as written: being stricter than the file system never opens
    // a place that is not ours.
    const std::string homePrefix = std::string(Paths::withoutTrailingSlashes(home)) + "/";
    bool managed = homePrefix != "//" && path.starts_with(homePrefix);
    for (const auto root : otherManagedRoots) managed = managed || path.starts_with(root);
    if (!managed) return "outside the folders Quillmar manages";
    return std::nullopt;
}

// A path judged and anchored: the refusal rules have been applied where it really is, and the
// anchor's descriptor is the folder that was judged.
struct Gate {
    std::optional<std::string> reason;
    std::optional<SafeRemoval::Anchor> anchor;
    bool missing = false;  // its folder does not exist, so neither does it
    int error = 0;         // its folder could not be reached
};

Gate pass(const std::string& path) {
    Gate gate;
    if (!SafeRemoval::isPlainAbsolute(path)) {
        gate.reason = std::string(notPlainReason);
        return gate;
    }
    if ((gate.reason = check(path, Paths::home()))) return gate;
    auto anchored = SafeRemoval::anchor(path);
    if (!anchored.anchor) {
        if (anchored.error == ENOENT || anchored.error == ENOTDIR) gate.missing = true;
        else gate.error = anchored.error;
        return gate;
    }
    // Links in the parent folders lead elsewhere: judge the real place too, against the real
    // home folder, so a link into a protected folder opens nothing.
    if (anchored.anchor->folderPath != Paths::parent(path)) {
        const std::string realHome = realOrSame(Paths::home());
        if ((gate.reason = checkAgainst(anchored.anchor->realPath(), realHome, placesBelow(realHome, true))))
            return gate;
    }
    gate.anchor = std::move(anchored.anchor);
    return gate;
}

// The allocated bytes of an anchored entry as it is now: a link or a file by itself, a folder with
// everything in it.
uint64_t sizeNow(const SafeRemoval::Anchor& anchor) { return Sizer::size(anchor.realPath()).bytes; }

// How much a path shrank while an action ran, for actions that leave the removing to a tool.
template <class Act>
Outcome measuredAround(const std::string& path, Act act) {
    const uint64_t before = Sizer::size(path).bytes;
    Outcome outcome = act();
    const uint64_t after = Sizer::size(path).bytes;
    outcome.freed = before > after ? before - after : 0;
    return outcome;
}

bool isTrashed(const std::string& path, const std::string& realPath) {
    const auto& set = trashed();
    return set.count(standardized(path)) != 0 || set.count(realPath) != 0;
}

// What acting on one passed path did: a failure's message, or the bytes it removed or moved.
struct Step {
    std::optional<std::string> failure;
    uint64_t freed = 0;
};

// Moves an anchored entry to the Trash with the Trash lock held, and remembers where it went.
// What moved is measured just before, outside the lock: the entry as it is, not as it was scanned.
Step trashAnchored(const SafeRemoval::Anchor& anchor, const std::string& path) {
    const uint64_t size = sizeNow(anchor);
    const std::lock_guard guard(trashedLock());
    const std::string trashFolder = Platform::Trash::folder(Paths::home());
    const auto moved = Platform::Trash::moveInto(anchor.folder.get(), anchor.name, anchor.realPath(), trashFolder);
    if (!moved.trashedPath) return {trashMessage(path, moved)};
    trashed().insert(standardized(*moved.trashedPath));
    trashed().insert(realOrSame(Platform::Trash::filesFolder(Paths::home())) + "/" +
                     Paths::lastComponent(*moved.trashedPath));
    return {std::nullopt, size};
}

// Passes every path through the gate in turn and acts on each one that is there. A refused or
// unreachable path, or an act that fails, ends the run with its message; a path whose folder
// does not exist is already gone and counts as done.
template <class Act>
Outcome forEachPassed(const std::vector<std::string>& paths, Act act) {
    uint64_t freed = 0;
    for (const auto& path : paths) {
        Gate gate = pass(path);
        if (gate.reason) return {false, skipped(*gate.reason)};
        if (gate.missing) continue;
        if (!gate.anchor) return {false, unreachableMessage(path, gate.error)};
        const Step step = act(path, *gate.anchor);
        if (step.failure) return {false, step.failure};
        freed += step.freed;
    }
    return {true, std::nullopt, freed};
}

Outcome runDelete(const std::vector<std::string>& paths) {
    return forEachPassed(paths, [](const std::string& path, const SafeRemoval::Anchor& anchor) -> Step {
        struct stat status {};
        if (fstatat(anchor.folder.get(), anchor.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return {};
            return {unreachableMessage(path, errno)};
        }
        // A link is removed as a link and never tested for its owner.
        if (!S_ISLNK(status.st_mode) && status.st_uid != getuid())
            return {ownerMessage(Platform::FileOwner::userName(status.st_uid), path)};
        const auto outcome = SafeRemoval::removeEntry(anchor.folder.get(), anchor.name);
        if (outcome.failure) return {removalMessage(path, *outcome.failure)};
        return {std::nullopt, outcome.freedBytes};
    });
}

Outcome runDeleteContents(const std::string& folder) {
    Gate gate = pass(folder);
    if (gate.reason) return {false, skipped(*gate.reason)};
    if (gate.missing) return {true, std::nullopt, 0};
    if (!gate.anchor) return {false, unreachableMessage(folder, gate.error)};
    const auto& anchor = *gate.anchor;

    // Opened without following a link: a folder swapped for a link empties nothing.
    int error = 0;
    const FileDescriptor folderFd = SafeRemoval::openFolderEntry(anchor.folder.get(), anchor.name, &error);
    if (!folderFd.valid()) {
        if (error == ENOENT) return {true, std::nullopt, 0};
        if (error == ELOOP || error == ENOTDIR) return {false, notAFolderMessage(folder)};
        return {false, unreachableMessage(folder, error)};
    }
    struct stat status {};
    if (fstat(folderFd.get(), &status) != 0) return {false, unreachableMessage(folder, errno)};
    // A folder that is itself a mount point is never emptied: its contents are another folder's.
    const auto holderMount = Platform::MountPoint::of(anchor.folder.get());
    const auto folderMount = Platform::MountPoint::of(folderFd.get());
    if (!holderMount || !folderMount) return {false, unreachableMessage(folder, errno)};
    if (Platform::MountPoint::differs(*holderMount, *folderMount)) {
        const bool sameDevice = holderMount->device == folderMount->device;
        const SafeRemoval::Failure failure{sameDevice ? SafeRemoval::Failure::Kind::mountPoint
                                                      : SafeRemoval::Failure::Kind::otherVolume,
                                           sameDevice ? EBUSY : EXDEV, ""};
        return {false, removalMessage(folder, failure)};
    }
    if (status.st_uid != getuid()) return {false, ownerMessage(Platform::FileOwner::userName(status.st_uid), folder)};

    const std::string realFolder = anchor.realPath();
    std::vector<std::string> names;
    {
        const std::lock_guard guard(trashedLock());
        const auto listed = SafeRemoval::entryNames(folderFd.get(), &error);
        if (!listed) return {false, unreachableMessage(folder, error)};
        for (const auto& name : *listed)
            if (!isTrashed(folder + "/" + name, realFolder + "/" + name)) names.push_back(name);
    }

    // Emptying the Trash's files also drops their restore records, so the Trash stays coherent.
    // The records' folder is opened beside files/, in the Trash folder already judged, never
    // through a link and only when it is the user's; otherwise the records stay and we say so.
    FileDescriptor infoFd;
    std::optional<std::string> infoRefusal;
    if (realFolder == realOrSame(Platform::Trash::filesFolder(Paths::home()))) {
        infoFd = Platform::Trash::openPart(anchor.folder.get(), "info", false, &error);
        if (!infoFd.valid() && error != ENOENT)
            infoRefusal = Platform::Trash::partRefusal(Paths::pretty(anchor.folderPath + "/info"), error) +
                          " The restore records of the removed items were kept.";
    }

    const std::string home = Paths::home();
    const std::string realHome = realOrSame(home);
    // Judged once for all the children, not once per child.
    const Places places = placesBelow(home, false);
    const Places realPlaces = placesBelow(realHome, true);
    int attempted = 0;
    int failed = 0;
    uint64_t freed = 0;
    std::string mountPoints;  // mount points met are named, never just counted
    for (const auto& name : names) {
        if (checkAgainst(folder + "/" + name, home, places) ||
            checkAgainst(realFolder + "/" + name, realHome, realPlaces))
            continue;
        ++attempted;
        const auto outcome = SafeRemoval::removeEntry(folderFd.get(), name);
        freed += outcome.freedBytes;
        if (!outcome.ok()) {
            ++failed;
            if (outcome.failure->kind == SafeRemoval::Failure::Kind::mountPoint ||
                outcome.failure->kind == SafeRemoval::Failure::Kind::otherVolume)
                mountPoints += " " + removalMessage(folder + "/" + name, *outcome.failure);
        } else if (infoFd.valid()) {
            unlinkat(infoFd.get(), (name + ".trashinfo").c_str(), 0);
        }
    }
    if (failed == 0) return {true, infoRefusal, freed};
    std::string message = std::to_string(failed) + " item" + (failed == 1 ? " was" : "s were") +
                          " in use or protected and kept";
    if (!mountPoints.empty()) message += "." + mountPoints;
    if (infoRefusal) message += ". " + *infoRefusal;
    return {failed < attempted, message, freed};
}

Outcome runTrash(const std::vector<std::string>& paths) {
    return forEachPassed(paths, [](const std::string& path, const SafeRemoval::Anchor& anchor) -> Step {
        // Only what exists following links goes to the Trash: a dangling link is skipped.
        if (faccessat(anchor.folder.get(), anchor.name.c_str(), F_OK, 0) != 0) return {};
        return trashAnchored(anchor, path);
    });
}

Outcome runCommand(const CleanAction::Command& command) {
    const ChildResult result = ChildProcess::run(command.tool, command.args, command.cwd, commandTimeout);
    if (result.status == 0) return {true, std::nullopt};
    std::string text(Text::trimmed(result.stderr));
    if (text.empty()) text = Text::trimmed(result.stdout);
    if (text.empty())
        return {false, command.tool + " stopped with exit status " + std::to_string(result.status) +
                           " and gave no explanation."};
    return {false, lastCharacters(text, 300)};
}

Outcome runRemoveWorktree(const CleanAction::RemoveWorktree& action) {
    if (auto reason = refusal(action.worktree)) return {false, skipped(*reason)};
    return measuredAround(action.worktree, [&]() -> Outcome {
        const ChildResult result = GitCommand::removeWorktree(action.repo, action.worktree, worktreeTimeout);
        if (result.status == 0) return {true, std::nullopt};
        std::string text(Text::trimmed(result.stderr));
        if (text.empty())
            text = "git could not remove the worktree (exit status " + std::to_string(result.status) + ").";
        return {false, text};
    });
}

Outcome runEvictFromCloud(const CleanAction::EvictFromCloud& action) {
    // Each path in turn: a refused path or a copy the cloud service did not take back counts as
    // one failure, and the others are still tried.
    size_t failures = 0;
    uint64_t freed = 0;
    for (const auto& path : action.paths) {
        if (refusal(path)) {
            ++failures;
            continue;
        }
        const Outcome evicted = measuredAround(path, [&]() -> Outcome {
            return {Platform::CloudEviction::evictLocalCopy(path), std::nullopt};
        });
        if (!evicted.ok) ++failures;
        else freed += evicted.freed.value_or(0);
    }
    if (failures == 0) return {true, std::nullopt, freed};
    const std::string message =
        std::to_string(failures) + " file" + (failures == 1 ? "" : "s") + " could not be evicted";
    return {failures < action.paths.size(), message, freed};
}

Step trashPath(const std::string& path) {
    Gate gate = pass(path);
    if (gate.reason) return {"Quillmar does not move " + shown(path) + " to the Trash: " + *gate.reason + "."};
    if (gate.missing) return {shown(path) + " could not be moved to the Trash: " + std::strerror(ENOENT) + "."};
    if (!gate.anchor) return {unreachableMessage(path, gate.error)};
    return trashAnchored(*gate.anchor, path);
}

Outcome runTrashDuplicate(const CleanAction::TrashDuplicate& action) {
    if (auto reason = refusal(action.path)) return {false, skipped(*reason)};
    // Already gone: nothing is left to remove, which is what was asked.
    if (access(action.path.c_str(), F_OK) != 0) return {true, std::nullopt, 0};
    // Only a copy whose whole content equals, at this moment, a separate kept file may go.
    if (!Platform::FileContent::same(action.path, action.keeping)) {
        return {false, "Kept: " + Paths::pretty(action.keeping) +
                           " is gone or has changed since the scan, so this may be the only copy."};
    }
    const Step moved = trashPath(action.path);
    if (moved.failure) return {false, moved.failure};
    return {true, std::nullopt, moved.freed};
}

}  // namespace

std::optional<std::string> check(const std::string& path, const std::string& home) {
    return checkAgainst(path, home, placesBelow(home, false));
}

std::optional<std::string> refusal(const std::string& path) { return pass(path).reason; }

std::optional<std::string> remove(const std::string& path) {
    Gate gate = pass(path);
    if (gate.reason) return "Quillmar does not remove " + shown(path) + ": " + *gate.reason + ".";
    if (gate.missing) return std::nullopt;
    if (!gate.anchor) return unreachableMessage(path, gate.error);
    const auto outcome = SafeRemoval::removeEntry(gate.anchor->folder.get(), gate.anchor->name);
    if (outcome.failure) return removalMessage(path, *outcome.failure);
    return std::nullopt;
}

std::optional<std::string> moveToTrash(const std::string& path) { return trashPath(path).failure; }

std::vector<std::string> childrenNotTrashedThisSession(const std::string& folder) {
    const std::lock_guard guard(trashedLock());
    const std::string realFolder = realOrSame(folder);
    std::vector<std::string> kept;
    for (auto& child : Paths::children(folder))
        if (!isTrashed(child, realFolder + "/" + Paths::lastComponent(child))) kept.push_back(std::move(child));
    return kept;
}

Outcome run(const CleanItem& item) {
    const auto& value = item.action.value;
    if (const auto* action = std::get_if<CleanAction::Delete>(&value)) return runDelete(action->paths);
    if (const auto* action = std::get_if<CleanAction::DeleteContents>(&value)) return runDeleteContents(action->path);
    if (const auto* action = std::get_if<CleanAction::Trash>(&value)) return runTrash(action->paths);
    if (const auto* action = std::get_if<CleanAction::Command>(&value)) {
        // This item only starts the container tool; starting it frees nothing yet.
        if (item.id == offlineDockerID) {
            Outcome outcome = runCommand(*action);
            outcome.freed = 0;
            return outcome;
        }
        // A tool cleaning a folder of ours is judged by how much that folder shrank.
        if (item.path) return measuredAround(*item.path, [&] { return runCommand(*action); });
        return runCommand(*action);
    }
    if (const auto* action = std::get_if<CleanAction::RemoveWorktree>(&value)) return runRemoveWorktree(*action);
    if (const auto* action = std::get_if<CleanAction::EvictFromCloud>(&value)) return runEvictFromCloud(*action);
    if (const auto* action = std::get_if<CleanAction::TrashDuplicate>(&value)) return runTrashDuplicate(*action);
    return {false, "Quillmar does not know how to carry out this action, so nothing was changed."};
}

ActionResult perform(const CleanItem& item) {
    Outcome outcome;
    try {
        outcome = run(item);
    } catch (const std::exception&) {
        outcome = {false, "Quillmar ran into an unexpected problem while cleaning this item; what was removed "
                          "before it stays removed. Scan again to see what is left."};
    }
    ActionResult result;
    result.itemID = item.id;
    result.title = item.title;
    result.category = item.category;
    result.size = outcome.ok ? outcome.freed.value_or(item.size) : 0;
    result.ok = outcome.ok;
    result.message = outcome.message;
    result.date = std::chrono::system_clock::now();
    if (const auto unrecorded = ActivityLog::append(result)) {
        // What was done stands; the result says that the history does not show it.
        std::string said = result.message.value_or(result.ok ? "Cleaned" : "Not cleaned");
        while (!said.empty() && said.back() == '.') said.pop_back();
        result.message = said + ", but it could not be recorded in the history: " + *unrecorded + ".";
    }
    return result;
}

std::future<ActionResult> performAsync(CleanItem item) {
    return std::async(std::launch::async, [item = std::move(item)] { return perform(item); });
}

}  // namespace quillmar::Executor
