// One folder entry as the platform's folder reader delivers it and the walkers read it.
#pragma once

#include <cstdint>
#include <string>

namespace quillmar {

// `name` keeps the kernel's raw bytes.
struct BulkEntry {
    std::string name;
    uint32_t type = 0;        // 1 regular file, 2 directory, 5 symbolic link, other values other kinds
    int64_t modTime = 0;      // whole seconds since 1970
    uint32_t flags = 0;       // the file system's flags for the entry; see isDataless
    uint64_t fileID = 0;      // inode number
    uint32_t linkCount = 1;
    uint64_t allocSize = 0;   // allocated bytes
    uint64_t length = 0;      // logical bytes (the file's length); folders delivered by name only have 0
    uint64_t device = 0;      // the entry's device, for walkers that must stay on one volume
    // On another mount than the listed folder: a mount point, or a file bound onto a file. A
    // folder so marked is never entered.
    bool mountPoint = false;

    bool isRegular() const { return type == 1; }
    bool isDirectory() const { return type == 2; }
    bool isSymlink() const { return type == 5; }
    // A placeholder whose contents live only in the cloud, so reading or entering it would
    // download it. No file system here keeps such files: the reader always delivers flags 0 and
    // this is never true on Linux. Walkers still ask, so each keeps its rule for such entries.
    bool isDataless() const { return (flags & 0x40000000u) != 0; }
};

}  // namespace quillmar
