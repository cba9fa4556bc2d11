/*
 * Builds small folder trees in a temporary directory, maps them with MapScanner, and checks the
 * resulting FileNode tree against sizes read back from the disk. Most scans go through scanTree,
 * then expectWellFormed checks the structure and childNamed or descendant picks out single nodes;
 * describe turns a whole tree into text so that two walks can be compared. Expected sizes come
 * from allocated, not from the written lengths, because the map counts disk blocks. Other tests
 * build nodes by hand with FileNode::make to check paths, detaching and parent links. A
 * WalkProgress shared with a scan carries its running counts out and a cancel request in.
 */
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Bulk.h"
#include "Map/MapScanner.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

constexpr uint64_t MiB = 1024 * 1024;

// Disk usage of one entry, the figure the map is expected to report. st_blocks counts units of 512
// bytes whatever the file system's own block size, so a 3000-byte file stored in one 4096-byte
// block has 8 units and gives 4096. lstat measures a symbolic link itself, not its target. A path
// that cannot be read gives 0.
uint64_t allocated(const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return 0;
    return static_cast<uint64_t>(status.st_blocks) * 512;
}

// Entry names of a folder in the order the listing delivers them.
std::vector<std::string> listingOrder(const std::string& folder) {
    // Two results depend on this order, so tests must ask for it instead of assuming the order of
    // creation: which hard link carries the size, and how entries of equal size are sorted.
    std::vector<std::string> names;
    Bulk::list(folder, [&](BulkEntry& entry) { names.push_back(entry.name); });
    return names;
}

FileNode::Ptr scanTree(const std::string& root, uint64_t threshold, WalkProgress* progress = nullptr,
                       int64_t width = 0) {
    return MapScanner{root, threshold}.scan(progress, width);
}

// Looks at direct children only. Null means that the tree has no such node, which is also the
// answer for an entry that exists on disk but was dropped below the threshold.
FileNode::Ptr childNamed(const FileNode::Ptr& node, const std::string& name) {
    for (const auto& child : node->children)
        if (child->name == name) return child;
    return nullptr;
}

// Everything a tree says, in one comparable text.
std::string describe(const FileNode& node) {
    // A folder "a" of 10 bytes and 2 files that keeps one file "f" reads "a/ 10 2 0 [f 10 1 5; ]",
    // the last number being the modification time. Children are written in their stored order, so
    // equal texts also mean equal sorting.
    std::string out = node.name + (node.isDirectory ? "/" : "") + " " + std::to_string(node.size) + " " +
                      std::to_string(node.fileCount) + " " + std::to_string(node.modTime);
    if (!node.children.empty()) {
        out += " [";
        for (const auto& child : node.children) out += describe(*child) + "; ";
        out += "]";
    }
    return out;
}

// The invariants of a tree as built.
void expectWellFormed(const FileNode::Ptr& node) {
    // These sums cover only the children that were kept. Dropped entries still count in their
    // folder's size and fileCount, which is why the checks below ask for at least the sum and not
    // for equality.
    uint64_t sizes = 0;
    int64_t counts = 0;
    for (size_t i = 0; i < node->children.size(); ++i) {
        const auto& child = node->children[i];
        // The parent link is a weak pointer, so it has to be locked first; the comparison is by
        // identity, not by name.
        EXPECT_EQ(child->parent.lock(), node) << child->name;
        if (i > 0) {
            EXPECT_GE(node->children[i - 1]->size, child->size) << "largest first";
        }
        sizes += child->size;
        counts += child->fileCount;
        expectWellFormed(child);
    }
    EXPECT_GE(node->size, sizes) << node->name;
    EXPECT_GE(node->fileCount, counts) << node->name;
    if (!node->isDirectory) {
        EXPECT_TRUE(node->children.empty());
        EXPECT_EQ(node->fileCount, 1);
    } else {
        // Folders carry no modification time in the map; only file nodes do.
        EXPECT_EQ(node->modTime, 0);
    }
}

}  // namespace

