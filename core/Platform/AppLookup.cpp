#include "Platform/AppLookup.h"

#include "Paths.h"
#include "Platform/PropertyList.h"
#include "Platform/SystemRoot.h"
#include "Text.h"

namespace quillmar::Platform::AppLookup {

namespace {

void search(const std::string& folder, int depth, std::unordered_map<std::string, std::string>& found) {
    for (const auto& path : Paths::children(folder)) {
        if (path.ends_with(".app")) {
            if (auto info = PropertyList::read(path + "/Contents/Info.plist")) {
                if (auto identifier = info->string("CFBundleIdentifier"); identifier && !identifier->empty())
                    found.try_emplace(Text::lowercasedASCII(*identifier), path);
            }
        } else if (depth < searchDepth && Paths::isDir(path)) {
            search(path, depth + 1, found);
        }
    }
}

}  // namespace

std::unordered_map<std::string, std::string> bundlesByIdentifier() {
    std::unordered_map<std::string, std::string> found;
    search(SystemRoot::path(SystemRoot::Location::applications), 1, found);
    search(SystemRoot::path(SystemRoot::Location::systemApplications), 1, found);
    search(Paths::h("Applications"), 1, found);
    return found;
}

}  // namespace quillmar::Platform::AppLookup
