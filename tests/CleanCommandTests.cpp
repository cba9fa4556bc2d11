// The clean and history commands and the saved scan, run as a user would on a fixture home.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ActivityLog.h"
#include "Json.h"
#include "Paths.h"
#include "Platform/TerminationSignals.h"
#include "Stored.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

constexpr uint64_t mib = 1'048'576;

bool exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// A home with one Safe build folder and one Review dependency folder in an active project.
class CleanCommand : public ::testing::Test {
protected:
    void SetUp() override {
        chmod(dir.path().c_str(), 0755);
        home = dir / "home";
        web = home + "/code/web";
        writeFile(web + "/package.json", "{}");
        writeFile(web + "/package-lock.json", "{}");
        writeFile(web + "/.gitignore", "node_modules\ndist/\n");
        writeFileOfSize(web + "/node_modules/lib/index.js", mib + 1);
        writeFileOfSize(web + "/dist/app.js", mib + 1);
        writeFile(web + "/src/index.js", "");
        writeFile(web + "/.env", "SECRET=1");
    }

    ProcessOutput run(const std::vector<std::string>& args, const std::string& input = "") {
        return runProgram(quillmarBinary(), args,
                          {{"HOME", home}, {"XDG_DATA_HOME", home + "/.local/share"}, {"TZ", "UTC"}}, input);
    }

    std::string historyFile() const { return home + "/Library/Application Support/Quillmar/activity.jsonl"; }

    std::vector<std::string> historyLines() const { return linesOf(readFile(historyFile())); }

    TempDir dir;
    std::string home, web;
};

}  // namespace

TEST_F(CleanCommand, DeclinedOrUnansweredPromptsKeepEverything) {
    for (const std::string& input : {std::string("no\n"), std::string(""), std::string(" yes\n"), std::string("y\n")}) {
        const auto result = run({"clean", "--dev-only"}, input);
        EXPECT_EQ(result.status, 1) << input;
        const auto lines = linesOf(result.out);
        ASSERT_EQ(lines.size(), 2u) << result.out;
        EXPECT_EQ(lines[0], "Will clean 1 items, about 1.1 MB (tiers up to Safe; Careful items are never cleaned from the "
                            "command line).");
        EXPECT_EQ(lines[1], "Type yes to continue: Cancelled.");
        EXPECT_TRUE(exists(web + "/dist/app.js"));
        EXPECT_FALSE(exists(historyFile()));
    }
}