// With a threshold of 4 MiB only big.bin, huge.iso and the folders above huge.iso become nodes.
// The other four files must still show up in every total.
TEST(MapScanner, TotalsNodesAndOrder) {
    TempDir dir;
    const std::string root = dir / "home";
    writeFileOfSize(root + "/big.bin", 6 * MiB);
    writeFileOfSize(root + "/small.txt", 3000);
    writeFileOfSize(root + "/projects/app/huge.iso", 9 * MiB);
    writeFileOfSize(root + "/projects/app/src/a.c", 100);
    writeFileOfSize(root + "/projects/notes.md", 200);
    writeFileOfSize(root + "/tiny/x", 10);
    makeDirs(root + "/empty");
    // A fixed time makes the modTime check further down exact.
    setModTime(root + "/big.bin", 1700000000);

    // The expected totals add up files only. The blocks that the folders themselves occupy are not
    // part of a folder's size.
    const uint64_t big = allocated(root + "/big.bin");
    const uint64_t huge = allocated(root + "/projects/app/huge.iso");
    const uint64_t appTotal = huge + allocated(root + "/projects/app/src/a.c");
    const uint64_t projectsTotal = appTotal + allocated(root + "/projects/notes.md");
    const uint64_t total = big + projectsTotal + allocated(root + "/small.txt") + allocated(root + "/tiny/x");

    WalkProgress progress;
    const auto tree = scanTree(root, 4 * MiB, &progress);
    expectWellFormed(tree);
    EXPECT_EQ(tree->name, root);
    EXPECT_TRUE(tree->isDirectory);
    EXPECT_EQ(tree->size, total);
    EXPECT_EQ(tree->fileCount, 6);
    EXPECT_FALSE(tree->parent.lock());
    // Progress counts each file met, including those too small to become nodes, so it has to agree
    // with the root's totals.
    EXPECT_EQ(progress.files(), 6);
    EXPECT_EQ(progress.bytes(), total);

    ASSERT_EQ(tree->children.size(), 2u) << describe(*tree);
    EXPECT_EQ(tree->children[0]->name, "projects");
    EXPECT_EQ(tree->children[0]->size, projectsTotal);
    EXPECT_EQ(tree->children[0]->fileCount, 3);
    EXPECT_EQ(tree->children[1]->name, "big.bin");
    EXPECT_FALSE(tree->children[1]->isDirectory);
    EXPECT_EQ(tree->children[1]->size, big);
    EXPECT_EQ(tree->children[1]->modTime, 1700000000);
    // What a folder holds beyond its kept children: its size minus theirs. Here that is small.txt
    // and the whole folder tiny, both dropped.
    EXPECT_EQ(tree->otherBytes(), allocated(root + "/small.txt") + allocated(root + "/tiny/x"));

    const auto app = childNamed(tree->children[0], "app");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->size, appTotal);
    ASSERT_EQ(app->children.size(), 1u);
    EXPECT_EQ(app->children[0]->name, "huge.iso");
    EXPECT_EQ(app->children[0]->path(), root + "/projects/app/huge.iso");
}

// An entry whose size equals the threshold is kept and one byte more drops it, for files and
// folders alike. With 4096-byte blocks the file takes 303104 bytes and the folder 200704: a
// threshold of 200704 keeps both, while 200705 keeps only the file and leaves 200704 as
// otherBytes.
TEST(MapScanner, KeepThresholdIsInclusiveForFilesAndFolders) {
    TempDir dir;
    const std::string root = dir / "t";
    writeFileOfSize(root + "/file", 300000);
    writeFileOfSize(root + "/folder/inner", 200000);
    const uint64_t file = allocated(root + "/file");
    const uint64_t folder = allocated(root + "/folder/inner");
    // Different sizes are needed for a threshold that keeps one of the two and drops the other.
    ASSERT_NE(file, folder);

    const struct {
        uint64_t threshold;
        bool fileKept;
        bool folderKept;
    } cases[] = {
        {file, true, folder >= file},
        {file + 1, false, folder >= file + 1},
        {folder, file >= folder, true},
        {folder + 1, file >= folder + 1, false},
    };
    for (const auto& c : cases) {
        const auto tree = scanTree(root, c.threshold);
        expectWellFormed(tree);
        // The threshold decides which nodes exist, not what is counted, so the totals stay the
        // same in every case.
        EXPECT_EQ(tree->size, file + folder) << c.threshold;
        EXPECT_EQ(tree->fileCount, 2);
        EXPECT_EQ(childNamed(tree, "file") != nullptr, c.fileKept) << c.threshold;
        EXPECT_EQ(childNamed(tree, "folder") != nullptr, c.folderKept) << c.threshold;
        uint64_t other = 0;
        if (!c.fileKept) other += file;
        if (!c.folderKept) other += folder;
        EXPECT_EQ(tree->otherBytes(), other) << c.threshold;
    }
}

