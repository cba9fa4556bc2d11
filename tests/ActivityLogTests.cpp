/*
 * Exercises the activity history against real files: encoding and decoding lines, loading,
 * removing entries, reading from the end, and several processes using one file. Tests fill the
 * file either through append or with raw bytes from writeFile, then compare what load returns or
 * what the file holds. They all share the one path from ActivityLog::file(), so they rely on the
 * fixture to clear it and cannot run at the same time in the same data folder. Calls that could
 * block, or that need a process-wide limit, run in a forked child that reports through its exit
 * status.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ActivityLog.h"
#include "Paths.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

// Builds an entry in which only the id, outcome and message vary; the title follows from the id
// and the date is fixed, so a test can state the expected values after a round trip.
ActionResult result(std::string id, bool ok = true, std::optional<std::string> message = std::nullopt) {
    ActionResult r;
    r.itemID = std::move(id);
    r.title = "Title of " + r.itemID;
    r.category = Category::packageCaches;
    r.size = ok ? 2048 : 0;
    r.ok = ok;
    r.message = std::move(message);
    r.date = *parseISODate("2025-01-31T10:00:00Z");
    return r;
}

// Removes the history before and after each test, so no entry leaks into the next. unlink fails
// harmlessly when nothing is there, and it also removes a FIFO or a symbolic link itself, leaving
// the link's target alone.
class ActivityLogFile : public ::testing::Test {
protected:
    void SetUp() override { unlink(ActivityLog::file().c_str()); }
    void TearDown() override { unlink(ActivityLog::file().c_str()); }
};

}  // namespace

TEST_F(ActivityLogFile, TheFolderAndFileLieInTheApplicationDataFolder) {
    EXPECT_EQ(Paths::dataFolder(), Paths::home() + "/Library/Application Support/Quillmar");
    EXPECT_EQ(ActivityLog::file(), Paths::dataFolder() + "/activity.jsonl");
    EXPECT_TRUE(Paths::isDir(Paths::dataFolder()));
}

TEST_F(ActivityLogFile, TheFirstAppendCreatesTheFileWithOneLine) {
    ActivityLog::append(result("/Users/a/node_modules"));
    const std::string text = readFile(ActivityLog::file());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    // The encoder writes each slash as \/, so a search for the plain path would find nothing.
    EXPECT_NE(text.find("\"itemID\":\"\\/Users\\/a\\/node_modules\""), std::string::npos);
    EXPECT_NE(text.find("\"date\":\"2025-01-31T10:00:00Z\""), std::string::npos);
    // An absent message leaves out the key altogether instead of writing null.
    EXPECT_EQ(text.find("message"), std::string::npos);
}

TEST_F(ActivityLogFile, ResultsReadBackInFileOrder) {
    ActivityLog::append(result("one"));
    ActivityLog::append(result("two", false, "Skipped: a protected folder (.ssh)"));
    const auto loaded = ActivityLog::load();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].itemID, "one");
    EXPECT_EQ(loaded[0].title, "Title of one");
    EXPECT_EQ(loaded[0].category, Category::packageCaches);
    EXPECT_EQ(loaded[0].size, 2048u);
    EXPECT_TRUE(loaded[0].ok);
    EXPECT_EQ(loaded[0].message, std::nullopt);
    EXPECT_EQ(loaded[0].date, *parseISODate("2025-01-31T10:00:00Z"));
    EXPECT_EQ(loaded[1].itemID, "two");
    EXPECT_FALSE(loaded[1].ok);
    EXPECT_EQ(loaded[1].message, "Skipped: a protected folder (.ssh)");
}

TEST_F(ActivityLogFile, LinesThatDoNotReadAreSkipped) {
    const std::string good = ActivityLog::encodeLine(result("good"));
    struct Case {
        std::string line;
        bool loads;
    };
    // The first three load: an unknown key is ignored and a null message counts as absent. The
    // rest fail for a missing date or itemID, a category in the wrong case, a negative or
    // fractional size, a wrong type, an unreadable date, or text that is no valid JSON object.
    const std::vector<Case> cases = {
        {good, true},
        {R"({"itemID":"x","title":"t","category":"Docker","size":1,"ok":true,"date":"2025-01-31T10:00:00Z","extra":5})", true},
        {R"({"itemID":"x","title":"t","category":"Docker","size":1,"ok":true,"message":null,"date":"2025-01-31T10:00:00Z"})", true},
        {R"({"itemID":"x","title":"t","category":"Docker","size":1,"ok":true})", false},
        {R"({"itemID":"x","title":"t","category":"docker","size":1,"ok":true,"date":"2025-01-31T10:00:00Z"})", false},
        {R"({"itemID":"x","title":"t","category":"Docker","size":-1,"ok":true,"date":"2025-01-31T10:00:00Z"})", false},
        {R"({"itemID":"x","title":"t","category":"Docker","size":1.5,"ok":true,"date":"2025-01-31T10:00:00Z"})", false},
        {R"({"itemID":"x","title":"t","category":"Docker","size":1,"ok":"yes","date":"2025-01-31T10:00:00Z"})", false},
        {R"({"itemID":"x","title":"t","category":"Docker","size":1,"ok":true,"date":"yesterday"})", false},
        {R"({"title":"t","category":"Docker","size":1,"ok":true,"date":"2025-01-31T10:00:00Z"})", false},
        {"garbage", false},
        {"[1,2]", false},
        {std::string("{\"itemID\":\"\xff\"}"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(ActivityLog::decodeLine(c.line).has_value(), c.loads) << c.line;

    std::string file = "\n\n";
    for (const auto& c : cases) file += c.line + "\n";
    file += good.substr(0, good.size() / 2);  // a line cut short by a writer in progress
    writeFile(ActivityLog::file(), file);
    // Three is the number of cases marked true; the blank lines at the start and the half line at
    // the end add nothing.
    EXPECT_EQ(ActivityLog::load().size(), 3u);
}

TEST_F(ActivityLogFile, AMissingFileLoadsAsEmpty) { EXPECT_TRUE(ActivityLog::load().empty()); }

TEST_F(ActivityLogFile, RemovingEntriesKeepsBadLinesByteForByteAndReplacesTheFile) {
    const std::string keep = ActivityLog::encodeLine(result("keep"));
    const std::string drop = ActivityLog::encodeLine(result("drop"));
    // The bytes FF and FE never occur in UTF-8, so this line survives only if it is copied as it
    // stands, not decoded and written again.
    const std::string garbage = "not json at all \xff\xfe";
    // Carries the id being removed but lacks required fields, so it does not decode to an entry
    // and has to stay.
    const std::string broken = R"({"itemID":"drop","title":"t"})";
    writeFile(ActivityLog::file(), drop + "\n" + garbage + "\n\n" + keep + "\n" + broken + "\n" + drop + "\n");
    struct stat before {};
    stat(ActivityLog::file().c_str(), &before);

    ActivityLog::removeEntries([](const ActionResult& r) { return r.itemID == "drop"; });

    // Both "drop" entries are gone, and so is the empty line after the garbage: lines that do not
    // decode are kept, blank ones are not.
    EXPECT_EQ(readFile(ActivityLog::file()), garbage + "\n" + keep + "\n" + broken + "\n");
    struct stat after {};
    stat(ActivityLog::file().c_str(), &after);
    EXPECT_NE(before.st_ino, after.st_ino) << "the file is replaced, not rewritten in place";
    // No temporary file is left behind.
    for (const auto& child : Paths::children(Paths::dataFolder()))
        EXPECT_EQ(Paths::lastComponent(child).find(".activity.jsonl."), std::string::npos) << child;
}

TEST_F(ActivityLogFile, RemovingEveryEntryLeavesAnEmptyFile) {
    ActivityLog::append(result("a"));
    ActivityLog::append(result("b"));
    ActivityLog::removeEntries([](const ActionResult&) { return true; });
    // Removing the last entry empties the file but does not delete it.
    EXPECT_TRUE(Paths::exists(ActivityLog::file()));
    EXPECT_EQ(readFile(ActivityLog::file()), "");
}

TEST_F(ActivityLogFile, RemovingFromAMissingFileCreatesNothing) {
    ActivityLog::removeEntries([](const ActionResult&) { return true; });
    EXPECT_FALSE(Paths::exists(ActivityLog::file()));
}

TEST_F(ActivityLogFile, AnExistingHistoryIsNeverOverwritten) {
    writeFile(ActivityLog::file(), "older line from another version\n");
    ActivityLog::append(result("new"));
    const std::string text = readFile(ActivityLog::file());
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the old line.
    EXPECT_EQ(text.rfind("older line from another version\n", 0), 0u);
    // The older line is not JSON, so it stays in the file but is not counted.
    EXPECT_EQ(ActivityLog::load().size(), 1u);
}

TEST_F(ActivityLogFile, TwoProcessesAppendingAtOnceLoseNoLine) {
    ActivityLog::file();  // settle the path before forking
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        // Both children are started before either is waited for, so that their appends can
        // overlap.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < 200; ++i)
                ActivityLog::append(result("writer" + std::to_string(writer) + "-" + std::to_string(i) +
                                           std::string(200, 'x')));
            // Leaves without returning to the test framework; otherwise the child would run
            // TearDown and delete the file while the other writer is still using it.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string text = readFile(ActivityLog::file());
    // Two writers with 200 entries each. The line feeds alone would still add up if two lines were
    // mixed together, so the next check also requires all 400 to decode.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 400);
    EXPECT_EQ(ActivityLog::load().size(), 400u);
}

TEST_F(ActivityLogFile, ARewriteWhileAnotherProcessAppendsLosesNoAppendedLine) {
    for (int i = 0; i < 50; ++i) ActivityLog::append(result("old-" + std::to_string(i)));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        for (int i = 0; i < 200; ++i) ActivityLog::append(result("new-" + std::to_string(i)));
        _exit(0);
    }
    // Each round replaces the file while the child may be appending. A line written to the old
    // file after its contents were copied would vanish, and this loop gives that many chances to
    // happen.
    for (int round = 0; round < 20; ++round)
        ActivityLog::removeEntries([](const ActionResult& r) { return r.itemID.rfind("old-", 0) == 0; });
    int status = 0;
    waitpid(pid, &status, 0);
    // With the writer finished, one more rewrite passes over all the new entries, so this one has
    // to keep every one of them too.
    ActivityLog::removeEntries([](const ActionResult& r) { return r.itemID.rfind("old-", 0) == 0; });
    const auto loaded = ActivityLog::load();
    EXPECT_EQ(loaded.size(), 200u);
    // Comparing by position shows that the order is kept and no entry appears twice, which the
    // count alone would not.
    for (size_t i = 0; i < loaded.size(); ++i) EXPECT_EQ(loaded[i].itemID, "new-" + std::to_string(i));
}

namespace {

// Runs fn in a child process and gives its exit status, or -1 when it was still running after
// `seconds` (it is then killed): a call that would hang shows as a failure, not a stuck suite.
int exitStatusWithin(int seconds, const std::function<int()>& fn) {
    const pid_t pid = fork();
    // Exit statuses are never negative, so -2 for a failed fork, -3 for a child ended by a signal
    // and -1 for a timeout cannot be mistaken for a result of fn.
    if (pid < 0) return -2;
    // Only the low eight bits reach the parent, so fn should return a value from 0 to 255.
    if (pid == 0) _exit(fn());
    // Twenty polls of 50 ms make a second, so a limit of 60 allows 1200 polls.
    for (int waited = 0; waited < seconds * 20; ++waited) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
        usleep(50'000);
    }
    kill(pid, SIGKILL);
    // Collects the killed child, which would otherwise remain as a zombie.
    waitpid(pid, nullptr, 0);
    return -1;
}

}  // namespace

TEST_F(ActivityLogFile, AFifoUnderTheNameIsNeverWaitedOn) {
    // A plain open of a FIFO waits for the other end, and no process here opens it, so a blocking
    // open would hang until the child is killed.
    ASSERT_EQ(mkfifo(ActivityLog::file().c_str(), 0600), 0);
    const int status = exitStatusWithin(60, [] {
        const auto failure = ActivityLog::append(result("item"));
        // A failed expectation inside the child would not reach the parent's results, so the
        // outcome travels as a number: 1 for a wrong or missing reason from append, 2 when a load
        // returns entries.
        if (failure != "the history file is not a regular file") return 1;
        return ActivityLog::load().empty() && ActivityLog::loadLast(50).empty() ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "-1 means the call hung on the FIFO";
}

TEST_F(ActivityLogFile, ACutOffLastLineGetsItsLineFeedBeforeTheNextEntry) {
    // The last line has no line feed. An entry added straight after it would join the fragment,
    // and neither would decode.
    writeFile(ActivityLog::file(), ActivityLog::encodeLine(result("whole")) + "\n{\"itemID\":\"cut off");
    EXPECT_EQ(ActivityLog::append(result("next")), std::nullopt);
    const auto loaded = ActivityLog::load();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].itemID, "whole");
    EXPECT_EQ(loaded[1].itemID, "next");
    EXPECT_EQ(ActivityLog::loadLast(1).at(0).itemID, "next");
}

TEST_F(ActivityLogFile, ALineThatCannotBeWrittenWholeIsTakenBack) {
    const std::string before = ActivityLog::encodeLine(result("first")) + "\n";
    writeFile(ActivityLog::file(), before);
    // A file size limit stands in for a full disk: the write stops part way through the line.
    const int status = exitStatusWithin(60, [&] {
        // By default SIGXFSZ ends the process when the limit is passed; ignored, it lets the write
        // fail with an error that append can report.
        signal(SIGXFSZ, SIG_IGN);
        // Leaves room for 20 bytes, less than one encoded entry. The limit is set in the child
        // because it applies to the whole process, and a lowered hard limit cannot be raised again
        // without privileges.
        const rlimit limit{before.size() + 20, before.size() + 20};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        const auto failure = ActivityLog::append(result("second"));
        return failure.has_value() ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "the failed append must say why";
    // The bytes that did fit must be gone as well, leaving exactly the first entry and its line
    // feed.
    EXPECT_EQ(readFile(ActivityLog::file()), before);
}

TEST_F(ActivityLogFile, ALinkedHistoryIsNeitherReadNorWritten) {
    const std::string elsewhere = Paths::home() + "/elsewhere.jsonl";
    const std::string text = ActivityLog::encodeLine(result("theirs")) + "\n";
    writeFile(elsewhere, text);
    ASSERT_EQ(symlink(elsewhere.c_str(), ActivityLog::file().c_str()), 0);
    // The target holds a valid entry, so an empty result shows that the link was not followed.
    EXPECT_TRUE(ActivityLog::load().empty());
    EXPECT_TRUE(ActivityLog::loadLast(50).empty());
    EXPECT_EQ(ActivityLog::append(result("mine")), "the history file is a symbolic link");
    EXPECT_EQ(readFile(elsewhere), text);
    // TearDown removes only the link, so the target has to be deleted here.
    unlink(elsewhere.c_str());
}

// The newest entries read from the end agree with the whole file read from the start, across
// chunk boundaries, bad lines, a line too long to be an entry, and a cut-off last line.
TEST_F(ActivityLogFile, TheLastEntriesReadFromTheEndMatchTheWholeFile) {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += ActivityLog::encodeLine(result("item-" + std::to_string(i), i % 3 != 0)) + "\n";
        // Three MiB placed between items 1500 and 1501, so reading the newest 1499 entries stops
        // just after it, while 2000 has to get past it.
        if (i == 1500) text += std::string(3 << 20, 'x') + "\n";  // longer than any entry
        // Falls within the newest 50 entries, so even a short read from the end meets a bad line
        // and a blank one.
        if (i == 2990) text += "not json\n\n";
    }
    for (const auto& ending : {std::string(), std::string("{\"itemID\":\"cut")}) {
        writeFile(ActivityLog::file(), text + ending);
        const auto all = ActivityLog::load();
        ASSERT_EQ(all.size(), 3000u);
        for (const size_t count : {size_t{0}, size_t{1}, size_t{50}, size_t{1499}, size_t{2000}, size_t{5000}}) {
            const auto last = ActivityLog::loadLast(count);
            // Asking for more than there is, as 5000 does, gives all 3000.
            const size_t expected = std::min(count, all.size());
            ASSERT_EQ(last.size(), expected) << count;
            for (size_t i = 0; i < expected; ++i)
                ASSERT_EQ(last[i].itemID, all[all.size() - expected + i].itemID) << count << " at " << i;
        }
    }
}
