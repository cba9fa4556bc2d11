// The scan, dev, junk and projects commands, run as a user would on a fixture home folder.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <tuple>
#include <regex>
#include <sstream>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "DedupedSize.h"
#include "Format.h"
#include "Json.h"
#include "Paths.h"
#include "Storage/Scan.h"
#include "Stored.h"
#include "TestSupport.h"
#include "Text.h"

namespace quillmar {
namespace {

using testing::ageTree;
using testing::folderSnapshot;
using testing::linesOf;
using testing::ProcessOutput;
using testing::TempDir;
using testing::makeDirs;
using testing::runProgram;
using testing::setModTime;
using testing::writeFile;
using testing::writeFileOfSize;

constexpr uint64_t mib = 1'048'576;
constexpr int64_t day = 86'400;

// Ages in the fixtures are counted back from the current time, so "100 days" stays true whenever
// the tests run.
int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A home folder with projects that need no git.
class ScanCommand : public ::testing::Test {
protected:
    // Each tree is aged after its last file is written, because a later write would give it a new
    // time and make the project look active again.
    void SetUp() override {
        home = dir / "home";
        code = home + "/code";
        // Node project, active, with a lockfile and an ignored build folder.
        writeFile(code + "/web/package.json", "{}");
        writeFile(code + "/web/package-lock.json", "{}");
        // There is no git repository here; the ignore file alone is what marks dist as output and
        // not as source.
        writeFile(code + "/web/.gitignore", "node_modules\ndist/\n");
        writeFileOfSize(code + "/web/node_modules/lib/index.js", mib + 1);
        writeFileOfSize(code + "/web/dist/app.js", mib + 1);
        writeFile(code + "/web/src/index.js", "");
        // Rust project, inactive for 100 days.
        writeFile(code + "/crate/Cargo.toml", "");
        writeFileOfSize(code + "/crate/target/debug/app", mib + 1);
        // A hundred days is what the listings later show as "3 months ago".
        ageTree(code + "/crate", nowSeconds() - 100 * day);
        // Python project with a virtual environment, 10 days old.
        writeFile(code + "/py/requirements.txt", "");
        writeFile(code + "/py/.venv/pyvenv.cfg", "");
        writeFileOfSize(code + "/py/.venv/lib/site.bin", mib + 1);
        ageTree(code + "/py", nowSeconds() - 10 * day);
        // Not a root: the Library folder is never walked for projects.
        writeFile(home + "/Library/proj/package.json", "{}");
        writeFileOfSize(home + "/Library/proj/node_modules/x.js", mib + 1);
    }

    // Starts the built program as a process of its own, with HOME and the data folder inside the
    // fixture, so it looks at these projects and not at the home of whoever runs the tests.
    ProcessOutput run(const std::vector<std::string>& args) {
        return runProgram(testing::quillmarBinary(), args, {{"HOME", home}, {"XDG_DATA_HOME", home + "/.local/share"}});
    }

    // The items of the developer categories this fixture can produce.
    std::vector<CleanItem> projectItems(const std::string& out) {
        const auto json = Json::parse(out);
        EXPECT_TRUE(json.has_value()) << out;
        std::vector<CleanItem> items;
        // The expectation above records a failure but does not stop, so unreadable output has to
        // return an empty list here before anything is dereferenced. The same goes for the
        // decoding below.
        if (!json) return items;
        const auto decoded = Stored::itemsFromJson(*json);
        EXPECT_TRUE(decoded.value.has_value()) << decoded.error;
        if (!decoded.value) return items;
        for (const auto& item : *decoded.value)
            if (item.category == Category::projects || item.category == Category::git) items.push_back(item);
        return items;
    }

