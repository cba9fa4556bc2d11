/*
 * Exercises Sizer against real files, links and folders built in a fresh TempDir for each test. A
 * test lays out a tree, sets times where they matter, takes the expected byte count from the file
 * system through allocated, and compares it with the SizeResult of bytes, files and newest time. A
 * WalkProgress passed along shows what a walk reports on its way and lets it be cancelled before
 * it starts. The last two tests need a child process, with dropped privileges or its own mounts,
 * and skip where the machine does not allow that.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Bulk.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

// Expected sizes come from the file system itself because the space a file takes varies between
// file systems. lstat measures a link itself and not its target. st_blocks counts units of 512
// bytes whatever the file system's own block size, so 8 blocks give 4096. A path that cannot be
// read gives 0.
uint64_t allocated(const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return 0;
    return static_cast<uint64_t>(status.st_blocks) * 512;
}

}  // namespace

TEST(Sizer, MissingPathIsZero) {
    TempDir dir;
    EXPECT_EQ(Sizer::size(dir / "missing"), (SizeResult{0, 0, 0}));
}

TEST(Sizer, PlainPathsAreSizedAsThemselves) {
    TempDir dir;
    writeFileOfSize(dir / "file", 20000);
    setModTime(dir / "file", 1650000000);
    // A sparse file counts what it allocates, not its length.
    const int fd = open((dir / "sparse").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 50'000'000), 0);
    close(fd);
    makeDirs(dir / "folder");
    writeFileOfSize(dir / "folder/big", 100000);
    // The target holds 100000 bytes, so a size that followed the link would not match the link's
    // own allocation.
    ASSERT_EQ(symlink((dir / "folder").c_str(), (dir / "link").c_str()), 0);
    setModTime(dir / "link", 1500000000);

    // The same progress goes to the file and the link call, so the zero counts checked at the end
    // cover both.
    WalkProgress progress;
    const auto file = Sizer::size(dir / "file", &progress);
    EXPECT_EQ(file, (SizeResult{allocated(dir / "file"), 1, 1650000000}));
    EXPECT_GE(file.bytes, 20000u);
    // The length is 50,000,000 but nothing was written. The loose bound leaves room for whatever
    // the file system allocates for its own bookkeeping.
    EXPECT_LT(Sizer::size(dir / "sparse").bytes, 1'000'000u);
    EXPECT_EQ(Sizer::size(dir / "link", &progress), (SizeResult{allocated(dir / "link"), 1, 1500000000}));
    EXPECT_EQ(progress.files(), 0) << "plain paths do not touch the progress";
    EXPECT_EQ(progress.current(), "");
}

TEST(Sizer, TreeCountsFilesBytesAndNewestFileTime) {
    TempDir dir;
    const std::string root = dir / "tree";
    writeFileOfSize(root + "/a", 5000);
    writeFileOfSize(root + "/sub/b", 70000);
    writeFileOfSize(root + "/sub/deeper/c", 1);
    ASSERT_EQ(symlink("a", (root + "/sub/ln").c_str()), 0);
    setModTime(root + "/a", 1000);
    setModTime(root + "/sub/b", 3000);
    setModTime(root + "/sub/deeper/c", 2000);
    setModTime(root + "/sub/ln", 500);
    setModTime(root + "/sub", 9000);  // folder times never count
    setModTime(root + "/sub/deeper", 9000);

    // Four entries count, the link among them with its own allocation. The newest time is 3000
    // from sub/b, although both subfolders carry 9000.
    const uint64_t expected = allocated(root + "/a") + allocated(root + "/sub/b") +
                              allocated(root + "/sub/deeper/c") + allocated(root + "/sub/ln");
    // A trailing slash on the start must change neither the totals nor the reported paths. Each
    // start gets a new progress, so its counts belong to one walk.
    for (const std::string& start : {root, root + "/"}) {
        WalkProgress progress;
        const auto result = Sizer::size(start, &progress);
        EXPECT_EQ(result, (SizeResult{expected, 4, 3000}));
        EXPECT_EQ(progress.files(), 4);
        EXPECT_EQ(progress.bytes(), expected);
        // The folders form a single chain, tree, sub, deeper, so the last one reported does not
        // depend on listing order.
        EXPECT_EQ(progress.current(), root + "/sub/deeper") << "one slash between parent and name";
    }
}

TEST(Sizer, HardLinksCountOnceWithinATreeAndFullyAcrossPaths) {
    TempDir dir;
    writeFileOfSize(dir / "one/first", 1'000'000);
    makeDirs(dir / "two");
    ASSERT_EQ(link((dir / "one/first").c_str(), (dir / "one/second").c_str()), 0);
    ASSERT_EQ(link((dir / "one/first").c_str(), (dir / "two/third").c_str()), 0);
    const uint64_t once = allocated(dir / "one/first");

    // Three names share one inode: each name counts as a file, but the bytes count once.
    const auto tree = Sizer::size(dir.path());
    EXPECT_EQ(tree.files, 3);
    EXPECT_EQ(tree.bytes, once);

    // Each requested path is measured on its own, so the same inode is counted in full in all four
    // results. Adding these results up would give four times the real use.
    const auto separate = Sizer::sizes({dir / "one", dir / "two", dir / "one/first", dir / "one/second"});
    ASSERT_EQ(separate.size(), 4u);
    EXPECT_EQ(separate.at(dir / "one"), (SizeResult{once, 2, tree.newestModTime}));
    EXPECT_EQ(separate.at(dir / "two").bytes, once);
    EXPECT_EQ(separate.at(dir / "one/first").bytes, once);
    EXPECT_EQ(separate.at(dir / "one/second").bytes, once);
}

TEST(Sizer, EmptyFolderReportsItselfOnce) {
    TempDir dir;
    makeDirs(dir / "empty");
    WalkProgress progress;
    // No file was found, so the newest time stays 0 too, and the folder's own time does not stand
    // in for it.
    EXPECT_EQ(Sizer::size(dir / "empty", &progress), (SizeResult{0, 0, 0}));
    EXPECT_EQ(progress.current(), dir / "empty");
    EXPECT_EQ(progress.files(), 0);
}

TEST(Sizer, CancelledWalksStopAtTheNextFolder) {
    TempDir dir;
    writeFileOfSize(dir / "tree/sub/f", 4096);
    writeFileOfSize(dir / "plain", 4096);
    WalkProgress progress;
    // Cancelling before the walk makes the outcome independent of timing: the start folder is
    // already the next folder, so nothing in it is counted.
    progress.cancel();
    EXPECT_TRUE(progress.isCancelled());
    EXPECT_EQ(Sizer::size(dir / "tree", &progress), (SizeResult{0, 0, 0}));

    // Results are keyed by path, so four requests with tree named twice give three entries. The
    // missing path keeps an entry of zeros, and the plain file is still sized after cancelling
    // because no folder walk is involved.
    const std::vector<std::string> paths{dir / "tree", dir / "plain", dir / "tree", dir / "missing"};
    const auto results = Sizer::sizes(paths, &progress);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results.at(dir / "tree"), (SizeResult{0, 0, 0}));
    EXPECT_EQ(results.at(dir / "plain").files, 1);
    EXPECT_EQ(results.at(dir / "missing"), (SizeResult{0, 0, 0}));
    EXPECT_EQ(progress.files(), 0);
    EXPECT_TRUE(Sizer::sizes({}, &progress).empty());
}

TEST(Sizer, UnreadableFolderAddsNothingButIsReported) {
    if (!canDropPrivileges()) GTEST_SKIP() << "cannot drop privileges here, so permission failures cannot be seen";
    TempDir dir;
    // The unprivileged child must be able to pass through the folders above the locked one, so
    // their modes are set explicitly and do not depend on the umask.
    chmod(dir.path().c_str(), 0755);
    writeFileOfSize(dir / "tree/open", 3000);
    writeFileOfSize(dir / "tree/locked/hidden", 3000);
    chmod((dir / "tree").c_str(), 0755);
    chmod((dir / "tree/open").c_str(), 0644);
    chmod((dir / "tree/locked").c_str(), 0700);
    // Measured before privileges are dropped, so that the child only compares numbers.
    const uint64_t open = allocated(dir / "tree/open");
    const std::string root = dir / "tree";
    // The return value tells the parent which check failed: 3 for a lock that does not hold, 4 for
    // wrong totals, 5 for the wrong last folder.
    const int status = runUnprivileged([&] {
        if (access((root + "/locked").c_str(), R_OK) == 0) return 3;  // the lock must hold
        WalkProgress progress;
        const auto result = Sizer::size(root, &progress);
        if (result.files != 1 || result.bytes != open) return 4;
        if (progress.current() != root + "/locked") return 5;  // reported with zero counts
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST(Sizer, OtherVolumesAreNotEnteredUnlessSizedThemselves) {
    TempDir dir;
    writeFileOfSize(dir / "tree/here", 4096);
    makeDirs(dir / "tree/mnt");
    // A private mount namespace keeps the tmpfs away from the rest of the machine.
    const std::string script =
        "mount -t tmpfs -o size=1m tmpfs \"$1/mnt\" || exit 77\n"
        "head -c 8192 /dev/zero > \"$1/mnt/there\" && exec \"$2\" size \"$1\" \"$1/mnt\"";
    // The "sh" after the script becomes $0, so the tree is $1 and the probe is $2. Because of exec
    // the probe's status becomes the status of the run.
    const auto run = runProgram("unshare", {"-m", "--propagation", "private", "sh", "-c", script, "sh",
                                            dir / "tree", probeBinary()});
    // Empty output also covers unshare itself being refused. A probe that printed something and
    // then failed is not skipped and fails the test below.
    if (run.status != 0 && (run.status == 77 || run.out.empty()))
        GTEST_SKIP() << "cannot mount a file system in a private namespace here: " << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    // The file on the mounted volume is missing from the tree's count but is counted when the
    // mount point is itself a requested path.
    EXPECT_EQ(json.at(dir / "tree").at("files"), 1);
    EXPECT_EQ(json.at(dir / "tree").at("bytes"), allocated(dir / "tree/here"));
    EXPECT_EQ(json.at(dir / "tree/mnt").at("files"), 1);
}