TEST_F(CleanCommand, ADryRunListsThePlanAndRemovesNothingEvenWithYes) {
    const auto result = run({"clean", "--dev-only", "--dry-run", "--yes", "--tier", "REVIEW"});
    EXPECT_EQ(result.status, 0);
    const auto lines = linesOf(result.out);
    ASSERT_GE(lines.size(), 5u) << result.out;
    EXPECT_EQ(lines[0].rfind("Will clean 2 items, about ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" MB (tiers up to Review; Careful items are never cleaned from the command line)."),
              std::string::npos)
        << lines[0];
    EXPECT_NE(result.out.find("Build output · dist  ~/code/web/dist"), std::string::npos);
    EXPECT_NE(result.out.find("Node dependencies · node_modules  ~/code/web/node_modules"), std::string::npos);
    EXPECT_EQ(result.out.find("Type yes"), std::string::npos);
    EXPECT_TRUE(exists(web + "/dist/app.js"));
    EXPECT_TRUE(exists(web + "/node_modules/lib/index.js"));
    EXPECT_FALSE(exists(historyFile()));
}

TEST_F(CleanCommand, ConfirmedCleanRemovesExactlyThePlannedItemsAndRecordsEach) {
    const auto result = run({"clean", "--dev-only"}, "YES\n");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    const auto lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_EQ(lines[1], "Type yes to continue: \u2713 Build output · dist");
    EXPECT_EQ(lines[2].rfind("Done. Items: 1.1 MB. Free space changed by ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[2].back(), '.');
    EXPECT_FALSE(exists(web + "/dist"));
    // Everything else stays: the Review item, the sources, the environment file.
    EXPECT_TRUE(exists(web + "/node_modules/lib/index.js"));
    EXPECT_TRUE(exists(web + "/src/index.js"));
    EXPECT_EQ(readFile(web + "/.env"), "SECRET=1");

    const auto history = historyLines();
    ASSERT_EQ(history.size(), 1u);
    const auto entry = ActivityLog::decodeLine(history[0]);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->itemID, web + "/dist");
    EXPECT_TRUE(entry->ok);
    EXPECT_GT(entry->size, mib);
}

// When the history cannot take an entry, the item's line says so; what was removed stays removed.
TEST_F(CleanCommand, AnOutcomeTheHistoryCannotRecordIsSaidOnItsLine) {
    makeDirs(Paths::parent(historyFile()));
    ASSERT_EQ(symlink((home + "/elsewhere.jsonl").c_str(), historyFile().c_str()), 0);
    const auto result = run({"clean", "--dev-only", "--yes"});
    const auto lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_EQ(lines[1], "\u2713 Build output \u00b7 dist \u2014 Cleaned, but it could not be recorded in the history: "
                        "the history file is a symbolic link.");
    EXPECT_FALSE(exists(web + "/dist"));
    EXPECT_FALSE(exists(home + "/elsewhere.jsonl"));
}

// A misspelt or unknown argument is never taken for consent: clean names it, removes nothing
// and ends with status 2. Option values are taken as they stand.
TEST_F(CleanCommand, AnArgumentCleanDoesNotKnowRemovesNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    const std::vector<Case> cases{
        {{"clean", "--yes", "--dryrun"}, "--dryrun"},
        {{"clean", "--dry_run", "--yes"}, "--dry_run"},
        {{"clean", "-y"}, "-y"},
        {{"clean", "--yes", "web"}, "web"},
        {{"clean", "--yes", "--tier", "review", "--force"}, "--force"},
        {{"clean", "--yes", "--dev-only", "\x1b[2Jname"}, "\\033[2Jname"},
    };
    for (const auto& c : cases) {
        const auto result = run(c.args);
        EXPECT_EQ(result.status, 2) << c.named;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "quillmar clean: \"" + c.named +
                                  "\" is not an option of clean, so nothing was removed. Run quillmar help to see the options.\n");
        EXPECT_TRUE(exists(web + "/dist/app.js"));
        EXPECT_FALSE(exists(historyFile()));
    }
    // Values of --tier and --dormant are never read as options, and every known option passes.
    const auto known = run({"clean", "--tier", "--yes", "--dormant", "--bogus", "--all", "--dev-only", "--dry-run"});
    EXPECT_EQ(known.status, 0) << known.err;
    EXPECT_TRUE(exists(web + "/dist/app.js"));
}

// Output that cannot be written is never a success: the report of a clean whose standard output
// is closed, or a scan written to a full device, ends with status 1 and a sentence.
TEST_F(CleanCommand, OutputThatCannotBeWrittenFails) {
    const std::string program = quillmarBinary();
    const std::map<std::string, std::string> environment{{"HOME", home}, {"XDG_DATA_HOME", home + "/.local/share"}};
    const auto full = runProgram("/bin/sh", {"-c", "exec \"$0\" scan --json > /dev/full", program}, environment);
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("quillmar: the output could not be written: No space left on device.\n"), std::string::npos)
        << full.err;

    const auto closed = runProgram("/bin/sh", {"-c", "exec \"$0\" clean --dev-only --yes >&-", program}, environment);
    EXPECT_EQ(closed.status, 1);
    EXPECT_NE(closed.err.find("quillmar: the output could not be written"), std::string::npos) << closed.err;
    // The removal itself went ahead and was recorded, and no report landed in another file.
    EXPECT_FALSE(exists(web + "/dist"));
    const auto history = historyLines();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_TRUE(ActivityLog::decodeLine(history[0]).has_value()) << history[0];
}

