// Local copies of cloud files.
#pragma once

#include <string>

namespace quillmar::CloudFiles {

// Removes the local copy of one cloud file, keeping it in the cloud. This platform has no
// file-provider service, so nothing can be evicted: the answer is false and the file is untouched.
bool evict(const std::string& path);

}  // namespace quillmar::CloudFiles
