// Writing a whole file so that readers only ever see the old or the new contents: a temporary
// file from mkstemp in the same folder, flushed to disk, then renamed over the old file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmar::Platform::AtomicFile {

// Replaces the file at path with bytes. The new file gets `mode`, or the old file's permissions
// when one exists. Absent on success, else the system's error text (the old file is untouched).
std::optional<std::string> write(const std::string& path, std::string_view bytes, unsigned mode = 0644);

}  // namespace quillmar::Platform::AtomicFile
