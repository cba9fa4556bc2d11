#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Cleaning/Executor.h"
#include "Clutter/Duplicates.h"
#include "Format.h"
#include "Paths.h"
#include "Platform/FileContent.h"
#include "Platform/Trash.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

constexpr uint64_t MiB = 1 << 20;

// Bytes that differ from file to file, so unrelated fixtures never match by accident.
std::string randomBytes(size_t count, uint32_t seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

std::string withByteChanged(std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    return bytes;
}

std::set<std::string> pathsOf(const DuplicateGroup& group) {
    std::set<std::string> paths;
    for (const auto& file : group.files) paths.insert(file.path);
    return paths;
}

Date at(int64_t seconds) { return Date(std::chrono::seconds(seconds)); }

DuplicateFile copy(std::string path, int64_t modified, uint64_t size = 4 * MiB) {
    return {std::move(path), size, at(modified), size, std::nullopt};
}

// A folder below the test home, emptied when the test ends.
struct HomeFolder {
    std::string path;
    explicit HomeFolder(const std::string& name) : path(Paths::join(Paths::home(), name)) { makeDirs(path); }
    ~HomeFolder() { removeAll(path); }
    std::string operator/(const std::string& relative) const { return path + "/" + relative; }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Hashes

TEST(DuplicatesHash, FullHashIsTheXxh3Of128BitsOfTheWholeContent) {
    TempDir dir;
    writeFile(dir / "abc", "abc");
    EXPECT_EQ(Duplicates::fullHash(dir / "abc"), "06b05ab6733a618578af5f94892f3950");
    writeFile(dir / "empty", "");
    EXPECT_EQ(Duplicates::fullHash(dir / "empty"), "99aa06d3014798d86001c324468d497f");
    // Longer than one reading chunk.
    const std::string big = randomBytes(3 * MiB + 17, 1);
    writeFile(dir / "big", big);
    writeFile(dir / "big-copy", big);
    EXPECT_EQ(Duplicates::fullHash(dir / "big"), Duplicates::fullHash(dir / "big-copy"));
    writeFile(dir / "big-last", withByteChanged(big, big.size() - 1));
    EXPECT_NE(Duplicates::fullHash(dir / "big"), Duplicates::fullHash(dir / "big-last"));
}

TEST(DuplicatesHash, WhatCannotBeReadCompletelyHasNoHash) {
    TempDir dir;
    makeDirs(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(Duplicates::fullHash(dir / "missing").has_value());
    EXPECT_FALSE(Duplicates::fullHash(dir / "folder").has_value());
    EXPECT_FALSE(Duplicates::fullHash(dir / "fifo").has_value());  // and it does not hang
    EXPECT_FALSE(Duplicates::edgeHash(dir / "fifo").has_value());
    EXPECT_FALSE(Duplicates::edgeHash(dir / "folder").has_value());
}

TEST(DuplicatesHash, AnUnreadableFileHasNoHash) {
    if (!canDropPrivileges()) GTEST_SKIP() << "cannot drop privileges to see a permission failure";
    TempDir dir;
    writeFile(dir / "locked", "secret");
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string path = dir / "locked";
    const int status = runUnprivileged([&] {
        if (::access(path.c_str(), R_OK) == 0) return 3;  // the failure would not be seen
        return Duplicates::fullHash(path) || Duplicates::edgeHash(path) ? 1 : 0;
    });
    if (status == 3) GTEST_SKIP() << "the unprivileged user can still read the file";
    EXPECT_EQ(status, 0);
}

TEST(DuplicatesHash, EdgeHashCoversTheHeadAloneUpTo128KiBAndHeadAndTailAbove) {
    TempDir dir;
    // 100 KiB files differing after the first 64 KiB share a fingerprint.
    const std::string small = randomBytes(100 * 1024, 2);
    writeFile(dir / "small-a", small);
    writeFile(dir / "small-b", withByteChanged(small, 80 * 1024));
    EXPECT_EQ(Duplicates::edgeHash(dir / "small-a"), Duplicates::edgeHash(dir / "small-b"));
    EXPECT_NE(Duplicates::fullHash(dir / "small-a"), Duplicates::fullHash(dir / "small-b"));

    // Large files with equal ends and different middles share a fingerprint.
    const std::string large = randomBytes(2 * MiB, 3);
    writeFile(dir / "large-a", large);
    writeFile(dir / "large-mid", withByteChanged(large, MiB));
    writeFile(dir / "large-end", withByteChanged(large, large.size() - 1));
    EXPECT_EQ(Duplicates::edgeHash(dir / "large-a"), Duplicates::edgeHash(dir / "large-mid"));
    EXPECT_NE(Duplicates::edgeHash(dir / "large-a"), Duplicates::edgeHash(dir / "large-end"));

    writeFile(dir / "empty", "");
    EXPECT_FALSE(Duplicates::edgeHash(dir / "empty").has_value());
    EXPECT_EQ(Duplicates::edgeHash(dir / "large-a")->size(), 32u);
}

// A file written afresh shares nothing: whatever the file system answers, it owns its storage.
TEST(DuplicatesHash, AFileOfItsOwnHasNoCloneIdentity) {
    TempDir dir;
    writeFile(dir / "a", randomBytes(100000, 12));
    struct stat status {};
    ASSERT_EQ(::stat((dir / "a").c_str(), &status), 0);
    const auto info = Duplicates::cloneInfo(dir / "a");
    if (info.privateSize) {
        EXPECT_EQ(*info.privateSize, static_cast<uint64_t>(status.st_blocks) * 512);
    }
    EXPECT_FALSE(info.cloneID.has_value());
    EXPECT_FALSE(Duplicates::cloneInfo(dir / "missing").privateSize.has_value());
}

// ---------------------------------------------------------------------------------------------
// The content check before a duplicate goes to the Trash

TEST(DuplicatesSameContent, AnswersTrueOnlyForTwoSeparateEqualRegularFiles) {
    TempDir dir;
    const std::string content = randomBytes(200000, 4);
    writeFile(dir / "a", content);
    writeFile(dir / "b", content);
    writeFile(dir / "changed", withByteChanged(content, 100000));
    writeFile(dir / "shorter", content.substr(1));
    makeDirs(dir / "folder");
    ASSERT_EQ(::link((dir / "a").c_str(), (dir / "a-link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "a").c_str(), (dir / "a-symlink").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    struct Case {
        std::string remove;
        std::string keep;
        bool same;
    };
    const std::vector<Case> cases{
        {dir / "a", dir / "b", true},
        {dir / "b", dir / "a", true},
        {dir / "a", dir / "a", false},              // a file is no duplicate of itself
        {dir / "a", dir / "a-link", false},         // nor of a hard link to it
        {dir / "a-symlink", dir / "a", false},      // nor of a link that leads to it
        {dir / "a", dir / "a-symlink", false},
        {dir / "a", dir / "./a", false},            // another spelling of the same path
        {dir / "a", dir / "missing", false},
        {dir / "missing", dir / "a", false},
        {dir / "a", dir / "folder", false},
        {dir / "folder", dir / "a", false},
        {dir / "a", dir / "shorter", false},
        {dir / "a", dir / "changed", false},
        {dir / "fifo", dir / "a", false},
        {dir / "a", dir / "fifo", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Platform::FileContent::same(c.remove, c.keep), c.same) << c.remove << " / " << c.keep;
}

// ---------------------------------------------------------------------------------------------
// The search

TEST(DuplicatesFind, FindsCopiesAcrossDefaultRootsAndTellsDecoysApart) {
    HomeFolder documents("Documents");
    HomeFolder downloads("Downloads");
    const std::string original = randomBytes(MiB + 4096, 5);
    writeFile(documents / "report.pdf", original);
    writeFile(downloads / "report (1).pdf", original);
    writeFile(downloads / "nested/report-copy.pdf", original);
    // Decoys: same length, same size on disk, one byte different.
    writeFile(documents / "decoy-middle.pdf", withByteChanged(original, original.size() / 2));
    writeFile(documents / "decoy-end.pdf", withByteChanged(original, original.size() - 1));
    writeFile(documents / "decoy-start.pdf", withByteChanged(original, 0));
    // A pair of decoys of each other that share both edges.
    const std::string other = randomBytes(2 * MiB, 6);
    writeFile(documents / "other-a.bin", other);
    writeFile(downloads / "other-b.bin", withByteChanged(other, MiB));
    // Below the floor.
    writeFile(documents / "tiny-a.txt", "same");
    writeFile(documents / "tiny-b.txt", "same");

    const auto roots = Duplicates::defaultRoots();
    ASSERT_EQ(roots, (std::vector<std::string>{documents.path, downloads.path}));
    const auto groups = Duplicates::find(roots, MiB, nullptr);
    ASSERT_EQ(groups.size(), 1u);
    const DuplicateGroup& group = groups[0];
    EXPECT_EQ(group.hash, Duplicates::fullHash(documents / "report.pdf"));
    EXPECT_EQ(pathsOf(group), (std::set<std::string>{documents / "report.pdf", downloads / "report (1).pdf",
                                                     downloads / "nested/report-copy.pdf"}));
    EXPECT_EQ(group.suggestedKeep(), documents / "report.pdf");
    for (const auto& file : group.files) {
        EXPECT_EQ(file.size, group.size);
        EXPECT_EQ(file.privateSize, file.size);
        EXPECT_FALSE(file.cloneID.has_value());
    }

    std::unordered_map<std::string, std::string> keeping{{group.hash, group.suggestedKeep()}};
    const auto items = Duplicates::items(keeping, groups);
    ASSERT_EQ(items.size(), 2u);
    for (const auto& item : items) {
        EXPECT_EQ(item.explanation, "Identical to ~/Documents/report.pdf, which is kept (3 copies in total).");
        EXPECT_EQ(item.size, group.size);
        EXPECT_EQ(item.category, Category::clutter);
        EXPECT_EQ(item.group, "Duplicates");
        EXPECT_EQ(item.tier, Tier::review);
        EXPECT_EQ(item.id, *item.path);
        EXPECT_EQ(item.action, (CleanAction{CleanAction::TrashDuplicate{*item.path, documents / "report.pdf"}}));
    }
}

TEST(DuplicatesFind, AFileReachedTwiceCountsOnce) {
    TempDir dir;
    const std::string content = randomBytes(64 * 1024, 7);
    writeFile(dir / "a/one.bin", content);
    makeDirs(dir / "b");
    ASSERT_EQ(::link((dir / "a/one.bin").c_str(), (dir / "b/hard-link.bin").c_str()), 0);
    // Hard links alone are not duplicates: one file, one storage.
    EXPECT_TRUE(Duplicates::find({dir.path()}, 1, nullptr).empty());
    // The same folder through two overlapping roots adds nothing either.
    EXPECT_TRUE(Duplicates::find({dir.path(), dir / "a", dir / "b"}, 1, nullptr).empty());

    writeFile(dir / "c/real-copy.bin", content);
    const auto groups = Duplicates::find({dir / "a", dir.path(), dir / "c"}, 1, nullptr);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].files.size(), 2u);
    EXPECT_EQ(groups[0].files[0].path, dir / "a/one.bin");  // under the first path found
    EXPECT_EQ(groups[0].files[1].path, dir / "c/real-copy.bin");
}

// What the file system allocates for one content differs from copy to copy (holes, compression,
// extent blocks added at writeback), so copies are paired by length, never by allocated size.
TEST(DuplicatesFind, OneContentStoredWithDifferentAllocatedSizesIsOneGroup) {
    TempDir dir;
    // Two sparse and two dense copies of the same bytes: zeros and a final 'x'.
    const size_t length = MiB;
    for (const char* name : {"sparse-1", "sparse-2"}) {
        const std::string path = dir / name;
        writeFile(path, "");
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(length - 1)), 0);
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
    }
    writeFile(dir / "dense-1", std::string(length - 1, '\0') + "x");
    writeFile(dir / "dense-2", std::string(length - 1, '\0') + "x");
    ::sync();  // the dense copies' delayed allocation becomes real blocks
    struct stat sparse {}, dense {};
    ASSERT_EQ(::stat((dir / "sparse-1").c_str(), &sparse), 0);
    ASSERT_EQ(::stat((dir / "dense-1").c_str(), &dense), 0);
    if (sparse.st_blocks == dense.st_blocks) GTEST_SKIP() << "this file system does not keep sparse files";

    const auto groups = Duplicates::find({dir.path()}, 1, nullptr);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(pathsOf(groups[0]),
              (std::set<std::string>{dir / "sparse-1", dir / "sparse-2", dir / "dense-1", dir / "dense-2"}));

    // A single sparse copy and a single dense copy are a pair too, each with its own size.
    removeAll(dir / "sparse-2");
    removeAll(dir / "dense-2");
    const auto pair = Duplicates::find({dir.path()}, 1, nullptr);
    ASSERT_EQ(pair.size(), 1u);
    EXPECT_EQ(pathsOf(pair[0]), (std::set<std::string>{dir / "sparse-1", dir / "dense-1"}));
    for (const auto& file : pair[0].files)
        EXPECT_EQ(file.size, static_cast<uint64_t>(file.path == dir / "sparse-1" ? sparse.st_blocks : dense.st_blocks) * 512);
}

// A large pair written just before the search, one copy already flushed and the other still
// waiting for writeback, is found every time.
TEST(DuplicatesFind, AFreshlyWrittenPairIsFoundAtOnce) {
    TempDir dir;
    const std::string content = randomBytes(24 * MiB, 41);
    for (int round = 0; round < 4; ++round) {
        const std::string flushed = dir / ("a/copy-" + std::to_string(round));
        const std::string pending = dir / ("b/copy-" + std::to_string(round));
        writeFile(flushed, withByteChanged(content, static_cast<size_t>(round)));
        const int fd = ::open(flushed.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::fsync(fd), 0);
        ::close(fd);
        writeFile(pending, withByteChanged(content, static_cast<size_t>(round)));

        const auto found = Duplicates::search({dir.path()}, MiB, nullptr);
        EXPECT_TRUE(found.unread.empty());
        ASSERT_EQ(found.groups.size(), 1u) << "round " << round;
        EXPECT_EQ(pathsOf(found.groups[0]), (std::set<std::string>{flushed, pending}));
        removeAll(flushed);
        removeAll(pending);
    }
}

// A candidate that cannot be read to its end drops out of the groups and is named with the reason.
TEST(DuplicatesFind, FilesThatCannotBeComparedAreReported) {
    if (!canDropPrivileges()) GTEST_SKIP() << "cannot drop privileges to see a permission failure";
    TempDir dir;
    const std::string content = randomBytes(300000, 42);
    writeFile(dir / "a/one.bin", content);
    writeFile(dir / "b/two.bin", content);
    writeFile(dir / "c/three.bin", content);
    writeFile(dir / "other-length.bin", content + "!");  // never a candidate: nothing to report
    const std::string locked = dir / "c/three.bin";
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    for (const std::string& folder : {dir.path(), dir / "a", dir / "b", dir / "c"})
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);

    const std::string root = dir.path();
    const int status = runUnprivileged([&] {
        // Skipped where the unprivileged user cannot reach the fixture, or can read the locked file.
        if (::access((dir / "a/one.bin").c_str(), R_OK) != 0 || ::access(locked.c_str(), R_OK) == 0) return 3;
        const auto found = Duplicates::search({root}, 1, nullptr);
        if (found.groups.size() != 1 || pathsOf(found.groups[0]) != std::set<std::string>{dir / "a/one.bin", dir / "b/two.bin"})
            return 4;
        if (found.unread != std::vector<UnreadFile>{{locked, "It could not be opened: Permission denied."}}) return 5;
        return 0;
    });
    if (status == 3) GTEST_SKIP() << "the unprivileged user cannot see the fixture as needed";
    EXPECT_EQ(status, 0);
}

TEST(DuplicatesFind, GroupsComeLargestReclaimableFirst) {
    TempDir dir;
    const std::string small = randomBytes(100 * 1024, 8);
    const std::string large = randomBytes(900 * 1024, 9);
    writeFile(dir / "s1", small);
    writeFile(dir / "s2", small);
    writeFile(dir / "s3", small);
    writeFile(dir / "l1", large);
    writeFile(dir / "l2", large);
    const auto groups = Duplicates::find({dir.path()}, 1, nullptr);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].files.size(), 2u);  // 900 KiB reclaimable beats 2 × 100 KiB
    EXPECT_GE(groups[0].reclaimable(groups[0].suggestedKeep()), groups[1].reclaimable(groups[1].suggestedKeep()));
}

