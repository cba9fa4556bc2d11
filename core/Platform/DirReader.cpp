#include "Platform/DirReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

namespace quillmar::Platform {
namespace {

constexpr size_t bufferSize = 128 * 1024;

// The kernel's record layout for getdents64.
struct LinuxDirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];  // NUL-terminated, running to the end of the record
};
static_assert(offsetof(LinuxDirent64, d_name) == 19);

// The longest record a directory read can hand over: the header, a name of NAME_MAX bytes and
// its terminator, padded to 8 bytes.
constexpr size_t longestRecord = (offsetof(LinuxDirent64, d_name) + NAME_MAX + 1 + 7) / 8 * 8;

uint32_t typeOfMode(uint32_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG: return 1;
        case S_IFDIR: return 2;
        case S_IFBLK: return 3;
        case S_IFCHR: return 4;
        case S_IFLNK: return 5;
        case S_IFSOCK: return 6;
        case S_IFIFO: return 7;
        default: return 0;
    }
}

uint32_t typeOfDirentType(unsigned char type) {
    switch (type) {
        case DT_REG: return 1;
        case DT_DIR: return 2;
        case DT_BLK: return 3;
        case DT_CHR: return 4;
        case DT_LNK: return 5;
        case DT_SOCK: return 6;
        case DT_FIFO: return 7;
        default: return 0;
    }
}

void reset(BulkEntry& entry) {
    entry.name.clear();  // keeps its capacity for the next name
    entry.type = 0;
    entry.modTime = 0;
    entry.flags = 0;
    entry.fileID = 0;
    entry.linkCount = 1;
    entry.allocSize = 0;
    entry.length = 0;
    entry.device = 0;
    entry.mountPoint = false;
}

// The listing buffer is reused by later listings on the same thread; a body that lists another
// folder from inside its call gets a buffer of its own.
struct BufferLease {
    BufferLease() {
        thread_local std::unique_ptr<uint64_t[]> cached;
        thread_local bool busy = false;
        if (!busy) {
            if (!cached) cached.reset(new uint64_t[bufferSize / sizeof(uint64_t)]);
            data = reinterpret_cast<char*>(cached.get());
            busyFlag = &busy;
            busy = true;
        } else {
            own.reset(new uint64_t[bufferSize / sizeof(uint64_t)]);
            data = reinterpret_cast<char*>(own.get());
        }
    }
    ~BufferLease() {
        if (busyFlag != nullptr) *busyFlag = false;
    }
    BufferLease(const BufferLease&) = delete;
    BufferLease& operator=(const BufferLease&) = delete;

    char* data = nullptr;
    bool* busyFlag = nullptr;
    std::unique_ptr<uint64_t[]> own;  // 8-byte aligned, as the kernel's records are
};

}  // namespace

FileDescriptor openFolder(const std::string& path) {
    return openFolderAt(AT_FDCWD, path.c_str());
}

FileDescriptor openFolderAt(int folderFd, const char* name) {
    int fd;
    do {
        fd = ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return FileDescriptor(fd);
}

Volume volumeOf(int fd) {
    Volume volume;
    volume.mount = MountPoint::of(fd);
    struct statfs system {};
    int result;
    do {
        result = ::fstatfs(fd, &system);
    } while (result != 0 && errno == EINTR);
    // Only file systems whose folder reading is known to fill the buffer: others (network and
    // user-space file systems among them) may hand a folder over in short pieces.
    if (result == 0) volume.fillsReads = system.f_type == EXT4_SUPER_MAGIC || system.f_type == TMPFS_MAGIC;
    return volume;
}

void listOpenFolder(int fd, const Volume& volume, const std::function<void(BulkEntry&)>& body) {
    const std::optional<MountPoint::Mount>& mount = volume.mount;
    BufferLease buffer;
    thread_local BulkEntry scratch;  // its name keeps its storage from listing to listing
    BulkEntry local;
    BulkEntry& entry = buffer.busyFlag != nullptr ? scratch : local;  // a nested listing gets its own
    // The mount id comes with the one status call every entry gets, so telling a mount point
    // apart costs nothing more.
    constexpr unsigned mask = STATX_TYPE | STATX_MTIME | STATX_INO | STATX_NLINK | STATX_BLOCKS | STATX_SIZE | STATX_MNT_ID;
    // Never trigger an automount and never wait on a remote server for fresh attributes.
    constexpr int statFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;

    for (;;) {
        const long count = ::syscall(SYS_getdents64, fd, buffer.data, bufferSize);
        if (count <= 0) break;  // end of folder, or an error: stop quietly with what was delivered
        for (long offset = 0; offset < count;) {
            const auto* record = reinterpret_cast<const LinuxDirent64*>(buffer.data + offset);
            offset += record->d_reclen;
            const char* name = reinterpret_cast<const char*>(record) + offsetof(LinuxDirent64, d_name);
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;

            reset(entry);
            entry.name.assign(name);
            struct statx status;
            if (::statx(fd, name, statFlags, mask, &status) == 0) {
                entry.type = (status.stx_mask & STATX_TYPE) ? typeOfMode(status.stx_mode)
                                                            : typeOfDirentType(record->d_type);
                if (status.stx_mask & STATX_MTIME) entry.modTime = status.stx_mtime.tv_sec;
                entry.fileID = (status.stx_mask & STATX_INO) ? status.stx_ino : record->d_ino;
                if (status.stx_mask & STATX_NLINK) entry.linkCount = status.stx_nlink;
                if (status.stx_mask & STATX_BLOCKS) entry.allocSize = status.stx_blocks * 512;
                if (status.stx_mask & STATX_SIZE) entry.length = status.stx_size;
                entry.device = makedev(status.stx_dev_major, status.stx_dev_minor);
                if (mount) {
                    const MountPoint::Mount own = MountPoint::fromStatus(status);
                    entry.mountPoint = entry.type == 2 ? MountPoint::differs(*mount, own) : MountPoint::fileDiffers(*mount, own);
                }
            } else {
                // Gone or unreadable since the batch was read: deliver what the batch said.
                entry.type = typeOfDirentType(record->d_type);
                entry.fileID = record->d_ino;
            }
            body(entry);
        }
        if (volume.fillsReads && bufferSize - static_cast<size_t>(count) >= longestRecord) break;
    }
}

bool readFolder(const std::string& folder, const std::function<void(BulkEntry&)>& body) {
    const FileDescriptor fd = openFolder(folder);
    if (!fd.valid()) return false;
    listOpenFolder(fd.get(), volumeOf(fd.get()), body);
    return true;
}

}  // namespace quillmar::Platform
