#include "Platform/SystemRoot.h"

namespace quillmar::SystemRoot {
namespace {

std::string& testRoot() {
    static std::string folder;
    return folder;
}

}  // namespace

const std::string& root() { return testRoot(); }

void setRootForTesting(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    testRoot() = folder == "/" ? std::string() : std::move(folder);
}

std::string path(std::string_view absoluteLocation) {
    if (absoluteLocation.empty() || absoluteLocation.front() != '/' || testRoot().empty())
        return std::string(absoluteLocation);
    return testRoot() + std::string(absoluteLocation);
}

}  // namespace quillmar::SystemRoot