TEST(DuplicatesFind, ACancelledProgressGivesNothing) {
    TempDir dir;
    writeFile(dir / "a", "same content");
    writeFile(dir / "b", "same content");
    WalkProgress progress;
    progress.cancel();
    EXPECT_TRUE(Duplicates::find({dir.path()}, 1, &progress).empty());
}

TEST(DuplicatesFind, ProgressCountsTheBytesOfEveryFullyHashedFile) {
    TempDir dir;
    writeFile(dir / "a", "same content");
    writeFile(dir / "b", "same content");
    writeFile(dir / "c", "other content");
    WalkProgress progress;
    const auto groups = Duplicates::find({dir.path()}, 1, &progress);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(progress.files(), 3);
    EXPECT_EQ(progress.bytes(), 2 * groups[0].size);
}

TEST(DuplicatesFind, DefaultRootsLeaveOutLinksAndMissingFolders) {
    HomeFolder music("Music");
    TempDir elsewhere;
    const std::string pictures = Paths::join(Paths::home(), "Pictures");
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), pictures.c_str()), 0);
    const auto roots = Duplicates::defaultRoots();
    ::unlink(pictures.c_str());
    EXPECT_EQ(roots, std::vector<std::string>{music.path});
}

// ---------------------------------------------------------------------------------------------
// Keep suggestion, freed bytes and items

