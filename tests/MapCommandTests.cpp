// The map command, run as a program: header, the 15 + 5 listing, and the choice of root.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Paths.h"
#include "TestSupport.h"
#include "Text.h"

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

std::string line(int depth, uint64_t size, const std::string& name) {
    return std::string(2 * (depth + 1), ' ') + Text::pad(Format::bytes(size), 10) + " " + name + "\n";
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
void expectHeader(const std::string& header, const std::string& root, uint64_t size, int64_t files) {
    const std::string prefix = root + "  " + Format::bytes(size) + "  " + std::to_string(files) + " files in ";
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

    uint64_t total = allocated(root + "/root.bin") + allocated(root + "/readme");
    uint64_t many = allocated(root + "/many/inner/deep/blob") + allocated(root + "/many/inner/note");
    const uint64_t inner = many;
    for (int i = 0; i < 7; ++i) many += allocated(root + "/many/part" + std::to_string(i));
    total += many;
    std::vector<uint64_t> sizes(18);
    for (int i = 1; i <= 17; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "s%02d", i);
        sizes[i] = allocated(root + "/" + name + "/data");
        total += sizes[i];
    }
    ASSERT_GT(inner, allocated(root + "/many/part6")) << "the fixture relies on the inner folder coming first";

    std::string expected = line(0, many, "many/") + line(1, inner, "inner/");
    for (int i = 6; i >= 3; --i) expected += line(1, allocated(root + "/many/part" + std::to_string(i)), "part" + std::to_string(i));
    expected += line(0, allocated(root + "/root.bin"), "root.bin");
    for (int i = 17; i >= 5; --i) {
        char name[8];
        std::snprintf(name, sizeof name, "s%02d", i);
        expected += line(0, sizes[i], std::string(name) + "/") + line(1, sizes[i], "data");
    }

    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"map", root}, {"map", "--root", root}, {"map", "--all", root}, {"map", "--root", root, "elsewhere"}}) {
        const auto run = runProgram(quillmarBinary(), arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "") << "no progress line";
        const auto out = split(run.out);
        expectHeader(out.header, root, total, 28);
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
    expectHeader(split(run.out).header, root, 17 * MiB, 2);
    const std::string literal = root + "  17.8 MB  2 files in ";
    EXPECT_EQ(split(run.out).header.substr(0, literal.size()), literal);
}

TEST(MapCommand, RootSelection) {
    TempDir dir;
    const std::string home = dir / "home";
    allocateFile(home + "/homefolder/big", 5 * MiB);
    allocateFile(dir / "other/otherfile", 6 * MiB);
    const std::map<std::string, std::string> environment{{"HOME", home}};
    const uint64_t homeSize = allocated(home + "/homefolder/big");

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
            expectHeader(out.header, "~", homeSize, 1);
            EXPECT_EQ(out.listing, line(0, homeSize, "homefolder/") + line(1, homeSize, "big"));
        } else {
            expectHeader(out.header, dir / "other", allocated(dir / "other/otherfile"), 1);
            EXPECT_EQ(out.listing, line(0, allocated(dir / "other/otherfile"), "otherfile"));
        }
    }
    // A path below the home folder is shown with "~".
    const auto below = runProgram(quillmarBinary(), {"map", home + "/homefolder"}, environment);
    expectHeader(split(below.out).header, "~/homefolder", homeSize, 1);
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
        expectHeader(out.header, c.path, 0, 0);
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
    const uint64_t size = allocated(root + "/bad\xFFname/blob");
    const auto run = runProgram(quillmarBinary(), {"map", root});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(split(run.out).listing, line(0, size, "bad\xEF\xBF\xBDname/") + line(1, size, "blob"));
}
