// The quarantine: suspicious files and switched-off start-up items are moved into a slot of their
// own in the application data folder, made unreadable, and recorded, so they can no longer run but
// can always be put back or destroyed. Every failure path puts things back as they were.
// A slot is the store folder and a UUID; it holds the record "meta.json" and the item inside its
// folder "item". The record is written whole, as "pending.json", before the item moves, so a slot
// that an interrupted add left behind still lists. Items move by renaming only: one on another
// volume than the store is refused, never copied, and so is a folder with anything mounted inside
// it, which a rename would carry along. Everything the store destroys goes through the removal
// that never crosses a mount. Every path acted on is derived from the slot's id; a record whose
// paths disagree with it is neither listed nor acted on.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Model.h"
#include "ChildProcess.h"
#include "StartupFiles.h"

namespace quillmar {

struct PersistenceItem;

struct QuarantineEntry {
    std::string id;            // the slot's upper-case UUID
    std::string originalPath;  // where the item was
    std::string storedPath;    // the slot folder, "/item/", and the item's original name ("/" alone in older slots)
    Date date;
    std::string reason;
    uint16_t mode = 0;  // permission bits before quarantine
    uint64_t size = 0;
    // The item's owner and group before quarantine, so an administrator restore gives it back to
    // them. Absent in entries written before they were kept.
    std::optional<uint32_t> owner;
    std::optional<uint32_t> group;
    // One of the user's systemd units switched off from here: its name, every link that named its
    // file then (its aliases, the link that brought it in from elsewhere, the links that enabled
    // it), and whether it ran. Restoring puts the links back with the file and starts it again
    // if it ran. Absent for anything else, and in entries written before units were kept so.
    std::optional<std::string> unit;
    std::vector<StartupFiles::Link> links;
    bool running = false;

    std::string name() const;  // the original's last path component
    bool operator==(const QuarantineEntry&) const = default;
};

nlohmann::json toJson(const QuarantineEntry& entry);
std::optional<QuarantineEntry> quarantineEntryFromJson(const nlohmann::json& json);

namespace Quarantine {

// A failure with the sentence to show.
class Failure final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    const std::string message() const { return what(); }
};

// The store: the application data folder's "Quarantine".
std::string directory();

// Moves the item into a new slot and locks it (a symbolic link is moved but never changed).
// Throws Failure: "The file no longer exists.", "Couldn't move it: …" (also for another volume,
// and for a folder holding a mount point or a folder that cannot be looked into).
QuarantineEntry add(const std::string& path, const std::string& reason);

// The same with administrator rights, for items the user cannot move alone. `first` runs before
// the move in the same prompt, whatever its outcome. Throws Failure: "Cancelled.", "Couldn't move it: …".
QuarantineEntry addAsAdmin(const std::string& path, const std::string& reason,
                           const std::vector<ChildProcess::AdminCommand>& first = {});

// Every readable entry whose paths agree with its slot, newest first; also the entries of adds
// that never finished whose item reached the slot.
std::vector<QuarantineEntry> list();

// Puts the item back with its mode (0644 when it had none); the slot goes only once the item is
// back. A unit of the user's that was switched off from here comes back as it was: with the
// links that named it, and started if it ran (an entry from before links were kept: enabled and
// started). Throws Failure: "Something already exists at …", "Couldn't restore: …", and a
// sentence for a record that does not match its slot.
void restore(const QuarantineEntry& entry);

// Destroys the item and its slot. A slot with something mounted inside it (or a folder that
// cannot be looked into) is left whole: Failure "Couldn't delete it: …". Other failures throw
// Failure with the system's description.
void remove(const QuarantineEntry& entry);

// Switches a launch agent or daemon off and quarantines its property list. One of the user's
// systemd units is stopped and disabled first, then its file is quarantined (the file a link of
// the user's folder leads to, whichever of its names the item carries) and the links that named
// it are kept in the entry; a unit of the system or of every user is refused with a sentence that
// says why. One of the user's autostart entries is quarantined alone.
// Throws Failure: "This item can't be switched off from Quillmar.", and those of add/addAsAdmin.
QuarantineEntry disable(const PersistenceItem& item);

}  // namespace Quarantine
}  // namespace quillmar
