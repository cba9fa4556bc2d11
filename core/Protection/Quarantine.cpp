#include "Protection/Quarantine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ActivityLog.h"
#include "Bulk.h"
#include "FolderWalk.h"
#include "Json.h"
#include "Paths.h"
#include "Platform/AtomicFile.h"
#include "Platform/MountPoint.h"
#include "Platform/ResolvedPath.h"
#include "Platform/SafeRemoval.h"
#include "Platform/SmallFile.h"
#include "Platform/SystemRoot.h"
#include "Protection/Persistence.h"
#include "StartupFiles.h"
#include "Text.h"

namespace quillmar {

std::string QuarantineEntry::name() const { return Paths::lastComponent(originalPath); }

nlohmann::json toJson(const QuarantineEntry& entry) {
    nlohmann::json json = {{"id", entry.id},
                           {"originalPath", entry.originalPath},
                           {"storedPath", entry.storedPath},
                           {"date", isoDateText(entry.date)},
                           {"reason", entry.reason},
                           {"mode", entry.mode},
                           {"size", entry.size}};
    if (entry.owner) json["owner"] = *entry.owner;
    if (entry.group) json["group"] = *entry.group;
    if (entry.unit) {
        json["unit"] = *entry.unit;
        nlohmann::json links = nlohmann::json::array();
        for (const auto& link : entry.links) links.push_back({{"path", link.path}, {"target", link.target}});
        json["links"] = std::move(links);
        json["running"] = entry.running;
    }
    return json;
}

std::optional<QuarantineEntry> quarantineEntryFromJson(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    auto text = [&](const char* key) -> std::optional<std::string> {
        const auto found = json.find(key);
        return found != json.end() && found->is_string() ? std::optional(found->get<std::string>()) : std::nullopt;
    };
    auto number = [&](const char* key, uint64_t largest) -> std::optional<uint64_t> {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_number_unsigned()) return std::nullopt;
        const auto value = found->get<uint64_t>();
        return value <= largest ? std::optional(value) : std::nullopt;
    };
    const auto id = text("id"), original = text("originalPath"), stored = text("storedPath"), date = text("date"),
               reason = text("reason");
    const auto mode = number("mode", 0xFFFF), size = number("size", UINT64_MAX);
    if (!id || !original || !stored || !date || !reason || !mode || !size) return std::nullopt;
    const auto when = parseISODate(*date);
    if (!when) return std::nullopt;
    QuarantineEntry entry{*id, *original, *stored, *when, *reason, static_cast<uint16_t>(*mode), *size};
    if (const auto owner = number("owner", UINT32_MAX)) entry.owner = static_cast<uint32_t>(*owner);
    if (const auto group = number("group", UINT32_MAX)) entry.group = static_cast<uint32_t>(*group);
    if (const auto unit = text("unit")) {
        entry.unit = *unit;
        const auto links = json.find("links");
        const auto running = json.find("running");
        if (links == json.end() || !links->is_array() || running == json.end() || !running->is_boolean())
            return std::nullopt;
        for (const auto& link : *links) {
            if (!link.is_object() || !link.contains("path") || !link.contains("target") || !link["path"].is_string() ||
                !link["target"].is_string())
                return std::nullopt;
            entry.links.push_back({link["path"].get<std::string>(), link["target"].get<std::string>()});
        }
        entry.running = running->get<bool>();
    }
    return entry;
}

