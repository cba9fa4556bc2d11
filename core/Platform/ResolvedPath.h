// The real path of a path (every link, "." and ".." resolved), and what one link holds.
#pragma once

#include <optional>
#include <string>

namespace quillmar::Platform {

// Absent when the path or a folder on the way to it cannot be resolved (missing, a loop of
// links, no permission). Callers that need to know why call realpath themselves for errno.
std::optional<std::string> resolvedPath(const std::string& path);

// What a symbolic link holds, as written (not resolved); absent when the path is no link or
// cannot be read.
std::optional<std::string> linkTarget(const std::string& path);

}  // namespace quillmar::Platform
