/*
 * Pins down the folder walk with its skip tables, the mapping from extension to file kind, and the
 * large-file finder that uses both. The walk hands each file at or above a floor of allocated
 * bytes to a callback and counts into an optional WalkProgress, which can also cancel it.
 * LargeFiles::find walks the first-level folders of a root, adds the root's own files and sorts by
 * size; LargeFiles::items then turns the records into Trash items. The last test runs the same
 * steps through the probe program and reads its JSON back. Tests that write files each use their
 * own TempDir, so they share nothing on disk.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Clutter/ClutterWalk.h"
#include "Stored.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

// Expected sizes come from here and not from the length written, because the walk compares
// allocated bytes. On 4096-byte blocks a file of 20000 bytes takes 5 blocks, which is 40 units of
// 512, or 20480 bytes.
uint64_t allocated(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return static_cast<uint64_t>(status.st_blocks) * 512;
}

// Collects the files in the order the walk reports them, duplicates included. A minSize of 1 lets
// through whatever has at least some space allocated.
std::vector<ClutterWalk::File> walkAll(const std::string& root, uint64_t minSize, WalkProgress* progress = nullptr) {
    std::vector<ClutterWalk::File> files;
    ClutterWalk::walk(root, minSize, progress, [&](const ClutterWalk::File& file) { files.push_back(file); });
    return files;
}

// A set makes comparisons independent of the listing order, but it also merges duplicates, so the
// tests about double reports count the vector instead.
std::set<std::string> pathsOf(const std::vector<ClutterWalk::File>& files) {
    std::set<std::string> paths;
    for (const auto& file : files) paths.insert(file.path);
    return paths;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The walk

TEST(ClutterWalk, SkipTablesHoldTheirEntries) {
    // The counts are pinned so that no entry comes or goes unnoticed; a change to either table
    // needs a change here too. The first and last suffix are checked as well because that list has
    // an order.
    EXPECT_EQ(ClutterWalk::skipNames().size(), 39u);
    EXPECT_EQ(ClutterWalk::skipSuffixes().size(), 33u);
    EXPECT_EQ(ClutterWalk::skipSuffixes().front(), ".app");
    EXPECT_EQ(ClutterWalk::skipSuffixes().back(), ".mpkg");
    for (const char* name : {"Library", ".git", "node_modules", ".Trash", "target", "go", ".DocumentRevisions-V100"})
        EXPECT_EQ(ClutterWalk::skipNames().count(name), 1u) << name;
}

TEST(ClutterWalk, EntersOnlyFoldersThatAreTheUsersToJudge) {
    TempDir dir;
    struct Case {
        std::string folder;
        bool entered;
    };
    // Skipped names stand beside near misses: go is skipped and gopher is not, because names are
    // compared whole. Pane.PREFPANE shows that the package extensions, unlike the name table,
    // ignore case. The pairs Library and library, and node_modules and Node_Modules, need a file
    // system that tells case apart, or each pair would be a single folder.
    const std::vector<Case> cases{
        {"plain", true},
        {"node_modules", false},
        {"Node_Modules", true},  // the tables compare case-sensitively
        {"Library", false},
        {"library", true},
        {".git", false},
        {".hidden", true},  // hidden folders are walked unless a table names them
        {"Tool.app", false},
        {"Trip.photoslibrary", false},
        {"Symbols.dSYM", false},
        {"Settings.prefPane", false},  // a package by its extension, not in the suffix list
        {"Pane.PREFPANE", false},
        {"photos.2024", true},         // a dot alone does not make a package
        {"deep/node_modules", false},
        {"deep/.cache", false},
        {"deep/.notes", true},
        {"Documents/Talk.key", false},
        {"go", false},
        {"gopher", true},
    };
    for (const auto& c : cases) writeFileOfSize(dir / (c.folder + "/big.bin"), 10000);

    // With a floor of 1, size plays no part, so a file is found exactly when its folder was
    // entered. One walk serves all the cases, which also shows that a skipped folder does not stop
    // its neighbours.
    const auto found = pathsOf(walkAll(dir.path(), 1));
    for (const auto& c : cases) {
        const std::string path = dir / (c.folder + "/big.bin");
        EXPECT_EQ(found.count(path), c.entered ? 1u : 0u) << c.folder;
    }
}

TEST(ClutterWalk, TheRootIsAlwaysListedWhateverItsName) {
    TempDir dir;
    writeFileOfSize(dir / "node_modules/big.bin", 5000);
    writeFileOfSize(dir / "Tool.app/payload", 5000);
    // Both names are skipped when they turn up as subfolders. The rules judge folders met during
    // the walk, not the one the caller chose.
    EXPECT_EQ(walkAll(dir / "node_modules", 1).size(), 1u);
    EXPECT_EQ(walkAll(dir / "Tool.app", 1).size(), 1u);
}

TEST(ClutterWalk, JudgesFilesByAllocatedSizeWithAnInclusiveFloor) {
    TempDir dir;
    writeFileOfSize(dir / "a/data.bin", 20000);
    const uint64_t size = allocated(dir / "a/data.bin");
    // A size of 0 would make the test below empty, since a floor of 0 excludes nothing.
    ASSERT_GT(size, 0u);

    auto atFloor = walkAll(dir.path(), size);
    ASSERT_EQ(atFloor.size(), 1u);
    EXPECT_EQ(atFloor[0].path, dir / "a/data.bin");
    EXPECT_EQ(atFloor[0].size, size);
    struct stat status {};
    ASSERT_EQ(::lstat((dir / "a/data.bin").c_str(), &status), 0);
    // The id is the inode number, which hard links to one file share; LargeFiles uses it to spot
    // repeats.
    EXPECT_EQ(atFloor[0].fileID, status.st_ino);
    EXPECT_EQ(atFloor[0].modTime, status.st_mtime);

    // One byte more than the file occupies is enough to drop it, so the floor itself is inclusive.
    EXPECT_TRUE(walkAll(dir.path(), size + 1).empty());
}

TEST(ClutterWalk, ASparseFileIsJudgedByItsAllocatedBytes) {
    TempDir dir;
    makeDirs(dir / "a");
    const std::string path = dir / "a/sparse.img";
    writeFile(path, "");
    ASSERT_EQ(::truncate(path.c_str(), 64L << 20), 0);  // 64 MiB long, next to nothing stored
    // By its length the file would be 64 times the floor, so an empty result shows that length is
    // not used.
    EXPECT_TRUE(walkAll(dir.path(), 1 << 20).empty());
}

TEST(ClutterWalk, SymbolicLinksAreNeverFollowed) {
    TempDir dir;
    writeFileOfSize(dir / "real/big.bin", 9000);
    makeDirs(dir / "links");
    ASSERT_EQ(::symlink((dir / "real/big.bin").c_str(), (dir / "links/file-link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "links/folder-link").c_str()), 0);
    // Only the folder with the links is walked, so big.bin could be reached through a link and in
    // no other way.
    const auto found = walkAll(dir / "links", 1);
    EXPECT_TRUE(found.empty());
}

TEST(ClutterWalk, PathsJoinTheListedFolderAndTheNameWithOneSlash) {
    TempDir dir;
    writeFileOfSize(dir / "x/y/file.bin", 100);
    const auto found = walkAll(dir / "x", 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, dir / "x/y/file.bin");
}

TEST(ClutterWalk, ReportsEveryLocalFileToTheProgressOncePerFolder) {
    TempDir dir;
    writeFileOfSize(dir / "small1", 10);
    writeFileOfSize(dir / "sub/small2", 10);
    writeFileOfSize(dir / "sub/big", 50000);
    writeFileOfSize(dir / "node_modules/hidden", 10);  // not entered, so not counted
    makeDirs(dir / "empty");
    ASSERT_EQ(::symlink("small1", (dir / "link").c_str()), 0);  // not a regular file

    WalkProgress progress;
    const auto found = walkAll(dir.path(), 40000, &progress);
    EXPECT_EQ(found.size(), 1u);
    // small1, small2 and big make 3: files below the floor of 40000 count as well, although only
    // big is reported. The walk adds no bytes to the progress, so bytes() stays 0.
    EXPECT_EQ(progress.files(), 3);
    EXPECT_EQ(progress.bytes(), 0u);
    EXPECT_FALSE(progress.current().empty());
}

TEST(ClutterWalk, ACancelledProgressStopsBeforeTheFirstFolder) {
    TempDir dir;
    writeFileOfSize(dir / "a/big", 5000);
    WalkProgress progress;
    // Starting a walk must not reset an earlier cancel.
    progress.cancel();
    EXPECT_TRUE(walkAll(dir.path(), 1, &progress).empty());
    EXPECT_EQ(progress.files(), 0);
}

TEST(ClutterWalk, CancellingDuringTheWalkStopsEnteringFolders) {
    TempDir dir;
    // Each folder holds a single file, so a second callback would mean that another folder was
    // entered after the cancel. The test says nothing about further files in the folder being read
    // at that moment.
    for (int i = 0; i < 20; ++i) writeFileOfSize(dir / ("f" + std::to_string(i) + "/big"), 5000);
    WalkProgress progress;
    int calls = 0;
    ClutterWalk::walk(dir.path(), 1, &progress, [&](const ClutterWalk::File&) {
        ++calls;
        progress.cancel();
    });
    EXPECT_EQ(calls, 1);
}

TEST(ClutterWalk, AnUnreadableOrMissingRootYieldsNothing) {
    TempDir dir;
    EXPECT_TRUE(walkAll(dir / "missing", 1).empty());
    writeFileOfSize(dir / "plain-file", 5000);
    // A file cannot be listed as a folder, so it yields nothing and is not reported as its own
    // result.
    EXPECT_TRUE(walkAll(dir / "plain-file", 1).empty());
}

TEST(ClutterWalk, AHardLinkedFileIsReportedUnderEachPathByTheWalkItself) {
    TempDir dir;
    writeFileOfSize(dir / "a/big", 5000);
    makeDirs(dir / "b");
    ASSERT_EQ(::link((dir / "a/big").c_str(), (dir / "b/big").c_str()), 0);
    const auto found = walkAll(dir.path(), 1);
    // The walk keeps no memory of ids, so a caller that adds up these sizes would count the same
    // bytes twice.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].fileID, found[1].fileID);  // the finders deduplicate by id
}

TEST(ClutterWalk, IsPackageUsesTheExtensionTable) {
    struct Case {
        const char* path;
        bool package;
    };
    // None of these paths needs to exist, so the answer comes from the text alone. A trailing
    // slash is ignored, case does not matter, and neither the empty extension of archive. nor the
    // hidden name .Tool.app makes a package.
    const std::vector<Case> cases{
        {"/x/Tool.app", true},       {"/x/Tool.APP", true},      {"/x/.Tool.app", false},
        {"/x/Tool", false},          {"/x/notes.txt", false},    {"/x/Doc.rtfd", true},
        {"/x/Book.epub", true},      {"/x/Tool.app/", true},     {"/x/archive.", false},
        {"/x/Proj.xcodeproj", true}, {"/x/photos.2024", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ClutterWalk::isPackage(c.path), c.package) << c.path;
}

// ---------------------------------------------------------------------------------------------
// FileKind

TEST(FileKind, ClassifiesByTheLastExtensionInTableOrder) {
    struct Case {
        const char* path;
        FileKind kind;
    };
    // Only the last extension counts, so backup.tar.gz is judged by gz. It is matched whole: raw
    // gives vm while raw2 gives image. A dot in a parent folder, as in dir.mov/notes, or at the
    // start of a name, as in .bashrc, gives no extension.
    const std::vector<Case> cases{
        {"/m/Clip.MOV", FileKind::video},          {"/m/a.mp4", FileKind::video},
        {"/m/backup.tar.gz", FileKind::archive},   {"/m/disk.raw", FileKind::vm},
        {"/m/shot.raw2", FileKind::image},         {"/m/weights.bin", FileKind::model},
        {"/m/Talk.key", FileKind::document},       {"/m/Setup.pkg", FileKind::diskImage},
        {"/m/Setup.dmg", FileKind::diskImage},     {"/m/db.sqlite3", FileKind::database},
        {"/m/song.FLAC", FileKind::audio},         {"/m/README", FileKind::other},
        {"/m/trailing.", FileKind::other},         {"/m/dir.mov/notes", FileKind::other},
        {"relative.zip", FileKind::archive},       {"/m/model.safetensors", FileKind::model},
        {"/m/.bashrc", FileKind::other},           {"/m/photo.JPEG", FileKind::image},
    };
    for (const auto& c : cases) EXPECT_EQ(FileKindInfo::of(c.path), c.kind) << c.path;
}

TEST(FileKind, DisplayNamesAndSymbolsRoundTrip) {
    // The rows follow the order of allCases, because the loop pairs the two by index. A new kind
    // needs its row at the same position.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Video", "film"},          {"Disk image", "opticaldiscdrive"}, {"Archive", "doc.zipper"},
        {"Virtual machine", "desktopcomputer"}, {"Model weights", "cpu"}, {"Database", "cylinder"},
        {"Audio", "waveform"},      {"Image", "photo"},                 {"Document", "doc.richtext"},
        {"Other", "doc"},
    };
    // Must end the test on a mismatch, or the loop could read past the end of allCases.
    ASSERT_EQ(FileKindInfo::allCases.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const FileKind kind = FileKindInfo::allCases[i];
        EXPECT_EQ(FileKindInfo::rawValue(kind), expected[i].first);
        EXPECT_EQ(FileKindInfo::symbol(kind), expected[i].second);
        EXPECT_EQ(FileKindInfo::fromRaw(expected[i].first), kind);
    }
    // The raw value is the display name itself and has to match exactly: lower case, an empty text
    // and a trailing space are all turned down.
    EXPECT_FALSE(FileKindInfo::fromRaw("video").has_value());
    EXPECT_FALSE(FileKindInfo::fromRaw("").has_value());
    EXPECT_FALSE(FileKindInfo::fromRaw("Video ").has_value());
}

// ---------------------------------------------------------------------------------------------
// LargeFiles

TEST(LargeFiles, WalksVisibleFirstLevelFoldersAndTheRootsOwnFiles) {
    TempDir dir;
    writeFileOfSize(dir / "Videos/film.mov", 30000);
    writeFileOfSize(dir / ".hidden/secret.bin", 30000);         // hidden first level: skipped
    writeFileOfSize(dir / "Videos/.drafts/cut.mov", 30000);     // hidden deeper down: walked
    writeFileOfSize(dir / "Library/Caches/blob.bin", 30000);    // skipped by name
    writeFileOfSize(dir / "Tool.app/Contents/big.bin", 30000);  // skipped by suffix
    // Lies directly in the root and so in none of the walked first-level folders; the finder has
    // to collect it separately.
    writeFileOfSize(dir / "root.iso", 30000);
    writeFileOfSize(dir / "small.txt", 10);
    ASSERT_EQ(::symlink((dir / "Videos").c_str(), (dir / "Linked").c_str()), 0);

    const auto found = pathsOf(LargeFiles::find(20000, dir.path(), nullptr));
    // Seven files go in and three come out. small.txt falls to the floor of 20000, the other three
    // to the folders they are in.
    EXPECT_EQ(found, (std::set<std::string>{dir / "Videos/film.mov", dir / "Videos/.drafts/cut.mov", dir / "root.iso"}));
}

TEST(LargeFiles, AHardLinkAcrossFirstLevelFoldersIsReportedOnce) {
    TempDir dir;
    writeFileOfSize(dir / "A/big.bin", 30000);
    makeDirs(dir / "B");
    ASSERT_EQ(::link((dir / "A/big.bin").c_str(), (dir / "B/big.bin").c_str()), 0);
    // Both names have the same id, and the folder walked first supplies the path. That order is
    // not fixed, so only the count is checked.
    EXPECT_EQ(LargeFiles::find(20000, dir.path(), nullptr).size(), 1u);

    // The root's own files do not go through the id set.
    TempDir other;
    writeFileOfSize(other / "top.bin", 30000);
    makeDirs(other / "Sub");
    ASSERT_EQ(::link((other / "top.bin").c_str(), (other / "Sub/top.bin").c_str()), 0);
    // top.bin is listed once as the root's own file and once more from Sub.
    EXPECT_EQ(LargeFiles::find(20000, other.path(), nullptr).size(), 2u);
}

TEST(LargeFiles, ListsLargestFirstAndKeepsDiscoveryOrderForEqualSizes) {
    TempDir dir;
    writeFileOfSize(dir / "A/small.bin", 20000);
    writeFileOfSize(dir / "A/large.bin", 90000);
    writeFileOfSize(dir / "B/zeta.bin", 40000);
    writeFileOfSize(dir / "B/alpha.bin", 40000);
    // The sizes are about 90000, 40000, 40000 and 20000, so only the middle pair is a tie. The
    // sort has to be stable, or the two could change places.
    const auto found = LargeFiles::find(1, dir.path(), nullptr);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].path, dir / "A/large.bin");
    EXPECT_EQ(found[3].path, dir / "A/small.bin");
    // Equal sizes come out in the order the walk met them, whatever their names.
    std::vector<std::string> walkOrder;
    // The listing order of a directory cannot be predicted, so the expected order comes from a
    // second walk of B. This relies on an unchanged folder being listed the same way twice.
    ClutterWalk::walk(dir / "B", 1, nullptr, [&](const ClutterWalk::File& file) { walkOrder.push_back(file.path); });
    ASSERT_EQ(walkOrder.size(), 2u);
    EXPECT_EQ(found[1].path, walkOrder[0]);
    EXPECT_EQ(found[2].path, walkOrder[1]);
}

TEST(LargeFiles, EmptyMissingOrCancelledRootsYieldNothing) {
    TempDir dir;
    EXPECT_TRUE(LargeFiles::find(1, dir.path(), nullptr).empty());
    EXPECT_TRUE(LargeFiles::find(1, dir / "missing", nullptr).empty());
    EXPECT_TRUE(LargeFiles::items({}).empty());

    writeFileOfSize(dir / "A/big.bin", 30000);
    WalkProgress progress;
    progress.cancel();
    // Without the cancel this root would give one file, so the empty result comes from the cancel
    // alone.
    EXPECT_TRUE(LargeFiles::find(1, dir.path(), &progress).empty());
}

TEST(LargeFiles, ItemsMoveEachFileToTheTrashWithItsKindInTheText) {
    const auto now = std::chrono::system_clock::now();
    // The age is 864060 seconds. The spare minute keeps it past ten full days, and the short time
    // until the items are built cannot carry it to eleven.
    const int64_t tenDaysAgo = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() -
                               10 * 86400 - 60;
    // The files do not exist, so kind, title and age must come from the records. The names give
    // video, archive and, for want of an extension, other.
    const std::vector<ClutterWalk::File> files{
        {"/home/u/Movies/Trip.MOV", 800000000, tenDaysAgo, 11},
        {"/home/u/Backups/site.tar.gz", 60000000, tenDaysAgo, 12},
        {"/home/u/notes", 52428800, tenDaysAgo, 13},
    };
    const auto items = LargeFiles::items(files);
    ASSERT_EQ(items.size(), 3u);

    const CleanItem& video = items[0];
    EXPECT_EQ(video.id, "/home/u/Movies/Trip.MOV");
    EXPECT_EQ(video.title, "Trip.MOV");
    EXPECT_EQ(video.category, Category::clutter);
    EXPECT_EQ(video.group, "Large files");
    EXPECT_EQ(video.path, std::optional<std::string>("/home/u/Movies/Trip.MOV"));
    EXPECT_EQ(video.size, 800000000u);
    EXPECT_EQ(video.tier, Tier::review);
    EXPECT_EQ(video.explanation,
              "A video file last changed 10 days ago. Moved to the Trash, so you can still restore it.");
    EXPECT_FALSE(video.rebuild.has_value());
    ASSERT_TRUE(video.lastUsed.has_value());
    // lastUsed is filled from the modification time; whole seconds are compared because that is
    // the unit of the record.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(video.lastUsed->time_since_epoch()).count(), tenDaysAgo);
    EXPECT_EQ(video.action, CleanAction{CleanAction::Trash{{"/home/u/Movies/Trip.MOV"}}});
    EXPECT_TRUE(video.warnings.empty());
    EXPECT_FALSE(video.sizeIsEstimate);

    // The article stays "A" whatever follows.
    EXPECT_EQ(items[1].explanation,
              "A archive file last changed 10 days ago. Moved to the Trash, so you can still restore it.");
    EXPECT_EQ(items[2].explanation,
              "A other file last changed 10 days ago. Moved to the Trash, so you can still restore it.");
}

TEST(LargeFilesProbe, PrintsTheItemsInTheirStoredForm) {
    TempDir dir;
    writeFileOfSize(dir / "Movies/clip.mov", 300000);
    writeFileOfSize(dir / "Movies/small.mov", 1000);
    // --min-size takes plain bytes: with 100000, the clip of 300000 passes and the one of 1000
    // does not.
    const auto run = runProgram(probeBinary(), {"large", "--min-size", "100000", dir.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    ASSERT_EQ(json.size(), 1u);
    // Reading the entry back through Stored checks that it is a complete stored item and not
    // merely valid JSON.
    const auto item = Stored::itemFromJson(json[0]);
    ASSERT_TRUE(item) << item.error;
    EXPECT_EQ(item.value->path, std::optional<std::string>(dir / "Movies/clip.mov"));
    EXPECT_EQ(item.value->group, "Large files");
    EXPECT_TRUE(item.value->explanation.starts_with("A video file last changed today."));

    // The default floor is 50 MiB.
    const auto byDefault = runProgram(probeBinary(), {"large", dir.path()});
    ASSERT_EQ(byDefault.status, 0);
    // The clip of 300000 bytes is far below 50 MiB, which is 52428800, so the same folder now
    // gives an empty array.
    EXPECT_TRUE(nlohmann::json::parse(byDefault.out).empty());
}