namespace Quarantine {
namespace {

// A slot holds its records and, in a folder of its own, the item: whatever the item is called,
// it can never meet a record. Slots written before kept the item beside the record.
constexpr std::string_view itemFolder = "item";
constexpr std::string_view recordName = "meta.json";
// Written before the item moves, so a slot whose add never finished still has its record.
constexpr std::string_view pendingName = "pending.json";

struct Slot {
    std::string id;
    std::string path;
    std::string record(std::string_view name) const { return path + "/" + std::string(name); }
};

// The slot's place, from its id alone.
Slot slotOf(const std::string& id) { return {id, directory() + "/" + id}; }

bool isUUID(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// The slot of an entry when every path of it agrees with the slot its id names: a record is
// never trusted to say where to move or what to destroy.
std::optional<Slot> checkedSlot(const QuarantineEntry& entry) {
    if (!isUUID(entry.id) || !Platform::SafeRemoval::isPlainAbsolute(entry.originalPath) || entry.originalPath == "/")
        return std::nullopt;
    const Slot slot = slotOf(entry.id);
    const std::string name = entry.name();
    const bool current = entry.storedPath == slot.path + "/" + std::string(itemFolder) + "/" + name;
    const bool older = entry.storedPath == slot.path + "/" + name && name != recordName && name != pendingName &&
                       name != itemFolder;
    if (!current && !older) return std::nullopt;
    // Links are only ever put back where units are named, never anywhere a record says.
    for (const auto& link : entry.links)
        if (!StartupFiles::isUnitLinkPlace(link.path)) return std::nullopt;
    if (entry.unit && (entry.unit->empty() || entry.unit->front() == '-' || entry.unit->find('/') != std::string::npos))
        return std::nullopt;
    return slot;
}

Slot checkedOrRefused(const QuarantineEntry& entry) {
    const auto slot = checkedSlot(entry);
    struct stat status {};
    if (!slot || lstat(slot->path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw Failure("This quarantine entry's record does not match its place in the quarantine, so Quillmar left "
                      "it alone.");
    return *slot;
}

Slot makeSlot() {
    const Slot slot = slotOf(newUUID());
    std::error_code error;
    std::filesystem::create_directories(slot.path, error);
    if (!error && mkdir((slot.path + "/" + std::string(itemFolder)).c_str(), 0700) != 0)
        error = std::error_code(errno, std::generic_category());
    if (error) throw Failure(error.message());
    return slot;
}

bool present(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// Folders of the store that were slots once and are being destroyed: renamed out of the slots
// first, so a removal that stops half way never leaves a slot with part of its item and no record.
constexpr std::string_view removingPrefix = ".removing-";

namespace SafeRemoval = Platform::SafeRemoval;

// Removes one entry of the store through descriptors: a folder mounted anywhere inside it (a
// bind mount of the user's own documents, say) is left alone with everything in it.
std::optional<SafeRemoval::Failure> removeFromStore(const std::string& name) {
    const auto store = Platform::resolvedPath(directory());
    if (!store) return std::nullopt;  // no store, so nothing in it either
    const auto anchored = SafeRemoval::anchor(*store + "/" + name);
    if (!anchored.anchor) {
        if (anchored.error == ENOENT) return std::nullopt;
        return SafeRemoval::Failure{SafeRemoval::Failure::Kind::system, anchored.error, ""};
    }
    return SafeRemoval::removeEntry(anchored.anchor->folder.get(), anchored.anchor->name).failure;
}

// Renames the slot out of the slots, then destroys it; also what earlier removals left. Absent
// on success, else why it stopped.
std::optional<std::string> destroySlot(const Slot& slot) {
    const std::string removingName = std::string(removingPrefix) + slot.id;
    const std::string removing = directory() + "/" + removingName;
    if (::rename(slot.path.c_str(), removing.c_str()) != 0) return std::string(std::strerror(errno));
    // What earlier removals left is swept on the way; its failures are theirs, not this one's.
    for (const auto& child : Paths::children(directory())) {
        const std::string name = Paths::lastComponent(child);
        if (name != removingName && name.starts_with(removingPrefix)) removeFromStore(name);
    }
    // Another removal may be sweeping this folder at the same moment, so an entry can vanish
    // under this one: that is no failure, and it goes again until the folder is gone.
    std::optional<SafeRemoval::Failure> failed;
    for (int attempt = 0; attempt < 8; ++attempt) {
        failed = removeFromStore(removingName);
        if (!failed || !present(removing)) return std::nullopt;
        const bool raced = failed->kind == SafeRemoval::Failure::Kind::system &&
                           (failed->error == ENOENT || failed->error == ENOTEMPTY);
        if (!raced) break;
    }
    if (failed->kind == SafeRemoval::Failure::Kind::system) return std::string(std::strerror(failed->error));
    const std::string where = failed->where.empty() ? removing : removing + "/" + failed->where;
    return SafeRemoval::failureSentence(Text::validUTF8(Paths::pretty(where)), *failed);
}

void removeSlot(const Slot& slot) { destroySlot(slot); }

// Where a tree leaves its own mount: a mount point inside it (another volume, a folder bound
// onto a folder, a file bound onto a file), or a folder that cannot be looked into and so might
// hold one.
struct Crossing {
    std::string path;
    bool unreadable = false;
};

// Moving a folder takes whatever is mounted inside it along, and destroying it later would reach
// into that mount: such a tree is found before anything happens to it.
struct CrossingFinder {
    struct State {};
    std::optional<Crossing> found;

    bool entry(State&, const FolderWalk::Place& place, const BulkEntry& entry) {
        if (found) return false;
        if (entry.mountPoint) {
            std::string path = place.path;
            FolderWalk::appendName(path, entry.name);
            found = Crossing{std::move(path), false};
            return false;
        }
        return entry.isDirectory();
    }
    void listed(State&, const FolderWalk::Place& place) {
        if (!found && !place.listed) found = Crossing{place.path, true};
    }
    bool enter(State&, const FolderWalk::Place&, const FolderWalk::Subfolder&) { return !found; }
};

// The first crossing in the tree of `root` (the root itself included), or absent.
std::optional<Crossing> crossingIn(const std::string& root) {
    struct stat status {};
    if (lstat(root.c_str(), &status) != 0) return std::nullopt;
    if (Platform::MountPoint::isMountPoint(root)) return Crossing{root, false};
    if (!S_ISDIR(status.st_mode)) return std::nullopt;
    CrossingFinder finder;
    FolderWalk::depthFirst(root, finder, nullptr);
    return finder.found;
}

// What a crossing means, after "Couldn't move it: " or "Couldn't delete it: ".
std::string crossingSentence(const Crossing& crossing, const std::string& shownPath, std::string_view nothingDone) {
    if (crossing.unreadable)
        return "Quillmar cannot look into " + shownPath +
               ", so it cannot tell whether another folder or volume is mounted there. " + std::string(nothingDone);
    return shownPath + " is a mount point (another folder or volume is mounted there). " + std::string(nothingDone) +
           " Unmount it first, then try again.";
}

// Permission changes act on the item itself: a symbolic link keeps its own bits, since changing
// them here would change what it points to.
void setMode(const std::string& path, mode_t mode) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) return;
    chmod(path.c_str(), mode);
}

std::string systemError(int code) { return std::strerror(code); }

const std::string otherVolume =
    "Couldn't move it: it is on another volume than the quarantine, and Quillmar only moves items within one volume "
    "so that nothing can be left half copied. Move it to the Trash instead.";

// Whether the item lies on the quarantine's own mount, where a rename moves it whole or not at all.
bool onTheStoreMount(const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directories(directory(), ignored);
    const auto item = Platform::MountPoint::ofEntry(AT_FDCWD, path.c_str());
    const auto store = Platform::MountPoint::ofEntry(AT_FDCWD, directory().c_str());
    return item && store && !Platform::MountPoint::differs(*store, *item);
}

// Moves by renaming, never over something that exists and never across volumes, so the item is
// always whole in one place. Absent on success, else the errno.
std::optional<int> moveWhole(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return std::nullopt;
    return errno;
}

// Writes the whole record as pending before anything moves. Absent on success, else the reason.
std::optional<std::string> writePending(const Slot& slot, const QuarantineEntry& entry) {
    return Platform::AtomicFile::write(slot.record(pendingName), Json::pretty(toJson(entry)) + "\n", 0644);
}

// The item is in place: the pending record becomes the finished one. Should that fail, the
// pending record still lists the entry.
void finish(const Slot& slot) { ::rename(slot.record(pendingName).c_str(), slot.record(recordName).c_str()); }

QuarantineEntry entryFor(const Slot& slot, const std::string& original, const std::string& reason,
                         const struct stat& status, uint64_t size) {
    const std::string stored = slot.path + "/" + std::string(itemFolder) + "/" + Paths::lastComponent(original);
    QuarantineEntry entry{slot.id,  original, stored, std::chrono::system_clock::now(), reason,
                          static_cast<uint16_t>(status.st_mode & 07777), size};
    entry.date = std::chrono::floor<std::chrono::seconds>(entry.date);
    entry.owner = status.st_uid;
    entry.group = status.st_gid;
    return entry;
}

// The path as the quarantine takes it: a full path without ".", ".." or empty components.
void checkPath(const std::string& path) {
    if (!Platform::SafeRemoval::isPlainAbsolute(path) || path == "/")
        throw Failure("Couldn't move it: \"" + Text::validUTF8(path) + "\" is not a full path to a file.");
}

// Whatever is mounted inside a folder would move into the quarantine with it and be destroyed
// with it: such an item is refused with nothing moved.
void refuseCrossings(const std::string& path, const struct stat& status) {
    if (!S_ISDIR(status.st_mode)) return;
    if (const auto crossing = crossingIn(path))
        throw Failure("Couldn't move it: " +
                      crossingSentence(*crossing, Text::validUTF8(Paths::pretty(crossing->path)), "Nothing was moved."));
}

std::optional<QuarantineEntry> readRecord(const std::string& path) {
    const auto text = Platform::readSmallFile(path);
    if (!text) return std::nullopt;
    const auto json = Json::parse(*text);
    if (!json) return std::nullopt;
    return quarantineEntryFromJson(*json);
}

}  // namespace

std::string directory() { return Paths::dataFolder() + "/Quarantine"; }

namespace {

// add, with what the caller records beside the item.
QuarantineEntry addRecorded(const std::string& path, const std::string& reason,
                            const std::function<void(QuarantineEntry&)>& record) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) throw Failure("The file no longer exists.");
    checkPath(path);
    if (!onTheStoreMount(path)) throw Failure(otherVolume);
    refuseCrossings(path, status);
    const uint64_t size = S_ISDIR(status.st_mode) ? Sizer::size(path).bytes : static_cast<uint64_t>(status.st_blocks) * 512;
    const Slot slot = makeSlot();
    QuarantineEntry entry = entryFor(slot, path, reason, status, size);
    if (record) record(entry);
    if (const auto error = writePending(slot, entry)) {
        removeSlot(slot);
        throw Failure("Couldn't move it: " + *error + ".");
    }
    if (const auto error = moveWhole(path, entry.storedPath)) {
        // Nothing moved: the slot holds the record alone.
        removeSlot(slot);
        if (*error == EXDEV) throw Failure(otherVolume);
        throw Failure("Couldn't move it: " + systemError(*error) + ".");
    }
    setMode(entry.storedPath, 0);
    finish(slot);
    return entry;
}

}  // namespace

QuarantineEntry add(const std::string& path, const std::string& reason) { return addRecorded(path, reason, {}); }

QuarantineEntry addAsAdmin(const std::string& path, const std::string& reason,
                           const std::vector<ChildProcess::AdminCommand>& first) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) throw Failure("The file no longer exists.");
    checkPath(path);
    // mv copies across volumes and can fail half way; within one it renames.
    if (!onTheStoreMount(path)) throw Failure(otherVolume);
    refuseCrossings(path, status);
    const Slot slot = makeSlot();
    const QuarantineEntry entry = entryFor(slot, path, reason, status, static_cast<uint64_t>(status.st_size));
    if (const auto error = writePending(slot, entry)) {
        removeSlot(slot);
        throw Failure("Couldn't move it: " + *error + ".");
    }
    const std::string& stored = entry.storedPath;
    std::vector<ChildProcess::AdminCommand> commands{
        {{std::string(SystemRoot::path(SystemRoot::Tool::mv)), "-n"}, {path, stored}},
        {{std::string(SystemRoot::path(SystemRoot::Tool::chown)), "-h", std::to_string(getuid())}, {stored}},
    };
    // chmod would follow a link to its target; a moved link keeps its bits.
    if (!S_ISLNK(status.st_mode)) commands.push_back({{std::string(SystemRoot::path(SystemRoot::Tool::chmod)), "0"}, {stored}});
    const ChildResult result = ChildProcess::runAsAdmin(first, commands, ChildProcess::AdminJoin::whileSucceeding);
    if (present(stored)) {
        finish(slot);
        return entry;
    }
    // The item never reached the slot, so the slot holds the record alone.
    removeSlot(slot);
    if (result.cancelled) throw Failure("Cancelled.");
    throw Failure("Couldn't move it: " + std::string(Text::trimmed(result.stderr)));
}

