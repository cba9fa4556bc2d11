// Local copies of cloud files: the cloud folders under the home folder, their large downloaded
// files, clean items for them, and removing a local copy while the cloud keeps the file. Beside
// the file-provider folders of the desktop system, the folders this platform's sync clients
// keep (Dropbox, Nextcloud, ownCloud, OneDrive, MEGA, Insync): each holds a full copy of every
// file and cannot hand one back, so their files go to the Trash, and the client then deletes the
// cloud's copy too.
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
    bool syncClient = false;  // a sync client's folder: nothing can be evicted from it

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
    bool syncClient = false;
    bool operator==(const ProviderInfo&) const = default;
};

// Lowercased folder extensions of document packages, which count as one file.
const std::unordered_set<std::string>& packageExtensions();

// "iCloud Drive" first when present, then the other containers of Library/Mobile Documents,
// then the folders of Library/CloudStorage, each in listing order.
std::vector<ProviderInfo> providers();

// The folders of this platform's sync clients, each once, in this order: Dropbox (the folders
// ~/.dropbox/info.json names, else ~/Dropbox), Nextcloud and ownCloud (every localPath of their
// .cfg), OneDrive (sync_dir of its config, else ~/OneDrive), MEGA (~/MEGA) and each account
// folder of ~/Insync. A folder that is a mount point (pCloud's drive, any network or FUSE
// mount), a link, the home folder itself or not a full path is left out.
std::vector<ProviderInfo> syncClientProviders();

// Every provider's downloaded files and packages of at least minSize allocated bytes. Providers
// without such files are left out, except iCloud Drive. Blocks the caller; up to four providers
// are walked at once.
std::vector<CloudProvider> scan(uint64_t minSize, WalkProgress* progress);

// One cloud item per file, in the order given, each evicting its local copy.
std::vector<CleanItem> items(const std::vector<ClutterWalk::File>& files, const std::string& provider);
// One Review item per file of a sync client's folder, each moving the file to the Trash, with the
// warning that the client deletes the cloud's copy too.
std::vector<CleanItem> trashItems(const std::vector<ClutterWalk::File>& files, const std::string& provider);
// The items the provider's files can be: evicted from a file-provider folder, else to the Trash.
std::vector<CleanItem> itemsFor(const CloudProvider& provider, const std::vector<ClutterWalk::File>& files);

}  // namespace CloudFiles

}  // namespace quillmar
