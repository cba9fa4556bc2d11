// Removal through file descriptors. A path is resolved once, its holding folder is opened one
// component at a time without following any link, and everything after that acts relative to
// open descriptors: a link swapped into the path later cannot redirect a removal, a link inside
// a tree is removed as a link and never followed, and a mount point found inside a tree (another
// file system, or a bind mount of this one) is reported and left alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/FileDescriptor.h"

namespace quillmar::Platform {
namespace SafeRemoval {

// True for "/" followed by non-empty components none of which is "." or "..", with no final "/".
bool isPlainAbsolute(std::string_view path);

// The folder holding an entry, open, plus the entry's name.
struct Anchor {
    FileDescriptor folder;   // an O_PATH descriptor of the holding folder
    std::string folderPath;  // the holding folder's real path: no link, "." or ".." in it
    std::string name;        // the entry's own name, never resolved
    std::string realPath() const;
};

struct Anchored {
    std::optional<Anchor> anchor;
    int error = 0;  // errno when anchor is absent; ENOENT or ENOTDIR mean the holder does not exist
};

// Resolves the links of the path's holding folder once, then opens that resolved folder from "/"
// one component at a time with O_NOFOLLOW, so the descriptor is exactly the folder whose real
// path was resolved (a link swapped in meanwhile makes the open fail with ELOOP). The path must
// be plain absolute and not "/".
Anchored anchor(const std::string& path);

// Opens a real path (no links in it) as a folder, one component at a time with O_NOFOLLOW.
// `flags` are added to O_DIRECTORY|O_NOFOLLOW|O_CLOEXEC for the last component (O_PATH or
// O_RDONLY). Sets *error and returns an invalid descriptor on failure.
FileDescriptor openRealFolder(const std::string& realPath, int flags, int* error);

// Opens the entry `name` of a folder for listing and removing its contents, never following a
// link: a link or anything but a folder fails with ELOOP or ENOTDIR.
FileDescriptor openFolderEntry(int holderFd, const std::string& name, int* error);

// The names in an open folder (not "." or ".."), or absent with *error set.
std::optional<std::vector<std::string>> entryNames(int folderFd, int* error);

// Why one removal did not complete.
struct Failure {
    enum class Kind {
        system,       // `error` holds the errno
        otherVolume,  // a folder on another file system: left alone, never entered
        mountPoint,   // a mount point of this same file system (a bind mount): left alone, never entered
        tooDeep,      // folders nested deeper than we keep descriptors open for
    };
    Kind kind = Kind::system;
    int error = 0;
    std::string where;  // the failing entry relative to the removed one; empty for itself
};

struct Outcome {
    bool wasMissing = false;         // nothing was there to remove
    std::optional<Failure> failure;  // the first failure; others are not reported
    // Allocated bytes this removal freed, counted as each entry went: a file, link or other
    // non-folder counts when it was its content's last link (a link as its own small self, never
    // what it points to); a file still linked elsewhere frees nothing, and folders count nothing.
    uint64_t freedBytes = 0;
    bool ok() const { return !failure.has_value(); }
};

// Removes the entry `name` of the open folder `holderFd`: a link or a file by unlinkat, a folder
// by emptying it through descriptors and then removing it. Missing entries count as removed.
// Goes on with the remaining entries after a failure, like a recursive removal from the shell.
Outcome removeEntry(int holderFd, const std::string& name);

// A sentence for a removal that stopped at `shownPath` (the failing entry, as the user knows it).
std::string failureSentence(const std::string& shownPath, const Failure& failure);

}  // namespace SafeRemoval
}  // namespace quillmar::Platform
