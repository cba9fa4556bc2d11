// Comparing two files' contents as they are on disk now: the last check before a copy of a file
// is removed in favour of another.
#pragma once

#include <string>

namespace quillmar::Platform::FileContent {

// True only when `remove` and `keep` are both regular files, not the same file (path or inode),
// of equal length, and hold the same bytes from start to end at this moment. A read error, or a
// length that changes while they are compared, answers false.
bool same(const std::string& remove, const std::string& keep);

}  // namespace quillmar::Platform::FileContent
