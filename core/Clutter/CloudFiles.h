// Local copies of cloud files: the cloud folders under the home folder, their large downloaded
// files, clean items for them, and removing a local copy while the cloud keeps the file.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "Bulk.h"
#include "Clutter/ClutterWalk.h"
#include "Model.h"

namespace quillmar {

// One cloud folder and its downloaded files of at least the minimum size, largest first.
struct CloudProvider {
    std::string name;
    std::string root;
    std::string symbol;
    std::vector<ClutterWalk::File> files;

    const std::string& id() const { return root; }
    uint64_t downloadedBytes() const;
    bool operator==(const CloudProvider&) const = default;
};

namespace CloudFiles {

// A provider before its files are listed.
struct ProviderInfo {
    std::string name;
    std::string root;
    std::string symbol;
    bool operator==(const ProviderInfo&) const = default;
};

// Lowercased folder extensions of document packages, which count as one file.
const std::unordered_set<std::string>& packageExtensions();

// "iCloud Drive" first when present, then the other containers of Library/Mobile Documents,
// then the folders of Library/CloudStorage, each in listing order.
std::vector<ProviderInfo> providers();

// Every provider's downloaded files and packages of at least minSize allocated bytes. Providers
// without such files are left out, except iCloud Drive. Blocks the caller; up to four providers
// are walked at once.
std::vector<CloudProvider> scan(uint64_t minSize, WalkProgress* progress);

// One cloud item per file, in the order given, each evicting its local copy.
std::vector<CleanItem> items(const std::vector<ClutterWalk::File>& files, const std::string& provider);

}  // namespace CloudFiles

}  // namespace quillmar
