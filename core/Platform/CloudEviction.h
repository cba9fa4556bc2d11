// Removing the local copy of a file a cloud service keeps, so the file stays in the cloud only.
#pragma once

#include <string>

namespace quillmar::Platform::CloudEviction {

// Asks the cloud service to take back its local copy. This platform has no file-provider
// service, so nothing can be evicted: the answer is always false and the file is never deleted,
// truncated or otherwise changed.
bool evictLocalCopy(const std::string& path);

}  // namespace quillmar::Platform::CloudEviction