std::vector<QuarantineEntry> list() {
    std::vector<QuarantineEntry> entries;
    for (const auto& child : Paths::children(directory())) {
        const std::string id = Paths::lastComponent(child);
        if (!isUUID(id) || !Paths::isDir(child)) continue;
        const Slot slot = slotOf(id);
        // An add that never finished has only its pending record: its item lists once it is in
        // the slot.
        auto entry = readRecord(slot.record(recordName));
        if (!entry) entry = readRecord(slot.record(pendingName));
        if (!entry || entry->id != id || !checkedSlot(*entry)) continue;
        // A slot whose item is gone (an add that never moved it, a restore that stopped before
        // the slot went) has nothing to show.
        if (!present(entry->storedPath)) continue;
        entries.push_back(std::move(*entry));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const QuarantineEntry& a, const QuarantineEntry& b) { return a.date > b.date; });
    return entries;
}

namespace {
void restoreFile(const QuarantineEntry& entry);
void restoreUnit(const QuarantineEntry& entry);
}  // namespace

void restore(const QuarantineEntry& entry) {
    if (entry.unit) return restoreUnit(entry);
    restoreFile(entry);
    // A unit switched off before its links were kept comes back enabled and running.
    if (entry.reason.starts_with("Startup item switched off: ") && StartupFiles::isUserUnit(entry.originalPath)) {
        StartupFiles::reloadUserUnits();
        StartupFiles::switchUserUnit(Paths::lastComponent(entry.originalPath), true);
    }
}