TEST(MapScanner, ZeroThresholdKeepsEveryEntryAndEveryFolder) {
    TempDir dir;
    const std::string root = dir / "z";
    writeFile(root + "/empty-file", "");
    writeFile(root + "/a/b", "text");
    makeDirs(root + "/a/empty");
    makeDirs(root + "/none");
    ASSERT_EQ(symlink("a", (root + "/link").c_str()), 0);

    const auto tree = scanTree(root, 0);
    expectWellFormed(tree);
    // empty-file, a/b and the link make three; folders are not counted as files.
    EXPECT_EQ(tree->fileCount, 3);
    std::vector<std::string> names;
    for (const auto& child : tree->children) names.push_back(child->name);
    // Sorted by name because the tree orders by size, and how much the entries take up depends on
    // the file system.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "empty-file", "link", "none"}));
    const auto a = childNamed(tree, "a");
    ASSERT_TRUE(a);
    EXPECT_TRUE(childNamed(a, "empty"));
    EXPECT_TRUE(childNamed(a, "b"));
    EXPECT_EQ(childNamed(a, "empty")->size, 0u);
    EXPECT_EQ(childNamed(a, "empty")->fileCount, 0);
    EXPECT_EQ(tree->otherBytes(), 0u);
}

TEST(MapScanner, HardLinksCountOnceWhereTheyAreMetFirst) {
    TempDir dir;
    const std::string root = dir / "h";
    writeFileOfSize(root + "/one/movie", 10 * MiB);
    makeDirs(root + "/two");
    ASSERT_EQ(link((root + "/one/movie").c_str(), (root + "/two/movie").c_str()), 0);
    writeFileOfSize(root + "/two/own", 1000);
    const uint64_t movie = allocated(root + "/one/movie");
    const uint64_t own = allocated(root + "/two/own");

    // The sequential walk meets the folders in listing order; so must the parallel one.
    const auto order = listingOrder(root);
    // find returns positions in the same vector, so comparing the iterators tells which folder is
    // listed first. That folder's link must carry the size.
    const bool oneFirst = std::find(order.begin(), order.end(), "one") < std::find(order.begin(), order.end(), "two");
    // One worker and several must agree, although with several the folder listed second may be
    // reached first.
    for (int64_t width : {1, 2, 8}) {
        const auto tree = scanTree(root, 0, nullptr, width);
        expectWellFormed(tree);
        EXPECT_EQ(tree->size, movie + own) << "the linked file counts once";
        EXPECT_EQ(tree->fileCount, 3) << "every link counts as a file";
        const auto one = childNamed(tree, "one");
        const auto two = childNamed(tree, "two");
        ASSERT_TRUE(one && two);
        EXPECT_EQ(one->fileCount, 1);
        EXPECT_EQ(two->fileCount, 2);
        EXPECT_EQ(one->size, oneFirst ? movie : 0u);
        EXPECT_EQ(two->size, oneFirst ? own : movie + own);
        // The threshold is 0, which keeps even empty files, so a missing node here can only come
        // from the hard link rule. The later link adds 1 to fileCount and nothing to the size.
        EXPECT_EQ(childNamed(one, "movie") != nullptr, oneFirst) << "only the link met first is a node";
        EXPECT_EQ(childNamed(two, "movie") != nullptr, !oneFirst);
    }
}

// The 8 MiB file lies outside the root and can be reached only through the link. If the link were
// followed, the size and the file count would both give it away.
TEST(MapScanner, SymbolicLinksAreOneFileAndNeverFollowed) {
    TempDir dir;
    writeFileOfSize(dir / "elsewhere/big", 8 * MiB);
    const std::string root = dir / "s";
    makeDirs(root);
    ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (root + "/to-folder").c_str()), 0);
    const auto tree = scanTree(root, 4 * MiB);
    EXPECT_EQ(tree->fileCount, 1);
    EXPECT_EQ(tree->size, allocated(root + "/to-folder"));
    EXPECT_TRUE(tree->children.empty());

    // A root that is itself a link is not followed either.
    const auto linked = scanTree(root + "/to-folder", 0);
    EXPECT_EQ(linked->name, root + "/to-folder");
    EXPECT_EQ(linked->size, 0u);
    EXPECT_EQ(linked->fileCount, 0);
    EXPECT_TRUE(linked->children.empty());
}