    TempDir dir;
    std::string home, code;
};

// The result points into the given list, which must outlive it; null means that no item has this
// id.
const CleanItem* find(const std::vector<CleanItem>& items, const std::string& id) {
    for (const auto& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

TEST_F(ScanCommand, DevJsonListsTheProjectItems) {
    const auto result = run({"dev", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto items = projectItems(result.out);

    // The value in explanationEnd is compared with the whole explanation, so each row carries the
    // full text.
    struct Expect {
        std::string path;
        std::string title;
        Tier tier;
        std::optional<std::string> rebuild;
        std::string explanationEnd;
    };
    // Rows may stand in any order, since items are looked up by path. Web has a lockfile, hence
    // "npm ci"; the Python project has a requirements file, so its rebuild command creates the
    // environment and installs from that file.
    const std::vector<Expect> expected{
        {code + "/web/node_modules", "Node dependencies · node_modules", Tier::review, "npm ci",
         "Installed npm packages. Reinstalled from the lockfile. Project active today, so this will be rebuilt on your "
         "next run."},
        {code + "/web/dist", "Build output · dist", Tier::safe, "the project's build script",
         "Compiled output that is git-ignored, so it is never the source. Project active today, so this will be rebuilt "
         "on your next run."},
        {code + "/crate/target", "Rust build · target", Tier::safe, "cargo build",
         "Cargo's compiled artifacts. Rebuilding takes a while for large crates. Project inactive since 3 months ago."},
        {code + "/py/.venv", "Python virtualenv · .venv", Tier::review,
         "python -m venv .venv && .venv/bin/pip install -r requirements.txt",
         "A Python virtual environment with installed packages. Project active 10 days ago, so this will be rebuilt on "
         "your next run."},
    };
    // Equal counts also show that the project under Library gave no item, although it has a
    // node_modules folder of the same size.
    ASSERT_EQ(items.size(), expected.size()) << result.out;
    for (const auto& e : expected) {
        const CleanItem* item = find(items, e.path);
        ASSERT_NE(item, nullptr) << e.path;
        EXPECT_EQ(item->title, e.title);
        EXPECT_EQ(item->tier, e.tier) << e.path;
        EXPECT_EQ(item->rebuild, e.rebuild);
        EXPECT_EQ(item->explanation, e.explanationEnd);
        EXPECT_EQ(item->action, (CleanAction{CleanAction::Delete{{e.path}}}));
        EXPECT_TRUE(item->warnings.empty());
    }
    // Items are largest first, and the output is the pretty layout with one trailing newline.
    const auto json = Json::parse(result.out);
    ASSERT_TRUE(json.has_value());
    // Parsing the output and printing it again must give the same bytes, which checks indentation
    // and escapes without a stored sample.
    EXPECT_EQ(result.out, Json::pretty(*json) + "\n");
    const auto all = Stored::itemsFromJson(*json);
    ASSERT_TRUE(all.value.has_value());
    // The order holds over the whole list, including items of other categories that projectItems
    // leaves out.
    for (size_t i = 1; i < all.value->size(); ++i) EXPECT_GE((*all.value)[i - 1].size, (*all.value)[i].size);
}

TEST_F(ScanCommand, ProgressLineGoesToStandardErrorAndIsCleared) {
    for (const auto& command : {"scan", "dev", "junk", "projects"}) {
        const auto result = run({command, "--json"});
        ASSERT_EQ(result.status, 0);
        // Each redraw returns to the start of the line, erases it and prints the count; the end is
        // a bare erase that leaves nothing on screen. The group may occur zero times, as a quick
        // scan can finish before a count is shown.
        static const std::regex progress("(\r\x1b\\[2KScanning\xE2\x80\xA6 [0-9]+ files)*\r\x1b\\[2K");
        EXPECT_TRUE(std::regex_match(result.err, progress)) << command << ": " << result.err;
    }
}

TEST_F(ScanCommand, TextListingTotalsAndCounts) {
    // The expected listing is built from the JSON of the same command, so any extra item found on
    // the machine running the test appears on both sides.
    const auto json = run({"dev", "--json"});
    const auto decoded = Stored::itemsFromJson(*Json::parse(json.out));
    ASSERT_TRUE(decoded.value.has_value());
    ScanReport report;
    report.items = *decoded.value;

    const auto result = run({"dev"});
    ASSERT_EQ(result.status, 0);
    const auto lines = linesOf(result.out);

    // Expected: per category a blank line, the heading, the items largest first.
    std::vector<std::string> expected;
    // Headings follow the order of allCases, and a category without items gets neither a blank
    // line nor a heading.
    for (Category category : CategoryInfo::allCases) {
        std::vector<CleanItem> group;
        for (const auto& item : report.items)
            if (item.category == category) group.push_back(item);
        if (group.empty()) continue;
        expected.push_back("");
        // The heading counts nested items once, so it can be smaller than the sum of the lines
        // below it.
        expected.push_back(std::string(CategoryInfo::rawValue(category)) + "  " + Format::bytes(dedupedSize(group)));
        for (size_t i = 0; i < group.size() && i < 12; ++i) {
            const auto& item = group[i];
            std::string line = "  " + Text::pad(Format::bytes(item.size), 10) + " " +
                               Text::pad(TierInfo::label(item.tier), 8) + " " + item.title;
            if (item.path) line += "  " + Paths::pretty(*item.path);
            expected.push_back(line);
        }
    }
    expected.push_back("");
    expected.push_back("Reclaimable: " + Format::bytes(report.total()) + "  \xC2\xB7  Safe " +
                       Format::bytes(report.total(Tier::safe)) + "  \xC2\xB7  Review " +
                       Format::bytes(report.total(Tier::review)) + "  \xC2\xB7  Careful " +
                       Format::bytes(report.total(Tier::careful)));
    // The extra line is the last one. It holds the duration, which differs from run to run, so it
    // is matched by a pattern further down.
    ASSERT_EQ(lines.size(), expected.size() + 1) << result.out;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Item paths are shown from the tool's own home folder.
        std::string want = expected[i];
        const std::string p = Paths::pretty(code);
        // The test process has another home than the tool, so Paths::pretty gives a different text
        // for the same folder. That beginning is replaced by "~/code", which is what the tool
        // prints with HOME set to the fixture.
        if (const auto at = want.find(p); at != std::string::npos) want.replace(at, p.size(), "~/code");
        EXPECT_EQ(lines[i], want) << i;
    }
    // The three projects are web, crate and py; the one under Library is not counted.
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex("3 projects, " + std::to_string(report.items.size()) +
                                                          " items, scanned in [0-9]+\\.[0-9]s")))
        << lines.back();
}

TEST_F(ScanCommand, LongCategoriesAreCutAtTwelve) {
    for (int i = 0; i < 13; ++i) writeFileOfSize(code + "/many/m" + std::to_string(i) + "/__pycache__/a.pyc", mib + 1);
    auto countItems = [](const std::vector<std::string>& lines) {
        int n = 0;
        for (const auto& line : lines)
            if (line.find("Python cache \xC2\xB7 __pycache__") != std::string::npos) ++n;
        return n;
    };
    const auto cut = linesOf(run({"dev"}).out);
    // All the folders are about the same size, so which of them fall past the twelfth place is not
    // fixed. The count may therefore be below 12, while the line about the remaining 17 - 12 = 5
    // is certain.
    EXPECT_LE(countItems(cut), 12);
    // Four other items share the category: 17 in all, 12 shown.
    EXPECT_NE(std::find(cut.begin(), cut.end(), "  \xE2\x80\xA6 5 more (use --all)"), cut.end());
    const auto all = linesOf(run({"dev", "--all"}).out);
    // With --all each of the 13 cache folders must be listed and the closing hint must be gone.
    EXPECT_EQ(countItems(all), 13);
    for (const auto& line : all) EXPECT_EQ(line.find("more (use --all)"), std::string::npos);
}

TEST_F(ScanCommand, DormantOptionParsing) {
    // The Rust project is 100 days old, the virtualenv 10 days: the virtualenv's tier shows the
    // dormant days in use (Safe would need a lockfile, so watch the explanation instead).
    struct Case {
        std::vector<std::string> args;
        bool inactive;
    };
    // The virtualenv is 10 days old, so a limit of 7 makes its project inactive, and so does a
    // negative one. Text after the digits, an empty or absent value and a number too large to hold
    // are not used; the default applies, under which 10 days still count as active.
    const std::vector<Case> cases{
        {{"--dormant", "+7"}, true}, {{"--dormant", "7"}, true},   {{"--dormant", "-3"}, true},
        {{"--dormant", "7d"}, false}, {{"--dormant", ""}, false},  {{"--dormant"}, false},
        {{}, false},                  {{"--dormant", "99999999999999999999"}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"dev", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto items = projectItems(run(args).out);
        const CleanItem* venv = find(items, code + "/py/.venv");
        ASSERT_NE(venv, nullptr);
        // The comparison yields whether the sentence is present, and that must equal the expected
        // flag, so both directions are checked in one line.
        EXPECT_EQ(venv->explanation.find("Project inactive since 10 days ago.") != std::string::npos, c.inactive)
            << (c.args.size() > 1 ? c.args[1] : "(none)") << ": " << venv->explanation;
    }
}

TEST_F(ScanCommand, ProjectsListing) {
    writeFile(code + "/a-project-name-that-is-longer-than-thirty-two/go.mod", "");
    ageTree(code + "/a-project-name-that-is-longer-than-thirty-two", nowSeconds() - 400 * day);
    const auto result = run({"projects"});
    ASSERT_EQ(result.status, 0);
    // Newest comes first. Text::pad fills short names up to 32 characters and cuts longer ones, so
    // the last name ends in "longer-th" and the columns stay aligned.
    const std::vector<std::string> expected{
        Text::pad("today", 16) + " " + Text::pad("web", 32) + " Node \xC2\xB7 no git",
        Text::pad("10 days ago", 16) + " " + Text::pad("py", 32) + " Python \xC2\xB7 no git",
        Text::pad("3 months ago", 16) + " " + Text::pad("crate", 32) + " Rust \xC2\xB7 no git",
        Text::pad("1 year ago", 16) + " a-project-name-that-is-longer-th Go \xC2\xB7 no git",
    };
    EXPECT_EQ(linesOf(result.out), expected);
}

// A name holding control characters cannot clear the screen, retitle the terminal or forge a
// line of its own: every listing writes them out. JSON output keeps the name as it is.
TEST_F(ScanCommand, ControlCharactersInNamesAreWrittenOut) {
    const std::string name = "evil\x1b[2J\x1b]0;owned\x07\n\xE2\x9C\x93 forged\xC2\x9B";
    const std::string shown = "evil\\033[2J\\033]0;owned\\007\\n\xE2\x9C\x93 forged\\u009B";
    // The lockfile, the ignore file and the large dist folder make this a project that all three
    // commands below have a reason to print.
    writeFile(code + "/" + name + "/package.json", "{}");
    writeFile(code + "/" + name + "/package-lock.json", "{}");
    writeFile(code + "/" + name + "/.gitignore", "dist/\n");
    writeFileOfSize(code + "/" + name + "/dist/app.js", 5 * mib);  // large enough for the map to list

    for (const std::vector<std::string>& args : {std::vector<std::string>{"projects"}, {"dev"}, {"map", code}}) {
        const auto result = run(args);
        ASSERT_EQ(result.status, 0) << args[0];
        for (const char control : {'\x1b', '\x07'})
            EXPECT_EQ(result.out.find(control), std::string::npos) << args[0] << " printed a raw control character";
        // This control character takes two bytes in UTF-8, so the search for single control bytes
        // above would not notice it.
        EXPECT_EQ(result.out.find("\xC2\x9B"), std::string::npos) << args[0];
        EXPECT_NE(result.out.find(shown), std::string::npos) << args[0] << ":\n" << result.out;
        // A raw line break in the name would put the check mark at the start of a line, where it
        // would pass for a message of the tool.
        for (const auto& line : linesOf(result.out))
            EXPECT_NE(line.rfind("\xE2\x9C\x93 forged", 0), 0u) << args[0] << " let the name start a line";
    }
    const auto json = run({"dev", "--json"});
    // JSON escapes the character in its own way, so a reader gets back the exact name of the
    // folder.
    EXPECT_NE(json.out.find("evil\\u001b[2J"), std::string::npos);
}

// With no thread to be had (a process limit reached), a scan still runs to its end: work meant
// for other threads runs on the one there is, and the progress line is simply left out.
TEST_F(ScanCommand, WithoutThreadsToBeHadTheScanStillRuns) {
    // The process limit does not hold root back, so the scan has to run as an ordinary user to
    // meet it.
    if (geteuid() == 0 && !testing::canDropPrivileges()) GTEST_SKIP() << "Running as root without a way to drop privileges.";
    // The ordinary user must be able to enter the temporary folder, which may be closed to others.
    chmod(dir.path().c_str(), 0755);
    const std::string program = testing::quillmarBinary();
    // The numbers 90 to 92 tell how the preparation failed: the limit could not be set, it had no
    // effect, or the program could not be started. A zero can come only from the tool itself.
    const int status = testing::runUnprivileged([&] {
        const rlimit one{1, 1};
        if (setrlimit(RLIMIT_NPROC, &one) != 0) return 90;
        try {
            // Starting a thread here proves that the limit works. If it succeeds, the scan would
            // have threads as well and the test would show nothing.
            std::thread probe([] {});
            probe.join();
            return 91;  // the limit does not hold here
        } catch (const std::system_error&) {
        }
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        setenv("HOME", home.c_str(), 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // the leak checker needs a thread of its own
        // The new program keeps the limit and takes the place of this process, so the next line is
        // reached only when it cannot be started.
        execl(program.c_str(), "quillmar", "scan", static_cast<char*>(nullptr));
        return 92;
    });
    if (status == 91) GTEST_SKIP() << "A process limit does not stop threads here.";
    EXPECT_EQ(status, 0);
}

TEST_F(ScanCommand, JunkFindsNoProjects) {
    const auto result = run({"junk"});
    ASSERT_EQ(result.status, 0);
    const auto lines = linesOf(result.out);
    ASSERT_FALSE(lines.empty());
    // The fixture still holds its three projects; zero shows that this command does not look for
    // them.
    EXPECT_TRUE(lines.back().starts_with("0 projects, ")) << lines.back();
    EXPECT_EQ(result.out.find("Project build output"), std::string::npos);
}

TEST_F(ScanCommand, EmptyHomePrintsZeroTotals) {
    testing::removeAll(home);
    makeDirs(home);
    const auto result = run({"dev"});
    ASSERT_EQ(result.status, 0);
    const auto lines = linesOf(result.out);
    const std::string zero = Format::bytes(0);
    // Even with nothing found there are a blank line, the totals and the counts, so the second
    // line from the end can be read.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "Reclaimable: " + zero + "  \xC2\xB7  Safe " + zero + "  \xC2\xB7  Review " +
                                           zero + "  \xC2\xB7  Careful " + zero);
    EXPECT_TRUE(lines.back().starts_with("0 projects, ")) << lines.back();
}

TEST_F(ScanCommand, FirstArgumentIsAlwaysTheCommand) {
    // An option in first place, a command in capitals, no argument and "help" all print the help
    // text, and with status 0, not as an error.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--json"}, {"SCAN"}, {}, {"help"}}) {
        const auto result = run(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(result.out.starts_with("quillmar \xE2\x80\x94 disk care for developers\n")) << result.out;
        EXPECT_TRUE(result.err.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// With real git repositories: a linked worktree, a long-inactive pushed clone and its second clone.

class GitScanCommand : public ScanCommand {
protected:
    // The base fixture must come first, since the repositories are created inside its code folder.
    // Without git the skip ends the set-up and the test body does not run.
    void SetUp() override {
        ScanCommand::SetUp();
        if (runProgram("git", {"--version"}).status != 0) GTEST_SKIP() << "git is not installed";
        const int64_t now = nowSeconds();

        // A repository with a linked worktree, both in use today.
        site = code + "/site";
        feature = code + "/site-feature";
        git(code, {"init", "-q", "-b", "main", "site"});
        writeFile(site + "/package.json", "{}");
        writeFile(site + "/package-lock.json", "{}");
        writeFile(site + "/.gitignore", "node_modules/\n");
        // Random bytes hardly compress, so the repository's own objects stay over a mebibyte as
        // well as the working copy.
        writeRandom(site + "/assets.bin", mib + 4096);
        git(site, {"add", "."});
        git(site, {"commit", "-q", "-m", "first"}, now);
        writeFileOfSize(site + "/node_modules/lib/index.js", mib + 1);
        // This must follow the first commit, because a new branch needs a commit to start from.
        // The branch is not pushed anywhere, which the listings report as having no upstream.
        git(site, {"worktree", "add", "-q", "-b", "feature", feature});

        // A shared remote and two clones of it; the commit is 400 days old.
        const std::string bare = dir / "remotes/app.git";
        git(dir.path(), {"init", "-q", "--bare", "-b", "main", bare});
        oldApp = code + "/old-app";
        copy = code + "/old-app-copy";
        git(code, {"clone", "-q", bare, oldApp});
        writeFile(oldApp + "/package.json", "{}");
        writeRandom(oldApp + "/data.bin", mib + 4096);
        git(oldApp, {"add", "."});
        git(oldApp, {"commit", "-q", "-m", "old"}, now - 400 * day);
        // The upstream set by -u is what lets the branch count as pushed. The push also has to
        // come before the second clone, which would otherwise be empty.
        git(oldApp, {"push", "-q", "-u", "origin", "main"});
        git(code, {"clone", "-q", bare, copy});
        writeFile(copy + "/notes.txt", "mine\n");  // untracked: the copy is not safe to drop as inactive
        // The same repository written two ways, as people's clones often are.
        git(oldApp, {"remote", "set-url", "origin", "git@Example.com:me/app.git"});
        git(copy, {"remote", "set-url", "origin", "https://example.com/me/app"});
        // Ageing comes last, as the git commands and writes above renew file times. The shown ages
        // are "6 months" for 200 days and "10 months" for 300 days, so the copy is the older
        // clone.
        ageTree(oldApp, now - 200 * day);
        ageTree(copy, now - 300 * day);
    }

    // Runs git in the given folder with the fixture's home and no system configuration, so the
    // settings of whoever runs the tests, such as commit signing, do not apply. A time of 0 means
    // that the current time is used.
    void git(const std::string& cwd, std::vector<std::string> args, int64_t when = 0) {
        args.insert(args.begin(), {"-C", cwd});
        std::map<std::string, std::string> env{{"HOME", home},
                                               {"GIT_CONFIG_NOSYSTEM", "1"},
                                               {"GIT_AUTHOR_NAME", "Test"},
                                               {"GIT_AUTHOR_EMAIL", "test@example.com"},
                                               {"GIT_COMMITTER_NAME", "Test"},
                                               {"GIT_COMMITTER_EMAIL", "test@example.com"}};
        if (when != 0) {
            // The "@" form gives git plain seconds since 1970. Both dates are set, so the commit
            // is equally old whichever of them is read.
            env["GIT_AUTHOR_DATE"] = "@" + std::to_string(when) + " +0000";
            env["GIT_COMMITTER_DATE"] = env["GIT_AUTHOR_DATE"];
        }
        const auto result = runProgram("git", args, env);
        // The folder option was put in front, so args[2] is the git command, such as "commit". A
        // failure here leaves this helper but does not stop the set-up that called it.
        ASSERT_EQ(result.status, 0) << args[2] << ": " << result.err;
    }

    static void writeRandom(const std::string& path, size_t size) {
        std::string bytes(size, '\0');
        // A fixed starting value gives the same bytes in every run. It must not be zero, because
        // shifting and combining zero gives zero again and the file would compress to almost
        // nothing.
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (auto& byte : bytes) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            byte = static_cast<char>(x);
        }
        writeFile(path, bytes);
    }

    std::string site, feature, oldApp, copy;
};

TEST_F(GitScanCommand, DevJsonGivesTheGitItems) {
    // git status usually rewrites the index to refresh file times, which this comparison before
    // and after the scan would reveal.
    const auto before = folderSnapshot(code);
    const auto result = run({"dev", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Scanning only reads: no index refreshed, no lock file left, nothing touched.
    EXPECT_EQ(folderSnapshot(code), before);

    const auto items = projectItems(result.out);
    const std::string forGood =
        "Deleted for good, not moved to the Trash. Git-ignored files inside it (.env files, local databases) go with it.";

    // Items from git carry a prefix in their id, while build folders use the bare path, so one
    // folder can appear as both without a clash.
    const CleanItem* worktree = find(items, "worktree:" + feature);
    ASSERT_NE(worktree, nullptr) << result.out;
    EXPECT_EQ(worktree->title, "Worktree · site-feature (feature)");
    EXPECT_EQ(worktree->category, Category::git);
    EXPECT_EQ(worktree->group, "site");
    EXPECT_EQ(worktree->tier, Tier::careful);
    EXPECT_EQ(worktree->explanation,
              "A git worktree of ~/code/site, last active today, so you may still be using it. Removing it uses `git "
              "worktree remove`, which refuses if anything is uncommitted.");
    EXPECT_EQ(worktree->rebuild, "git worktree add <path> feature");
    EXPECT_EQ(worktree->warnings, (std::vector<std::string>{"branch has no upstream", forGood}));
    // The removal names the main repository too, since git keeps a record of the worktree there
    // that deleting the folder alone would leave behind.
    EXPECT_EQ(worktree->action, (CleanAction{CleanAction::RemoveWorktree{site, feature}}));

    const CleanItem* abandoned = find(items, "abandoned:" + oldApp);
    ASSERT_NE(abandoned, nullptr) << result.out;
    EXPECT_EQ(abandoned->title, "Inactive project · old-app");
    EXPECT_EQ(abandoned->tier, Tier::careful);
    EXPECT_EQ(abandoned->explanation,
              "No commits or edits for 6 months. Every branch is committed and pushed, so it can be cloned again. "
              "Git-ignored files (.env files, local data) are not in the remote; it goes to the Trash so you can check.");
    // The address is compared in a common form, but the command repeats it exactly as the
    // repository has it.
    EXPECT_EQ(abandoned->rebuild, "git clone git@Example.com:me/app.git");
    EXPECT_TRUE(abandoned->warnings.empty());
    EXPECT_EQ(abandoned->action, (CleanAction{CleanAction::Trash{{oldApp}}}));

    // Of two clones with one remote, the one used less recently is offered: the copy at 300 days
    // against old-app at 200.
    const CleanItem* dupe = find(items, "dupe:" + copy);
    ASSERT_NE(dupe, nullptr) << result.out;
    EXPECT_EQ(dupe->title, "Second clone · old-app-copy");
    EXPECT_EQ(dupe->tier, Tier::careful);
    EXPECT_EQ(dupe->explanation, "Same remote as ~/code/old-app, which was used more recently (6 months ago).");
    EXPECT_EQ(dupe->rebuild, "git clone https://example.com/me/app");
    EXPECT_EQ(dupe->warnings, (std::vector<std::string>{"1 untracked file"}));
    EXPECT_EQ(dupe->action, (CleanAction{CleanAction::Trash{{copy}}}));

    const CleanItem* modules = find(items, site + "/node_modules");
    ASSERT_NE(modules, nullptr);
    EXPECT_EQ(modules->tier, Tier::review);
    EXPECT_EQ(modules->rebuild, "npm ci");

    // Nothing else from git: the main repository and the copy are no inactive projects.
    int gitItems = 0;
    // The three are the worktree, the inactive project and the second clone.
    for (const auto& item : items) gitItems += item.category == Category::git ? 1 : 0;
    EXPECT_EQ(gitItems, 3);
}

TEST_F(GitScanCommand, ProjectsShowAgesAndGitStates) {
    const auto result = run({"projects"});
    ASSERT_EQ(result.status, 0);
    const auto lines = linesOf(result.out);
    auto line = [](const std::string& age, const std::string& name, const std::string& rest) {
        return Text::pad(age, 16) + " " + Text::pad(name, 32) + " " + rest;
    };
    // Three projects come from the base fixture and four from git: site, its worktree and the two
    // clones.
    ASSERT_EQ(lines.size(), 7u) << result.out;
    // The two projects used today come first, in either order.
    std::vector<std::string> today{lines[0], lines[1], lines[2]};
    // Both lists are sorted before they are compared, so the order among projects of the same day
    // does not matter.
    std::sort(today.begin(), today.end());
    std::vector<std::string> expectedToday{line("today", "site", "Node \xC2\xB7 branch has no upstream"),
                                           line("today", "site-feature", "Node \xC2\xB7 branch has no upstream"),
                                           line("today", "web", "Node \xC2\xB7 no git")};
    std::sort(expectedToday.begin(), expectedToday.end());
    EXPECT_EQ(today, expectedToday);
    EXPECT_EQ(lines[3], line("10 days ago", "py", "Python \xC2\xB7 no git"));
    EXPECT_EQ(lines[4], line("3 months ago", "crate", "Rust \xC2\xB7 no git"));
    EXPECT_EQ(lines[5], line("6 months ago", "old-app", "Node \xC2\xB7 clean"));
    EXPECT_EQ(lines[6], line("10 months ago", "old-app-copy", "Node \xC2\xB7 1 untracked file"));
}

// A repository naming a filter for every file and a signature checker, with a signed commit:
// scanning, listing projects and cleaning run neither.
TEST_F(GitScanCommand, NoCommandRunsAProgramTheRepositoryNames) {
    const std::string marker = dir / "program-ran";
    // The script leaves its mark and then passes its input through unchanged, so git would accept
    // it as a working filter and the marker would be the only trace.
    testing::writeScript(dir / "program", "touch '" + marker + "'; cat");
    writeFile(site + "/.gitattributes", "* filter=marker\n");
    // The attributes are committed before the filter is configured below, so these git calls do
    // not set the marker themselves.
    git(site, {"add", ".gitattributes"});
    git(site, {"commit", "-q", "-m", "attributes"});
    // Writes a commit object by hand, with the tree and parent of the current one and a signature
    // header, and moves main to it. No signing program is needed, and the signature need not be
    // valid: its presence is enough for git to call the checker when signatures are shown.
    const auto signedCommit = runProgram(
        "/bin/sh",
        {"-c",
         "cd \"$1\" && printf 'tree %s\\nparent %s\\nauthor T <t@e> 1700000000 +0000\\ncommitter T <t@e> 1700000000 "
         "+0000\\ngpgsig -----BEGIN PGP SIGNATURE-----\\n \\n iQEzBAABCAAdFiEE\\n -----END PGP SIGNATURE-----\\n\\nsigned\\n' "
         "$(git rev-parse HEAD^{tree}) $(git rev-parse HEAD) > ../signed-commit && "
         "git update-ref refs/heads/main $(git hash-object -t commit -w ../signed-commit)",
         "sh", site});
    ASSERT_EQ(signedCommit.status, 0) << signedCommit.err;
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"filter.marker.clean", dir / "program"},
             {"filter.marker.smudge", dir / "program"},
             {"filter.marker.required", "true"},
             {"log.showSignature", "true"},
             {"gpg.program", dir / "program"}})
        git(site, {"config", key, value});
    // Same size, new time: status must read the contents again, through the filter.
    setModTime(site + "/package.json", 1'000'000'000);
    setModTime(site + "/.gitattributes", 1'000'000'000);

    // The marker is looked for after each command, so a failure names the one that caused it.
    // Cleaning comes last because it changes the fixture that the others read.
    for (const auto& args : std::vector<std::vector<std::string>>{{"scan"}, {"dev", "--json"}, {"projects"}, {"clean", "--yes"}}) {
        const auto result = run(args);
        EXPECT_EQ(result.status, 0) << args[0] << ": " << result.err;
        EXPECT_FALSE(Paths::exists(marker)) << args[0] << " ran a program the repository names";
    }
}

}  // namespace
}  // namespace quillmar
