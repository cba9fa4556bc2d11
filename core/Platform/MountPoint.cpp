/*
 * Decides whether an entry lies on another mount than its folder, and whether a path is on a
 * remote or user-space file system. Paths are split into an open parent folder and a name; both
 * are then asked through statx, reduced to a Mount and compared by differs(). When something
 * cannot be asked, the yes-or-no functions answer false.
 */
#include "Platform/MountPoint.h"

#include <sys/vfs.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace quillmar::Platform::MountPoint {
Mount fromStatus(const struct statx& status) {
    Mount mount;
    mount.hasId = (status.stx_mask & STATX_MNT_ID) != 0;
    mount.id = mount.hasId ? status.stx_mnt_id : 0;
    mount.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    // The attribute bit means something only where the mask says the file system reports it.
    mount.automount = (status.stx_attributes_mask & STATX_ATTR_AUTOMOUNT) != 0 &&
                      (status.stx_attributes & STATX_ATTR_AUTOMOUNT) != 0;
    return mount;
}

namespace {

std::optional<Mount> ask(int folderFd, const char* name, int flags) {
    struct statx status {};
    int result;
    do {
        // Asking must not change or wait for anything: no automount is triggered, and cached
        // attributes will do, so a network server need not be contacted.
        result = ::statx(folderFd, name, flags | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_MNT_ID, &status);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return std::nullopt;
    return fromStatus(status);
}

}  // namespace

std::optional<Mount> of(int fd) { return ask(fd, "", AT_EMPTY_PATH); }

std::optional<Mount> ofEntry(int folderFd, const char* name) { return ask(folderFd, name, AT_SYMLINK_NOFOLLOW); }

bool differs(const Mount& outer, const Mount& inner) {
    // Tested first because an automount point not yet mounted can share both device and mount id
    // with its folder.
    if (inner.automount) return true;
    if (outer.device != inner.device) return true;
    // Catches bind mounts: with device 8:1 on both sides but ids 30 and 45, only the ids tell them
    // apart.
    return fileDiffers(outer, inner);
}

bool fileDiffers(const Mount& outer, const Mount& inner) { return outer.hasId && inner.hasId && outer.id != inner.id; }

bool isMountPointAt(int folderFd, const char* name) {
    const auto folder = of(folderFd);
    const auto entry = ofEntry(folderFd, name);
    return folder && entry && differs(*folder, *entry);
}

bool isMountPoint(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // A bare name gets a parent to open: "data" becomes "./data", which has a slash, so this
    // recurses only once.
    if (slash == std::string::npos) return isMountPoint("./" + path);
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    // "/" has no parent entry to compare with. A trailing slash also leaves the name empty, so
    // "/mnt/usb/" answers false.
    if (name.empty() || name == "." || name == "..") return false;
    int fd;
    do {
        // O_PATH needs no read permission on the folder, and the descriptor is enough for statx.
        fd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    const bool answer = isMountPointAt(fd, name.c_str());
    ::close(fd);
    return answer;
}

bool isRemote(const std::string& path) {
    struct statfs status {};
    if (::statfs(path.c_str(), &status) != 0) return false;
    // Narrowing to 32 unsigned bits first prevents sign extension; otherwise a negative f_type
    // would never match constants such as 0xFF534D42.
    switch (static_cast<uint64_t>(static_cast<uint32_t>(status.f_type))) {
        case 0x6969:       // NFS
        case 0x517B:       // SMB
        case 0xFF534D42:   // CIFS
        case 0xFE534D42:   // SMB2
        case 0x65735546:   // FUSE
        case 0x00C36400:   // Ceph
        case 0x5346414F:   // AFS
        case 0x6B414653:   // kAFS
        case 0x01021997:   // 9p
        case 0x013111A8:   // IBRIX
        case 0x47504653:   // GPFS
        case 0x0BD00BD0:   // Lustre
            return true;
        default:
            return false;
    }
}

}  // namespace quillmar::Platform::MountPoint