// A root that cannot be listed gives a folder node with zero totals and the name as passed in, not
// a null pointer, so callers can use the result without a check.
TEST(MapScanner, MissingOrUnreadableRootGivesAnEmptyRootNode) {
    TempDir dir;
    writeFile(dir / "plain", "x");
    for (const std::string& root : {dir / "missing", dir / "plain", std::string()}) {
        WalkProgress progress;
        const auto tree = scanTree(root, 4 * MiB, &progress);
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->name, root);
        EXPECT_TRUE(tree->isDirectory);
        EXPECT_EQ(tree->size, 0u);
        EXPECT_EQ(tree->fileCount, 0);
        EXPECT_TRUE(tree->children.empty());
    }
}

TEST(MapScanner, UnreadableFolderCountsAsEmpty) {
    if (!canDropPrivileges()) GTEST_SKIP() << "cannot drop privileges here, so permission failures cannot be seen";
    TempDir dir;
    const std::string root = dir / "u";
    writeFileOfSize(root + "/closed/secret", 5 * MiB);
    writeFileOfSize(root + "/open/visible", 5 * MiB);
    // The modes are set explicitly so that the other user can reach the open branch whatever the
    // umask. The closed folder is left to its owner alone, and the temporary directory above must
    // be passable too.
    chmod(root.c_str(), 0755);
    chmod((root + "/open").c_str(), 0755);
    chmod((root + "/open/visible").c_str(), 0644);
    chmod((root + "/closed").c_str(), 0700);
    chmod(dir.path().c_str(), 0755);
    const uint64_t visible = allocated(root + "/open/visible");
    // The result comes back as a number: 1 for wrong totals, 2 for wrong children, 3 and 4 for a
    // fixture that does not behave as needed. The last two, like -1, lead to a skip and not to a
    // failure.
    const int status = runUnprivileged([&] {
        if (access((root + "/open").c_str(), R_OK) != 0) return 3;     // cannot even see the fixture
        if (access((root + "/closed").c_str(), R_OK) == 0) return 4;  // the failure would not show
        const auto tree = scanTree(root, 4 * MiB);
        if (tree->size != visible || tree->fileCount != 1) return 1;
        if (tree->children.size() != 1 || tree->children[0]->name != "open") return 2;
        return 0;
    });
    if (status == 3 || status == 4 || status == -1) GTEST_SKIP() << "the fixture is not reachable as another user";
    EXPECT_EQ(status, 0);
}

TEST(MapScanner, EqualSizesPutFoldersBeforeFilesAndKeepListingOrder) {
    TempDir dir;
    const std::string root = dir / "e";
    for (const char* name : {"f1", "f2", "f3"}) writeFileOfSize(root + "/" + name, 5 * MiB);
    for (const char* name : {"d1", "d2"}) writeFileOfSize(root + "/" + name + "/only", 5 * MiB);
    const uint64_t each = allocated(root + "/f1");
    // The order under test only applies to ties, so a folder and a file must really take the same
    // space.
    ASSERT_EQ(each, allocated(root + "/d1/only"));

    std::vector<std::string> expected;
    const auto order = listingOrder(root);
    // The expected order is built in two passes over the listing, first the folders and then the
    // files, each group keeping its listing order.
    for (const auto& name : order)
        if (name[0] == 'd') expected.push_back(name);
    for (const auto& name : order)
        if (name[0] == 'f') expected.push_back(name);
    // Repeated because an order that depended on the timing of the workers could come out right
    // once by chance.
    for (int run = 0; run < 3; ++run) {
        const auto tree = scanTree(root, 4 * MiB);
        std::vector<std::string> names;
        for (const auto& child : tree->children) {
            EXPECT_EQ(child->size, each);
            names.push_back(child->name);
        }
        EXPECT_EQ(names, expected);
    }
}