TEST(DuplicateGroup, SuggestedKeepPrefersOutsideDownloadsThenOldestThenShortest) {
    const std::string home = Paths::home();
    struct Case {
        const char* name;
        std::vector<DuplicateFile> files;
        std::string keep;
    };
    const std::vector<Case> cases{
        {"outside Downloads wins over older",
         {copy(home + "/Downloads/a.mov", 100), copy(home + "/Documents/a.mov", 500)},
         home + "/Documents/a.mov"},
        {"outside Desktop wins over older",
         {copy(home + "/Desktop/a.mov", 100), copy(home + "/Movies/a.mov", 500)},
         home + "/Movies/a.mov"},
        {"older wins", {copy(home + "/Documents/b.mov", 500), copy(home + "/Documents/a.mov", 100)},
         home + "/Documents/a.mov"},
        {"shorter path wins at equal dates",
         {copy(home + "/Documents/long-name.mov", 100), copy(home + "/Documents/a.mov", 100)},
         home + "/Documents/a.mov"},
        {"the earlier wins a full tie",
         {copy(home + "/Documents/x.mov", 100), copy(home + "/Documents/y.mov", 100)},
         home + "/Documents/x.mov"},
        {"both transient: older wins",
         {copy(home + "/Downloads/a.mov", 500), copy(home + "/Desktop/a.mov", 100)},
         home + "/Desktop/a.mov"},
        {"a folder merely named like Downloads is not transient",
         {copy(home + "/Downloads2/a.mov", 100), copy(home + "/Documents/a.mov", 500)},
         home + "/Downloads2/a.mov"},
        {"a single file", {copy(home + "/Documents/a.mov", 100)}, home + "/Documents/a.mov"},
    };
    for (const auto& c : cases) {
        DuplicateGroup group{"hash", 4 * MiB, c.files};
        EXPECT_EQ(group.suggestedKeep(), c.keep) << c.name;
    }
}

