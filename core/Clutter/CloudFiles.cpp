/*
 * Finds the large files that cloud services keep on this disk and turns them into items that can
 * free the space. Roots come from two sources: the system's own cloud folders, and the folders
 * that separate sync clients name in their settings or use by default. The scan merges both lists
 * by root path, walks each root without opening a file, and keeps what reaches the minimum size,
 * largest first. Each provider carries a syncClient flag through the scan, and that flag later
 * decides whether its files are offered for eviction, which leaves the cloud copy, or for the
 * Trash.
 */
#include "Clutter/CloudFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "Clutter/ClutterItem.h"
#include "Concurrency.h"
#include "FolderWalk.h"
#include "PathText.h"
#include "Paths.h"
#include "Platform/KeyFile.h"
#include "Platform/MountPoint.h"
#include "Platform/SmallFile.h"
#include "Text.h"

namespace quillmar {

// For a scanned provider this adds up only the files that reached the scan's minimum size, so it
// can be less than what the folder really occupies.
uint64_t CloudProvider::downloadedBytes() const {
    uint64_t total = 0;
    for (const auto& file : files) total += file.size;
    return total;
}

namespace CloudFiles {
namespace {

const std::string middleDot = " \xC2\xB7 ";  // " · "

// lstat judges the entry itself, so a link to a folder is not a real folder here; a path that
// cannot be examined is not one either.
bool isRealFolder(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Every word's first letter upper case and the rest lower case; words are separated by white
// space. Only ASCII letters change case; other bytes are kept as they are.
std::string capitalized(std::string_view text) {
    std::string out(text);
    bool wordStart = true;
    for (auto& c : out) {
        // The character functions are undefined for negative values, which bytes of UTF-8 text can
        // be where char is signed.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isspace(byte)) {
            wordStart = true;
            continue;
        }
        c = static_cast<char>(wordStart ? std::toupper(byte) : std::tolower(byte));
        wordStart = false;
    }
    return out;
}

// Takes the last non-empty piece between tildes, so "iCloud~com~example~notes" becomes "Notes" and
// a trailing "~" is ignored. A name made only of tildes comes back unchanged.
std::string containerLabel(const std::string& name) {
    std::string last;
    size_t start = 0;
    while (start <= name.size()) {
        const auto tilde = name.find('~', start);
        const auto end = tilde == std::string::npos ? name.size() : tilde;
        if (end > start) last = name.substr(start, end - start);
        if (tilde == std::string::npos) break;
        start = tilde + 1;
    }
    return last.empty() ? name : capitalized(last);
}

// Splits the folder name at its first dash: "GoogleDrive-work-2" is shown as "Google Drive ·
// work-2". A service missing from the table keeps its own first part and the plain cloud symbol,
// and a name with nothing after the dash gets no dot.
ProviderInfo storageProvider(const std::string& name, const std::string& path) {
    struct Known {
        const char* prefix;
        const char* name;
        const char* symbol;
    };
    static const Known known[] = {
        {"GoogleDrive", "Google Drive", "externaldrive.connected.to.line.below"},
        {"OneDrive", "OneDrive", "cloud"},
        {"Dropbox", "Dropbox", "shippingbox"},
        {"Box", "Box", "archivebox"},
    };
    const auto dash = name.find('-');
    std::string base = dash == std::string::npos ? name : name.substr(0, dash);
    std::string symbol = "cloud";
    for (const auto& entry : known) {
        if (name.starts_with(entry.prefix)) {
            base = entry.name;
            symbol = entry.symbol;
            break;
        }
    }
    const std::string suffix = dash == std::string::npos ? std::string() : name.substr(dash + 1);
    return {suffix.empty() ? base : base + middleDot + suffix, path, symbol};
}

std::string extensionOf(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    // Lower-cased because the package table is written in lower case and looked up exactly:
    // "Song.BAND" gives "band".
    return Text::lowercasedASCII(name.substr(dot + 1));
}

// Local files of at least minSize below a provider's folder, packages measured as one file each.
// The listing's flags alone say whether an entry is stored here; nothing is opened, so no
// download is ever triggered.
struct ProviderVisitor {
    // A package seen during a listing, kept until the listing ends. The file ID is stored with it
    // because the later measurement supplies only bytes and a modification time.
    struct Package {
        std::string name;
        uint64_t fileID;
    };
    struct State {
        std::vector<Package> packages;
        int64_t count = 0;
    };
    uint64_t minSize;
    WalkProgress* progress;
    std::vector<ClutterWalk::File> files;
    // Scratch buffer for package paths, overwritten for each one; the list of files receives its
    // own copy.
    std::string path;