TEST(MapScanner, ParallelWalkEqualsTheSequentialWalk) {
    TempDir dir;
    const std::string root = dir / "p";
    // Uneven fan-out, depth and sizes, hard links across and within subtrees.
    for (int a = 0; a < 4; ++a) {
        // The a folders get 3, 4, 5 and 6 subfolders, 18 in all, so the workers receive branches
        // of unequal weight. Those with (a + b) divisible by 3 also get a larger file.
        for (int b = 0; b < 3 + a; ++b) {
            const std::string folder = root + "/a" + std::to_string(a) + "/b" + std::to_string(b);
            writeFileOfSize(folder + "/f", 4096u * (1 + a * b));
            writeFileOfSize(folder + "/c/d/e/g", 1000u * (b + 1));
            if ((a + b) % 3 == 0) writeFileOfSize(folder + "/c/d/big", 300000);
        }
    }
    writeFileOfSize(root + "/a0/shared", 500000);
    // The links go into folders that the loop above created, so they have to come after it. The
    // shared file spans three top-level branches; the twin stays within one.
    ASSERT_EQ(link((root + "/a0/shared").c_str(), (root + "/a3/b2/c/d/e/shared").c_str()), 0);
    ASSERT_EQ(link((root + "/a0/shared").c_str(), (root + "/a1/b0/c/shared").c_str()), 0);
    writeFileOfSize(root + "/a2/b1/c/d/twin", 20000);
    ASSERT_EQ(link((root + "/a2/b1/c/d/twin").c_str(), (root + "/a2/b1/c/d/e/twin").c_str()), 0);

    // 0 keeps every folder and 100000 keeps the larger files and the folders heavy enough. The
    // whole fixture is about 2.7 MB as written, so 4 MiB leaves little more than the root's own
    // totals to compare.
    for (uint64_t threshold : {uint64_t{0}, uint64_t{100000}, 4 * MiB}) {
        // Made anew for each threshold, so that nothing from an earlier walk enters these totals.
        HardLinks links;
        WalkProgress sequentialProgress;
        // The root is passed both as the path to walk and as the node's name, because scan names
        // its root by the full path and describe includes the name.
        const auto sequential = MapScanner::walkSync(root, root, links, threshold, &sequentialProgress);
        const std::string expected = describe(*sequential);
        for (int64_t width : {1, 2, 3, 16}) {
            WalkProgress progress;
            const auto parallel = scanTree(root, threshold, &progress, width);
            expectWellFormed(parallel);
            EXPECT_EQ(describe(*parallel), expected) << "threshold " << threshold << ", width " << width;
            EXPECT_EQ(progress.files(), sequentialProgress.files());
            EXPECT_EQ(progress.bytes(), sequentialProgress.bytes());
        }
    }
}

// The walk's workers run as batch work, the calling thread among them while it walks; the caller
// (an app's worker thread, say) must come back with its own policy and processors.
TEST(MapScanner, AWalkGivesTheCallingThreadBackAsItWas) {
    TempDir dir;
    for (int i = 0; i < 40; ++i) writeFile(dir / ("t/f" + std::to_string(i) + "/g/h"), "x");
    // Runs on a thread of its own, so the scheduling it examines belongs to no other test. ASSERT
    // and GTEST_SKIP return from the lambda only; the join still follows.
    std::thread([&] {
        int policy = -1;
        sched_param parameter{};
        ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &parameter), 0);
        if (policy != SCHED_OTHER) GTEST_SKIP() << "the tests run under another scheduling policy";
        cpu_set_t before;
        ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof before, &before), 0);

        // Four workers are asked for, over forty separate branches, before the calling thread's
        // settings are read again.
        const auto tree = scanTree(dir / "t", 0, nullptr, 4);
        EXPECT_EQ(tree->fileCount, 40);
        cpu_set_t after;
        ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof after, &after), 0);
        EXPECT_TRUE(CPU_EQUAL(&before, &after));
        ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &parameter), 0);
        EXPECT_EQ(policy, SCHED_OTHER);
    }).join();
}

