// Linux mount table: the mount points listed in /proc/self/mountinfo. Reading it never touches
// the mounted file systems, so a hung network mount cannot block.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmar::Platform {

// Every mount point of this process's mount namespace, in table order (octal escapes decoded).
// Empty when the table cannot be read.
std::vector<std::string> mountPoints();

// The mount points of a mountinfo text; split out so tests can feed their own lines.
std::vector<std::string> parseMountInfo(std::string_view text);

}  // namespace quillmar::Platform
