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

struct CreateFailure {
    bool existed = false;  // something already stood at the path, a link or a folder included
    std::string text;      // the system's error text
};
// Makes a new file at path with bytes and `mode`, only where nothing stands at the path yet:
// the temporary file is renamed into place without replacing anything, and a link there is
// never followed. Readers never see it half-written. Absent on success.
std::optional<CreateFailure> create(const std::string& path, std::string_view bytes, unsigned mode = 0644);

}  // namespace quillmar::Platform::AtomicFile