TEST(MapScanner, PathsHaveOneSlashBetweenNames) {
    TempDir dir;
    writeFileOfSize(dir / "r/sub/file", 10);
    // With the trailing slash the root's own name and path keep it, yet the paths of the children
    // must come out the same as without it.
    for (const std::string& root : {dir / "r", dir / "r/"}) {
        const auto tree = scanTree(root, 0);
        EXPECT_EQ(tree->name, root) << "the root keeps its path as given";
        EXPECT_EQ(tree->path(), root);
        const auto sub = childNamed(tree, "sub");
        ASSERT_TRUE(sub);
        EXPECT_EQ(sub->path(), dir / "r/sub");
        EXPECT_EQ(childNamed(sub, "file")->path(), dir / "r/sub/file");
        EXPECT_EQ(tree->descendant(dir / "r/sub/file"), childNamed(sub, "file"));
    }

    // Children of "/" are "/" and their name.
    auto leaf = FileNode::make("lib", true, 1, {}, 0, 0);
    // Nodes are made from the bottom up, since make takes the finished children and links them to
    // the new parent. Both parents stay in variables here because path() climbs through weak
    // links.
    auto usr = FileNode::make("usr", true, 1, {leaf}, 0, 0);
    auto top = FileNode::make("/", true, 1, {usr}, 0, 0);
    EXPECT_EQ(usr->path(), "/usr");
    EXPECT_EQ(leaf->path(), "/usr/lib");
    EXPECT_EQ(top->descendant("/usr/lib"), leaf);
    EXPECT_EQ(top->descendant("/"), top);
}

TEST(MapScanner, RootChildrenOfSlashAreFormedWithoutADoubledSlash) {
    // Maps "/" far enough to see its top levels, then stops: the cancel flag ends the walk below
    // depth 2, so this stays quick on any machine.
    WalkProgress progress;
    // Cancelled before the scan starts, so the tree holds just the top levels that scan lists
    // regardless of the flag; the loops below look at two of them.
    progress.cancel();
    const auto tree = scanTree("/", 0, &progress);
    EXPECT_EQ(tree->name, "/");
    ASSERT_FALSE(tree->children.empty());
    for (const auto& child : tree->children) {
        EXPECT_EQ(child->path(), "/" + child->name);
        for (const auto& grandchild : child->children)
            EXPECT_EQ(grandchild->path(), "/" + child->name + "/" + grandchild->name);
    }
}

TEST(MapScanner, DescendantLookups) {
    TempDir dir;
    const std::string root = dir / "d";
    writeFileOfSize(root + "/a/b/big", 5 * MiB);
    writeFileOfSize(root + "/a/small/s", 10);
    writeFileOfSize(root + "/ab/big", 5 * MiB);
    // At 4 MiB the folder a/small is dropped, so the lookups in it ask for paths that exist on
    // disk but not in the tree.
    const auto tree = scanTree(root, 4 * MiB);

    EXPECT_EQ(tree->descendant(root), tree);
    const auto a = childNamed(tree, "a");
    ASSERT_TRUE(a);
    EXPECT_EQ(tree->descendant(root + "/a"), a);
    EXPECT_EQ(tree->descendant(root + "/a/b/big"), childNamed(childNamed(a, "b"), "big"));
    EXPECT_EQ(tree->descendant(root + "/ab/big"), childNamed(childNamed(tree, "ab"), "big")) << "ab is not inside a";
    EXPECT_EQ(tree->descendant(root + "/a/small"), nullptr) << "dropped below the threshold";
    EXPECT_EQ(tree->descendant(root + "/a/small/s"), nullptr);
    EXPECT_EQ(tree->descendant(dir / "elsewhere"), nullptr);
    // Begins with the same text as the root but has no slash after it, so it is a different folder
    // and not one inside the root.
    EXPECT_EQ(tree->descendant(root + "x"), nullptr);
    EXPECT_EQ(a->descendant(root + "/a/b"), childNamed(a, "b")) << "searches from any node downwards";
    EXPECT_EQ(a->descendant(root), nullptr) << "never upwards";
}

