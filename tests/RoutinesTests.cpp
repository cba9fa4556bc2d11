#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ActivityLog.h"
#include "Json.h"
#include "Paths.h"
#include "Performance/Routines.h"
#include "Stored.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

CleanItem item(std::string path, uint64_t size, Tier tier) {
    CleanItem::Fields fields;
    fields.title = Paths::lastComponent(path);
    fields.category = Category::projects;
    fields.group = "Tests";
    fields.path = path;
    fields.size = size;
    fields.tier = tier;
    fields.explanation = "A test item.";
    fields.lastUsed = parseISODate("2025-01-31T10:00:00Z");
    fields.action = CleanAction{CleanAction::Delete{{path}}};
    return CleanItem::create(std::move(fields));
}

class SavedScan : public ::testing::Test {
protected:
    void SetUp() override { removeAll(ScheduledScan::outputPath()); }
    void TearDown() override { removeAll(ScheduledScan::outputPath()); }
};

}  // namespace

TEST_F(SavedScan, TheResultLiesInTheApplicationDataFolder) {
    EXPECT_EQ(ScheduledScan::outputPath(), ActivityLog::directory() + "/last-scan.json");
    EXPECT_EQ(ScheduledScan::legacyPlistPath(), Paths::home() + "/Library/LaunchAgents/com.vostrel.quillmar.scan.plist");
    EXPECT_STREQ(ScheduledScan::label, "com.vostrel.quillmar.scan");
}

TEST_F(SavedScan, SavingWritesOneCompactArrayThatReadsBack) {
    const std::vector<CleanItem> items = {item("/Users/a/p/node_modules", 3000, Tier::safe),
                                          item("/Users/a/Library/Caches/x", 500, Tier::review)};
    ASSERT_EQ(ScheduledScan::save(items), std::nullopt);
    const std::string text = readFile(ScheduledScan::outputPath());
    EXPECT_EQ(text.front(), '[');
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(": "), std::string::npos);
    EXPECT_NE(text.find("\\/Users\\/a\\/p\\/node_modules"), std::string::npos);
    const auto decoded = Stored::itemsFromJson(*Json::parse(text));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded.value, items);
    for (const auto& child : Paths::children(ActivityLog::directory()))
        EXPECT_EQ(Paths::lastComponent(child).find(".last-scan.json."), std::string::npos) << child;
}

TEST_F(SavedScan, TheSummaryCountsNestedSafeItemsOnceAndUsesTheFileTime) {
    ASSERT_EQ(ScheduledScan::save({item("/Users/a/p", 10000, Tier::safe), item("/Users/a/p/build", 4000, Tier::safe),
                                   item("/Users/a/q", 700, Tier::careful)}),
              std::nullopt);
    setModTime(ScheduledScan::outputPath(), 1738317600);
    const auto summary = ScheduledScan::lastResult();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->safe, 10000u);
    EXPECT_EQ(summary->total, 10700u);
    EXPECT_EQ(summary->date, std::chrono::system_clock::from_time_t(1738317600));
}

TEST_F(SavedScan, AnEmptyListGivesZeroTotals) {
    ASSERT_EQ(ScheduledScan::save({}), std::nullopt);
    EXPECT_EQ(readFile(ScheduledScan::outputPath()), "[]");
    const auto summary = ScheduledScan::lastResult();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->safe, 0u);
    EXPECT_EQ(summary->total, 0u);
}

TEST_F(SavedScan, MissingEmptyOrCorruptFilesGiveNoSummary) {
    EXPECT_EQ(ScheduledScan::lastResult().has_value(), false);
    for (const std::string& contents : {std::string(""), std::string("[{\"id\":1}]"), std::string("not json"),
                                        std::string("{}")}) {
        writeFile(ScheduledScan::outputPath(), contents);
        EXPECT_FALSE(ScheduledScan::lastResult().has_value()) << contents;
    }
}

TEST_F(SavedScan, AFailedSaveSaysWhyAndLeavesTheOldFile) {
    makeDirs(ScheduledScan::outputPath() + "/in-the-way");
    const auto error = ScheduledScan::save({});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rfind("Quillmar could not write ~/Library/Application Support/Quillmar/last-scan.json: ", 0), 0u)
        << *error;
    EXPECT_TRUE(Paths::isDir(ScheduledScan::outputPath()));
}

TEST(ScheduledScanService, IsOffAndSwitchingOnSaysWhyNot) {
    EXPECT_EQ(ScheduledScan::state(), ScheduledScan::State::off);
    EXPECT_EQ(ScheduledScan::unavailableReason(), "Available when Quillmar runs from its app bundle.");
    const auto on = ScheduledScan::enable();
    EXPECT_EQ(on.status, 1);
    EXPECT_EQ(on.stdout, "");
    EXPECT_NE(on.stderr.find("can't be switched on here"), std::string::npos);
    EXPECT_EQ(on.stderr.back(), '.');
    const auto off = ScheduledScan::disable();
    EXPECT_EQ(off.status, 0);
    EXPECT_EQ(off.stderr, "");
    EXPECT_EQ(ScheduledScan::state(), ScheduledScan::State::off);
}

TEST(ScheduledScanService, TheOlderAgentFileIsRemovedButNotMigratedWhenUnavailable) {
    writeFile(ScheduledScan::legacyPlistPath(), "<plist/>");
    ScheduledScan::migrateLegacyAgent();
    EXPECT_TRUE(Paths::exists(ScheduledScan::legacyPlistPath()));
    ScheduledScan::disable();
    EXPECT_FALSE(Paths::exists(ScheduledScan::legacyPlistPath()));
}
