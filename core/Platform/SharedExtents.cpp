#include "Platform/SharedExtents.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "Platform/FileDescriptor.h"

namespace quillmar::Platform::SharedExtents {

namespace {

constexpr size_t batch = 64;  // extents asked for per call

// The request header followed by room for one batch of extents, as the kernel lays them out.
struct Request {
    alignas(struct fiemap) unsigned char bytes[sizeof(struct fiemap) + batch * sizeof(struct fiemap_extent)];
};

}  // namespace

std::optional<Layout> of(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    const FileDescriptor file(fd);
    if (!file.valid()) return std::nullopt;
    return of(fd);
}

std::optional<Layout> of(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;

    Layout layout;
    layout.allocated = static_cast<uint64_t>(status.st_blocks) * 512;
    const uint64_t length = static_cast<uint64_t>(status.st_size);
    uint64_t start = 0;
    while (start < length) {
        Request request{};
        auto* header = reinterpret_cast<struct fiemap*>(request.bytes);
        header->fm_start = start;
        header->fm_length = length - start;
        header->fm_flags = FIEMAP_FLAG_SYNC;
        header->fm_extent_count = batch;
        if (::ioctl(fd, FS_IOC_FIEMAP, header) != 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        const uint32_t count = std::min<uint32_t>(header->fm_mapped_extents, batch);
        if (count == 0) break;
        bool last = false;
        for (uint32_t i = 0; i < count; ++i) {
            const struct fiemap_extent& extent = header->fm_extents[i];
            last = last || (extent.fe_flags & FIEMAP_EXTENT_LAST) != 0;
            // Data kept inside the file system's own records, or not yet placed, has no address
            // another file could point at.
            constexpr uint32_t unplaced = FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_DATA_INLINE |
                                          FIEMAP_EXTENT_NOT_ALIGNED;
            if ((extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0 && (extent.fe_flags & unplaced) == 0 &&
                extent.fe_length > 0) {
                layout.shared.push_back({extent.fe_physical, extent.fe_length});
                layout.sharedBytes += extent.fe_length;
            }
        }
        const struct fiemap_extent& end = header->fm_extents[count - 1];
        if (last || end.fe_logical + end.fe_length <= start) break;
        start = end.fe_logical + end.fe_length;
    }
    // The last extent is counted in whole blocks, which may pass the blocks the file holds.
    layout.sharedBytes = std::min(layout.sharedBytes, layout.allocated);
    return layout;
}

}  // namespace quillmar::Platform::SharedExtents