TEST(MapScanner, DetachTakesTheSizeOffEveryAncestor) {
    constexpr uint64_t GiB = 1024 * MiB;
    // Sizes are given before the children and file counts after them. They need not add up: cache
    // and keep make 6 of Library's 7 GiB, and the rest stands for entries without a node.
    auto target = FileNode::make("cache", true, 5 * GiB, {}, 100, 0);
    auto sibling = FileNode::make("keep", true, 1 * GiB, {}, 7, 0);
    auto middle = FileNode::make("Library", true, 7 * GiB, {target, sibling}, 200, 0);
    auto small = FileNode::make("tiny", false, 3 * GiB, {}, 1, 0);
    auto top = FileNode::make("/home/me", true, 20 * GiB, {middle, small}, 500, 0);

    // Removes the node from its parent's list and subtracts its 5 GiB all the way up: 7 becomes 2
    // in the middle and 20 becomes 15 at the top.
    target->detach();
    EXPECT_EQ(middle->children, (std::vector<FileNode::Ptr>{sibling}));
    EXPECT_EQ(middle->size, 2 * GiB);
    EXPECT_EQ(top->size, 15 * GiB);
    EXPECT_EQ(middle->fileCount, 200) << "file counts stay";
    EXPECT_EQ(top->fileCount, 500);
    EXPECT_EQ(target->parent.lock(), middle) << "the detached node keeps its parent link";
    EXPECT_EQ(target->size, 5 * GiB);

    target->detach();  // a second detach finds nothing to remove and changes nothing
    EXPECT_EQ(middle->size, 2 * GiB);
    EXPECT_EQ(top->size, 15 * GiB);

    // Sizes never go below zero.
    auto oversized = FileNode::make("odd", false, 30 * GiB, {}, 1, 0);
    auto holder = FileNode::make("holder", true, 10 * GiB, {oversized}, 1, 0);
    oversized->detach();
    // Taking 30 GiB from 10 stops at 0; plain unsigned subtraction would wrap around to a huge
    // size.
    EXPECT_EQ(holder->size, 0u);

    top->detach();  // the root: nothing happens
    EXPECT_EQ(top->size, 15 * GiB);
    EXPECT_EQ(top->children.size(), 2u);

    // A node held only by its parent's list survives its own detach.
    middle->children.front()->detach();
    EXPECT_TRUE(middle->children.empty());
    EXPECT_EQ(middle->size, 1 * GiB);
}

TEST(MapScanner, CancelledWalkStillListsTheTopThreeLevels) {
    TempDir dir;
    const std::string root = dir / "c";
    const std::vector<std::string> levels{"", "/l1", "/l1/l2", "/l1/l2/l3", "/l1/l2/l3/l4"};
    for (const auto& level : levels) writeFileOfSize(root + level + "/file", 6 * MiB);
    const uint64_t each = allocated(root + "/file");

    WalkProgress progress;
    progress.cancel();
    const auto tree = scanTree(root, 4 * MiB, &progress);
    // Five files exist, one on each level from the root to l4. The cancelled scan counts those in
    // the root, l1 and l2.
    EXPECT_EQ(tree->fileCount, 3) << "depths 0, 1 and 2 are listed";
    EXPECT_EQ(tree->size, 3 * each);
    const auto l2 = tree->descendant(root + "/l1/l2");
    ASSERT_TRUE(l2);
    EXPECT_EQ(l2->size, each);
    EXPECT_EQ(tree->descendant(root + "/l1/l2/l3"), nullptr) << "depth 3 was not begun: empty and dropped";
    EXPECT_EQ(progress.files(), 3);

    HardLinks links;
    // Called directly, walkSync lists nothing once the flag is set and returns an empty node under
    // the given name. The three guaranteed levels come from scan.
    const auto sync = MapScanner::walkSync(root, "c", links, 0, &progress);
    EXPECT_EQ(sync->name, "c");
    EXPECT_EQ(sync->size, 0u);
    EXPECT_EQ(sync->fileCount, 0);
    EXPECT_TRUE(sync->children.empty());
}