namespace {

void restoreFile(const QuarantineEntry& entry) {
    const Slot slot = checkedOrRefused(entry);
    // lstat, not an existence test through links: a dangling link at the place is something too.
    if (present(entry.originalPath))
        throw Failure("Something already exists at " + Paths::pretty(entry.originalPath) + ".");
    const std::string& stored = entry.storedPath;
    setMode(stored, entry.mode == 0 ? 0644 : entry.mode);
    std::error_code ignored;
    std::filesystem::create_directories(Paths::parent(entry.originalPath), ignored);
    const auto error = moveWhole(stored, entry.originalPath);
    if (error) {
        std::vector<ChildProcess::AdminCommand> commands{
            {{std::string(SystemRoot::path(SystemRoot::Tool::mv)), "-n"}, {stored, entry.originalPath}}};
        // Back to the owner it had; entries from before owners were kept go to the administrator.
        const std::string owner = entry.owner ? std::to_string(*entry.owner) + ":" + std::to_string(entry.group.value_or(0))
                                              : std::string("0:0");
        commands.push_back({{std::string(SystemRoot::path(SystemRoot::Tool::chown)), "-h", owner}, {entry.originalPath}});
        const ChildResult result = ChildProcess::runAsAdmin(commands, ChildProcess::AdminJoin::whileSucceeding);
        // The slot goes only once the item is wholly back: a move that copied part of it leaves
        // the rest where it was.
        if (present(stored)) {
            setMode(stored, 0);
            if (present(entry.originalPath))
                throw Failure("Couldn't restore all of it: " + std::string(Text::trimmed(result.stderr)) +
                              " What was not moved back is still in " + Paths::pretty(slot.path) + ".");
            throw Failure("Couldn't restore: " + systemError(*error) + ".");
        }
        if (!present(entry.originalPath)) throw Failure("Couldn't restore: " + systemError(*error) + ".");
    }
    removeSlot(slot);
}

// Makes the link where nothing is; absent on success, else the errno.
std::optional<int> makeLink(const StartupFiles::Link& link) {
    std::error_code ignored;
    std::filesystem::create_directories(Paths::parent(link.path), ignored);
    if (::symlink(link.target.c_str(), link.path.c_str()) == 0) return std::nullopt;
    return errno;
}

// Puts back the links that are not in place; each one that is there must be the same link.
// Returns the links made, so a restore that fails afterwards can take them away again.
std::vector<std::string> putBackLinks(const std::vector<StartupFiles::Link>& links) {
    for (const auto& link : links)
        if (present(link.path) && Platform::linkTarget(link.path) != link.target)
            throw Failure("Something already exists at " + Paths::pretty(link.path) + ".");
    std::vector<std::string> made;
    for (const auto& link : links) {
        if (present(link.path)) continue;
        if (const auto error = makeLink(link)) {
            for (const auto& path : made) ::unlink(path.c_str());
            throw Failure("Couldn't restore: the link " + Paths::pretty(link.path) + " could not be put back (" +
                          systemError(*error) + ").");
        }
        made.push_back(link.path);
    }
    return made;
}

// The unit's file and every link that named it go back as they were, links first (a link to a
// file not yet there does nothing), then the manager reads them and the unit starts if it ran.
void restoreUnit(const QuarantineEntry& entry) {
    checkedOrRefused(entry);
    if (present(entry.originalPath))
        throw Failure("Something already exists at " + Paths::pretty(entry.originalPath) + ".");
    const std::vector<std::string> made = putBackLinks(entry.links);
    try {
        restoreFile(entry);
    } catch (const Failure&) {
        for (const auto& path : made) ::unlink(path.c_str());
        throw;
    }
    StartupFiles::reloadUserUnits();
    if (entry.running) StartupFiles::startUserUnit(*entry.unit);
}

}  // namespace

