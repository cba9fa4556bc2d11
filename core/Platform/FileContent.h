// Comparing two files' contents as they are on disk now: the last check before a copy of a file
// is removed in favour of another.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace quillmar::Platform::FileContent {

// True only when `remove` and `keep` are both regular files, not the same file (path or inode),
// of equal length, and hold the same bytes from start to end at this moment. A read error, or a
// length that changes while they are compared, answers false.
bool same(const std::string& remove, const std::string& keep);

// Reads up to count bytes at offset, retrying short reads; -1 on a read error. Fewer than count
// bytes only at the end of the file.
ssize_t readAt(int fd, char* buffer, size_t count, off_t offset);

}  // namespace quillmar::Platform::FileContent