TEST(MapScanner, CancellingDuringAWalkKeepsATreeThatMatchesItsCount) {
    TempDir dir;
    const std::string root = dir / "deep";
    std::string folder = root + "/a/b";
    for (int i = 0; i < 60; ++i) {
        folder += "/x";
        writeFileOfSize(folder + "/f", 10);
    }
    // The full count of the chain, taken without cancelling, is the upper limit for the partial
    // tree below.
    EXPECT_EQ(scanTree(root, 0)->fileCount, 60);

    // Whenever the cancel lands, the tree holds exactly what the walk counted, and the top
    // levels are complete.
    WalkProgress progress;
    std::atomic<bool> stop{false};
    // Cancels once eight files have been counted, so that the request arrives in the middle of the
    // walk. It also ends when stop is set; otherwise a walk that counted fewer files would leave
    // join waiting forever.
    std::thread watcher([&] {
        while (!stop && progress.files() < 8) std::this_thread::yield();
        progress.cancel();
    });
    const auto partial = scanTree(root, 0, &progress, 1);
    stop = true;
    watcher.join();
    expectWellFormed(partial);
    // The moment of the cancel varies from run to run, so the test compares the tree with the
    // walk's own count and not with a fixed number. All 60 are possible if the walk finishes
    // first.
    EXPECT_EQ(partial->fileCount, progress.files());
    EXPECT_LE(partial->fileCount, 60);
    // This folder is at depth 2, within the levels that are listed even after a cancel.
    EXPECT_TRUE(partial->descendant(root + "/a/b"));
}

TEST(MapScanner, OtherVolumesAreNeitherListedNorCounted) {
    TempDir dir;
    const std::string root = dir / "v";
    writeFileOfSize(root + "/here", 4096);
    makeDirs(root + "/mnt");
    const std::string script =
        "mount -t tmpfs -o size=16m tmpfs \"$1/mnt\" || exit 77\n"
        "head -c 8000000 /dev/zero > \"$1/mnt/there\" && mkdir \"$1/mnt/sub\" &&"
        " exec \"$2\" map --threshold 0 \"$1\"";
    // The mount is made in a private namespace, so it stays invisible to the rest of the system
    // and goes away with the process. After the script, "sh" becomes $0, the root $1 and the probe
    // program $2.
    const auto run = runProgram("unshare", {"-m", "--propagation", "private", "sh", "-c", script, "sh", root,
                                            probeBinary()});
    // Exit code 77 marks a refused mount, and empty output covers an unshare that could not start
    // the script. A failure with output goes on to the assertion below.
    if (run.status != 0 && (run.status == 77 || run.out.empty()))
        GTEST_SKIP() << "cannot mount a file system in a private namespace here: " << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    const auto& tree = json.at("tree");
    EXPECT_EQ(tree.at("size"), allocated(root + "/here"));
    EXPECT_EQ(tree.at("fileCount"), 1);
    // The threshold is 0, at which even empty folders are kept, so mnt is missing because it lies
    // on another volume and not because of its size.
    ASSERT_EQ(tree.at("children").size(), 1u) << run.out;
    EXPECT_EQ(tree.at("children")[0].at("name"), "here");
    EXPECT_EQ(json.at("files"), 1);
}

TEST(MapScanner, NodesKnowTheirParentsAndOtherBytes) {
    auto a = FileNode::make("a", false, 10, {}, 1, 5);
    auto b = FileNode::make("b", true, 30, {}, 3, 0);
    auto top = FileNode::make("/x", true, 100, {a, b}, 9, 0);
    EXPECT_EQ(a->parent.lock(), top);
    EXPECT_EQ(b->parent.lock(), top);
    // 100 minus the children's 10 and 30 leaves 60. A node without children, as on the next line,
    // reports its whole size.
    EXPECT_EQ(top->otherBytes(), 60u);
    EXPECT_EQ(a->otherBytes(), 10u);
    top->size = 5;  // an owner's direct write: never a wrapped-around count
    EXPECT_EQ(top->otherBytes(), 0u);

    std::weak_ptr<FileNode> gone;
    {
        auto orphan = FileNode::make("o", false, 1, {}, 1, 0);
        {
            auto holder = FileNode::make("/h", true, 1, {orphan}, 1, 0);
            // The weak pointer outlives the block and shows whether the holder was really
            // destroyed, which a strong reference from the child would prevent.
            gone = holder;
        }
        EXPECT_FALSE(orphan->parent.lock()) << "a parent is not kept alive by its children";
        // With its parent gone there is nothing left to climb, so the path is just the node's own
        // name.
        EXPECT_EQ(orphan->path(), "o");
    }
    EXPECT_TRUE(gone.expired());
}
