/*
 * Decides whether two paths hold identical bytes. Cheap checks on the paths come first, then both
 * files are opened, measured again through their descriptors and read side by side in equal
 * chunks. Each failure or difference answers false, so true needs a full pass over both files.
 */
#include "Platform/FileContent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Platform/FileDescriptor.h"

namespace quillmar::Platform::FileContent {
namespace {

constexpr size_t chunkBytes = 1024 * 1024;

// Opened without blocking, so a path that became a FIFO or device cannot hang the comparison.
FileDescriptor openForReading(const std::string& path) {
    int fd;
    do {
        // O_NONBLOCK makes no difference to reading a regular file. A failed open is wrapped as a
        // negative descriptor, which callers must test with valid().
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return FileDescriptor(fd);
}

// The regular file's length, or absent for anything else.
bool regularLength(int fd, uint64_t& length) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    length = static_cast<uint64_t>(status.st_size);
    return true;
}

}  // namespace

ssize_t readAt(int fd, char* buffer, size_t count, off_t offset) {
    size_t done = 0;
    while (done < count) {
        // After a short read only the rest is asked for: with count 10 and a first read of 6, the
        // next asks for 4 bytes at offset + 6. pread leaves the descriptor's own position alone.
        const ssize_t got = ::pread(fd, buffer + done, count - done, offset + static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

bool same(const std::string& remove, const std::string& keep) {
    if (remove == keep) return false;
    struct stat removed {};
    struct stat kept {};
    if (::stat(remove.c_str(), &removed) != 0 || ::stat(keep.c_str(), &kept) != 0) return false;
    if (!S_ISREG(kept.st_mode) || !S_ISREG(removed.st_mode)) return false;
    if (removed.st_size != kept.st_size) return false;
    // stat follows links, so a symbolic or hard link to the kept file shows the same device and
    // inode and is refused here.
    if (removed.st_dev == kept.st_dev && removed.st_ino == kept.st_ino) return false;

    const FileDescriptor removedFd = openForReading(remove);
    const FileDescriptor keptFd = openForReading(keep);
    if (!removedFd.valid() || !keptFd.valid()) return false;
    uint64_t length = 0;
    uint64_t keptLength = 0;
    // The paths may have changed since stat, so type and length are taken again from the
    // descriptors that are actually read.
    if (!regularLength(removedFd.get(), length) || !regularLength(keptFd.get(), keptLength) || length != keptLength)
        return false;
    ::posix_fadvise(removedFd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    ::posix_fadvise(keptFd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    const auto removedBuffer = std::make_unique<char[]>(chunkBytes);
    const auto keptBuffer = std::make_unique<char[]>(chunkBytes);
    uint64_t total = 0;
    for (;;) {
        const auto offset = static_cast<off_t>(total);
        const ssize_t got = readAt(removedFd.get(), removedBuffer.get(), chunkBytes, offset);
        const ssize_t keptGot = readAt(keptFd.get(), keptBuffer.get(), chunkBytes, offset);
        // got is not negative by the second test, so an error on the kept side (-1) also counts as
        // a mismatch.
        if (got < 0 || keptGot != got) return false;
        if (got == 0) break;
        if (std::memcmp(removedBuffer.get(), keptBuffer.get(), static_cast<size_t>(got)) != 0) return false;
        total += static_cast<uint64_t>(got);
    }
    // Both ended together; a length that changed while reading never counts as the same.
    return total == length;
}

}  // namespace quillmar::Platform::FileContent
