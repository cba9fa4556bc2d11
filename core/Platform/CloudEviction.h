// Removing the local copy of a file a cloud service keeps, so the file stays in the cloud only.
#pragma once

#include <optional>
#include <string>

namespace quillmar::Platform::CloudEviction {

// Asks the cloud service to take back its local copy. This platform has no file-provider
// service, so nothing can be evicted: the answer is always false and the file is never deleted,
// truncated or otherwise changed.
bool evictLocalCopy(const std::string& path);

// Why nothing can be evicted here, as the end of a sentence; absent where eviction works.
std::optional<std::string> unavailableReason();

}  // namespace quillmar::Platform::CloudEviction
