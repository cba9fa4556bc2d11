// Where the user's Trash lives on this platform. Linux desktops share the freedesktop.org Trash:
// $XDG_DATA_HOME/Trash (by default ~/.local/share/Trash) with the trashed items in files/ and
// one NAME.trashinfo per item in info/, which is what file managers show and restore from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/SafeRemoval.h"

namespace quillmar::Platform::Trash {

// The Trash folder itself (holding files/ and info/).
std::string folder();
// The folder holding the trashed items: what the user sees as the Trash's contents.
std::string filesFolder();
// The folder holding one NAME.trashinfo record per trashed item.
std::string infoFolder();

}  // namespace quillmar::Platform::Trash

namespace quillmar::Platform::Trash {

// Opens the Trash's part `name` ("files" or "info") of the open Trash folder as an O_PATH
// descriptor, never following a link, and only when it is a folder of the user running us: a
// part swapped for a link or handed to someone else would send items, records or removals
// elsewhere. With `create` a missing part is made first (private to the user). On failure the
// descriptor is invalid and *error says why: ELOOP for a link, EPERM for another owner.
FileDescriptor openPart(int trashFd, const char* name, bool create, int* error);

// A sentence for a part that openPart refused, naming it.
std::string partRefusal(const std::string& partPath, int error);

// What moving one entry to the Trash did.
struct Moved {
    std::optional<std::string> trashedPath;  // the item's new place: <trash>/files/NAME
    int error = 0;                           // errno when trashedPath is absent
    bool otherVolume = false;                // the item lies on another file system than the Trash
    std::optional<std::string> unsafePart;   // the sentence when files/ or info/ was refused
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
