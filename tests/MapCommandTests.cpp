// The map command, run as a program: header, the 15 + 5 listing, and the choice of root.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

constexpr uint64_t MiB = 1024 * 1024;

// A file that takes `bytes` on disk without writing them (blocks reserved, not written), so a
// fixture of hundreds of megabytes costs nothing; falls back to writing where that is refused.
void allocateFile(const std::string& path, uint64_t bytes) {
    makeDirs(path.substr(0, path.rfind('/')));
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    const int failed = posix_fallocate(fd, 0, static_cast<off_t>(bytes));
    close(fd);
    if (failed != 0) writeFileOfSize(path, bytes);
}

uint64_t allocated(const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return 0;
    return static_cast<uint64_t>(status.st_blocks) * 512;
}

// Whether each file takes exactly the bytes it was given: the listings below are written for
// such a file system.
bool allocatedExactly(const std::vector<std::pair<std::string, uint64_t>>& files) {
    for (const auto& [path, bytes] : files)
        if (allocated(path) != bytes) return false;
    return true;
}

// Splits the output into its header and the listing after it.
struct MapOutput {
    std::string header;
    std::string listing;
};

MapOutput split(const std::string& out) {
    const size_t end = out.find('\n');
    if (end == std::string::npos) return {out, ""};
    return {out.substr(0, end), out.substr(end + 1)};
}

// "ROOT  SIZE  N files in S.Ss"
void expectHeader(const std::string& header, const std::string& root, const std::string& size, int64_t files) {
    const std::string prefix = root + "  " + size + "  " + std::to_string(files) + " files in ";
    ASSERT_EQ(header.substr(0, prefix.size()), prefix) << header;
    EXPECT_TRUE(std::regex_match(header.substr(prefix.size()), std::regex("[0-9]+\\.[0-9]s"))) << header;
}

}  // namespace

TEST(MapCommand, ListsFifteenThenFiveLargestFirst) {
    TempDir dir;
    const std::string root = dir / "disk";
    // Seventeen folders of distinct sizes, one folder with more children than are shown, a big
    // file in the root and small files that only count.
    for (int i = 1; i <= 17; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "s%02d", i);
        allocateFile(root + "/" + name + "/data", (4 + static_cast<uint64_t>(i)) * MiB);
    }
    for (int i = 0; i < 7; ++i) allocateFile(root + "/many/part" + std::to_string(i), (30 + static_cast<uint64_t>(i)) * MiB);
    allocateFile(root + "/many/inner/deep/blob", 40 * MiB);
    allocateFile(root + "/root.bin", 25 * MiB);
    writeFile(root + "/readme", "small");
    writeFile(root + "/many/inner/note", "small");

    std::vector<std::pair<std::string, uint64_t>> big{{root + "/root.bin", 25 * MiB}, {root + "/many/inner/deep/blob", 40 * MiB}};
    for (int i = 0; i < 7; ++i) big.push_back({root + "/many/part" + std::to_string(i), (30 + static_cast<uint64_t>(i)) * MiB});
    for (int i = 1; i <= 17; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "s%02d", i);
        big.push_back({root + "/" + name + "/data", (4 + static_cast<uint64_t>(i)) * MiB});
    }
    if (!allocatedExactly(big)) GTEST_SKIP() << "this file system does not allocate exactly what was asked";

    // Sizes in decimal units; the two small files change no figure. The inner folder (40 MiB) comes
    // before the largest part (36 MiB), and only the four largest of the seven parts are shown.
    const std::string expected =
        "  284.2 MB   many/\n"
        "    41.9 MB    inner/\n"
        "    37.7 MB    part6\n"
        "    36.7 MB    part5\n"
        "    35.7 MB    part4\n"
        "    34.6 MB    part3\n"
        "  26.2 MB    root.bin\n"
        "  22 MB      s17/\n"
        "    22 MB      data\n"
        "  21 MB      s16/\n"
        "    21 MB      data\n"
        "  19.9 MB    s15/\n"
        "    19.9 MB    data\n"
        "  18.9 MB    s14/\n"
        "    18.9 MB    data\n"
        "  17.8 MB    s13/\n"
        "    17.8 MB    data\n"
        "  16.8 MB    s12/\n"
        "    16.8 MB    data\n"
        "  15.7 MB    s11/\n"
        "    15.7 MB    data\n"
        "  14.7 MB    s10/\n"
        "    14.7 MB    data\n"
        "  13.6 MB    s09/\n"
        "    13.6 MB    data\n"
        "  12.6 MB    s08/\n"
        "    12.6 MB    data\n"
        "  11.5 MB    s07/\n"
        "    11.5 MB    data\n"
        "  10.5 MB    s06/\n"
        "    10.5 MB    data\n"
        "  9.4 MB     s05/\n"
        "    9.4 MB     data\n";

    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"map", root}, {"map", "--root", root}, {"map", "--all", root}, {"map", "--root", root, "elsewhere"}}) {
        const auto run = runProgram(quillmarBinary(), arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "") << "no progress line";
        const auto out = split(run.out);
        expectHeader(out.header, root, "542.1 MB", 28);
        EXPECT_EQ(out.listing, expected) << arguments.back();
    }
}

