// Reading a small file whole, safely, whatever stands at the path.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quillmar::Platform {

// Reads a small file without ever blocking or exhausting memory: opened with
// O_NONBLOCK|O_NOCTTY|O_CLOEXEC, anything but a regular file is refused, and a file larger
// than maxBytes is refused. Absent on any failure.
std::optional<std::string> readSmallFile(const std::string& path, size_t maxBytes = 1 << 20);

}  // namespace quillmar::Platform
