// Total and free bytes of the volume holding a path.
#pragma once

#include <cstdint>
#include <string>

namespace quillmar {

struct DiskSpace {
    uint64_t total = 0;
    uint64_t free = 0;
    uint64_t used() const { return free > total ? 0 : total - free; }  // saturates at 0

    static DiskSpace current(const std::string& path);
};

}  // namespace quillmar
