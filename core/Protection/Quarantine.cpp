#include "Protection/Quarantine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "ActivityLog.h"
#include "Bulk.h"
#include "Json.h"
#include "Paths.h"
#include "Platform/AtomicFile.h"
#include "Platform/SmallFile.h"
#include "Platform/SystemRoot.h"
#include "Protection/Persistence.h"
#include "StartupFiles.h"
#include "Text.h"

namespace quillmar {

std::string QuarantineEntry::name() const {
    const size_t slash = originalPath.rfind('/');
    return slash == std::string::npos ? originalPath : originalPath.substr(slash + 1);
}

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
    return entry;
}

namespace Quarantine {
namespace {

struct Slot {
    std::string id;
    std::string path;
};

Slot makeSlot() {
    Slot slot{newUUID(), directory() + "/"};
    slot.path += slot.id;
    std::error_code error;
    std::filesystem::create_directories(slot.path, error);
    if (error) throw Failure(error.message());
    return slot;
}

void removeSlot(const std::string& slotPath) {
    std::error_code ignored;
    std::filesystem::remove_all(slotPath, ignored);
}

std::string lastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// Permission changes act on the item itself: a symbolic link keeps its own bits, since changing
// them here would change what it points to.
void setMode(const std::string& path, mode_t mode) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) return;
    chmod(path.c_str(), mode);
}

std::string systemError(int code) { return std::strerror(code); }

std::string octal(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode));
    return text;
}

// Moves within a volume by renaming, never over something that exists; across volumes the
// system's mv tool copies and removes. Absent on success, else the reason.
std::optional<std::string> move(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return std::nullopt;
    const int error = errno;
    if (error != EXDEV) return systemError(error);
    const ShellResult moved =
        Shell::run(SystemRoot::path(SystemRoot::Tool::mv), {"-n", "--", from, to}, std::nullopt, 600);
    struct stat status {};
    if (moved.status == 0 && lstat(to.c_str(), &status) == 0 && lstat(from.c_str(), &status) != 0) return std::nullopt;
    const std::string said = moved.stderr.empty() ? "the move across volumes failed" : moved.stderr;
    return said.substr(0, said.find_last_not_of(" \t\r\n") + 1);
}

// Absent on success, else the reason the record could not be written.
std::optional<std::string> writeMeta(const Slot& slot, const QuarantineEntry& entry) {
    return Platform::AtomicFile::write(slot.path + "/meta.json", Json::pretty(toJson(entry)) + "\n", 0644);
}

QuarantineEntry entryFor(const Slot& slot, const std::string& original, const std::string& stored,
                         const std::string& reason, const struct stat& status, uint64_t size) {
    QuarantineEntry entry{slot.id,  original, stored, std::chrono::system_clock::now(), reason,
                          static_cast<uint16_t>(status.st_mode & 07777), size};
    entry.date = std::chrono::floor<std::chrono::seconds>(entry.date);
    entry.owner = status.st_uid;
    entry.group = status.st_gid;
    return entry;
}

}  // namespace

std::string directory() { return ActivityLog::directory() + "/Quarantine"; }

QuarantineEntry add(const std::string& path, const std::string& reason) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) throw Failure("The file no longer exists.");
    const uint64_t size = S_ISDIR(status.st_mode) ? Sizer::size(path).bytes : static_cast<uint64_t>(status.st_blocks) * 512;
    const Slot slot = makeSlot();
    const std::string stored = slot.path + "/" + lastComponent(path);
    if (const auto error = move(path, stored)) {
        removeSlot(slot.path);
        throw Failure("Couldn't move it: " + *error + ".");
    }
    setMode(stored, 0);
    QuarantineEntry entry = entryFor(slot, path, stored, reason, status, size);
    // An item locked in a slot that list() cannot show would be lost: without its record it goes
    // back where it was.
    if (const auto error = writeMeta(slot, entry)) {
        setMode(stored, status.st_mode & 07777);
        move(stored, path);
        removeSlot(slot.path);
        throw Failure("Couldn't move it: " + *error + ".");
    }
    return entry;
}

QuarantineEntry addAsAdmin(const std::string& path, const std::string& reason,
                           const std::vector<Shell::AdminCommand>& first) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) throw Failure("The file no longer exists.");
    const Slot slot = makeSlot();
    const std::string stored = slot.path + "/" + lastComponent(path);
    std::vector<Shell::AdminCommand> commands{
        {{std::string(SystemRoot::path(SystemRoot::Tool::mv)), "-n"}, {path, stored}},
        {{std::string(SystemRoot::path(SystemRoot::Tool::chown)), "-h", std::to_string(getuid())}, {stored}},
    };
    // chmod would follow a link to its target; a moved link keeps its bits.
    if (!S_ISLNK(status.st_mode)) commands.push_back({{std::string(SystemRoot::path(SystemRoot::Tool::chmod)), "0"}, {stored}});
    const ShellResult result = Shell::runAsAdmin(first, commands, Shell::AdminJoin::whileSucceeding);
    struct stat storedStatus {};
    if (lstat(stored.c_str(), &storedStatus) == 0) {
        QuarantineEntry entry = entryFor(slot, path, stored, reason, status, static_cast<uint64_t>(status.st_size));
        if (!writeMeta(slot, entry)) return entry;
        // The record could not be written: hand the item back the same way it came.
        std::vector<Shell::AdminCommand> back{
            {{std::string(SystemRoot::path(SystemRoot::Tool::mv)), "-n"}, {stored, path}},
            {{std::string(SystemRoot::path(SystemRoot::Tool::chown)), "-h",
              std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid)}, {path}}};
        if (!S_ISLNK(status.st_mode))
            back.push_back({{std::string(SystemRoot::path(SystemRoot::Tool::chmod)), octal(status.st_mode & 07777)}, {path}});
        Shell::runAsAdmin(back, Shell::AdminJoin::whileSucceeding);
        if (lstat(stored.c_str(), &storedStatus) != 0) removeSlot(slot.path);
        throw Failure("Couldn't move it: its record could not be written.");
    }
    removeSlot(slot.path);
    if (result.stderr.find("-128") != std::string::npos) throw Failure("Cancelled.");
    throw Failure("Couldn't move it: " + std::string(Text::trimmed(result.stderr)));
}