TEST(DuplicateGroup, AnEmptyGroupIsHandledWithoutCrashing) {
    const DuplicateGroup empty{"hash", 0, {}};
    EXPECT_EQ(empty.suggestedKeep(), "");
    EXPECT_TRUE(empty.freedBytes("").empty());
    EXPECT_EQ(empty.reclaimable(""), 0u);
    EXPECT_FALSE(empty.sharesStorage());
    EXPECT_TRUE(Duplicates::items({{"hash", ""}}, {empty}).empty());
}

TEST(DuplicateGroup, FreedBytesCountSharedCloneBlocksOnce) {
    const uint64_t size = 10 * MiB;
    // An ordinary pair frees each removable copy's size.
    DuplicateGroup ordinary{"h", size, {copy("/d/a", 1, size), copy("/d/b", 2, size)}};
    EXPECT_EQ(ordinary.freedBytes("/d/a"), (std::unordered_map<std::string, uint64_t>{{"/d/b", size}}));
    EXPECT_EQ(ordinary.reclaimable("/d/a"), size);

    // A clone of the kept file frees only its private bytes.
    DuplicateGroup withClone{"h", size, {{"/d/kept", size, at(1), size, 7}, {"/d/clone", size, at(2), MiB, 7}}};
    EXPECT_EQ(withClone.freedBytes("/d/kept").at("/d/clone"), MiB);
    EXPECT_TRUE(withClone.sharesStorage());
    const auto items = Duplicates::items({{"h", "/d/kept"}}, {withClone});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].size, MiB);
    EXPECT_EQ(items[0].explanation,
              "Identical to /d/kept, which is kept. It shares storage with another copy of the file (a reflink "
              "copy), so removing it frees " +
                  Format::bytes(MiB) + ", not " + Format::bytes(size) + ".");

    // Two clones of each other, both removed while an independent copy stays: the shared blocks
    // count once, on the first of the two.
    DuplicateGroup family{"h",
                          size,
                          {{"/d/kept", size, at(1), size, std::nullopt},
                           {"/d/c1", size, at(2), 2 * MiB, 9},
                           {"/d/c2", size, at(3), 3 * MiB, 9}}};
    const auto freed = family.freedBytes("/d/kept");
    EXPECT_EQ(freed.at("/d/c1"), 2 * MiB + (size - 3 * MiB));
    EXPECT_EQ(freed.at("/d/c2"), 3 * MiB);
    EXPECT_EQ(family.reclaimable("/d/kept"), size + 2 * MiB);
    EXPECT_FALSE(freed.count("/d/kept"));
}

