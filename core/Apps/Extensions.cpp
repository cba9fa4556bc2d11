#include "Apps/Extensions.h"

#include <algorithm>

#include "Bulk.h"
#include "Paths.h"
#include "Platform/SystemRoot.h"
#include "Text.h"

namespace quillmar::AppExtensions {

namespace {

// The text after the last dot of the file name, in lower case; empty without a dot.
std::string extensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : Text::lowercasedASCII(std::string_view(name).substr(dot + 1));
}

}  // namespace

std::vector<SystemExtensionItem> list() {
    std::vector<SystemExtensionItem> found;
    for (const auto& location : locations) {
        const std::string_view below = location.folder.substr(std::string_view("Library").size());
        const std::pair<std::string, bool> roots[] = {
            {Paths::h(location.folder), false},
            {SystemRoot::path(SystemRoot::Location::library) + std::string(below), true},
        };
        for (const auto& [folder, systemWide] : roots) {
            for (const auto& path : Paths::children(folder)) {
                const std::string name = Paths::lastComponent(path);
                if (name.starts_with(".")) continue;
                const std::string extension = extensionOf(name);
                if (extension.empty() ||
                    std::find(location.extensions.begin(), location.extensions.end(), extension) ==
                        location.extensions.end())
                    continue;
                SystemExtensionItem addOn;
                addOn.path = path;
                addOn.name = name.substr(0, name.rfind('.'));
                addOn.kind = std::string(location.kind);
                addOn.isSystemWide = systemWide;
                found.push_back(std::move(addOn));
            }
        }
    }

    std::vector<std::string> paths;
    for (const auto& addOn : found) paths.push_back(addOn.path);
    const auto sizes = Sizer::sizes(paths);
    for (auto& addOn : found) {
        if (const auto size = sizes.find(addOn.path); size != sizes.end()) addOn.size = size->second.bytes;
        addOn.modified = Paths::modDate(addOn.path);
    }
    // Byte order of UTF-8 text is code-point order.
    std::stable_sort(found.begin(), found.end(), [](const SystemExtensionItem& a, const SystemExtensionItem& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.name < b.name;
    });
    return found;
}

std::vector<CleanItem> items(const std::vector<SystemExtensionItem>& addOns) {
    std::vector<CleanItem> out;
    for (const auto& addOn : addOns) {
        out.push_back(CleanItem::create(
            {.id = "ext:" + addOn.path,
             .title = addOn.kind + " · " + addOn.name,
             .category = Category::leftovers,
             .group = addOn.kind,
             .path = addOn.path,
             .size = addOn.size,
             .tier = Tier::review,
             .explanation = "A " + Text::lowercasedASCII(addOn.kind) +
                            " that adds features to macOS. Moved to the Trash, so it can be restored.",
             .lastUsed = addOn.modified,
             .action = {CleanAction::Trash{{addOn.path}}}}));
    }
    return out;
}

}  // namespace quillmar::AppExtensions