TEST(MapCommand, ExactLayoutOfTheLines) {
    TempDir dir;
    const std::string root = dir / "one";
    allocateFile(root + "/folder/x", 5 * MiB);
    allocateFile(root + "/y", 12 * MiB);
    if (allocated(root + "/folder/x") != 5 * MiB || allocated(root + "/y") != 12 * MiB)
        GTEST_SKIP() << "this file system does not allocate exactly what was asked";
    const auto run = runProgram(quillmarBinary(), {"map", root});
    // Sizes left-aligned in ten columns, one space, the name; folders end in "/" and their
    // children are indented by two more spaces.
    EXPECT_EQ(split(run.out).listing,
              "  12.6 MB    y\n"
              "  5.2 MB     folder/\n"
              "    5.2 MB     x\n");
    expectHeader(split(run.out).header, root, "17.8 MB", 2);
    const std::string literal = root + "  17.8 MB  2 files in ";
    EXPECT_EQ(split(run.out).header.substr(0, literal.size()), literal);
}

TEST(MapCommand, RootSelection) {
    TempDir dir;
    const std::string home = dir / "home";
    allocateFile(home + "/homefolder/big", 5 * MiB);
    allocateFile(dir / "other/otherfile", 6 * MiB);
    const std::map<std::string, std::string> environment{{"HOME", home}};
    if (!allocatedExactly({{home + "/homefolder/big", 5 * MiB}, {dir / "other/otherfile", 6 * MiB}}))
        GTEST_SKIP() << "this file system does not allocate exactly what was asked";

    const struct {
        std::vector<std::string> arguments;
        bool home;
    } cases[] = {
        {{"map"}, true},
        {{"map", "--root"}, true},               // an option value that is missing is absent
        {{"map", "--all"}, true},                // options are skipped when looking for the path
        {{"map", "--all", dir / "other"}, false},
        {{"map", dir / "other"}, false},
        {{"map", "--root", dir / "other"}, false},
    };
    for (const auto& c : cases) {
        const auto run = runProgram(quillmarBinary(), c.arguments, environment);
        EXPECT_EQ(run.status, 0);
        const auto out = split(run.out);
        if (c.home) {
            expectHeader(out.header, "~", "5.2 MB", 1);
            EXPECT_EQ(out.listing, "  5.2 MB     homefolder/\n"
                                   "    5.2 MB     big\n");
        } else {
            expectHeader(out.header, dir / "other", "6.3 MB", 1);
            EXPECT_EQ(out.listing, "  6.3 MB     otherfile\n");
        }
    }
    // A path below the home folder is shown with "~".
    const auto below = runProgram(quillmarBinary(), {"map", home + "/homefolder"}, environment);
    expectHeader(split(below.out).header, "~/homefolder", "5.2 MB", 1);
}

// A root that cannot be listed keeps its header with an empty map, says why on standard error
// and fails, so a script never takes it for an empty folder.
TEST(MapCommand, ARootThatCannotBeListedKeepsTheHeaderSaysWhyAndFails) {
    TempDir dir;
    writeFile(dir / "a-file", "x");
    makeDirs(dir / "folder");
    ASSERT_EQ(symlink((dir / "folder").c_str(), (dir / "link").c_str()), 0);
    struct Case {
        std::string path;
        std::string reason;
    };
    const std::vector<Case> cases{
        {dir / "not-there", "No such file or directory"},
        {dir / "a-file", "Not a directory"},
        {dir / "link", "Not a directory"},
    };
    for (const auto& c : cases) {
        const auto run = runProgram(quillmarBinary(), {"map", c.path});
        EXPECT_EQ(run.status, 1) << c.path;
        EXPECT_EQ(run.err, "Quillmar could not list " + c.path + ": " + c.reason +
                               ". Check that it is a folder you may read.\n");
        const auto out = split(run.out);
        expectHeader(out.header, c.path, "Zero KB", 0);
        EXPECT_EQ(out.listing, "");
    }

    // A folder we may not read: only visible without root's rights.
    if (geteuid() == 0 && !canDropPrivileges()) GTEST_SKIP() << "Running as root without a way to drop privileges.";
    makeDirs(dir / "locked/inside");
    chmod((dir / "locked").c_str(), 0);
    chmod(dir.path().c_str(), 0755);
    const std::string locked = dir / "locked";
    const int status = runUnprivileged([&] {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        execl(quillmarBinary().c_str(), "quillmar", "map", locked.c_str(), static_cast<char*>(nullptr));
        return 99;
    });
    chmod(locked.c_str(), 0755);
    EXPECT_EQ(status, 1);
}

TEST(MapCommand, NamesThatAreNotUTF8AreShownWithReplacementCharacters) {
    TempDir dir;
    const std::string root = dir / "names";
    allocateFile(root + "/bad\xFFname/blob", 5 * MiB);
    if (!allocatedExactly({{root + "/bad\xFFname/blob", 5 * MiB}}))
        GTEST_SKIP() << "this file system does not allocate exactly what was asked";
    const auto run = runProgram(quillmarBinary(), {"map", root});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(split(run.out).listing, "  5.2 MB     bad\xEF\xBF\xBDname/\n"
                                      "    5.2 MB     blob\n");
}
