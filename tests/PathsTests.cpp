// Path helpers, display formats, disk space and the nested-aware total, with the file-system
// cases that matter: links, unreadable folders, names that are not UTF-8, FIFOs and huge files.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>

#include <gtest/gtest.h>

#include "DedupedSize.h"
#include "DiskSpace.h"
#include "Format.h"
#include "Paths.h"
#include "Platform/AtomicFile.h"
#include "Platform/SmallFile.h"
#include "TestSupport.h"

namespace quillmar {
namespace {

using namespace quillmar::testing;

Date at(int64_t secondsSince1970) { return Date(std::chrono::seconds(secondsSince1970)); }

// Swaps the remembered home folder for one test and puts the real one back afterwards.
class HomeOverride final {
public:
    // The initialiser list runs before the body, so saved_ takes the old home before the new one
    // replaces it.
    explicit HomeOverride(std::string home) : saved_(Paths::home()) { Paths::setHomeForTesting(std::move(home)); }
    ~HomeOverride() { Paths::setHomeForTesting(saved_); }
    HomeOverride(const HomeOverride&) = delete;
    HomeOverride& operator=(const HomeOverride&) = delete;

private:
    // An own copy rather than a reference, so replacing the remembered home cannot change what the
    // destructor puts back.
    std::string saved_;
};

// Directory listings come in no promised order, so tests compare sorted copies; taking the list by
// value leaves the caller's untouched.
std::vector<std::string> sorted(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

// ---------------------------------------------------------------------------------------------
// Path texts

TEST(Paths, HomeComesFromTheEnvironment) {
    EXPECT_EQ(Paths::home(), std::getenv("HOME"));
    EXPECT_EQ(Paths::inHome("Library/Caches"), Paths::home() + "/Library/Caches");
}

TEST(Paths, JoinParentAndLastComponent) {
    struct JoinCase {
        std::string folder, name, expected;
    };
    // Slashes at the seam collapse to one, however many either side brings. An empty name gives
    // the bare folder without a trailing slash, and an empty folder adds no leading slash, so a
    // relative name stays relative.
    for (const auto& c : std::vector<JoinCase>{{"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/a", "/b", "/a/b"},
                                               {"/a//", "//b/c", "/a/b/c"}, {"/", "b", "/b"}, {"/a", "", "/a"},
                                               {"", "b", "b"}, {"/home/me", ".cache", "/home/me/.cache"}}) {
        EXPECT_EQ(Paths::join(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
    }
    struct SplitCase {
        std::string path, parent, last;
    };
    // A trailing slash does not count as an empty last component: "/a/b/" splits like "/a/b". The
    // root is its own parent and its own last component, while a lone relative name has an empty
    // parent.
    for (const auto& c : std::vector<SplitCase>{{"/a/b", "/a", "b"}, {"/a", "/", "a"}, {"/", "/", "/"},
                                                {"/a/b/", "/a", "b"}, {"/a//b", "/a", "b"}, {"a", "", "a"},
                                                {"a/b", "a", "b"}, {"", "", ""}}) {
        EXPECT_EQ(Paths::parent(c.path), c.parent) << c.path;
        EXPECT_EQ(Paths::lastComponent(c.path), c.last) << c.path;
    }
}

TEST(Paths, PrettyIsAPlainTextPrefixTest) {
    HomeOverride home("/Users/me");
    // The match is by characters, not by path components: "/Users/meg/x" begins with "/Users/me",
    // so those nine characters become "~" and "g/x" follows directly. "/Users/m" is shorter than
    // the home and stays as it is.
    for (const auto& [path, expected] : std::vector<std::pair<std::string, std::string>>{
             {"/Users/me/Library", "~/Library"},
             {"/Users/me", "~"},
             {"/Users/meg/x", "~g/x"},
             {"/tmp/x", "/tmp/x"},
             {"", ""},
             {"/Users/m", "/Users/m"}}) {
        EXPECT_EQ(Paths::pretty(path), expected) << path;
    }
    EXPECT_EQ(Paths::inHome("Library/Caches"), "/Users/me/Library/Caches");
}

TEST(Paths, HasAncestorTestsOnlyStrictAncestorsBelowTheRoot) {
    struct Case {
        std::string path;
        std::unordered_set<std::string> set;
        bool expected;
    };
    // A path is not its own ancestor, and neither the root nor an empty string in the set ever
    // matches. Whole components count: above "/ab/c" stands "/ab", so "/a" does not match.
    const std::vector<Case> cases = {
        {"/a/b/c", {"/a"}, true},
        {"/a", {"/a"}, false},
        {"/a/b", {"/"}, false},
        {"/a/b/", {"/a"}, true},
        {"/a/b/c", {"/a/b"}, true},
        {"/ab/c", {"/a"}, false},
        {"/a/b", {}, false},
        {"/a/b", {""}, false},
        {"a/b/c", {"a/b"}, true},
        {"a/b", {"a"}, false},  // a one-character remainder is never tested
    };
    for (const auto& c : cases) EXPECT_EQ(Paths::hasAncestor(c.path, c.set), c.expected) << c.path;
}

// ---------------------------------------------------------------------------------------------
// File-system questions

TEST(Paths, ExistsIsDirAndModDateOnLinks) {
    TempDir dir;
    makeDirs(dir / "folder");
    writeFile(dir / "file", "x");
    symlink((dir / "folder").c_str(), (dir / "folderLink").c_str());
    symlink((dir / "missing").c_str(), (dir / "dangling").c_str());
    // The two questions treat links differently: isDir looks at the link itself, so a link to a
    // folder is not a folder, while exists follows it, so a dangling link does not exist.
    EXPECT_TRUE(Paths::isDir(dir / "folder"));
    EXPECT_FALSE(Paths::isDir(dir / "folderLink"));
    EXPECT_FALSE(Paths::isDir(dir / "file"));
    EXPECT_FALSE(Paths::isDir(dir / "missing"));
    EXPECT_FALSE(Paths::isDir(""));
    EXPECT_TRUE(Paths::exists(dir / "folderLink"));
    EXPECT_FALSE(Paths::exists(dir / "dangling"));
    EXPECT_FALSE(Paths::exists(dir / "missing"));
    EXPECT_FALSE(Paths::modDate(dir / "missing"));
    EXPECT_TRUE(Paths::modDate(dir / "dangling"));  // the link itself

    // 12:00:00.75 reads as 12:00:00: the fraction is dropped, not rounded.
    const timespec times[2] = {{1700049600, 750000000}, {1700049600, 750000000}};
    // utimensat takes the access time first and the modification time second; both are set alike
    // here, and 1700049600 is noon UTC.
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "file").c_str(), times, 0), 0);
    EXPECT_EQ(Paths::modDate(dir / "file"), at(1700049600));

    // A file time far beyond what a date holds (year 5000) reads as the latest date, not a wrapped one.
    const timespec far[2] = {{95617584000, 0}, {95617584000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "file").c_str(), far, 0), 0);
    const auto farDate = Paths::modDate(dir / "file");
    ASSERT_TRUE(farDate);
    // Only a lower bound is checked, since a file system may clamp such a time itself. 64-bit
    // nanoseconds end near second 9223372036; wrapped around, 95617584000 would come out near
    // 3383863631 and fail this check.
    EXPECT_GT(*farDate, at(9000000000));
    // Without a second argument the age is measured from the current time, and a date in the
    // future reads as today.
    EXPECT_EQ(Format::ago(farDate), "today");
}

TEST(Paths, ChildrenListsEveryEntryAndNothingOnFailure) {
    TempDir dir;
    writeFile(dir / "folder/.hidden", "");
    writeFile(dir / "folder/a", "");
    makeDirs(dir / "folder/sub");
    writeFile(dir / "folder/sub/deep", "");
    writeFile(dir / "file", "");
    // Hidden names are listed, but the walk stops at one level: sub appears and sub/deep does not.
    // Results are full paths, not bare names.
    EXPECT_EQ(sorted(Paths::children(dir / "folder")),
              (std::vector<std::string>{dir / "folder/.hidden", dir / "folder/a", dir / "folder/sub"}));
    // The trailing slash must not turn into a double slash in the listed paths.
    EXPECT_EQ(sorted(Paths::children(dir / "folder/")),
              (std::vector<std::string>{dir / "folder/.hidden", dir / "folder/a", dir / "folder/sub"}));
    // A failed listing gives the same empty result as an empty folder, so callers cannot tell the
    // two apart from the return value.
    EXPECT_TRUE(Paths::children(dir / "file").empty());
    EXPECT_TRUE(Paths::children(dir / "missing").empty());
    EXPECT_TRUE(Paths::children("").empty());
}

TEST(Paths, ChildrenOfAnUnreadableFolderIsEmpty) {
    // Root passes permission checks on files, so the listing has to be tried by an ordinary user
    // to fail at all.
    if (!canDropPrivileges()) GTEST_SKIP() << "cannot drop privileges here, so permission failures cannot be seen";
    TempDir dir;
    // The other user needs search permission on the outer folder; otherwise the failure could come
    // from there instead of from the locked folder.
    chmod(dir.path().c_str(), 0755);
    writeFile(dir / "locked/inside", "");
    chmod((dir / "locked").c_str(), 0300);  // may enter, may not list
    const std::string locked = dir / "locked";
    const int status = runUnprivileged([&] {
        // The exit codes keep the outcomes apart: 3 means the folder was readable after all, so
        // the test proved nothing, and 4 means the listing returned entries.
        if (access(locked.c_str(), R_OK) == 0) return 3;  // the lock must hold for this user
        return Paths::children(locked).empty() ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
}

TEST(Paths, NamesThatAreNotUTF8KeepTheirBytes) {
    TempDir dir;
    // A lone E9 byte opens a multi-byte sequence in UTF-8 that never finishes, and FF and FE never
    // occur in UTF-8. Any conversion on the way would alter these bytes, and the path would no
    // longer name its file.
    const std::string latin1 = dir / "caf\xE9";
    const std::string broken = dir / "x\xFF\xFEy";
    writeFile(latin1, "one");
    makeDirs(broken);
    const auto children = sorted(Paths::children(dir.path()));
    ASSERT_EQ(children, sorted({latin1, broken}));
    for (const auto& child : children) EXPECT_TRUE(Paths::exists(child)) << "the listed path names its file";
    EXPECT_TRUE(Paths::isDir(broken));
    EXPECT_EQ(Platform::readSmallFile(latin1), "one");
    EXPECT_EQ(Paths::lastComponent(latin1), "caf\xE9");
    EXPECT_EQ(Paths::parent(broken + "/inner"), broken);
}

// ---------------------------------------------------------------------------------------------
// The small-file reader

TEST(Paths, ReadSmallFileReadsRegularFilesWithinTheCap) {
    TempDir dir;
    writeFile(dir / "ten", "0123456789");
    writeFile(dir / "empty", "");
    symlink((dir / "ten").c_str(), (dir / "link").c_str());
    // The cap is inclusive, and a longer file is refused whole rather than cut short: ten bytes
    // pass with a cap of 10 and give no value with 9.
    EXPECT_EQ(Platform::readSmallFile(dir / "ten", 10), "0123456789");  // exactly the cap
    EXPECT_EQ(Platform::readSmallFile(dir / "link", 10), "0123456789");
    // An empty file yields an engaged optional holding an empty string, which differs from the
    // missing value that stands for failure.
    EXPECT_EQ(Platform::readSmallFile(dir / "empty"), "");
    EXPECT_FALSE(Platform::readSmallFile(dir / "ten", 9));
    EXPECT_FALSE(Platform::readSmallFile(dir / "missing"));
    EXPECT_FALSE(Platform::readSmallFile(""));
}

TEST(Paths, ReadSmallFileRefusesAnOversizedFileWithoutReadingIt) {
    TempDir dir;
    // A sparse file of 8 GiB: reading it whole would exhaust memory, refusing it costs nothing.
    const int fd = open((dir / "huge").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Extending with ftruncate sets the length without writing data blocks. The shift is done in
    // off_t because 8 << 30, or 8589934592, does not fit a 32-bit int.
    ASSERT_EQ(ftruncate(fd, off_t{8} << 30), 0);
    close(fd);
    EXPECT_FALSE(Platform::readSmallFile(dir / "huge"));
    // These two sizes pin the default cap: 1048577 bytes are refused and 1048576 are read.
    writeFileOfSize(dir / "justOver", (1 << 20) + 1);
    EXPECT_FALSE(Platform::readSmallFile(dir / "justOver"));
    writeFileOfSize(dir / "atCap", 1 << 20);
    // The fallback turns a refusal into size 0, so a failure is reported as a plain mismatch
    // instead of reading an empty optional.
    EXPECT_EQ(Platform::readSmallFile(dir / "atCap").value_or("").size(), size_t{1} << 20);
}

// ---------------------------------------------------------------------------------------------
// Making a new file whole, never over anything

TEST(Paths, CreatingAFileNeverReplacesOrFollowsWhatStandsThere) {
    TempDir dir;
    writeFile(dir / "target", "theirs\n");
    writeFile(dir / "file", "mine\n");
    makeDirs(dir / "folder");
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    // A file, a folder, a live link and a dangling link each occupy the name. The existed flag
    // must say so for all four, the dangling link included, although Paths::exists would call that
    // one absent.
    for (const std::string name : {"file", "folder", "link", "dangling"}) {
        const auto failure = Platform::AtomicFile::create(dir / name, "new\n");
        ASSERT_TRUE(failure) << name;
        EXPECT_TRUE(failure->existed) << name;
    }
    // Reading the contents back shows that a refused create changed neither the file standing
    // there nor the one behind the link.
    EXPECT_EQ(readFile(dir / "file"), "mine\n");
    EXPECT_EQ(readFile(dir / "target"), "theirs\n");
    EXPECT_FALSE(Paths::exists(dir / "nowhere")) << "a dangling link is not followed";

    // Success is the absence of a failure value. Mode 0600 passes unchanged through the common
    // umasks 022 and 077, so the exact check on the permission bits below holds.
    EXPECT_EQ(Platform::AtomicFile::create(dir / "made", "new\n", 0600), std::nullopt);
    EXPECT_EQ(readFile(dir / "made"), "new\n");
    struct stat status {};
    ASSERT_EQ(lstat((dir / "made").c_str(), &status), 0);
    // st_mode also carries the file type; the mask leaves just the permission, set-id and sticky
    // bits.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // No temporary file is left beside them.
    EXPECT_EQ(sorted(Paths::children(dir.path())),
              sorted({dir / "dangling", dir / "file", dir / "folder", dir / "link", dir / "made", dir / "target"}));

    // Here the parent folder is missing, so creation fails for another reason than a taken name:
    // existed stays false and the text carries the explanation.
    const auto nowhere = Platform::AtomicFile::create(dir / "missing/inner", "new\n");
    ASSERT_TRUE(nowhere);
    EXPECT_FALSE(nowhere->existed);
    EXPECT_FALSE(nowhere->text.empty());
}

TEST(Paths, ReadSmallFileRefusesWhatIsNotARegularFile) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    makeDirs(dir / "folder");
    // A FIFO without a writer would block a plain open for ever; here it is refused at once.
    EXPECT_FALSE(Platform::readSmallFile(dir / "fifo"));
    EXPECT_FALSE(Platform::readSmallFile(dir / "folder"));

    // A FIFO with a writer and bytes waiting in it, which a stream of any length could follow.
    ASSERT_EQ(mkfifo((dir / "fed").c_str(), 0644), 0);
    // On Linux, opening a FIFO for reading and writing succeeds at once with no partner, whereas a
    // non-blocking write-only open would fail without a reader. The descriptor must stay open
    // until after the read attempt, since it keeps the waiting bytes alive.
    const int writer = open((dir / "fed").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "bytes\n", 6), 6);
    EXPECT_FALSE(Platform::readSmallFile(dir / "fed"));
    close(writer);

    // A Unix socket.
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir / "socket";
    // The strict comparison leaves room for the terminating zero, which the zero-filled address
    // supplies because the copy adds none. A temporary folder with a very long path stops the test
    // here.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // Binding is what creates the socket's entry in the file system; no listening or connection is
    // needed for the reader to meet it.
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_FALSE(Platform::readSmallFile(socketPath));
    close(listener);
}

// ---------------------------------------------------------------------------------------------
// Formats

TEST(Format, Bytes) {
    // Units step by 1000, with no decimals for KB, one for MB and two from GB up, and trailing
    // zeros dropped. Rounding may change the unit: 999950000 is 999.95 MB, which rounds to 1000.0
    // MB and so prints as 1 GB. Ties go to even, so 1.005 GB becomes 1 GB but 1.015 GB becomes
    // 1.02 GB.
    const std::vector<std::pair<uint64_t, std::string>> cases = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {512, "512 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {524288, "524 KB"},
        {999499, "999 KB"},
        {999500, "1 MB"},  // rounds up into the next unit
        {1000000, "1 MB"},
        {1048576, "1 MB"},
        {1234567, "1.2 MB"},
        {3100000, "3.1 MB"},
        {52428800, "52.4 MB"},
        {999950000, "1 GB"},
        {1000000000, "1 GB"},
        {1234567890, "1.23 GB"},
        {1500000000, "1.5 GB"},
        {1005000000, "1 GB"},  // a tie goes to the even digit
        {1015000000, "1.02 GB"},
        {2000000000000, "2 TB"},
        {1234567890123456, "1.23 PB"},
        {9223372036854775807ULL, "9.22 EB"},
    };
    for (const auto& [count, text] : cases) EXPECT_EQ(Format::bytes(count), text) << count;
    // Counts above the largest signed 64-bit value print like that value, so the top of the
    // unsigned range also reads 9.22 EB.
    EXPECT_EQ(Format::bytes(std::numeric_limits<uint64_t>::max()), Format::bytes(9223372036854775807ULL));
}

TEST(Format, Ago) {
    // A fixed current time keeps the boundary cases exact however long the test takes.
    const Date now = at(1800000000);
    const auto hours = [&](int64_t h) { return std::optional<Date>(now - std::chrono::hours(h)); };
    const auto days = [&](int64_t d) { return hours(d * 24); };
    // Ages count elapsed 24-hour days, not calendar days, so one second short of 24 hours is still
    // today. From 30 days the count is divided by 30 and from 365 by 365, both rounded down: 364 /
    // 30 gives 12 months, and 729 / 365 gives 1 year.
    const std::vector<std::pair<std::optional<Date>, std::string>> cases = {
        {std::nullopt, "never"},
        {hours(0), "today"},
        {hours(23), "today"},
        {hours(24), "yesterday"},
        {hours(47), "yesterday"},
        {days(2), "2 days ago"},
        {days(29), "29 days ago"},
        {days(30), "1 month ago"},
        {days(59), "1 month ago"},
        {days(60), "2 months ago"},
        {days(364), "12 months ago"},
        {days(365), "1 year ago"},
        {days(729), "1 year ago"},
        {days(730), "2 years ago"},
        {days(3650), "10 years ago"},
        {hours(-1), "today"},
        {days(-400), "today"},
        {std::optional<Date>(now - std::chrono::hours(24) + std::chrono::seconds(1)), "today"},
    };
    for (const auto& [date, text] : cases) EXPECT_EQ(Format::ago(date, now), text) << text;
    // Dates at the ends of what the clock holds give an answer rather than an overflow.
    EXPECT_EQ(Format::ago(Date::min(), now), "349 years ago");
    EXPECT_EQ(Format::ago(Date::max(), now), "today");
    // The gap between these two is 11023372036 seconds, more than the 9223372036 that 64-bit
    // nanoseconds hold, so plain subtraction would overflow. The same gap, seen from the other
    // side, is 127585 days, and divided by 365 that is the 349 years expected above.
    EXPECT_EQ(Format::ago(now, Date::min()), "today");
    EXPECT_EQ(Format::ago(std::nullopt), "never");
    EXPECT_EQ(Format::ago(std::chrono::system_clock::now()), "today");
}

TEST(Format, DateTimeInLocalTime) {
    const char* saved = std::getenv("TZ");
    // Copied at once, because setenv may invalidate the text getenv pointed to. The pointer itself
    // is afterwards only compared with null, to tell an unset variable from an empty one.
    const std::string savedTZ = saved != nullptr ? saved : "";
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the changed TZ; the same call follows the restoring step.
    tzset();
    // Midnight UTC that day is 1738281600, so 36000 seconds later is 10:00 AM and 47100 seconds
    // later is 1:05 PM. Midnight and noon must both show as 12.
    EXPECT_EQ(Format::dateTime(at(1738317600)), "Jan 31, 2025 at 10:00 AM");
    EXPECT_EQ(Format::dateTime(at(1738281600)), "Jan 31, 2025 at 12:00 AM");
    EXPECT_EQ(Format::dateTime(at(1738328700)), "Jan 31, 2025 at 1:05 PM");
    EXPECT_EQ(Format::dateTime(at(1738324800)), "Jan 31, 2025 at 12:00 PM");
    // Later tests in this process share the environment. The checks above are EXPECTs, which carry
    // on after a mismatch, so a failed comparison still reaches this restoring step.
    if (saved != nullptr) setenv("TZ", savedTZ.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// ---------------------------------------------------------------------------------------------
// Disk space and the nested-aware total

TEST(DiskSpace, CurrentReadsTheVolumeAndFailsToZero) {
    const DiskSpace space = DiskSpace::current(Paths::home());
    EXPECT_GT(space.total, 0u);
    EXPECT_LE(space.free, space.total);
    EXPECT_EQ(space.used(), space.total - space.free);
    // A path that cannot be examined reports zeros instead of an error, so a total of 0 is the
    // caller's sign of failure.
    const DiskSpace missing = DiskSpace::current("/no/such/folder/anywhere");
    EXPECT_EQ(missing.total, 0u);
    EXPECT_EQ(missing.free, 0u);
    EXPECT_EQ(DiskSpace::current("").total, 0u);
}

TEST(DiskSpace, UsedSaturatesAtZero) {
    EXPECT_EQ((DiskSpace{100, 40}).used(), 60u);
    EXPECT_EQ((DiskSpace{100, 100}).used(), 0u);
    // Free space above the total would make the unsigned difference 100 - 140 wrap to a huge
    // number; used() answers 0 instead.
    EXPECT_EQ((DiskSpace{100, 140}).used(), 0u);
    EXPECT_EQ((DiskSpace{0, 0}).used(), 0u);
}

TEST(DedupedSize, CountsNestedItemsOnce) {
    const auto item = [](std::optional<std::string> path, uint64_t size) {
        // Designated initialisers must follow the order in which the fields are declared; those
        // left out keep their defaults.
        return CleanItem::create({.title = "t", .path = std::move(path), .size = size});
    };
    struct Case {
        std::vector<CleanItem> items;
        uint64_t expected;
    };
    // An item below another item's path adds nothing, since the outer size already covers it: 10 +
    // 7 = 17 in the first case. Two items of one path both count, as neither lies below the other,
    // and items without a path always count. The last sum stops at the maximum instead of wrapping
    // to 4.
    const std::vector<Case> cases = {
        {{item("/x", 10), item("/x/y", 5), item(std::nullopt, 7)}, 17},
        {{item("/x", 10), item("/x", 3)}, 13},
        {{item("/x/y", 5), item("/x/z", 6)}, 11},
        {{}, 0},
        {{item("/x/y/z", 1), item("/x", 10)}, 10},  // order does not matter
        {{item("/xy", 4), item("/x", 10)}, 14},      // a name prefix is not an ancestor
        {{item("/", 100), item("/a", 5)}, 105},      // the root never hides an item
        {{item(std::nullopt, std::numeric_limits<uint64_t>::max()), item(std::nullopt, 5)},
         std::numeric_limits<uint64_t>::max()},
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(dedupedSize(cases[i].items), cases[i].expected) << i;
}

TEST(WithoutNested, KeepsTheOutermostOfAChainInRequestOrder) {
    const auto item = [](std::optional<std::string> path, std::string id) {
        return CleanItem::create({.id = std::move(id), .title = "t", .path = std::move(path)});
    };
    // Comparing ids alone keeps the order significant and makes a mismatch readable.
    const auto ids = [](const std::vector<CleanItem>& items) {
        std::vector<std::string> kept;
        for (const auto& item : items) kept.push_back(item.id);
        return kept;
    };
    // A chain keeps only its top; a path-less item and two items of one path all stay, in order.
    EXPECT_EQ(ids(withoutNested({item("/a/b/c", "c"), item(std::nullopt, "tool"), item("/a", "a"),
                                 item("/a/b", "b"), item("/ab", "ab"), item("/q", "q1"), item("/q", "q2")})),
              (std::vector<std::string>{"tool", "a", "ab", "q1", "q2"}));
    // An empty request is valid and gives an empty result.
    EXPECT_TRUE(withoutNested({}).empty());
}

}  // namespace
}  // namespace quillmar