TEST_F(CleanCommand, TheReviewTierAlsoCleansReviewItems) {
    const auto result = run({"clean", "--dev-only", "--tier", "careful", "--yes"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(linesOf(result.out)[0].find("(tiers up to Careful;"), std::string::npos) << result.out;
    EXPECT_FALSE(exists(web + "/dist"));
    EXPECT_FALSE(exists(web + "/node_modules"));
    EXPECT_EQ(historyLines().size(), 2u);
}

TEST_F(CleanCommand, AFolderOwnedByAnotherUserGivesTheOwnerMessageAndExitsOne) {
    if (geteuid() != 0 || !canDropPrivileges())
        GTEST_SKIP() << "Needs root and a way to drop privileges to see a folder of another owner.";
    // Everything belongs to the unprivileged user except the build folder, which stays root's
    // (the scan then offers it as a Review item with a warning).
    removeAll(web + "/node_modules");
    const std::string command = "chown -R 65534:65534 '" + home + "' && chown -R 0:0 '" + web + "/dist'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string out = home + "/out.txt";
    const std::string binary = quillmarBinary();
    const int status = runUnprivileged([&] {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int input = open("/dev/null", O_RDONLY);
        const int errors = open((home + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || input < 0 || errors < 0 || dup2(fd, 1) < 0 || dup2(input, 0) < 0 || dup2(errors, 2) < 0) return 126;
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        execl(binary.c_str(), "quillmar", "clean", "--dev-only", "--yes", "--tier", "review", static_cast<char*>(nullptr));
        return 127;
    });
    EXPECT_EQ(status, 1) << readFile(out) << readFile(home + "/err.txt");
    const auto lines = linesOf(readFile(out));
    ASSERT_EQ(lines.size(), 3u) << readFile(out) << readFile(home + "/err.txt");
    EXPECT_EQ(lines[1], "\u2717 Build output · dist \u2014 Owned by root (probably installed with sudo), so Quillmar "
                        "can't remove it without admin rights. To remove it yourself: sudo rm -rf '" +
                            web + "/dist'");
    // Other programs change the free space meanwhile; only the items' total is ours to check.
    EXPECT_EQ(lines[2].rfind("Done. Items: Zero KB. Free space changed by ", 0), 0u) << lines[2];
    EXPECT_TRUE(exists(web + "/dist/app.js"));
    ASSERT_EQ(historyLines().size(), 1u);
    const auto entry = ActivityLog::decodeLine(historyLines()[0]);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->ok);
    EXPECT_EQ(entry->size, 0u);
}

TEST_F(CleanCommand, NothingToCleanStillPrintsThePlanAndDoneLines) {
    const auto result = run({"clean", "--system-only", "--dev-only", "--yes"});
    EXPECT_EQ(result.status, 0);
    const auto lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_EQ(lines[0], "Will clean 0 items, about Zero KB (tiers up to Safe; Careful items are never cleaned from the "
                        "command line).");
    EXPECT_EQ(lines[1].rfind("Done. Items: Zero KB. Free space changed by ", 0), 0u);
}

// Logout, shutdown, Ctrl-C or a closed terminal during a clean: the folder being removed is
// removed whole and recorded, no other item starts, and the tool says so and exits 128 plus
// the signal. Every folder is then either whole or in the history, never half removed.
TEST_F(CleanCommand, ATerminationSignalMidCleanFinishesAndRecordsTheItemInProgress) {
    constexpr int folders = 5, filesEach = 5000;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        removeAll(Paths::parent(historyFile()));
        // Folders of many small files, so that a removal is long enough to be caught in the middle.
        std::vector<std::string> coverage;
        for (int k = 0; k < folders; ++k) {
            const std::string project = home + "/code/p" + std::to_string(k);
            writeFile(project + "/package.json", "{}");
            removeAll(project + "/coverage");
            for (int i = 0; i < filesEach; ++i) writeFile(project + "/coverage/f" + std::to_string(i), "x");
            coverage.push_back(project + "/coverage");
        }

        StartedProgram clean = startProgram(quillmarBinary(), {"clean", "--dev-only", "--yes"},
                                            {{"HOME", home}, {"XDG_DATA_HOME", home + "/.local/share"}});
        ASSERT_GT(clean.pid(), 0);
        // The first item is recorded: the second one is being removed now.
        while (historyLines().empty() && processRuns(clean.pid()))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_FALSE(historyLines().empty());
        kill(clean.pid(), signal);
        const ProcessOutput result = clean.wait();

        EXPECT_EQ(result.endedBySignal, 0) << "the signal ended the tool where it stood";
        EXPECT_EQ(result.status, 128 + signal) << result.out << result.err;
        const auto lines = linesOf(result.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("Stopped. Items: ", 0), 0u) << result.out;
        EXPECT_NE(result.err.find("quillmar clean was asked to end (" + Platform::TerminationSignals::name(signal) +
                                  "), so it finished the item in progress and left "),
                  std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find("Run quillmar clean again to clean the rest."), std::string::npos) << result.err;

        std::set<std::string> recorded;
        for (const auto& line : historyLines())
            if (const auto entry = ActivityLog::decodeLine(line)) recorded.insert(entry->itemID);
        int untouched = 0;
        for (const std::string& folder : coverage) {
            if (recorded.count(folder)) {
                EXPECT_FALSE(exists(folder)) << folder;
                continue;
            }
            ++untouched;
            EXPECT_EQ(folderSnapshot(folder).size(), static_cast<size_t>(filesEach)) << folder << " is half removed";
        }
        EXPECT_GT(untouched, 0) << "the stop started no further item";
    }
}

// ---------------------------------------------------------------------------------------------
// history

TEST_F(CleanCommand, HistoryShowsTheLast50EntriesOldestFirst) {
    std::string file;
    for (int i = 1; i <= 51; ++i) {
        ActionResult result;
        result.itemID = "item" + std::to_string(i);
        result.title = "Title " + std::to_string(i);
        result.category = Category::logs;
        result.ok = i % 2 == 1;
        result.size = result.ok ? 1500 * i : 0;
        result.date = *parseISODate("2025-01-31T10:00:00Z");
        file += ActivityLog::encodeLine(result) + "\n";
        if (i == 10) file += "a garbage line\n";
    }
    writeFile(historyFile(), file);
    const auto result = run({"history"}, "");
    EXPECT_EQ(result.status, 0);
    const auto lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), 50u);
    // Local time, which the run sets to UTC; 76,500 bytes round to the even 76 KB.
    EXPECT_EQ(lines.front(), "Jan 31, 2025 at 10:00 AM  \u2717 Zero KB    Title 2");
    EXPECT_EQ(lines.back(), "Jan 31, 2025 at 10:00 AM  \u2713 76 KB      Title 51");
}

