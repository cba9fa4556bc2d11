// Where the user's Trash lives on this platform. Linux desktops share the freedesktop.org Trash:
// $XDG_DATA_HOME/Trash (by default ~/.local/share/Trash) with the trashed items in files/ and
// one NAME.trashinfo per item in info/, which is what file managers show and restore from.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Date.h"
#include "Platform/SafeRemoval.h"

namespace quillmar::Platform::Trash {

// The Trash folder of the user whose home folder is given (holding files/ and info/).
std::string folder(const std::string& home);
// The folder holding the trashed items: what the user sees as the Trash's contents.
std::string filesFolder(const std::string& home);
// The folder holding one NAME.trashinfo record per trashed item.
std::string infoFolder(const std::string& home);

// One item the Trash holds, with what its restore record says (when it has a readable one).
struct Entry {
    std::string name;                         // its name in files/
    std::optional<std::string> originalPath;  // where it is restored to
    std::optional<Date> deletedAt;            // when it was moved there
    bool operator==(const Entry&) const = default;
};

// Every item in the Trash's files/, in listing order, each with its record from info/. Only reads;
// an unreadable or malformed record leaves the item without an original place or date.
std::vector<Entry> entries(const std::string& home);

// A record's Path= value back to the path it names (%XX sequences decoded; a malformed one kept).
std::string percentDecode(std::string_view value);
// A record's DeletionDate= value (local time, YYYY-MM-DDThh:mm:ss); absent when malformed.
std::optional<Date> deletionDateFromText(std::string_view value);

}  // namespace quillmar::Platform::Trash

namespace quillmar::Platform::Trash {

// Opens the Trash's part `name` ("files" or "info") of the open Trash folder as an O_PATH
// descriptor, never following a link, and only when it is a folder of the user running us: a
// part swapped for a link or handed to someone else would send items, records or removals
// elsewhere. With `create` a missing part is made first (private to the user). On failure the
// descriptor is invalid and *error says why: ELOOP for a link, EPERM for another owner.
FileDescriptor openPart(int trashFd, const char* name, bool create, int* error);

// A sentence for a part that openPart refused, naming it as shown to the user (`shownPath`).
std::string partRefusal(const std::string& shownPath, int error);

// What moving one entry to the Trash did.
struct Moved {
    std::optional<std::string> trashedPath;  // the item's new place: <trash>/files/NAME
    int error = 0;                           // errno when trashedPath is absent
    bool otherVolume = false;                // the item lies on another file system than the Trash
    std::optional<std::string> unsafePart;   // the path of files/ or info/ when it was refused
};

// Moves the entry `name` of the open folder `holderFd` into the Trash folder `trashFolder`
// (its files/ and info/ are created when missing): first an info/NAME.trashinfo record with the
// original path (percent-encoded) and the deletion date is created exclusively, then the entry
// is renamed to files/NAME with RENAME_NOREPLACE, so nothing in the Trash is ever replaced. A
// name already taken gets " 2", " 3", … before its extension. An item on another file system is
// refused (otherVolume), never copied and deleted. files/ and info/ are opened with openPart, so
// a linked or foreign one is refused (unsafePart). `originalPath` is what the record restores to.
Moved moveInto(int holderFd, const std::string& name, const std::string& originalPath,
               const std::string& trashFolder);

// The candidate name in the Trash for the n-th attempt (1 is the name itself).
std::string candidateName(const std::string& name, int attempt);

// The Path= value of a .trashinfo record: bytes other than unreserved characters and "/" as %XX.
std::string percentEncode(std::string_view path);

}  // namespace quillmar::Platform::Trash
