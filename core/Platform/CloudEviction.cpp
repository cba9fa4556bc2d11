#include "Platform/CloudEviction.h"

namespace quillmar::Platform::CloudEviction {

bool evictLocalCopy(const std::string&) {
    // No file-provider service exists here to take the file back into the cloud; deleting the
    // local copy ourselves could lose the only copy, so the answer is always "not evicted".
    return false;
}

std::optional<std::string> unavailableReason() {
    return "this system has no file-provider service that could take a local copy back into the cloud";
}

}  // namespace quillmar::Platform::CloudEviction