// A history far larger than the program needs is read from its end: printing its last lines
// takes a small, fixed amount of memory.
TEST_F(CleanCommand, HistoryOfAHugeFileIsReadInBoundedMemory) {
    ActionResult entry;
    entry.itemID = "item";
    entry.title = "An item cleaned long ago";
    entry.category = Category::logs;
    entry.ok = true;
    entry.size = 1500;
    entry.date = *parseISODate("2025-01-31T10:00:00Z");
    const std::string line = ActivityLog::encodeLine(entry);
    constexpr size_t fileBytes = 160 * mib;
    // Written by a child, so this process never holds the text: a program started from here
    // counts this process's memory as its own peak until it has replaced it.
    makeDirs(Paths::parent(historyFile()));
    const auto written = runProgram("/bin/sh", {"-c", "yes -- \"$1\" | head -n \"$2\" > \"$3\"", "sh", line,
                                                std::to_string(fileBytes / (line.size() + 1)), historyFile()});
    ASSERT_EQ(written.status, 0) << written.err;

    const auto result = run({"history"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(linesOf(result.out).size(), 50u);
    // Reading the whole file would hold all of it at least once; the rest is the program itself.
    EXPECT_LT(result.peakMemoryKiB, static_cast<int64_t>(fileBytes * 3 / 4 / 1024)) << "KiB at the peak";
}

TEST_F(CleanCommand, AnEmptyOrMissingHistoryPrintsNothing) {
    auto result = run({"history"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    writeFile(historyFile(), "");
    result = run({"history"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
}

// ---------------------------------------------------------------------------------------------
// scan --json --save

TEST_F(CleanCommand, TheJsonScanIsSavedForTheAppOnlyWithSave) {
    const std::string saved = home + "/Library/Application Support/Quillmar/last-scan.json";
    auto result = run({"dev", "--save"});
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(exists(saved));
    result = run({"dev", "--json", "--save"});
    EXPECT_EQ(result.status, 0);
    const auto printed = Stored::itemsFromJson(*Json::parse(result.out));
    const auto stored = Stored::itemsFromJson(*Json::parse(readFile(saved)));
    ASSERT_TRUE(printed);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*printed.value, *stored.value);
    EXPECT_EQ(readFile(saved).find('\n'), std::string::npos);
}

TEST_F(CleanCommand, AFailedSaveSaysSoAndExitsOne) {
    makeDirs(home + "/Library/Application Support/Quillmar/last-scan.json/blocked");
    const auto result = run({"dev", "--json", "--save"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Json::parse(result.out).has_value());
    const std::string expected = "Could not save the scan: Quillmar could not write ~/Library/Application "
                                 "Support/Quillmar/last-scan.json: Is a directory.\n";
    ASSERT_GE(result.err.size(), expected.size());
    EXPECT_EQ(result.err.substr(result.err.size() - expected.size()), expected);
}
