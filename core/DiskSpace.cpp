#include "DiskSpace.h"

#include <sys/statvfs.h>

namespace quillmar {

DiskSpace DiskSpace::current(const std::string& path) {
    DiskSpace space;
    struct statvfs info {};
    if (path.empty() || statvfs(path.c_str(), &info) != 0) return space;
    const uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    space.total = static_cast<uint64_t>(info.f_blocks) * unit;
    // The bytes an unprivileged user may still write; Linux has no separate figure for
    // "important" use, so the plain available capacity stands.
    space.free = static_cast<uint64_t>(info.f_bavail) * unit;
    return space;
}

}  // namespace quillmar
