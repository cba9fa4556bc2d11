/*
 * Walks three application folders in turn with one recursive search that fills a single shared
 * map, taking each bundle's identifier from its property list. The map keeps the first path stored
 * for an identifier, so the order of the walks decides which copy of an app wins.
 */
#include "Platform/AppLookup.h"

#include <sys/stat.h>

#include <filesystem>

#include "Platform/PropertyList.h"
#include "Platform/SystemRoot.h"
#include "Text.h"

namespace quillmar::Platform::AppLookup {

namespace {

bool isRealFolder(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void search(const std::string& folder, int depth, std::unordered_map<std::string, std::string>& found) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    // A folder that can't be opened adds nothing, and the search goes on.
    if (error) return;
    for (const auto& entry : entries) {
        const std::string path = entry.path().string();
        if (path.ends_with(".app")) {
            if (auto info = PropertyList::read(path + "/Contents/Info.plist")) {
                if (auto identifier = info->string("CFBundleIdentifier"); identifier && !identifier->empty())
                    found.try_emplace(Text::lowercasedASCII(*identifier), path);
            }
        } else if (depth < searchDepth && isRealFolder(path)) {
            // The three starting folders have depth 1, so with searchDepth 3 the entries of
            // /Applications/a/b are read at depth 3 and folders there are not entered.
            search(path, depth + 1, found);
        }
    }
}

}  // namespace

std::unordered_map<std::string, std::string> bundlesByIdentifier(const std::string& homeApplications) {
    std::unordered_map<std::string, std::string> found;
    search(SystemRoot::path(SystemRoot::Location::applications), 1, found);
    search(SystemRoot::path(SystemRoot::Location::systemApplications), 1, found);
    search(homeApplications, 1, found);
    return found;
}

}  // namespace quillmar::Platform::AppLookup