void remove(const QuarantineEntry& entry) {
    const Slot slot = checkedOrRefused(entry);
    setMode(entry.storedPath, 0700);
    // Something mounted inside the slot since the item came in stays mounted and untouched, and
    // so does the whole entry, which the user can delete again once it is unmounted.
    if (const auto crossing = crossingIn(slot.path)) {
        setMode(entry.storedPath, 0);
        const std::string& stored = entry.storedPath;
        const bool inItem = crossing->path.starts_with(stored + "/");
        const std::string shown = inItem ? "\"" + Text::validUTF8(crossing->path.substr(stored.size() + 1)) + "\" inside it"
                                         : Text::validUTF8(Paths::pretty(crossing->path));
        throw Failure("Couldn't delete it: " + crossingSentence(*crossing, shown, "Nothing was deleted."));
    }
    if (const auto error = destroySlot(slot)) throw Failure(*error);
}

namespace {

// Takes away the links that still name the file as they did; a link changed since is left alone.
void removeLinks(const std::vector<StartupFiles::Link>& links) {
    for (const auto& link : links)
        if (Platform::linkTarget(link.path) == link.target) ::unlink(link.path.c_str());
}

// A unit is stopped and disabled while its file is still there, then its file is quarantined with
// the links that named it (systemctl takes most of them away; any left would lead nowhere). When
// that fails the links go back and the unit starts again if it ran, as it was.
QuarantineEntry disableUnit(const std::string& path, const std::string& reason) {
    const auto unit = StartupFiles::userUnitOf(path);
    if (!unit) throw Failure(StartupFiles::refusal(Paths::lastComponent(path)));
    const std::vector<StartupFiles::Link> links = StartupFiles::userLinksTo(unit->path);
    const auto active = StartupFiles::ask(StartupFiles::Manager::user, "is-active", {unit->name});
    const bool running = active && active->front() == "active";
    const auto asItWas = [&] {
        for (const auto& link : links)
            if (!present(link.path)) makeLink(link);
        StartupFiles::reloadUserUnits();
        if (running) StartupFiles::startUserUnit(unit->name);
    };
    const ChildResult stopped = StartupFiles::switchUserUnit(unit->name, false);
    if (!stopped.ok()) {
        asItWas();
        throw Failure("Couldn't switch off " + unit->name + ": " +
                      std::string(Text::trimmed(stopped.stderr.empty() ? stopped.stdout : stopped.stderr)));
    }
    QuarantineEntry entry;
    try {
        entry = addRecorded(unit->path, reason, [&](QuarantineEntry& record) {
            record.unit = unit->name;
            record.links = links;
            record.running = running;
        });
    } catch (const Failure&) {
        asItWas();
        throw;
    }
    removeLinks(links);
    StartupFiles::reloadUserUnits();
    return entry;
}

}  // namespace

