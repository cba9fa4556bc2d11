// The one rule for mount points. A folder is a mount point when it lies on another mount than
// the folder holding it. Device numbers cannot decide this: a bind mount of a folder of the same
// file system keeps the device number, so emptying "a folder of this volume" would empty the
// bound folder's original too. The kernel's mount id (statx STATX_MNT_ID) tells every mount
// apart; where a kernel has none, the device number is what is left. An automount point that is
// not mounted yet counts as a mount point too, since entering it would mount it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quillmar::Platform::MountPoint {

// Which mount a file lies on.
struct Mount {
    uint64_t id = 0;       // the kernel's mount id, when it has one
    bool hasId = false;
    uint64_t device = 0;   // the file system's device number
    bool automount = false;  // an automount point not mounted yet
};

// The mount a statx answer describes; `status` must have been asked with STATX_MNT_ID in its mask
// (the kernel leaves the bit out of stx_mask where it has no mount ids).
Mount fromStatus(const struct statx& status);

// The mount of an open file or folder, or absent when it cannot be asked.
std::optional<Mount> of(int fd);

// The mount of the entry `name` of an open folder, never following a final link and never
// triggering an automount. Absent when the entry cannot be asked (gone, no permission).
std::optional<Mount> ofEntry(int folderFd, const char* name);

// True when `inner` lies on another mount than `outer` (or is an unmounted automount point).
bool differs(const Mount& outer, const Mount& inner);

// The same for an entry that is not a folder (a file bound onto a file), by mount ids alone: an
// overlay of several file systems reports the device of the layer beneath for its files.
bool fileDiffers(const Mount& outer, const Mount& inner);

// True when the entry `name` of the open folder is a mount point. An entry that cannot be asked
// is not one (a walker that then fails to open it enters nothing either).
bool isMountPointAt(int folderFd, const char* name);

// The same for a path: true when the path is a mount point of its parent folder.
bool isMountPoint(const std::string& path);

// True when the path lies on a network file system (NFS, SMB, Ceph, AFS, 9p, …) or a file
// system run by a program in user space (FUSE, such as a cloud client's drive): its files may
// live elsewhere, and reading them can be slow or start downloads.
bool isRemote(const std::string& path);

}  // namespace quillmar::Platform::MountPoint
