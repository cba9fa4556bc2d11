// Linux folder listing: getdents64 in large batches and one statx per entry relative to the open
// folder. Walkers open every folder below their root relative to its parent's descriptor, so the
// kernel never looks a full path up again.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Platform/BulkEntry.h"
#include "Platform/FileDescriptor.h"
#include "Platform/MountPoint.h"

namespace quillmar::Platform {

// Opens a folder for listing, never following a final link; invalid when it cannot be opened
// (missing, no permission, not a folder, a link, or a path too long).
FileDescriptor openFolder(const std::string& path);
// The same for the entry `name` of an open folder.
FileDescriptor openFolderAt(int folderFd, const char* name);

// What a walk learns once, from its root, about every folder it lists: a walk never enters
// another mount, so all of them lie on the root's mount and its file system.
struct Volume {
    // The folders' mount: a subfolder on another one is delivered with mountPoint set. Without a
    // mount no entry is flagged.
    std::optional<MountPoint::Mount> mount;
    // True where the file system fills every directory read until the folder ends or the next
    // record does not fit: a read that leaves room for the longest record was the folder's last,
    // and the read that would only confirm the end is left out (one system call per folder).
    bool fillsReads = false;
};

// The volume of an open folder, asked once for a whole walk.
Volume volumeOf(int fd);

// Lists an open folder, calling body for every entry other than "." and "..". `volume` is the
// folder's own, asked once for the walk's root (volumeOf) and passed on.
void listOpenFolder(int fd, const Volume& volume, const std::function<void(BulkEntry&)>& body);

// Opens, asks for the mount of and lists one folder. False when the folder cannot be opened.
bool readFolder(const std::string& folder, const std::function<void(BulkEntry&)>& body);

}  // namespace quillmar::Platform
