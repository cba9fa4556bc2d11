#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ActivityLog.h"
#include "Paths.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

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

class ActivityLogFile : public ::testing::Test {
protected:
    void SetUp() override { unlink(ActivityLog::file().c_str()); }
    void TearDown() override { unlink(ActivityLog::file().c_str()); }
};

}  // namespace

TEST_F(ActivityLogFile, TheFolderAndFileLieInTheApplicationDataFolder) {
    EXPECT_EQ(ActivityLog::directory(), Paths::home() + "/Library/Application Support/Quillmar");
    EXPECT_EQ(ActivityLog::file(), ActivityLog::directory() + "/activity.jsonl");
    EXPECT_TRUE(Paths::isDir(ActivityLog::directory()));
}

TEST_F(ActivityLogFile, TheFirstAppendCreatesTheFileWithOneLine) {
    ActivityLog::append(result("/Users/a/node_modules"));
    const std::string text = readFile(ActivityLog::file());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_NE(text.find("\"itemID\":\"\\/Users\\/a\\/node_modules\""), std::string::npos);
    EXPECT_NE(text.find("\"date\":\"2025-01-31T10:00:00Z\""), std::string::npos);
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
    EXPECT_EQ(ActivityLog::load().size(), 3u);
}

TEST_F(ActivityLogFile, AMissingFileLoadsAsEmpty) { EXPECT_TRUE(ActivityLog::load().empty()); }

TEST_F(ActivityLogFile, RemovingEntriesKeepsBadLinesByteForByteAndReplacesTheFile) {
    const std::string keep = ActivityLog::encodeLine(result("keep"));
    const std::string drop = ActivityLog::encodeLine(result("drop"));
    const std::string garbage = "not json at all \xff\xfe";
    const std::string broken = R"({"itemID":"drop","title":"t"})";
    writeFile(ActivityLog::file(), drop + "\n" + garbage + "\n\n" + keep + "\n" + broken + "\n" + drop + "\n");
    struct stat before {};
    stat(ActivityLog::file().c_str(), &before);

    ActivityLog::removeEntries([](const ActionResult& r) { return r.itemID == "drop"; });

    EXPECT_EQ(readFile(ActivityLog::file()), garbage + "\n" + keep + "\n" + broken + "\n");
    struct stat after {};
    stat(ActivityLog::file().c_str(), &after);
    EXPECT_NE(before.st_ino, after.st_ino) << "the file is replaced, not rewritten in place";
    // No temporary file is left behind.
    for (const auto& child : Paths::children(ActivityLog::directory()))
        EXPECT_EQ(Paths::lastComponent(child).find(".activity.jsonl."), std::string::npos) << child;
}

TEST_F(ActivityLogFile, RemovingEveryEntryLeavesAnEmptyFile) {
    ActivityLog::append(result("a"));
    ActivityLog::append(result("b"));
    ActivityLog::removeEntries([](const ActionResult&) { return true; });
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
    EXPECT_EQ(text.rfind("older line from another version\n", 0), 0u);
    EXPECT_EQ(ActivityLog::load().size(), 1u);
}

TEST_F(ActivityLogFile, TwoProcessesAppendingAtOnceLoseNoLine) {
    ActivityLog::file();  // settle the path before forking
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < 200; ++i)
                ActivityLog::append(result("writer" + std::to_string(writer) + "-" + std::to_string(i) +
                                           std::string(200, 'x')));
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
    for (int round = 0; round < 20; ++round)
        ActivityLog::removeEntries([](const ActionResult& r) { return r.itemID.rfind("old-", 0) == 0; });
    int status = 0;
    waitpid(pid, &status, 0);
    ActivityLog::removeEntries([](const ActionResult& r) { return r.itemID.rfind("old-", 0) == 0; });
    const auto loaded = ActivityLog::load();
    EXPECT_EQ(loaded.size(), 200u);
    for (size_t i = 0; i < loaded.size(); ++i) EXPECT_EQ(loaded[i].itemID, "new-" + std::to_string(i));
}