    void begin(State& folder, const FolderWalk::Place&) {
        folder.packages.clear();
        folder.count = 0;
    }
    // The result tells the walk whether to go into the entry, so true is returned only for an
    // ordinary folder. A package returns false and is measured later as a whole.
    bool entry(State& folder, const FolderWalk::Place& place, const BulkEntry& entry) {
        if (entry.isDirectory()) {
            if (!FolderWalk::entersFolder(entry) || entry.name == ".Trash") return false;
            if (packageExtensions().count(extensionOf(entry.name)) == 0) return true;
            folder.packages.push_back({entry.name, entry.fileID});
            return false;
        }
        // Counts links, small files and files not stored here too, since this number reports
        // progress and not findings.
        ++folder.count;
        // Uses allocated bytes, because removing a local copy frees what it occupies on disk and
        // not its nominal length. A dataless file has no local content to free.
        if (entry.isRegular() && !entry.isDataless() && entry.allocSize >= minSize)
            files.push_back({place.path + "/" + entry.name, entry.allocSize, entry.modTime, entry.fileID});
        return false;
    }
    void listed(State& folder, const FolderWalk::Place& place) {
        // Packages are measured once the listing is done: one whole, never listed file by file.
        for (const auto& package : folder.packages) {
            path.assign(place.path);
            FolderWalk::appendName(path, package.name);
            const SizeResult measured = Sizer::size(path);
            // The threshold applies to the package's total: with a minimum of 10 MB, a package of
            // forty 1 MB files counts as one 40 MB file, although none of its parts would qualify
            // alone.
            if (measured.bytes < minSize) continue;
            files.push_back({path, measured.bytes, measured.newestModTime, package.fileID});
        }
        if (progress != nullptr) progress->add(folder.count, 0, place.path);
    }
};

std::vector<ClutterWalk::File> walkProvider(const std::string& root, uint64_t minSize, WalkProgress* progress) {
    ProviderVisitor visitor{minSize, progress, {}, {}};
    FolderWalk::depthFirst(root, visitor, progress, FolderWalk::Order::reversed);
    // Largest first; files of equal size stay in the order the walk found them.
    std::stable_sort(visitor.files.begin(), visitor.files.end(),
                     [](const ClutterWalk::File& a, const ClutterWalk::File& b) { return a.size > b.size; });
    // The explicit move is needed because a member of a local object is not moved out
    // automatically on return, and the whole list would be copied.
    return std::move(visitor.files);
}

// A sync client's folder as its settings name it: a full path or one below "~", without its
// trailing "/". Absent for anything that cannot be a client's own folder.
std::optional<std::string> clientFolder(std::string_view named) {
    std::string path(Text::trimmed(named));
    // Quotes go before "~" is expanded, since a quoted "~/OneDrive" would otherwise not start with
    // "~". The length test keeps a lone quote from counting as a pair.
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
    // Dropping only the "~" keeps the slash, so "~/OneDrive" becomes the home path plus
    // "/OneDrive". A form such as "~other/x" is not expanded and fails the absolute path test
    // below.
    if (path == "~" || path.starts_with("~/")) path = Paths::home() + path.substr(1);
    if (path.empty() || path.front() != '/') return std::nullopt;
    path = std::string(Paths::withoutTrailingSlashes(path));
    // Accepting the root or the home folder would offer all the user's large files as cloud files
    // to be trashed. Trailing slashes are removed first so that the home folder written with one
    // is still recognised.
    if (path.empty() || path == "/" || path == Paths::withoutTrailingSlashes(Paths::home())) return std::nullopt;
    // Its own folder, never a link to one elsewhere; and nothing mounted there: pCloud's drive is
    // a FUSE mount whose files live in the cloud, and a network mount is another computer's disk.
    if (!isRealFolder(path) || Platform::MountPoint::isMountPoint(path) || Platform::MountPoint::isRemote(path))
        return std::nullopt;
    return path;
}

// Adds the folder if it is usable and not yet listed. The first entry for a root wins, so callers
// add folders named in settings before default locations. The final true marks a sync client,
// whose files go to the Trash and are not evicted.
void addClient(std::vector<ProviderInfo>& list, std::string name, std::string_view named, const char* symbol) {
    const auto root = clientFolder(named);
    if (!root) return;
    for (const auto& known : list)
        if (known.root == *root) return;
    list.push_back({std::move(name), *root, symbol, true});
}

std::string settingsFile(std::string_view relative) { return Paths::inUserFolder(Paths::UserFolder::config, relative); }

// Nextcloud's and ownCloud's settings name each synced folder as "N\Folders\M\localPath" (or
// FoldersWithPlaceholders, …) in their [Accounts] section.
void addFolderClient(std::vector<ProviderInfo>& list, const char* name, std::string_view settings) {
    const auto entries = Platform::KeyFile::read(settingsFile(settings));
    if (!entries) return;
    // All folders are collected before any is added, because the label depends on how many the
    // settings name: one gives "Nextcloud", while two give names such as "Nextcloud · Photos".
    std::vector<std::string> folders;
    for (const auto& entry : *entries)
        if (entry.section == "Accounts" && entry.key.ends_with("\\localPath") && entry.key.find("\\Folders") != std::string::npos)
            folders.push_back(entry.value);
    for (const auto& folder : folders) {
        const auto root = clientFolder(folder);
        const std::string label = folders.size() > 1 && root ? name + middleDot + Paths::lastComponent(*root) : name;
        addClient(list, label, folder, "cloud");
    }
}

}  // namespace

std::vector<ProviderInfo> syncClientProviders() {
    std::vector<ProviderInfo> list;
    // Dropbox writes where each of its accounts keeps its folder into info.json.
    if (const auto text = Platform::readSmallFile(Paths::inHome(".dropbox/info.json"), 256 * 1024)) {
        // With exceptions turned off, malformed JSON yields a discarded value, which the next test
        // treats like a missing file.
        const auto info = nlohmann::json::parse(*text, nullptr, false);
        if (!info.is_discarded() && info.is_object()) {
            for (const char* account : {"personal", "business"}) {
                const auto found = info.find(account);
                if (found == info.end() || !found->is_object()) continue;
                const auto path = found->find("path");
                if (path == found->end() || !path->is_string()) continue;
                addClient(list, account == std::string_view("personal") ? "Dropbox" : "Dropbox" + middleDot + "Business",
                          path->get<std::string>(), "shippingbox");
            }
        }
    }
    // The usual location is tried as well; if info.json already named it, addClient drops this
    // second entry and the account's label stays.
    addClient(list, "Dropbox", "~/Dropbox", "shippingbox");
    addFolderClient(list, "Nextcloud", "Nextcloud/nextcloud.cfg");
    addFolderClient(list, "ownCloud", "ownCloud/owncloud.cfg");
    // The OneDrive client's config holds lines such as: sync_dir = "~/OneDrive"
    std::string oneDrive = "~/OneDrive";
    if (const auto text = Platform::readSmallFile(settingsFile("onedrive/config"), 256 * 1024)) {
        for (std::string_view line : Text::pieces(*text, '\n')) {
            line = Text::trimmed(line);
            if (!line.starts_with("sync_dir")) continue;
            const size_t equals = line.find('=');
            // The key is 8 characters long and only blanks may stand between it and "=", so a
            // longer key such as "sync_dir_permissions" is not mistaken for it. If several lines
            // match, the last one wins; if none does, the default folder stays.
            if (equals != std::string_view::npos && Text::trimmed(line.substr(8, equals - 8)).empty())
                oneDrive = std::string(Text::trimmed(line.substr(equals + 1)));
        }
    }
    addClient(list, "OneDrive", oneDrive, "cloud");
    addClient(list, "MEGA", "~/MEGA", "cloud");
    for (const auto& account : Paths::children(Paths::inHome("Insync"))) {
        const std::string name = Paths::lastComponent(account);
        // Each visible entry is taken as one account; clientFolder then discards those that are
        // plain files or links.
        if (!name.starts_with(".")) addClient(list, "Insync" + middleDot + name, account, "cloud");
    }
    return list;
}

const std::unordered_set<std::string>& packageExtensions() {
    static const std::unordered_set<std::string> extensions{
        "epub", "band", "pages", "key", "numbers", "rtfd", "logicx", "photoslibrary",
        "app", "bundle", "sparsebundle", "fcpbundle", "imovielibrary", "playground", "xcodeproj"};
    return extensions;
}

std::vector<ProviderInfo> providers() {
    std::vector<ProviderInfo> list;
    for (const auto& path : Paths::children(Paths::inHome("Library/Mobile Documents"))) {
        if (!isRealFolder(path)) continue;
        const std::string name = Paths::lastComponent(path);
        if (name == "com~apple~CloudDocs") {
            // Put at the front, so iCloud Drive comes first whatever order the folder listing
            // gives.
            list.insert(list.begin(), {"iCloud Drive", path, "icloud"});
        } else {
            list.push_back({"iCloud" + middleDot + containerLabel(name), path, "icloud"});
        }
    }
    for (const auto& path : Paths::children(Paths::inHome("Library/CloudStorage"))) {
        if (!isRealFolder(path)) continue;
        list.push_back(storageProvider(Paths::lastComponent(path), path));
    }
    return list;
}

std::vector<CloudProvider> scan(uint64_t minSize, WalkProgress* progress) {
    auto infos = providers();
    for (auto& client : syncClientProviders()) {
        // When a client's settings name a folder that providers() already found, the earlier entry
        // is kept with its own syncClient flag, and the files are then evicted or trashed
        // according to that flag.
        if (std::none_of(infos.begin(), infos.end(), [&](const ProviderInfo& info) { return info.root == client.root; }))
            infos.push_back(std::move(client));
    }
    auto walked = concurrentMap(infos, 4, [&](const ProviderInfo& info) {
        return CloudProvider{info.name, info.root, info.symbol, walkProvider(info.root, minSize, progress),
                             info.syncClient};
    });
    // A sync client's folder stays even without large files, as iCloud Drive does: it is there,
    // and it was looked at.
    std::vector<CloudProvider> kept;
    for (auto& provider : walked) {
        // The comparison relies on the exact name given in providers(); changing it there would
        // drop an iCloud Drive without large files from the result.
        if (!provider.files.empty() || provider.name == "iCloud Drive" || provider.syncClient)
            kept.push_back(std::move(provider));
    }
    return kept;
}

// Builds one item per file, each with a single path in its action. The executor reports an
// eviction as failed only when every path failed, so with one path the item's result is exactly
// that file's result.
std::vector<CleanItem> items(const std::vector<ClutterWalk::File>& files, const std::string& provider) {
    std::vector<CleanItem> out;
    out.reserve(files.size());
    for (const auto& file : files) {
        out.push_back(ClutterItem::forFile(
            file.path, file.size, Date(std::chrono::seconds(file.modTime)),
            {.id = "evict:" + file.path,
             .category = Category::cloud,
             .group = provider,
             .tier = Tier::safe,
             .explanation =
                 "Stays in " + provider + " and downloads again when you open it. Only the local copy is removed.",
             .action = CleanAction{CleanAction::EvictFromCloud{{file.path}}}}));
    }
    return out;
}

// Counterpart of items() for sync clients. The tier is review and not safe because the deletion
// spreads to the cloud, and the different id prefix keeps these items apart from evictions of the
// same path.
std::vector<CleanItem> trashItems(const std::vector<ClutterWalk::File>& files, const std::string& provider) {
    std::vector<CleanItem> out;
    out.reserve(files.size());
    for (const auto& file : files) {
        CleanItem item = ClutterItem::forFile(
            file.path, file.size, Date(std::chrono::seconds(file.modTime)),
            {.id = "cloud:" + file.path,
             .category = Category::cloud,
             .group = provider,
             .tier = Tier::review,
             .explanation = "Moved to the Trash. " + provider +
                            " keeps a full copy of every file on this computer and cannot keep it only in the cloud, "
                            "so removing the local copy removes the file everywhere.",
             .action = CleanAction{CleanAction::Trash{{file.path}}}});
        item.warnings.push_back(provider + " deletes the cloud copy too when it syncs. Put the file back from the Trash "
                                           "to bring it back, or download it again from the cloud's own deleted files.");
        out.push_back(std::move(item));
    }
    return out;
}

// Callers should go through this choice: evicting relies on the service keeping a copy in the
// cloud only, which a sync client cannot do. Items are made just for the files passed in, which
// may be fewer than the provider holds.
std::vector<CleanItem> itemsFor(const CloudProvider& provider, const std::vector<ClutterWalk::File>& files) {
    return provider.syncClient ? trashItems(files, provider.name) : items(files, provider.name);
}

}  // namespace CloudFiles

}  // namespace quillmar