std::vector<QuarantineEntry> list() {
    std::vector<QuarantineEntry> entries;
    for (const auto& child : Paths::children(directory())) {
        const auto text = Platform::readSmallFile(child + "/meta.json");
        if (!text) continue;
        const auto json = Json::parse(*text);
        if (!json) continue;
        if (auto entry = quarantineEntryFromJson(*json)) entries.push_back(std::move(*entry));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const QuarantineEntry& a, const QuarantineEntry& b) { return a.date > b.date; });
    return entries;
}

namespace {
void restoreFile(const QuarantineEntry& entry);
}  // namespace

void restore(const QuarantineEntry& entry) {
    restoreFile(entry);
    // A unit switched off from here comes back as it was before: enabled and running.
    if (entry.reason.starts_with("Startup item switched off: ") && StartupFiles::isUserUnit(entry.originalPath)) {
        StartupFiles::reloadUserUnits();
        StartupFiles::switchUserUnit(Paths::lastComponent(entry.originalPath), true);
    }
}

namespace {

void restoreFile(const QuarantineEntry& entry) {
    // lstat, not an existence test through links: a dangling link at the place is something too.
    struct stat status {};
    if (lstat(entry.originalPath.c_str(), &status) == 0)
        throw Failure("Something already exists at " + Paths::pretty(entry.originalPath) + ".");
    setMode(entry.storedPath, entry.mode == 0 ? 0644 : entry.mode);
    std::error_code ignored;
    std::filesystem::create_directories(parentOf(entry.originalPath), ignored);
    const auto error = move(entry.storedPath, entry.originalPath);
    if (error) {
        std::vector<Shell::AdminCommand> commands{
            {{std::string(SystemRoot::path(SystemRoot::Tool::mv)), "-n"}, {entry.storedPath, entry.originalPath}}};
        // Back to the owner it had; entries from before owners were kept go to the administrator.
        const std::string owner = entry.owner ? std::to_string(*entry.owner) + ":" + std::to_string(entry.group.value_or(0))
                                              : std::string("0:0");
        commands.push_back({{std::string(SystemRoot::path(SystemRoot::Tool::chown)), "-h", owner}, {entry.originalPath}});
        const ShellResult result = Shell::runAsAdmin(commands, Shell::AdminJoin::whileSucceeding);
        if (result.status != 0) {
            setMode(entry.storedPath, 0);
            throw Failure("Couldn't restore: " + *error + ".");
        }
    }
    removeSlot(parentOf(entry.storedPath));
}

}  // namespace

void remove(const QuarantineEntry& entry) {
    setMode(entry.storedPath, 0700);
    std::error_code error;
    std::filesystem::remove_all(parentOf(entry.storedPath), error);
    if (error) throw Failure(error.message());
}

namespace {

// A unit is stopped and disabled while its file is still there, then its file is quarantined;
// when that fails it is enabled and started again, as it was.
QuarantineEntry disableUnit(const std::string& path, const std::string& reason) {
    if (!StartupFiles::isUserUnit(path)) throw Failure(StartupFiles::refusal(Paths::lastComponent(path)));
    const std::string name = Paths::lastComponent(path);
    const ShellResult stopped = StartupFiles::switchUserUnit(name, false);
    if (!stopped.ok())
        throw Failure("Couldn't switch off " + name + ": " +
                      std::string(Text::trimmed(stopped.stderr.empty() ? stopped.stdout : stopped.stderr)));
    try {
        QuarantineEntry entry = add(path, reason);
        StartupFiles::reloadUserUnits();
        return entry;
    } catch (const Failure&) {
        StartupFiles::switchUserUnit(name, true);
        throw;
    }
}

}  // namespace

QuarantineEntry disable(const PersistenceItem& item) {
    const bool launchKind = item.kind == PersistenceKind::userAgent || item.kind == PersistenceKind::systemAgent ||
                            item.kind == PersistenceKind::daemon;
    if (item.path && item.kind == PersistenceKind::loginItem && StartupFiles::isUserAutostart(*item.path))
        return add(*item.path, "Startup item switched off: " + item.title);
    if (!item.path || !launchKind) throw Failure("This item can't be switched off from Quillmar.");
    const std::string reason = "Startup item switched off: " + item.title;
    if (item.path->ends_with(".service")) return disableUnit(*item.path, reason);
    const std::string launchctl = SystemRoot::path(SystemRoot::Tool::launchctl);
    if (item.kind == PersistenceKind::daemon)
        return addAsAdmin(*item.path, reason, {{{launchctl, "bootout", "system"}, {*item.path}, false}});
    Shell::run(launchctl, {"bootout", "gui/" + std::to_string(getuid()), *item.path}, std::nullopt, 15);
    if (item.kind == PersistenceKind::userAgent) return add(*item.path, reason);
    return addAsAdmin(*item.path, reason);
}

}  // namespace Quarantine
}  // namespace quillmar
