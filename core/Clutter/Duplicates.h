// The duplicate finder.
#pragma once

#include <string>

namespace quillmar::Duplicates {

// True only when both paths are distinct regular files (not one inode) whose whole contents
// read completely and are equal.
bool sameContent(const std::string& a, const std::string& b);

}  // namespace quillmar::Duplicates
