// Which parts of a file's storage it shares with other files. Copy-on-write file systems (btrfs,
// XFS with reflinks) let a copy point at the blocks of its original until either is changed; the
// kernel tells which data extents are shared through FS_IOC_FIEMAP. Other file systems either
// answer with extents that are never shared or do not answer at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmar::Platform::SharedExtents {

// A range of the disk that holds part of the file and that another file (a reflink copy, or a
// snapshot) also points at.
struct Range {
    uint64_t physical = 0;  // byte address on the device
    uint64_t length = 0;    // bytes

    bool operator==(const Range&) const = default;
};

struct Layout {
    uint64_t allocated = 0;       // bytes allocated to the file (its blocks)
    uint64_t sharedBytes = 0;     // of those, bytes in shared extents, at most `allocated`
    std::vector<Range> shared;    // the shared extents, in file order
};

// The layout of the regular file at `path`, reached without following a final symbolic link.
// Absent when the file cannot be opened or is not a regular file, or when its file system does
// not map extents (tmpfs, network file systems): then nothing is known about sharing. Data not
// yet written out is flushed first, since the file system places it only then.
std::optional<Layout> of(const std::string& path);
// The same for a file already open for reading.
std::optional<Layout> of(int fd);

}  // namespace quillmar::Platform::SharedExtents
