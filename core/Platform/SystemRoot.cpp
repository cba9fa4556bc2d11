/*
 * Keeps one process-wide folder and puts it in front of absolute locations; while it is empty,
 * path() hands back its argument as it came.
 */
#include "Platform/SystemRoot.h"

#include "PathText.h"

namespace quillmar::SystemRoot {
namespace {

std::string& testRoot() {
    static std::string folder;
    return folder;
}

}  // namespace

const std::string& root() { return testRoot(); }

void setRootForTesting(std::string folder) {
    const std::string_view root = Paths::withoutTrailingSlashes(folder);
    // A root of "/" is stored as empty, or "/bin" would become "//bin".
    testRoot() = root == "/" ? std::string() : std::string(root);
}

std::string path(std::string_view absoluteLocation) {
    if (absoluteLocation.empty() || absoluteLocation.front() != '/' || testRoot().empty())
        return std::string(absoluteLocation);
    return testRoot() + std::string(absoluteLocation);
}

}  // namespace quillmar::SystemRoot
