/*
 * Lists folders through Bulk::list and checks which records reach the body, what they carry and
 * what the return value says when a folder cannot be listed. Two helpers gather the records, one
 * into a vector and one into a map keyed by name, so the checks do not depend on the order of
 * delivery. Where the file system picks a value, such as an inode or a block count, the
 * expectation is taken from lstat on the same item. The closing test drives the probe program and
 * reads its exit status and output.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Bulk.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

// The body gets a record it may change, so what is kept here is a copy. Without ok the return
// value is dropped, and a failed listing then looks the same as an empty folder.
std::vector<BulkEntry> listAll(const std::string& folder, bool* ok = nullptr) {
    std::vector<BulkEntry> entries;
    const bool result = Bulk::list(folder, [&](BulkEntry& entry) { entries.push_back(entry); });
    if (ok != nullptr) *ok = result;
    return entries;
}

// emplace keeps the first record of a name, so a name delivered twice would not show in the size
// of the map. The batch test counts with a multiset for that reason.
std::map<std::string, BulkEntry> byName(const std::vector<BulkEntry>& entries) {
    std::map<std::string, BulkEntry> map;
    for (const auto& entry : entries) map.emplace(entry.name, entry);
    return map;
}

}  // namespace

TEST(BulkList, FoldersThatCannotBeListedYieldFalseAndNoEntries) {
    TempDir dir;
    makeDirs(dir / "folder/inside");
    writeFile(dir / "file", "x");
    ASSERT_EQ(symlink((dir / "folder").c_str(), (dir / "link").c_str()), 0);
    // One component of 5,000 bytes is longer than a file name may be, so opening it fails even
    // though its parent folder exists.
    const std::string tooLong = dir.path() + "/" + std::string(5000, 'a');
    // The link points at a folder that could be listed, so its false result shows that the last
    // component is not followed.
    for (const std::string& path : {dir / "link", dir / "file", dir / "missing", tooLong}) {
        int calls = 0;
        EXPECT_FALSE(Bulk::list(path, [&](BulkEntry&) { ++calls; })) << path.substr(0, 80);
        EXPECT_EQ(calls, 0);
    }
}

TEST(BulkList, EmptyFolderIsTrueWithoutEntries) {
    TempDir dir;
    bool ok = false;
    EXPECT_TRUE(listAll(dir.path(), &ok).empty());
    EXPECT_TRUE(ok);
}

TEST(BulkList, EntriesCarryTheirAttributes) {
    TempDir dir;
    writeFileOfSize(dir / "file", 10000);
    setModTime(dir / "file", 1700000000);
    ASSERT_EQ(link((dir / "file").c_str(), (dir / "hard").c_str()), 0);
    makeDirs(dir / "sub");
    setModTime(dir / "sub", 1600000000);
    ASSERT_EQ(symlink("file", (dir / "soft").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    // Three dots are an ordinary name. A filter that dropped names by their leading dots, and not
    // just "." and "..", would lose this file.
    writeFile(dir / "...", "");
    writeFile(dir / "caf\xe9", "");  // not valid UTF-8

    {
        bool ok = false;
        const auto entries = byName(listAll(dir.path(), &ok));
        EXPECT_TRUE(ok);
        // The seven are file, hard, sub, soft, pipe, "..." and the name with the raw byte.
        EXPECT_EQ(entries.size(), 7u);
        EXPECT_EQ(entries.count("."), 0u);
        EXPECT_EQ(entries.count(".."), 0u);

        struct stat fileStatus;
        ASSERT_EQ(lstat((dir / "file").c_str(), &fileStatus), 0);
        const auto& file = entries.at("file");
        EXPECT_TRUE(file.isRegular());
        EXPECT_EQ(file.modTime, 1700000000);
        EXPECT_EQ(file.fileID, fileStatus.st_ino);
        EXPECT_EQ(file.linkCount, 2u);
        // st_blocks counts units of 512 bytes whatever the block size of the file system, hence
        // the fixed factor.
        EXPECT_EQ(file.allocSize, static_cast<uint64_t>(fileStatus.st_blocks) * 512);
        EXPECT_GT(file.allocSize, 0u);
        EXPECT_EQ(file.length, static_cast<uint64_t>(fileStatus.st_size));
        EXPECT_EQ(file.flags, 0u);
        EXPECT_EQ(file.device, fileStatus.st_dev);
        EXPECT_EQ(entries.at("hard").fileID, file.fileID);

        const auto& sub = entries.at("sub");
        EXPECT_TRUE(sub.isDirectory());
        struct stat subStatus;
        ASSERT_EQ(lstat((dir / "sub").c_str(), &subStatus), 0);
        EXPECT_EQ(sub.fileID, subStatus.st_ino);
        EXPECT_EQ(sub.modTime, 1600000000);

        EXPECT_TRUE(entries.at("soft").isSymlink());
        EXPECT_EQ(entries.at("pipe").type, 7u);
        EXPECT_TRUE(entries.at("...").isRegular());
        // The raw bytes name the file, so walkers can form a path that exists.
        ASSERT_EQ(entries.count("caf\xe9"), 1u);
        EXPECT_EQ(access((dir / "caf\xe9").c_str(), F_OK), 0);
    }
}

TEST(BulkList, LargeFolderDeliversEveryEntryOnceAcrossBatches) {
    // 2,000 records of about 120 bytes, and 1,000 of the longest kind (a 255-byte name): each
    // needs several 128 KiB batches, and a batch of the longest records ends with less room left
    // than one more would take.
    const struct {
        int count;
        size_t nameLength;
    } cases[] = {{2000, 104}, {1000, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nameLength);
        TempDir dir;
        std::set<std::string> expected;
        for (int i = 0; i < c.count; ++i) {
            std::string name = std::to_string(i);
            // The number comes first and the padding holds no digit, so names stay distinct: 1 and
            // 10 become "1nnn…" and "10nn…", both of the full length.
            name.append(c.nameLength - name.size(), 'n');
            const int fd = open((dir / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            close(fd);
            expected.insert(name);
        }
        // A multiset keeps repeats. The size comparison catches an entry delivered twice, and the
        // set comparison below catches one that is missing or misspelt.
        std::multiset<std::string> seen;
        EXPECT_TRUE(Bulk::list(dir.path(), [&](BulkEntry& entry) { seen.insert(entry.name); }));
        EXPECT_EQ(seen.size(), expected.size());
        EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), expected);
    }
}

TEST(BulkList, EachEntryStartsFromAFreshRecord) {
    TempDir dir;
    for (const char* name : {"a", "b", "c"}) writeFile(dir / name, "");
    std::vector<uint32_t> linkCounts;
    std::vector<uint64_t> sizes;
    // The body reads the record and then spoils it. If the same values were carried over, the
    // second file would report 99 links and 1 GiB instead of 1 and 0.
    Bulk::list(dir.path(), [&](BulkEntry& entry) {
        linkCounts.push_back(entry.linkCount);
        sizes.push_back(entry.allocSize);
        entry.linkCount = 99;
        entry.allocSize = 1u << 30;
        entry.flags = 0x40000000u;
        entry.name.append("garbage");
    });
    EXPECT_EQ(linkCounts, (std::vector<uint32_t>{1, 1, 1}));
    EXPECT_EQ(sizes, (std::vector<uint64_t>{0, 0, 0}));
}

TEST(BulkList, ABodyMayListAnotherFolder) {
    TempDir dir;
    writeFile(dir / "outer/x", "");
    writeFile(dir / "outer/y", "");
    writeFile(dir / "inner/z", "");
    std::vector<std::string> names;
    // The inner listing runs while the outer one is half done, once for x and once for y, which is
    // why z appears twice. A buffer shared between the two calls would lose or repeat outer
    // entries.
    Bulk::list(dir / "outer", [&](BulkEntry& entry) {
        names.push_back(entry.name);
        Bulk::list(dir / "inner", [&](BulkEntry& inner) { names.push_back(inner.name); });
    });
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "z", "z"}));
}

TEST(Probe, ListsAFolderAndRefusesAFile) {
    TempDir dir;
    writeFile(dir / "only", "hello");
    const auto listed = runProgram(probeBinary(), {"list", dir.path()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("\"name\": \"only\""), std::string::npos) << listed.out;
    const auto refused = runProgram(probeBinary(), {"list", dir / "only"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("could not be listed"), std::string::npos);
}
