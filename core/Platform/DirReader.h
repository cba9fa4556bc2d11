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

// Lists an open folder, calling body for every entry other than "." and "..". `mount` is the
// folder's own mount: a subfolder on another one is delivered with mountPoint set. A walk asks
// for its root's mount once (MountPoint::of) and passes it on, since every folder it enters lies
// on that same mount. Without a mount no entry is flagged.
void listOpenFolder(int fd, const std::optional<MountPoint::Mount>& mount,
                    const std::function<void(BulkEntry&)>& body);

// Opens, asks for the mount of and lists one folder. False when the folder cannot be opened.
bool readFolder(const std::string& folder, const std::function<void(BulkEntry&)>& body);

}  // namespace quillmar::Platform