TEST(DuplicateGroup, SharesStorageWhenAnyPrivateSizeIsBelowHalf) {
    const uint64_t size = 10 * MiB;
    DuplicateGroup group{"h", size, {{"/a", size, at(1), size, std::nullopt}, {"/b", size, at(1), size / 2, 1}}};
    EXPECT_FALSE(group.sharesStorage());  // exactly half is not below half
    group.files[1].privateSize = size / 2 - 1;
    EXPECT_TRUE(group.sharesStorage());
}

TEST(DuplicatesItems, FollowTheKeepingMap) {
    DuplicateGroup first{"h1", 100, {copy("/d/a", 1, 100), copy("/d/b", 2, 100)}};
    DuplicateGroup second{"h2", 200, {copy("/d/c", 1, 200), copy("/d/d", 2, 200)}};
    // A group without an entry yields nothing.
    auto items = Duplicates::items({{"h2", "/d/d"}}, {first, second});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, "/d/c");
    EXPECT_EQ(items[0].title, "c");
    EXPECT_EQ(items[0].explanation, "Identical to /d/d, which is kept.");
    EXPECT_EQ(items[0].lastUsed, at(1));
    // A kept path outside the group makes every file an item.
    items = Duplicates::items({{"h1", "/elsewhere"}}, {first, second});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].action, (CleanAction{CleanAction::TrashDuplicate{"/d/a", "/elsewhere"}}));
}