QuarantineEntry disable(const PersistenceItem& item) {
    const bool launchKind = item.kind == PersistenceKind::userAgent || item.kind == PersistenceKind::systemAgent ||
                            item.kind == PersistenceKind::daemon;
    if (item.path && item.kind == PersistenceKind::loginItem && StartupFiles::isUserAutostart(*item.path))
        return add(*item.path, "Startup item switched off: " + item.title);
    if (!item.path || !launchKind) throw Failure("This item can't be switched off from Quillmar.");
    const std::string reason = "Startup item switched off: " + item.title;
    // This platform's units; a unit linked in from elsewhere may have a file of any name.
    if (!item.path->ends_with(".plist")) return disableUnit(*item.path, reason);
    const std::string launchctl = SystemRoot::path(SystemRoot::Tool::launchctl);
    if (item.kind == PersistenceKind::daemon)
        return addAsAdmin(*item.path, reason, {{{launchctl, "bootout", "system"}, {*item.path}, false}});
    ChildProcess::run(launchctl, {"bootout", "gui/" + std::to_string(getuid()), *item.path}, std::nullopt, 15);
    if (item.kind == PersistenceKind::userAgent) return add(*item.path, reason);
    return addAsAdmin(*item.path, reason);
}

}  // namespace Quarantine
}  // namespace quillmar
