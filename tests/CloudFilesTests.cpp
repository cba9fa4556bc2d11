/*
 * Follows cloud folders from discovery on disk, through the size-filtered scan, to the clean items
 * built from the files found and the executor that carries them out. Two kinds of provider take
 * this path: file-provider folders, whose files are offered for eviction, and sync-client folders,
 * whose files go to the Trash instead. Most fixtures live in one shared test home and are deleted
 * by destructors, so a test that expects no providers relies on the others having cleaned up. The
 * files are plain local ones, so an eviction of a real path is expected to fail and leave it
 * untouched.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Cleaning/Executor.h"
#include "Clutter/CloudFiles.h"
#include "Paths.h"
#include "Platform/CloudEviction.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

// The 64-bit type keeps products such as 30 * MiB unsigned and wide, so they compare with the
// reported sizes without conversion.
constexpr uint64_t MiB = 1 << 20;

// The two cloud folders below the test home, removed when the test ends.
struct CloudFolders {
    // Both paths are set by their initialisers before the constructor body runs, so makeDirs can
    // use them there.
    std::string mobile = Paths::inHome("Library/Mobile Documents");
    std::string storage = Paths::inHome("Library/CloudStorage");
    CloudFolders() {
        makeDirs(mobile);
        makeDirs(storage);
    }
    // Removes the whole Library folder, not just the two roots, so whatever else a test puts below
    // it goes too. As a destructor it also runs when an ASSERT leaves the test early.
    ~CloudFolders() { removeAll(Paths::inHome("Library")); }
};

// Gives the space a path takes on disk. st_blocks counts units of 512 bytes whatever the file
// system's own block size is, so 8 blocks are 4096 bytes. lstat measures a link itself and not its
// target.
uint64_t allocated(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return static_cast<uint64_t>(status.st_blocks) * 512;
}

}  // namespace

TEST(CloudFiles, NoCloudFoldersNoProviders) {
    // Depends on a test home with no cloud folder in it; one left behind by another test could
    // turn up in either result. The null pointer shows that a scan works without a progress
    // object.
    EXPECT_TRUE(CloudFiles::providers().empty());
    EXPECT_TRUE(CloudFiles::scan(1, nullptr).empty());
}

TEST(CloudFiles, ProvidersComeInOrderWithTheirLabelsAndSymbols) {
    CloudFolders folders;
    // Containers listed before iCloud Drive: it still comes first.
    for (const char* name : {"iCloud~com~apple~Notes", "com~apple~TextEdit", "~~", "com~apple~CloudDocs"})
        makeDirs(folders.mobile + "/" + name);
    // A plain file among the containers must not become a provider; the exact list of iCloud names
    // below would show it.
    writeFile(folders.mobile + "/a-file-not-a-folder", "x");
    for (const char* name : {"OneDrive-Personal", "Dropbox", "GoogleDrive-me@example.com", "GoogleDrive-",
                             "Acme-Team", "BoxCar", "Plain"})
        makeDirs(folders.storage + "/" + name);
    // The link leads to a real folder, so a check that followed links would take it for a
    // provider.
    ASSERT_EQ(::symlink(folders.storage.c_str(), (folders.storage + "/Linked-Drive").c_str()), 0);

    const auto providers = CloudFiles::providers();
    // Has to be an assertion that ends the test, because front() on an empty vector is undefined.
    ASSERT_FALSE(providers.empty());
    EXPECT_EQ(providers.front(),
              (CloudFiles::ProviderInfo{"iCloud Drive", folders.mobile + "/com~apple~CloudDocs", "icloud"}));

    // Every other entry keeps its group and the listing order within its group.
    std::vector<std::string> icloud;
    std::vector<CloudFiles::ProviderInfo> storage;
    for (size_t i = 1; i < providers.size(); ++i) {
        if (providers[i].root.starts_with(folders.mobile)) {
            // Once a cloud-storage folder has been stored, a later iCloud container fails here, so
            // the two groups cannot be mixed.
            EXPECT_TRUE(storage.empty()) << "iCloud containers come before cloud-storage folders";
            EXPECT_EQ(providers[i].symbol, "icloud");
            icloud.push_back(providers[i].name);
        } else {
            storage.push_back(providers[i]);
        }
    }
    // The order in which a directory is listed is not fixed, so the names are sorted first.
    // TextEdit becomes Textedit because only the first letter of the last part stays a capital,
    // while ~~ has no part between its tildes and is kept whole.
    std::sort(icloud.begin(), icloud.end());
    EXPECT_EQ(icloud, (std::vector<std::string>{"iCloud \xC2\xB7 Notes", "iCloud \xC2\xB7 Textedit",
                                                "iCloud \xC2\xB7 ~~"}));

    std::map<std::string, std::pair<std::string, std::string>> byFolder;
    for (const auto& provider : storage) byFolder[Paths::lastComponent(provider.root)] = {provider.name, provider.symbol};
    const std::map<std::string, std::pair<std::string, std::string>> expected{
        {"OneDrive-Personal", {"OneDrive \xC2\xB7 Personal", "cloud"}},
        {"Dropbox", {"Dropbox", "shippingbox"}},
        {"GoogleDrive-me@example.com", {"Google Drive \xC2\xB7 me@example.com", "externaldrive.connected.to.line.below"}},
        {"GoogleDrive-", {"Google Drive", "externaldrive.connected.to.line.below"}},
        {"Acme-Team", {"Acme \xC2\xB7 Team", "cloud"}},
        {"BoxCar", {"Box", "archivebox"}},
        {"Plain", {"Plain", "cloud"}},
    };
    EXPECT_EQ(byFolder, expected);  // the link standing in for a folder is left out
}

TEST(CloudFiles, ScanListsDownloadedFilesAndPackagesAsWholes) {
    CloudFolders folders;
    const std::string drive = folders.mobile + "/com~apple~CloudDocs";
    const std::string dropbox = folders.storage + "/Dropbox";
    const std::string empty = folders.storage + "/OneDrive-Work";
    makeDirs(empty);
    writeFileOfSize(drive + "/small.txt", 100);
    writeFileOfSize(dropbox + "/Videos/clip.mov", 3 * MiB);
    writeFileOfSize(dropbox + "/archive.zip", 2 * MiB);
    // Larger than the other files here, so it would head the list if the scan entered .Trash.
    writeFileOfSize(dropbox + "/.Trash/deleted.mov", 5 * MiB);
    // A 3 MiB presentation package counts once with its total size and newest inner time.
    writeFileOfSize(dropbox + "/Talk.key/Data/movie.mov", 2 * MiB);
    // The extra 4096 bytes lift the package to 3 MiB + 4096, just above the 3 MiB clip, which
    // fixes the order of the results.
    writeFileOfSize(dropbox + "/Talk.key/Index.zip", MiB + 4096);
    // Times are set after both files are written, since another write would move them back to the
    // present.
    setModTime(dropbox + "/Talk.key/Data/movie.mov", 1700000000);
    setModTime(dropbox + "/Talk.key/Index.zip", 1710000000);
    // A small package is left out, and so are its contents.
    writeFileOfSize(dropbox + "/Tiny.pages/preview.bin", 1 * MiB);
    // A link to a large file is counted but never listed.
    ASSERT_EQ(::symlink((dropbox + "/archive.zip").c_str(), (dropbox + "/link.zip").c_str()), 0);

    WalkProgress progress;
    const auto providers = CloudFiles::scan(2 * MiB, &progress);
    ASSERT_EQ(providers.size(), 2u);  // the empty OneDrive folder is left out
    EXPECT_EQ(providers[0].name, "iCloud Drive");  // kept although it holds nothing large
    EXPECT_TRUE(providers[0].files.empty());
    // The sum covers listed files only: small.txt is there, but below the floor, so the total is
    // 0.
    EXPECT_EQ(providers[0].downloadedBytes(), 0u);

    const CloudProvider& box = providers[1];
    EXPECT_EQ(box.name, "Dropbox");
    EXPECT_EQ(box.symbol, "shippingbox");
    EXPECT_EQ(box.root, dropbox);
    ASSERT_EQ(box.files.size(), 3u);
    // Read back from the disk, because the file system may allocate more than was written. Only
    // the two inner files are added up; the package's folders do not count.
    const uint64_t keySize = allocated(dropbox + "/Talk.key/Data/movie.mov") + allocated(dropbox + "/Talk.key/Index.zip");
    EXPECT_EQ(box.files[0].path, dropbox + "/Talk.key");
    EXPECT_EQ(box.files[0].size, keySize);
    EXPECT_EQ(box.files[0].modTime, 1710000000);
    EXPECT_EQ(box.files[1].path, dropbox + "/Videos/clip.mov");
    EXPECT_EQ(box.files[2].path, dropbox + "/archive.zip");
    EXPECT_EQ(box.downloadedBytes(), box.files[0].size + box.files[1].size + box.files[2].size);
    // Files, links and other non-folders of every walked folder (not packages' insides) are counted.
    EXPECT_EQ(progress.files(), 4);
}

TEST(CloudFiles, AFileOfExactlyTheMinimumSizeIsListed) {
    CloudFolders folders;
    const std::string drive = folders.mobile + "/com~apple~CloudDocs";
    writeFileOfSize(drive + "/exact.bin", 50000);
    // The floor is compared with allocated bytes, not with the 50000 written: on 4096-byte blocks
    // the file takes 13 of them, 53248 bytes. Using 50000 as the floor would not test the
    // boundary.
    const uint64_t size = allocated(drive + "/exact.bin");
    ASSERT_EQ(CloudFiles::scan(size, nullptr).at(0).files.size(), 1u);
    // iCloud Drive is returned even without files, so at(0) does not throw here.
    EXPECT_TRUE(CloudFiles::scan(size + 1, nullptr).at(0).files.empty());
}

TEST(CloudFiles, ItemsEvictTheLocalCopyAndKeepTheirOwnIds) {
    // The path does not exist on disk, so the items have to be built from the record alone.
    const std::vector<ClutterWalk::File> files{{"/h/Dropbox/clip.mov", 3 * MiB, 1700000000, 5}};
    const auto items = CloudFiles::items(files, "Dropbox");
    ASSERT_EQ(items.size(), 1u);
    const CleanItem& item = items[0];
    // The prefix keeps this id apart from that of a large-file item for the same file, which is
    // the bare path.
    EXPECT_EQ(item.id, "evict:/h/Dropbox/clip.mov");
    EXPECT_EQ(item.title, "clip.mov");
    EXPECT_EQ(item.category, Category::cloud);
    EXPECT_EQ(item.group, "Dropbox");
    EXPECT_EQ(item.path, std::optional<std::string>("/h/Dropbox/clip.mov"));
    EXPECT_EQ(item.size, 3 * MiB);
    EXPECT_EQ(item.tier, Tier::safe);
    EXPECT_EQ(item.explanation, "Stays in Dropbox and downloads again when you open it. Only the local copy is removed.");
    EXPECT_EQ(item.lastUsed, Date(std::chrono::seconds(1700000000)));
    EXPECT_EQ(item.action, CleanAction{CleanAction::EvictFromCloud{{"/h/Dropbox/clip.mov"}}});
    EXPECT_TRUE(item.warnings.empty());
    EXPECT_FALSE(item.sizeIsEstimate);
    EXPECT_TRUE(CloudFiles::items({}, "Dropbox").empty());
}

TEST(CloudFiles, EvictNeverChangesALocalFile) {
    CloudFolders folders;
    const std::string path = folders.mobile + "/com~apple~CloudDocs/paper.pdf";
    writeFile(path, "the only copy");
    // With a time well in the past, a rewrite would show in st_mtime; a fresh time could hide one
    // made within the same second.
    setModTime(path, 1700000000);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    // A file without a cloud copy, a folder and a missing path must each be turned down with
    // false, not with an exception.
    EXPECT_FALSE(Platform::CloudEviction::evictLocalCopy(path));
    EXPECT_FALSE(Platform::CloudEviction::evictLocalCopy(folders.mobile + "/com~apple~CloudDocs"));
    EXPECT_FALSE(Platform::CloudEviction::evictLocalCopy(folders.mobile + "/missing"));

    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(readFile(path), "the only copy");
    // An unchanged inode number shows that the file was not deleted and written again with the
    // same text.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
}

TEST(CloudFilesProbe, PrintsTheProvidersWithTheirFiles) {
    // The probe is a separate process that gets its own HOME, so the shared test home is not
    // involved.
    TempDir home;
    makeDirs(home / "Library/Mobile Documents/com~apple~CloudDocs");
    // No floor is passed to the probe, so its default has to lie above notes.txt and at or below
    // these 11 MiB.
    writeFileOfSize(home / "Library/CloudStorage/Dropbox/film.mov", 11 * MiB);
    writeFileOfSize(home / "Library/CloudStorage/Dropbox/notes.txt", 100);
    const auto run = runProgram(probeBinary(), {"cloud"}, {{"HOME", home.path()}});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0]["name"], "iCloud Drive");
    EXPECT_TRUE(json[0]["files"].empty());
    EXPECT_EQ(json[1]["name"], "Dropbox");
    ASSERT_EQ(json[1]["files"].size(), 1u);
    EXPECT_EQ(json[1]["files"][0]["path"], home / "Library/CloudStorage/Dropbox/film.mov");
}

// ---------------------------------------------------------------------------------------------
// The eviction action

namespace {

// Builds an item that claims 30 MiB whatever paths it gets, so a result of 0 proves that the
// executor reports what was freed and not what the item promised.
CleanItem evictionItem(std::vector<std::string> paths) {
    CleanItem::Fields fields;
    fields.id = "evict:test";
    fields.title = "cloud files";
    fields.category = Category::cloud;
    fields.group = "Dropbox";
    fields.size = 30 * MiB;
    fields.action = CleanAction{CleanAction::EvictFromCloud{std::move(paths)}};
    return CleanItem::create(std::move(fields));
}

}  // namespace

TEST(EvictFromCloud, CountsEveryFileThatStaysAndChangesNone) {
    const std::string base = Paths::inHome("Projects");
    // Created before the first write, so the folder is removed however the test ends.
    struct Cleanup {
        std::string path;
        ~Cleanup() { removeAll(path); }
    } cleanup{base};
    writeFile(base + "/Dropbox/a.mov", "a");
    writeFile(base + "/Dropbox/b.mov", "b");
    writeFile(base + "/Dropbox/.git/c.mov", "c");  // refused, and counted as not evicted

    auto result = Executor::perform(evictionItem({base + "/Dropbox/a.mov", base + "/Dropbox/b.mov", base + "/Dropbox/.git/c.mov"}));
    EXPECT_FALSE(result.ok);
    // Two causes share one count: two files have no cloud copy and one path is refused, which
    // makes 3.
    EXPECT_EQ(result.message, "3 files could not be evicted");
    EXPECT_EQ(result.size, 0u);

    result = Executor::perform(evictionItem({base + "/Dropbox/a.mov"}));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "1 file could not be evicted");

    EXPECT_EQ(readFile(base + "/Dropbox/a.mov"), "a");
    EXPECT_EQ(readFile(base + "/Dropbox/b.mov"), "b");
    EXPECT_EQ(readFile(base + "/Dropbox/.git/c.mov"), "c");
}

// An empty list evicts nothing, so it records no space.
TEST(EvictFromCloud, AnEmptyListIsDoneAndFreesNothing) {
    const auto result = Executor::perform(evictionItem({}));
    // Success means that no path failed, not that something was freed.
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.message.has_value());
    EXPECT_EQ(result.size, 0u);
}

// ---------------------------------------------------------------------------------------------
// This platform's sync clients

namespace {

// Sync-client folders and their settings below the test home, removed when the test ends.
struct SyncClients {
    // Top-level entries to delete at the end. One can be recorded twice, as Sync is for the two
    // Dropbox folders, and removeAll then meets a path that is already gone.
    std::vector<std::string> made;
    std::string folder(const std::string& relative) {
        const std::string path = Paths::inHome(relative);
        makeDirs(path);
        // Cuts at the first slash after the home prefix, so the whole top-level folder is deleted
        // later: ~/Sync/Dropbox Home records ~/Sync. For ~/MEGA there is no further slash, find
        // gives npos and substr keeps the full path.
        made.push_back(path.substr(0, path.find('/', Paths::home().size() + 1)));
        return path;
    }
    void settings(const std::string& relative, const std::string& text) {
        writeFile(Paths::inHome(relative), text);
        // Records the first component only, so .config/onedrive/config takes all of .config with
        // it at the end.
        made.push_back(Paths::inHome(relative.substr(0, relative.find('/'))));
    }
    ~SyncClients() {
        for (const auto& path : made) removeAll(path);
    }
};

}  // namespace

TEST(CloudFiles, SyncClientFoldersComeFromTheirOwnSettings) {
    SyncClients clients;
    const std::string dropbox = clients.folder("Sync/Dropbox Home");
    const std::string business = clients.folder("Sync/Dropbox (Acme)");
    // The paths are pasted into the JSON unescaped, so they must not contain quotes or
    // backslashes.
    clients.settings(".dropbox/info.json", R"({"personal": {"path": ")" + dropbox +
                                               R"(", "host": 1}, "business": {"path": ")" + business + R"("}})");
    const std::string notes = clients.folder("Nextcloud");
    const std::string photos = clients.folder("Cloud/Photos");
    // The two absolute paths end in a slash that the listed roots must not have. The third is
    // relative and has to be dropped.
    clients.settings(".config/Nextcloud/nextcloud.cfg",
                     "[General]\nclientVersion=3.7.3\n\n[Accounts]\n0\\Folders\\1\\localPath=" + notes +
                         "/\n0\\Folders\\1\\paused=false\n0\\Folders\\2\\localPath=" + photos +
                         "/\n0\\Folders\\3\\localPath=relative/path\n");
    const std::string oneDrive = clients.folder("Documents-OneDrive");
    // The commented-out line comes first and must be ignored; in the live one the quotes go and ~
    // becomes the home folder.
    clients.settings(".config/onedrive/config", "# sync_dir = \"~/Wrong\"\nsync_dir = \"~/Documents-OneDrive\"\n");
    // MEGA and Insync get no settings file here and are found by their folders. For Insync the
    // account folder becomes the root, not the Google Drive folder inside it.
    const std::string mega = clients.folder("MEGA");
    clients.folder("Insync/ana@example.com/Google Drive");
    // pCloud's drive here is a plain folder (not mounted), so it is no client's folder; a link
    // standing in for a client's folder is never followed.
    clients.folder("pCloudDrive");
    TempDir elsewhere;
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), Paths::inHome("Dropbox").c_str()), 0);
    // The link was made by hand, so it is registered by hand. Locals are destroyed in reverse
    // order, so its target is gone by the time clients removes it.
    clients.made.push_back(Paths::inHome("Dropbox"));

    std::vector<std::string> listed;
    for (const auto& provider : CloudFiles::syncClientProviders()) {
        EXPECT_TRUE(provider.syncClient);
        listed.push_back(provider.name + " = " + Paths::pretty(provider.root) + " (" + provider.symbol + ")");
    }
    // Compared as an ordered list, so the order of the clients is checked along with their names,
    // roots and symbols.
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "Dropbox = ~/Sync/Dropbox Home (shippingbox)",
                          "Dropbox \xC2\xB7 Business = ~/Sync/Dropbox (Acme) (shippingbox)",
                          "Nextcloud \xC2\xB7 Nextcloud = ~/Nextcloud (cloud)",
                          "Nextcloud \xC2\xB7 Photos = ~/Cloud/Photos (cloud)",
                          "OneDrive = ~/Documents-OneDrive (cloud)",
                          "MEGA = ~/MEGA (cloud)",
                          "Insync \xC2\xB7 ana@example.com = ~/Insync/ana@example.com (cloud)",
                      }));
    (void)oneDrive;
    (void)mega;
}

TEST(CloudFiles, ASyncClientsFilesAreListedAndGoToTheTrashWithTheWarning) {
    SyncClients clients;
    // No Dropbox settings are written: a folder with the usual name is enough.
    const std::string dropbox = clients.folder("Dropbox");
    const std::string nextcloud = clients.folder("Nextcloud");
    clients.settings(".config/Nextcloud/nextcloud.cfg", "[Accounts]\n0\\Folders\\1\\localPath=" + nextcloud + "/\n");
    writeFileOfSize(nextcloud + "/Videos/talk.mp4", 12 * MiB);
    writeFileOfSize(nextcloud + "/small.txt", 1000);

    const auto providers = CloudFiles::scan(10 * MiB, nullptr);
    ASSERT_EQ(providers.size(), 2u);
    EXPECT_EQ(providers[0].name, "Dropbox");
    EXPECT_TRUE(providers[0].files.empty()) << "a client's folder is listed even without large files";
    // With one configured folder the name has no suffix; the test above has two, and each carries
    // its folder's name.
    EXPECT_EQ(providers[1].name, "Nextcloud");
    ASSERT_EQ(providers[1].files.size(), 1u);
    EXPECT_EQ(providers[1].files[0].path, nextcloud + "/Videos/talk.mp4");

    const auto items = CloudFiles::itemsFor(providers[1], providers[1].files);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, "cloud:" + nextcloud + "/Videos/talk.mp4");
    // Review rather than safe, because trashing a synced file also removes its cloud copy at the
    // next sync.
    EXPECT_EQ(items[0].tier, Tier::review);
    EXPECT_EQ(items[0].action, (CleanAction{CleanAction::Trash{{nextcloud + "/Videos/talk.mp4"}}}));
    ASSERT_EQ(items[0].warnings.size(), 1u);
    EXPECT_EQ(items[0].warnings[0], "Nextcloud deletes the cloud copy too when it syncs. Put the file back from the "
                                    "Trash to bring it back, or download it again from the cloud's own deleted files.");
    // A file-provider folder's files are still offered for eviction.
    CloudProvider fileProvider{"OneDrive", "/x", "cloud", providers[1].files};
    // The braces leave syncClient at its default, and that alone turns the same files from Trash
    // items into eviction items.
    EXPECT_TRUE(std::holds_alternative<CleanAction::EvictFromCloud>(
        CloudFiles::itemsFor(fileProvider, fileProvider.files)[0].action.value));
}