TEST(DuplicatesProbe, PrintsTheGroupsWithHashSizeAndFiles) {
    TempDir dir;
    const std::string content = randomBytes(MiB + 10, 10);
    writeFile(dir / "a/one.bin", content);
    writeFile(dir / "b/two.bin", content);
    writeFile(dir / "b/decoy.bin", withByteChanged(content, MiB / 2));
    writeFile(dir / "small-1", "small");
    writeFile(dir / "small-2", "small");

    auto run = runProgram(probeBinary(), {"dupes", dir.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    auto json = nlohmann::json::parse(run.out);
    ASSERT_EQ(json.size(), 1u);  // the small pair is below the default 1 MiB floor
    EXPECT_EQ(json[0]["hash"], *Duplicates::fullHash(dir / "a/one.bin"));
    ASSERT_EQ(json[0]["files"].size(), 2u);
    std::set<std::string> paths;
    for (const auto& file : json[0]["files"]) paths.insert(file["path"].get<std::string>());
    EXPECT_EQ(paths, (std::set<std::string>{dir / "a/one.bin", dir / "b/two.bin"}));
    EXPECT_NE(run.out.find("\\/"), std::string::npos);  // the stored form escapes slashes

    run = runProgram(probeBinary(), {"dupes", "--min-size", "1", dir.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out).size(), 2u);

    run = runProgram(probeBinary(), {"dupes", "--min-size", "lots", dir.path()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("whole number of bytes"), std::string::npos);
}

// Files of one length that split into several groups at different points: at the first page, at
// the last page, and at different depths of the middle. Each group's hash must be the content
// hash of its own content, whichever file led the reading.
TEST(DuplicatesFind, SameLengthFilesSplitIntoGroupsWithTheirOwnHashes) {
    // The last length is long enough for the part between the edges to be read by several
    // readers at once.
    const std::vector<size_t> lengths{1, 100, 4096, 4097, 6000, 8192, 8193, 300000, 256 * 1024 * 3 + 4096 + 5,
                                      16 * MiB + 2 * 4096 + 5};
    for (const size_t length : lengths) {
        TempDir dir;
        const std::string base = randomBytes(length, static_cast<uint32_t>(length));
        std::vector<std::pair<std::string, std::string>> files{
            {"a1", base},
            {"b1", withByteChanged(base, length - 1)},  // differs in the last byte
            {"a2", base},
            {"c1", withByteChanged(base, length / 2)},  // differs in the middle
            {"b2", withByteChanged(base, length - 1)},
            {"d1", withByteChanged(base, 0)},           // differs in the first byte
            {"c2", withByteChanged(base, length / 2)},
            {"e1", withByteChanged(base, length * 3 / 4)},
        };
        for (const auto& [name, content] : files) writeFile(dir / name, content);

        // What the groups must be: the files of each distinct content, where two or more share it.
        std::map<std::string, std::set<std::string>> byContent;
        for (const auto& [name, content] : files) byContent[content].insert(dir / name);
        std::set<std::set<std::string>> expected;
        for (const auto& [content, paths] : byContent) {
            if (paths.size() >= 2) expected.insert(paths);
        }
        std::set<std::set<std::string>> found;
        for (const auto& group : Duplicates::find({dir.path()}, 1, nullptr)) {
            found.insert(pathsOf(group));
            for (const auto& file : group.files)
                EXPECT_EQ(group.hash, Duplicates::fullHash(file.path)) << "length " << length << " " << file.path;
        }
        EXPECT_EQ(found, expected) << "length " << length;
    }
}

// More files of one length than are read side by side go through the edge hash and full hashes.
TEST(DuplicatesFind, ManyFilesOfOneLengthAreStillGroupedExactly) {
    TempDir dir;
    const size_t length = 200000;
    for (int i = 0; i < 40; ++i) writeFile(dir / ("unique-" + std::to_string(i)), randomBytes(length, 1000 + i));
    const std::string shared = randomBytes(length, 77);
    writeFile(dir / "pair-1", shared);
    writeFile(dir / "pair-2", shared);
    writeFile(dir / "decoy", withByteChanged(shared, length / 2));
    // Forty-one files that share both edges: too many to read side by side.
    const std::string edges = randomBytes(length, 78);
    for (int i = 0; i < 41; ++i) writeFile(dir / ("edge-" + std::to_string(i)), withByteChanged(edges, 1000 + i));
    writeFile(dir / "edge-copy", withByteChanged(edges, 1000));

    const auto groups = Duplicates::find({dir.path()}, 1, nullptr);
    std::set<std::set<std::string>> found;
    for (const auto& group : groups) {
        found.insert(pathsOf(group));
        for (const auto& file : group.files) EXPECT_EQ(group.hash, Duplicates::fullHash(file.path));
    }
    EXPECT_EQ(found, (std::set<std::set<std::string>>{{dir / "pair-1", dir / "pair-2"}, {dir / "edge-0", dir / "edge-copy"}}));
}

// Files whose hashes agree are still compared byte for byte, a batch at a time against the first
// of them: many copies of one content, more than one batch holds, form one group.
TEST(DuplicatesFind, ManyCopiesSharingAHashAreComparedByteForByteInBatches) {
    TempDir dir;
    const size_t length = 3 * 4096 + 11;
    const std::string copy = randomBytes(length, 90);
    std::set<std::string> copies;
    for (int i = 0; i < 70; ++i) {
        writeFile(dir / ("copy-" + std::to_string(i)), copy);
        copies.insert(dir / ("copy-" + std::to_string(i)));
    }
    // Same length and edges, another middle: another hash, so another bucket.
    const std::string other = withByteChanged(copy, length / 2);
    for (int i = 0; i < 3; ++i) writeFile(dir / ("other-" + std::to_string(i)), other);

    const auto groups = Duplicates::find({dir.path()}, 1, nullptr);
    std::set<std::set<std::string>> found;
    for (const auto& group : groups) {
        found.insert(pathsOf(group));
        for (const auto& file : group.files) EXPECT_EQ(group.hash, Duplicates::fullHash(file.path));
    }
    EXPECT_EQ(found, (std::set<std::set<std::string>>{copies, {dir / "other-0", dir / "other-1", dir / "other-2"}}));
}

// ---------------------------------------------------------------------------------------------
// Moving a duplicate to the Trash

namespace {

CleanItem duplicateItem(const std::string& path, const std::string& keeping, uint64_t size = 4096) {
    CleanItem::Fields fields;
    fields.title = Paths::lastComponent(path);
    fields.category = Category::clutter;
    fields.group = "Duplicates";
    fields.path = path;
    fields.size = size;
    fields.tier = Tier::review;
    fields.action = CleanAction{CleanAction::TrashDuplicate{path, keeping}};
    return CleanItem::create(std::move(fields));
}

bool inTrash(const std::string& name) { return Paths::exists(Platform::Trash::filesFolder(Paths::home()) + "/" + name); }

}  // namespace

TEST(TrashDuplicate, MovesAnEqualCopyToTheTrashAndKeepsTheOther) {
    HomeFolder dir("Projects");
    const std::string content = randomBytes(300000, 20);
    writeFile(dir / "keep/photo.jpg", content);
    writeFile(dir / "extra/photo-dup-1.jpg", content);
    const auto result = Executor::perform(duplicateItem(dir / "extra/photo-dup-1.jpg", dir / "keep/photo.jpg", 303104));
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.message.has_value());
    EXPECT_EQ(result.size, 303104u);
    EXPECT_FALSE(Paths::exists(dir / "extra/photo-dup-1.jpg"));
    EXPECT_TRUE(inTrash("photo-dup-1.jpg"));
    EXPECT_EQ(readFile(dir / "keep/photo.jpg"), content);
}

TEST(TrashDuplicate, RefusesWhenTheKeptCopyIsGoneOrDifferent) {
    HomeFolder dir("Projects");
    const std::string content = randomBytes(200000, 21);
    const std::string home = Paths::home();
    ASSERT_TRUE(dir.path.starts_with(home + "/"));
    const std::string shownDir = "~" + dir.path.substr(home.size());
    writeFile(dir / "copy.bin", content);
    writeFile(dir / "changed-middle.bin", withByteChanged(content, 100000));
    writeFile(dir / "changed-end.bin", withByteChanged(content, content.size() - 1));
    writeFile(dir / "longer.bin", content + "x");
    makeDirs(dir / "a-folder");
    ASSERT_EQ(::link((dir / "copy.bin").c_str(), (dir / "hard-link.bin").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "copy.bin").c_str(), (dir / "symlink.bin").c_str()), 0);

    struct Case {
        std::string keep;
        std::string shown;
    };
    const std::vector<Case> cases{
        {dir / "changed-middle.bin", shownDir + "/changed-middle.bin"},
        {dir / "changed-end.bin", shownDir + "/changed-end.bin"},
        {dir / "longer.bin", shownDir + "/longer.bin"},
        {dir / "missing.bin", shownDir + "/missing.bin"},
        {dir / "a-folder", shownDir + "/a-folder"},
        {dir / "hard-link.bin", shownDir + "/hard-link.bin"},  // the same file under another name
        {dir / "symlink.bin", shownDir + "/symlink.bin"},      // a link to the copy itself
        {dir / "copy.bin", shownDir + "/copy.bin"},            // the copy itself
    };
    for (const auto& c : cases) {
        const auto result = Executor::perform(duplicateItem(dir / "copy.bin", c.keep));
        EXPECT_FALSE(result.ok) << c.keep;
        EXPECT_EQ(result.size, 0u);
        EXPECT_EQ(result.message, "Kept: " + c.shown + " is gone or has changed since the scan, so this may be the only copy.");
        EXPECT_EQ(readFile(dir / "copy.bin"), content) << c.keep;
    }
}

// Nothing moved, so nothing is recorded as moved: the history holds what was acted on.
TEST(TrashDuplicate, ACopyAlreadyGoneIsDoneAndRecordedAsNothingMoved) {
    HomeFolder dir("Projects");
    writeFile(dir / "keep.bin", "content");
    const auto result = Executor::perform(duplicateItem(dir / "gone.bin", dir / "keep.bin", 8192));
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.message.has_value());
    EXPECT_EQ(result.size, 0u);
}

TEST(TrashDuplicate, ARefusedCopyIsSkippedWithTheReason) {
    HomeFolder dir("Projects");
    writeFile(dir / "repo/.git/objects/pack.bin", "same");
    writeFile(dir / "keep.bin", "same");
    const auto result = Executor::perform(duplicateItem(dir / "repo/.git/objects/pack.bin", dir / "keep.bin"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Skipped: inside a .git folder");
    EXPECT_TRUE(Paths::exists(dir / "repo/.git/objects/pack.bin"));
}

// ---------------------------------------------------------------------------------------------
// Reflink copies on copy-on-write file systems

namespace {

struct CopyOnWriteFileSystem {
    std::string name;
    std::string mkfs;
    std::vector<std::string> options;
    uint64_t imageBytes;
};

void PrintTo(const CopyOnWriteFileSystem& fileSystem, std::ostream* out) { *out << fileSystem.name; }

class DuplicateClones : public ::testing::TestWithParam<CopyOnWriteFileSystem> {};

// Facts the child found, one "key=value" a line.
std::map<std::string, std::string> factsOf(const std::string& text) {
    std::map<std::string, std::string> facts;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (const size_t equals = line.find('='); equals != std::string::npos)
            facts[line.substr(0, equals)] = line.substr(equals + 1);
        at = end + 1;
    }
    return facts;
}

// In a child process: mounts the image in a mount namespace of the child's own, which ends with
// it, writes a file, a reflink copy of it and an ordinary copy, searches them and writes the facts
// to `report`. Exits 77 with the reason in `report` when the image cannot be mounted.
[[noreturn]] void endChild(const std::string& report, int code, const std::string& text) {
    writeFile(report, text);
    std::_Exit(code);
}

[[noreturn]] void searchClonesInPrivateMount(const std::string& image, const std::string& mountPoint, const std::string& report) {
    auto finish = [&](int code, const std::string& text) { endChild(report, code, text); };
    if (::unshare(CLONE_NEWNS) != 0) finish(77, std::string("no private mount namespace: ") + std::strerror(errno));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        finish(77, std::string("mounts cannot be made private: ") + std::strerror(errno));
    const auto mounted = runProgram("mount", {"-o", "loop", image, mountPoint});
    if (mounted.status != 0) finish(77, "the image could not be mounted: " + mounted.err);

    const std::string content = randomBytes(3 * MiB, 31);
    const std::string a = mountPoint + "/a.bin", b = mountPoint + "/b.bin", c = mountPoint + "/c.bin";
    writeFile(a, content);
    writeFile(c, content);
    {
        const int from = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
        const int to = ::open(b.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (from < 0 || to < 0 || ::ioctl(to, FICLONE, from) != 0)
            finish(77, std::string("this file system makes no reflink copies: ") + std::strerror(errno));
        ::close(from);
        ::close(to);
    }
    // The original is the oldest, so it is the copy suggested to keep.
    for (const auto& [path, seconds] : {std::pair{a, 1000}, {b, 2000}, {c, 3000}}) {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    const auto found = Duplicates::find({mountPoint}, MiB, nullptr);
    std::string facts = "groups=" + std::to_string(found.size()) + "\n";
    if (found.size() == 1) {
        const DuplicateGroup& group = found.front();
        facts += "files=" + std::to_string(group.files.size()) + "\nsize=" + std::to_string(group.size) +
                 "\nshares=" + (group.sharesStorage() ? "yes" : "no") + "\nkeep=" + group.suggestedKeep() + "\n";
        for (const auto& file : group.files) {
            const std::string name = file.path.substr(file.path.rfind('/') + 1);
            facts += name + ".private=" + std::to_string(file.privateSize) + "\n" + name +
                     ".clone=" + (file.cloneID ? std::to_string(*file.cloneID) : "none") + "\n";
        }
        for (const auto& kept : {a, c}) {
            const std::string name = kept.substr(kept.rfind('/') + 1);
            facts += "reclaimable." + name + "=" + std::to_string(group.reclaimable(kept)) + "\n";
            for (const auto& [path, bytes] : group.freedBytes(kept))
                facts += "freed." + name + "." + path.substr(path.rfind('/') + 1) + "=" + std::to_string(bytes) + "\n";
        }
        for (const auto& item : Duplicates::items({{group.hash, a}}, found))
            facts += "item." + item.title + "=" + item.explanation + "\n";
    }
    runProgram("umount", {mountPoint});
    endChild(report, 0, facts);
}

}  // namespace

// Two reflink copies share their storage: the group says so, and removing one of them frees only
// what it does not share, while an ordinary third copy frees its whole size.
TEST_P(DuplicateClones, ReflinkCopiesShareStorageAndFreeOnlyTheirOwnBytes) {
    const CopyOnWriteFileSystem& fileSystem = GetParam();
    TempDir dir;
    const std::string image = dir / "image", mountPoint = dir / "mounted", report = dir / "report";
    makeDirs(mountPoint);
    {
        const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(fileSystem.imageBytes)), 0);
        ::close(fd);
    }
    std::vector<std::string> arguments = fileSystem.options;
    arguments.push_back(image);
    const auto made = runProgram(fileSystem.mkfs, arguments);
    if (made.status == 127) GTEST_SKIP() << fileSystem.mkfs << " is not installed (scripts/setup installs it).";
    ASSERT_EQ(made.status, 0) << made.err;

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) searchClonesInPrivateMount(image, mountPoint, report);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    const std::string text = readFile(report);
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << fileSystem.name << " cannot be tried here: " << text;
    ASSERT_EQ(WEXITSTATUS(status), 0) << text;

    auto facts = factsOf(text);
    ASSERT_EQ(facts["groups"], "1") << text;
    ASSERT_EQ(facts["files"], "3") << text;
    const std::string size = facts["size"];
    EXPECT_EQ(facts["shares"], "yes");
    EXPECT_EQ(facts["keep"], mountPoint + "/a.bin");
    // The original and its reflink copy share every block; the ordinary copy shares none.
    EXPECT_EQ(facts["a.bin.private"], "0") << text;
    EXPECT_EQ(facts["b.bin.private"], "0") << text;
    EXPECT_EQ(facts["c.bin.private"], size) << text;
    EXPECT_NE(facts["a.bin.clone"], "none") << text;
    EXPECT_EQ(facts["a.bin.clone"], facts["b.bin.clone"]) << text;
    EXPECT_EQ(facts["c.bin.clone"], "none") << text;
    // Keeping the original: its clone frees nothing, the ordinary copy its size.
    EXPECT_EQ(facts["freed.a.bin.b.bin"], "0") << text;
    EXPECT_EQ(facts["freed.a.bin.c.bin"], size) << text;
    EXPECT_EQ(facts["reclaimable.a.bin"], size) << text;
    // Keeping the ordinary copy: the two clones go together and free their shared blocks once.
    EXPECT_EQ(facts["freed.c.bin.a.bin"], size) << text;
    EXPECT_EQ(facts["freed.c.bin.b.bin"], "0") << text;
    EXPECT_EQ(facts["reclaimable.c.bin"], size) << text;
    EXPECT_NE(facts["item.b.bin"].find("It shares storage with another copy of the file"), std::string::npos) << text;
    EXPECT_EQ(facts["item.c.bin"].find("shares storage"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(FileSystems, DuplicateClones,
                         ::testing::Values(CopyOnWriteFileSystem{"btrfs", "mkfs.btrfs", {"-q"}, 128 * MiB},
                                           CopyOnWriteFileSystem{"xfs", "mkfs.xfs", {"-q", "-m", "reflink=1"}, 320 * MiB}),
                         [](const auto& info) { return info.param.name; });
