// The shared records: their tables and derived texts, the id rule, equality and hashing, and the
// stored JSON form with every way a stored record can fail to read.
#include <algorithm>
#include <limits>
#include <unordered_set>

#include <gtest/gtest.h>

#include "Json.h"
#include "Model.h"
#include "Stored.h"

namespace quillmar {
namespace {

using nlohmann::json;

// Takes whole seconds on either side of 1970, so at(-1) is the second before the epoch. The value
// is not clamped here, so the tests for extreme inputs go through dateFromSeconds instead.
Date at(int64_t secondsSince1970) { return Date(std::chrono::seconds(secondsSince1970)); }

// A text that does not parse is recorded as a failure together with the text itself, but the test
// carries on with a JSON null. That keeps the caller from reading an empty optional.
json parsed(const std::string& text) {
    auto value = Json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(json());
}

// No id is given, so create takes the path as the id. That makes two calls return equal items,
// which the hash test relies on. The optional fields are filled so that resetting one is a real
// change, and the date is a whole second so that it survives the stored form.
CleanItem sampleItem() {
    return CleanItem::create({
        .title = "node_modules",
        .category = Category::projects,
        .group = "shop",
        .path = "/home/u/shop/node_modules",
        .size = 1234,
        .tier = Tier::safe,
        .explanation = "Dependencies.",
        .rebuild = "npm install",
        .lastUsed = at(1700000000),
        .action = {CleanAction::Delete{{"/home/u/shop/node_modules"}}},
        .warnings = {"1 uncommitted change"},
    });
}

// A minimal readable item object; tests change one key at a time.
json itemObject() {
    // The optional keys path, rebuild and lastUsed are left out, and the object still has to read.
    // When a test changes one key and reading then fails, that change must be the cause.
    return parsed(R"({"id":"x","title":"t","category":"Logs","group":"g","size":5,"tier":0,
                      "explanation":"e","action":{"trash":{"_0":[]}},"warnings":[],"sizeIsEstimate":false})");
}

// ---------------------------------------------------------------------------------------------
// Tables

TEST(Tier, TableOrderAndRawValues) {
    // Comparing with a std::array of three also fixes the number of tiers, since an array of
    // another size would not compile here.
    EXPECT_EQ(TierInfo::allCases, (std::array<Tier, 3>{Tier::safe, Tier::review, Tier::careful}));
    EXPECT_EQ(TierInfo::label(Tier::safe), "Safe");
    EXPECT_EQ(TierInfo::label(Tier::review), "Review");
    EXPECT_EQ(TierInfo::label(Tier::careful), "Careful");
    EXPECT_EQ(TierInfo::meaning(Tier::safe), "Rebuilt automatically or never needed again.");
    EXPECT_EQ(TierInfo::meaning(Tier::review), "Can be rebuilt, at a cost in time or download.");
    EXPECT_EQ(TierInfo::meaning(Tier::careful), "Might hold the only copy of something. Goes to Trash.");
    // Both enums are compared with the plain < operator, so the order of their enumerators carries
    // meaning: a later one ranks as more serious.
    EXPECT_LT(Tier::safe, Tier::review);
    EXPECT_LT(Tier::review, Tier::careful);
    EXPECT_LT(Verdict::ok, Verdict::unusual);
    EXPECT_LT(Verdict::unusual, Verdict::suspicious);
    // A tier is written to the stored form as this number, so renumbering the enum would change
    // what existing records mean.
    for (const int64_t raw : {0, 1, 2}) {
        EXPECT_EQ(static_cast<int64_t>(*TierInfo::fromRaw(raw)), raw);
        EXPECT_EQ(static_cast<int64_t>(*VerdictInfo::fromRaw(raw)), raw);
    }
    // The first values outside the range on each side, -1 and 3, give an empty result rather than
    // the nearest valid one.
    for (const int64_t raw : {-1, 3, 100}) {
        EXPECT_FALSE(TierInfo::fromRaw(raw));
        EXPECT_FALSE(VerdictInfo::fromRaw(raw));
    }
}

TEST(Category, DisplayNamesSymbolsAndDeveloperFlag) {
    // The rows follow the order of the enum, and the first text in each is both the name shown and
    // the value stored for the category. Rewording a name therefore also changes which stored
    // items can be read.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"Project build output", "shippingbox"}, {"Package caches", "archivebox"},
        {"Xcode & simulators", "hammer"}, {"Docker", "cube.transparent"},
        {"Editors & coding agents", "chevron.left.forwardslash.chevron.right"}, {"Git", "arrow.triangle.branch"},
        {"Databases & backups", "cylinder.split.1x2"}, {"System junk", "gearshape.2"},
        {"App caches", "square.stack.3d.up"}, {"Logs", "doc.plaintext"}, {"Trash", "trash"},
        {"Mail attachments", "paperclip"}, {"Installers", "opticaldiscdrive"}, {"Device backups", "iphone"},
        {"App leftovers", "puzzlepiece.extension"}, {"Clutter", "doc.on.doc"}, {"Cloud", "icloud"},
        {"Privacy", "hand.raised"}};
    // The loop uses one index for both lists, so their sizes have to agree before it starts. The
    // assert ends the test here if they do not.
    ASSERT_EQ(CategoryInfo::allCases.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const Category category = CategoryInfo::allCases[i];
        EXPECT_EQ(static_cast<size_t>(category), i);
        EXPECT_EQ(CategoryInfo::rawValue(category), table[i].first);
        EXPECT_EQ(CategoryInfo::symbol(category), table[i].second);
        // The developer categories are the first seven rows, from project build output (0) to
        // databases and backups (6). A new category placed among them moves this limit.
        EXPECT_EQ(CategoryInfo::isDeveloper(category), i < 7);
        EXPECT_EQ(CategoryInfo::fromRaw(table[i].first), category);
    }
    // The lookup is exact: letter case, the ampersand, a doubled space and a leading space each
    // matter, and an empty text matches no category.
    for (const std::string other : {"docker", "Xcode and simulators", "Xcode &  simulators", " Logs", ""}) {
        EXPECT_FALSE(CategoryInfo::fromRaw(other)) << other;
    }
}

// ---------------------------------------------------------------------------------------------
// CleanAction

TEST(CleanAction, SummaryAndKinds) {
    struct Case {
        CleanAction action;
        std::string summary;
        bool recoverable;
        bool runsTool;
    };
    // For deletions and evictions one path gives the short wording, while any other count is spelt
    // out, so an empty list reads "Delete 0 items". Commands join the tool and its arguments with
    // single spaces and no quoting: "a b" and "c" become "tool a b c". That text is for showing,
    // because the argument boundaries are lost. The working directory does not appear in it. Only
    // the two trash cases are recoverable, and removing a worktree counts as running a tool.
    const std::vector<Case> cases = {
        {{CleanAction::Delete{{"/a"}}}, "Delete", false, false},
        {{CleanAction::Delete{{"/a", "/b", "/c"}}}, "Delete 3 items", false, false},
        {{CleanAction::Delete{{}}}, "Delete 0 items", false, false},
        {{CleanAction::DeleteContents{"/a"}}, "Empty folder", false, false},
        {{CleanAction::Trash{{"/a", "/b"}}}, "Move to Trash", true, false},
        {{CleanAction::TrashDuplicate{"/a", "/b"}}, "Move to Trash", true, false},
        {{CleanAction::Command{"npm", {"cache", "clean", "--force"}, std::nullopt}}, "npm cache clean --force", false,
         true},
        {{CleanAction::Command{"tool", {"a b", "c"}, "/w"}}, "tool a b c", false, true},
        {{CleanAction::RemoveWorktree{"/r", "/w"}}, "git worktree remove", false, true},
        {{CleanAction::EvictFromCloud{{"/a"}}}, "Remove download", false, false},
        {{CleanAction::EvictFromCloud{{"/a", "/b"}}}, "Remove 2 downloads", false, false},
        {{CleanAction::EvictFromCloud{{}}}, "Remove 0 downloads", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.action.summary(), c.summary);
        EXPECT_EQ(c.action.isRecoverable(), c.recoverable) << c.summary;
        EXPECT_EQ(c.action.runsTool(), c.runsTool) << c.summary;
    }
}

TEST(CleanAction, EqualityNeedsTheSameCaseAndPayload) {
    const CleanAction noCwd{CleanAction::Command{"git", {"gc"}, std::nullopt}};
    const CleanAction emptyCwd{CleanAction::Command{"git", {"gc"}, ""}};
    EXPECT_NE(noCwd, emptyCwd);  // an absent cwd differs from any present one
    // Delete, Trash and EvictFromCloud can hold the same list of paths, so the kind of action has
    // to take part in the comparison as well as the payload.
    EXPECT_NE(CleanAction{CleanAction::Delete{{"/a"}}}, CleanAction{CleanAction::Trash{{"/a"}}});
    EXPECT_NE(CleanAction{CleanAction::Delete{{"/a"}}}, CleanAction{CleanAction::EvictFromCloud{{"/a"}}});
    EXPECT_EQ(CleanAction{CleanAction::Trash{{"/a"}}}, CleanAction{CleanAction::Trash{{"/a"}}});
    // Three values go in and one is a repeat, so two remain. This needs equal commands to hash
    // alike and the two forms of cwd to stay unequal.
    std::unordered_set<CleanAction> set{noCwd, emptyCwd, noCwd};
    EXPECT_EQ(set.size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// CleanItem

TEST(CleanItem, IdRule) {
    const CleanItem withPath = CleanItem::create({.title = "t", .path = "/p"});
    EXPECT_EQ(withPath.id, "/p");
    const CleanItem given = CleanItem::create({.id = "custom", .title = "t", .path = "/p"});
    EXPECT_EQ(given.id, "custom");
    const CleanItem empty = CleanItem::create({.id = "", .path = "/p"});
    EXPECT_EQ(empty.id, "");  // only an absent id is replaced
    // With neither an id nor a path there is nothing to derive an id from, so each call generates
    // a new one. Two items built from the same fields therefore differ.
    const CleanItem a = CleanItem::create({.title = "t"});
    const CleanItem b = CleanItem::create({.title = "t"});
    EXPECT_NE(a.id, b.id);
    for (const auto& id : {a.id, b.id}) {
        // 32 hex digits and 4 hyphens make 36 characters. The length is asserted first because the
        // checks below index into the text.
        ASSERT_EQ(id.size(), 36u);
        for (size_t i = 0; i < id.size(); ++i) {
            if (i == 8 || i == 13 || i == 18 || i == 23) {
                EXPECT_EQ(id[i], '-');
            } else {
                // Only upper case hex digits are accepted. Ids are compared as plain text, so the
                // letter case is part of the value.
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(id[i])) || (id[i] >= 'A' && id[i] <= 'F')) << id;
            }
        }
        // Index 14 is the first digit of the third group, after 8 digits, a hyphen, 4 digits and
        // another hyphen.
        EXPECT_EQ(id[14], '4');  // version 4
    }
}

TEST(CleanItem, EqualityAndHashingCoverEveryField) {
    const CleanItem base = sampleItem();
    // One copy for each of the 13 fields, each changed in a single place below. A field added to
    // the record needs another variant here, or equality could ignore it unnoticed.
    std::vector<CleanItem> variants(13, base);
    variants[0].id = "other";
    variants[1].title = "other";
    variants[2].category = Category::logs;
    variants[3].group = "other";
    // The id still holds the old path, because it is settled when the item is created and does not
    // follow later changes to the path.
    variants[4].path.reset();
    variants[5].size = 1235;
    variants[6].tier = Tier::careful;
    variants[7].explanation = "other";
    variants[8].rebuild.reset();
    variants[9].lastUsed = at(1700000001);
    // The path list stays the same and only the kind of action changes, from Delete to Trash.
    variants[10].action = {CleanAction::Trash{{"/home/u/shop/node_modules"}}};
    variants[11].warnings.clear();
    variants[12].sizeIsEstimate = true;
    std::unordered_set<CleanItem> set{base, base};
    for (const auto& variant : variants) {
        EXPECT_NE(variant, base);
        set.insert(variant);
    }
    // The base was inserted twice but counts once, which gives 13 + 1 = 14. The total also shows
    // that the variants differ from each other, not just from the base.
    EXPECT_EQ(set.size(), variants.size() + 1);
    // The two items are built separately, so the hash has to come from the field values and not
    // from where the object lives.
    EXPECT_EQ(std::hash<CleanItem>{}(base), std::hash<CleanItem>{}(sampleItem()));
}

// ---------------------------------------------------------------------------------------------
// GitState and ProjectInfo

TEST(GitState, RiskSummary) {
    struct Case {
        GitState state;
        std::optional<std::string> summary;
    };
    GitState base;
    // A default state has no upstream, which is itself reported as a risk. Setting it here leaves
    // a base with nothing to report.
    base.hasUpstream = true;
    // Each change is applied to a fresh copy of the base, so one case cannot leak into the next.
    auto with = [&](auto change) {
        GitState s = base;
        change(s);
        return s;
    };
    // Parts with a zero count are left out, the rest are joined by commas in a fixed order, and
    // each count picks singular or plural. With dirtyFiles 1 and untrackedFiles 2 the text is "1
    // uncommitted change, 2 untracked files". An unpushedBranches of 0 adds nothing, just like an
    // absent one, and despite its name the number is worded as commits on other branches.
    const std::vector<Case> cases = {
        {base, std::nullopt},
        {with([](GitState& s) { s.dirtyFiles = 1; s.untrackedFiles = 2; s.unpushedBranches = 0; }),
         "1 uncommitted change, 2 untracked files"},
        {with([](GitState& s) { s.dirtyFiles = 1; s.untrackedFiles = 2; s.stashes = 1; s.hasUpstream = false; }),
         "1 uncommitted change, 2 untracked files, branch has no upstream, 1 stash"},
        {with([](GitState& s) { s.unpushedBranches = 3; }), "3 unpushed commits on other branches"},
        {with([](GitState& s) { s.unpushedBranches = 1; }), "1 unpushed commit on other branches"},
        {with([](GitState& s) { s.ahead = 1; s.stashes = 2; }), "1 unpushed commit, 2 stashes"},
        {with([](GitState& s) { s.dirtyFiles = 2; s.untrackedFiles = 1; s.ahead = 4; }),
         "2 uncommitted changes, 1 untracked file, 4 unpushed commits"},
        {with([](GitState& s) { s.hasUpstream = false; }), "branch has no upstream"},
    };
    // The comparison is between optionals, so a state without risks must give no text at all. An
    // empty text would fail.
    for (const auto& c : cases) EXPECT_EQ(c.state.riskSummary(), c.summary) << c.summary.value_or("(absent)");
}

TEST(GitState, PushedAndClean) {
    GitState s;
    s.hasUpstream = true;
    EXPECT_TRUE(s.isPushed());
    // The count for other branches is optional, and a known zero passes just like an unknown
    // count. Only a positive number makes the state unpushed.
    s.unpushedBranches = 0;
    EXPECT_TRUE(s.isPushed());
    s.unpushedBranches = 2;
    EXPECT_FALSE(s.isPushed());
    GitState noUpstream;
    EXPECT_FALSE(noUpstream.isPushed());  // nothing ahead, but nowhere to be pushed to
    GitState ahead;
    ahead.hasUpstream = true;
    ahead.ahead = 3;
    EXPECT_FALSE(ahead.isPushed());
    EXPECT_TRUE(ahead.isClean());  // unpushed commits are not changes
    // The unary plus turns each lambda into a plain function pointer. Without it the three lambdas
    // would have three different types and the braced list could not be looped over.
    for (auto change : {+[](GitState& g) { g.dirtyFiles = 1; }, +[](GitState& g) { g.untrackedFiles = 1; },
                        +[](GitState& g) { g.stashes = 1; }}) {
        // Starts from a default state each time, so a single dirty file, untracked file or stash
        // is shown to be enough on its own.
        GitState dirty;
        change(dirty);
        EXPECT_FALSE(dirty.isClean());
    }
}

TEST(ProjectInfo, LastActivityAndDormancy) {
    const auto now = std::chrono::system_clock::now();
    ProjectInfo p;
    p.path = "/p";
    EXPECT_EQ(p.id(), "/p");
    EXPECT_FALSE(p.lastActivity());
    EXPECT_TRUE(p.isDormant(30));  // no activity known
    p.lastCommit = at(100);
    // Either date alone is enough. When both are known the later one wins, so 100 with 50 stays
    // 100, and 100 with 200 becomes 200.
    EXPECT_EQ(p.lastActivity(), at(100));
    p.newestSourceChange = at(50);
    EXPECT_EQ(p.lastActivity(), at(100));
    p.newestSourceChange = at(200);
    EXPECT_EQ(p.lastActivity(), at(200));

    ProjectInfo recent;
    // A little less than 30 days ago is not dormant; the boundary itself is not dormant either
    // but the test keeps a margin because the clock moves while it runs.
    recent.lastCommit = now - std::chrono::seconds(30 * 86400 - 5);
    // The activity is five seconds short of 30 days old, so this holds as long as fewer than five
    // seconds pass between reading the clock above and the check.
    EXPECT_FALSE(recent.isDormant(30));
    recent.lastCommit = now - std::chrono::seconds(30 * 86400 + 1);
    // One second past the limit needs no margin, since time passing during the test only makes the
    // commit older.
    EXPECT_TRUE(recent.isDormant(30));
    recent.lastCommit = now - std::chrono::seconds(1);
    EXPECT_TRUE(recent.isDormant(0));
    recent.lastCommit = now + std::chrono::hours(1);
    EXPECT_FALSE(recent.isDormant(0));  // future activity is never dormant
    // The two ends of the range check that the age calculation copes with extremes. Subtracting
    // Date::min() from the current time does not fit in a signed 64-bit count of nanoseconds.
    recent.lastCommit = Date::min();
    EXPECT_TRUE(recent.isDormant(36500));
    recent.lastCommit = Date::max();
    EXPECT_FALSE(recent.isDormant(0));
}

// ---------------------------------------------------------------------------------------------
// Stored form: writing and round trips

TEST(Stored, DatesAreWholeSecondsUTC) {
    struct Case {
        int64_t seconds;
        std::string text;
    };
    // Besides the epoch, the rows cover a leap day in a century year (2000 is divisible by 400)
    // and a moment before 1970, where the seconds are negative.
    const std::vector<Case> cases = {
        {0, "1970-01-01T00:00:00Z"},
        {1738317600, "2025-01-31T10:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {4102444799, "2099-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isoDateText(at(c.seconds)), c.text);
        EXPECT_EQ(parseISODate(c.text), at(c.seconds)) << c.text;
    }
    // The fraction is dropped and not rounded, so 10.75 seconds is written as second 10.
    EXPECT_EQ(isoDateText(at(10) + std::chrono::milliseconds(750)), "1970-01-01T00:00:10Z");
    // Before 1970 the time must be rounded down, not towards zero. -10 s plus 250 ms is -9.75 s,
    // which belongs to second -10 and so to 23:59:50. Cutting towards zero would give -9 and
    // 23:59:51.
    EXPECT_EQ(isoDateText(at(-10) + std::chrono::milliseconds(250)), "1969-12-31T23:59:50Z");
}

TEST(Dates, FromSecondsClampsToWhatADateHolds) {
    EXPECT_EQ(dateFromSeconds(0), at(0));
    EXPECT_EQ(dateFromSeconds(1738317600), at(1738317600));
    EXPECT_EQ(dateFromSeconds(-86400), at(-86400));
    // Second counts beyond the range of a Date become its latest or earliest value, where a plain
    // conversion would overflow.
    const Date latest = dateFromSeconds(std::numeric_limits<int64_t>::max());
    const Date earliest = dateFromSeconds(std::numeric_limits<int64_t>::min());
    // The bounds have to leave at least nine billion seconds, about 285 years, on each side of
    // 1970.
    EXPECT_GT(latest, at(9000000000));
    EXPECT_LT(earliest, at(-9000000000));
    // This count fits easily in 64 bits but lies far beyond what a Date holds, so it ends at the
    // same limit as the largest integer.
    EXPECT_EQ(dateFromSeconds(100000000000), latest);
    // A signed 64-bit count of nanoseconds runs out during 23:47:16 on that day, so the limit sits
    // one second inside it.
    EXPECT_EQ(isoDateText(latest), "2262-04-11T23:47:15Z");
}

TEST(Stored, DateReadingAcceptsOtherIsoFormsAndRefusesTheRest) {
    // Reading keeps a fraction of a second although writing drops it.
    EXPECT_EQ(parseISODate("2025-01-31T10:00:00.5Z"), at(1738317600) + std::chrono::milliseconds(500));
    // The offset is subtracted to reach UTC: 12:00 at +02:00 and 05:00 at -0500 are both 10:00.
    // The offset may be written with or without a colon.
    EXPECT_EQ(parseISODate("2025-01-31T12:00:00+02:00"), at(1738317600));
    EXPECT_EQ(parseISODate("2025-01-31T05:00:00-0500"), at(1738317600));
    // A time zone and the T separator are required, the day must exist in its month, and no
    // characters may follow. The last entry is well formed but later than a Date can hold. It is
    // refused here, whereas dateFromSeconds would clamp it.
    for (const std::string bad : {"", "1738317600", "2025-01-31", "2025-01-31T10:00:00", "2025-01-31 10:00:00Z",
                                  "2025-02-30T10:00:00Z", "2025-13-01T10:00:00Z", "2025-01-31T24:00:00Z",
                                  "2025-01-31T10:00:00Zx", "2025-01-31T10:00:00.Z", "99999-01-01T00:00:00Z",
                                  "9999-01-01T00:00:00Z"}) {
        EXPECT_FALSE(parseISODate(bad)) << bad;
    }
}

TEST(Stored, EveryActionCaseRoundTrips) {
    // The texts are compared exactly, so they fix the whole layout: one key naming the case, an
    // unnamed payload under "_0", named payload keys in alphabetical order, and escaped slashes.
    // An absent cwd leaves its key out.
    const std::vector<std::pair<CleanAction, std::string>> cases = {
        {{CleanAction::Delete{{"/a", "/b"}}}, R"({"delete":{"_0":["\/a","\/b"]}})"},
        {{CleanAction::DeleteContents{"/a"}}, R"({"deleteContents":{"_0":"\/a"}})"},
        {{CleanAction::Trash{{}}}, R"({"trash":{"_0":[]}})"},
        {{CleanAction::Command{"npm", {"ci"}, std::nullopt}}, R"({"command":{"args":["ci"],"tool":"npm"}})"},
        {{CleanAction::Command{"npm", {}, "/w"}}, R"({"command":{"args":[],"cwd":"\/w","tool":"npm"}})"},
        {{CleanAction::RemoveWorktree{"/r", "/w"}}, R"({"removeWorktree":{"repo":"\/r","worktree":"\/w"}})"},
        {{CleanAction::EvictFromCloud{{"/a"}}}, R"({"evictFromCloud":{"_0":["\/a"]}})"},
        {{CleanAction::TrashDuplicate{"/a", "/b"}}, R"({"trashDuplicate":{"keeping":"\/b","path":"\/a"}})"},
    };
    for (const auto& [action, text] : cases) {
        EXPECT_EQ(Json::compact(Stored::toJson(action)), text);
        // Decoding starts from the expected text and not from the JSON value just built, so
        // unescaping the slashes is covered too.
        const auto decoded = Stored::actionFromJson(parsed(text));
        ASSERT_TRUE(decoded) << decoded.error;
        EXPECT_EQ(*decoded.value, action) << text;
    }
}

TEST(Stored, ItemRoundTripsAndLeavesOutAbsentFields) {
    const CleanItem full = sampleItem();
    const json written = Stored::toJson(full);
    // Goes through text and back, so both the writer and the parser take part in the round trip.
    const auto back = Stored::itemFromJson(parsed(Json::compact(written)));
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(*back.value, full);

    // The id stays set to the old path. Reading must return it as stored and not derive it again,
    // as this item no longer has a path.
    CleanItem bare = full;
    bare.path.reset();
    bare.rebuild.reset();
    bare.lastUsed.reset();
    bare.warnings.clear();
    const json bareJson = Stored::toJson(bare);
    // Absent optional fields are left out instead of being written as null. An empty warnings list
    // is still written, because a record without that key does not read.
    for (const char* key : {"path", "rebuild", "lastUsed"}) EXPECT_FALSE(bareJson.contains(key)) << key;
    EXPECT_EQ(bareJson.at("warnings"), json::array());
    EXPECT_EQ(bareJson.at("tier"), 0);
    EXPECT_EQ(bareJson.at("category"), "Project build output");
    const auto bareBack = Stored::itemFromJson(bareJson);
    ASSERT_TRUE(bareBack) << bareBack.error;
    EXPECT_EQ(*bareBack.value, bare);

    // For optional fields a null reads the same as a missing key, and keys the reader does not
    // know are ignored.
    json nulls = itemObject();
    nulls["path"] = nullptr;
    nulls["rebuild"] = nullptr;
    nulls["lastUsed"] = nullptr;
    nulls["unknown"] = "ignored";
    const auto nullBack = Stored::itemFromJson(nulls);
    ASSERT_TRUE(nullBack) << nullBack.error;
    EXPECT_FALSE(nullBack.value->path);
    EXPECT_FALSE(nullBack.value->rebuild);
    EXPECT_FALSE(nullBack.value->lastUsed);
}

TEST(Stored, FractionOfASecondDoesNotReadBackEqual) {
    CleanItem item = sampleItem();
    // Written as second 1700000000, the 400 milliseconds are gone. A saved item therefore equals
    // its original only when its date falls on a whole second.
    item.lastUsed = at(1700000000) + std::chrono::milliseconds(400);
    const auto back = Stored::itemFromJson(Stored::toJson(item));
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(back.value->lastUsed, at(1700000000));
    EXPECT_NE(*back.value, item);
}

TEST(Stored, FutureDateReadsNormally) {
    json object = itemObject();
    // Reading does not compare the date with the current time. It only has to lie within the range
    // of a Date, which ends in 2262.
    object["lastUsed"] = "2199-06-01T00:00:00Z";
    const auto back = Stored::itemFromJson(object);
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(isoDateText(*back.value->lastUsed), "2199-06-01T00:00:00Z");
}

TEST(Stored, GitStateAndProjectRoundTrip) {
    // The five counts differ from one another, as do the two project dates, so a swapped pair of
    // keys would show up as an inequality.
    GitState state;
    state.branch = "main";
    state.dirtyFiles = 2;
    state.untrackedFiles = 1;
    state.ahead = 3;
    state.hasUpstream = true;
    state.stashes = 4;
    state.remote = "git@host:me/x.git";
    state.isWorktree = true;
    state.mainRepo = "/r";
    state.unpushedBranches = 5;
    ProjectInfo project{"/p", "p", {"node", "rust"}, at(10), at(20), state};
    const auto back = Stored::projectFromJson(parsed(Json::compact(Stored::toJson(project))));
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(*back.value, project);
    EXPECT_EQ(std::hash<ProjectInfo>{}(*back.value), std::hash<ProjectInfo>{}(project));

    const GitState bare;
    const json bareJson = Stored::toJson(bare);
    // Only the optional fields may be missing from the written form. The counts and flags are
    // written even when they are zero or false.
    for (const char* key : {"branch", "remote", "mainRepo", "unpushedBranches"}) {
        EXPECT_FALSE(bareJson.contains(key)) << key;
    }
    const auto bareBack = Stored::gitStateFromJson(bareJson);
    ASSERT_TRUE(bareBack) << bareBack.error;
    EXPECT_EQ(*bareBack.value, bare);

    // Having no git state is different from having an empty one: the git key is left out and reads
    // back as absent.
    const ProjectInfo noGit{"/q", "q", {}, std::nullopt, std::nullopt, std::nullopt};
    const json noGitJson = Stored::toJson(noGit);
    for (const char* key : {"newestSourceChange", "lastCommit", "git"}) EXPECT_FALSE(noGitJson.contains(key));
    const auto noGitBack = Stored::projectFromJson(noGitJson);
    ASSERT_TRUE(noGitBack) << noGitBack.error;
    EXPECT_EQ(*noGitBack.value, noGit);
}

TEST(Stored, ItemListReadsInOrderAndFailsWhole) {
    const std::vector<CleanItem> items = {sampleItem(), CleanItem::create({.title = "b", .path = "/b"})};
    json array = json::array();
    for (const auto& item : items) array.push_back(Stored::toJson(item));
    const auto back = Stored::itemsFromJson(array);
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(*back.value, items);
    // One unreadable entry after two good ones fails the whole list. The good items are not
    // returned alone, so a caller cannot mistake part of a list for all of it.
    array.push_back(json::object());
    EXPECT_FALSE(Stored::itemsFromJson(array));
    EXPECT_FALSE(Stored::itemsFromJson(json::object()));
}

// ---------------------------------------------------------------------------------------------
// Stored form: read failures

TEST(Stored, ActionObjectsNeedExactlyOneCaseKey) {
    const std::string message = "Invalid number of keys found, expected one.";
    // Only known case names are counted. Here "sweep" is skipped, leaving the single key "trash".
    const auto extra = Stored::actionFromJson(parsed(R"({"trash":{"_0":[]},"sweep":{}})"));
    ASSERT_TRUE(extra) << extra.error;
    EXPECT_EQ(*extra.value, CleanAction{CleanAction::Trash{{}}});
    // Two known names count as two, while an empty object or an unknown name counts as zero. All
    // three give the same message.
    for (const std::string text : {R"({"trash":{"_0":[]},"delete":{"_0":[]}})", R"({})", R"({"sweep":{}})"}) {
        const auto decoded = Stored::actionFromJson(parsed(text));
        EXPECT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error, message) << text;
    }
}

TEST(Stored, ActionPayloadsFollowTheRecordRules) {
    // Inside a payload the unknown key "x" is ignored, and a missing cwd reads as absent.
    const auto noCwd = Stored::actionFromJson(parsed(R"({"command":{"tool":"t","args":["a"],"x":1}})"));
    ASSERT_TRUE(noCwd) << noCwd.error;
    EXPECT_FALSE(noCwd.value->as<CleanAction::Command>()->cwd);
    // Values are not converted to fit: a single path does not become a list, a list does not stand
    // in for a path, and a number does not become text. An optional field of the wrong type, such
    // as a numeric cwd, is an error and not treated as absent.
    for (const std::string text : {
             R"({"command":{"tool":"t"}})",
             R"({"command":{"args":[]}})",
             R"({"command":{"tool":"t","args":[1]}})",
             R"({"command":{"tool":"t","args":[],"cwd":5}})",
             R"({"delete":{"_0":"/a"}})",
             R"({"delete":{}})",
             R"({"deleteContents":{"_0":["/a"]}})",
             R"({"trash":{"_0":null}})",
             R"({"trash":[]})",
             R"({"removeWorktree":{"repo":"/r"}})",
             R"({"trashDuplicate":{"path":"/a"}})",
             R"({"evictFromCloud":{"_0":[null]}})",
             R"([])",
         }) {
        const auto decoded = Stored::actionFromJson(parsed(text));
        EXPECT_FALSE(decoded) << text;
        EXPECT_FALSE(decoded.error.empty()) << text;
    }
}

TEST(Stored, ItemFaultsMakeTheItemUnreadable) {
    struct Case {
        const char* what;
        std::function<void(json&)> change;
    };
    // Each change breaks one rule. A missing id is not filled in from the path, although
    // CleanItem::create would do so, because a stored record must carry its own. Numbers are
    // neither rounded nor read from text, and 0 is not accepted as false. A malformed optional
    // field fails the item instead of being dropped, so an empty date is different from no date.
    const std::vector<Case> cases = {
        {"id missing though path given", [](json& j) { j.erase("id"); j["path"] = "/p"; }},
        {"id null", [](json& j) { j["id"] = nullptr; }},
        {"title missing", [](json& j) { j.erase("title"); }},
        {"group a number", [](json& j) { j["group"] = 1; }},
        {"explanation missing", [](json& j) { j.erase("explanation"); }},
        {"category lower case", [](json& j) { j["category"] = "docker"; }},
        {"category spelt out", [](json& j) { j["category"] = "Xcode and simulators"; }},
        {"category missing", [](json& j) { j.erase("category"); }},
        {"tier 3", [](json& j) { j["tier"] = 3; }},
        {"tier -1", [](json& j) { j["tier"] = -1; }},
        {"tier text", [](json& j) { j["tier"] = "0"; }},
        {"tier fraction", [](json& j) { j["tier"] = 0.5; }},
        {"size negative", [](json& j) { j["size"] = -1; }},
        {"size fraction", [](json& j) { j["size"] = 1.5; }},
        {"size text", [](json& j) { j["size"] = "5"; }},
        {"size missing", [](json& j) { j.erase("size"); }},
        {"date empty", [](json& j) { j["lastUsed"] = ""; }},
        {"date bare number text", [](json& j) { j["lastUsed"] = "1738317600"; }},
        {"date a number", [](json& j) { j["lastUsed"] = 1738317600; }},
        {"warnings missing", [](json& j) { j.erase("warnings"); }},
        {"warnings not texts", [](json& j) { j["warnings"] = json::array({1}); }},
        {"sizeIsEstimate a number", [](json& j) { j["sizeIsEstimate"] = 0; }},
        {"sizeIsEstimate missing", [](json& j) { j.erase("sizeIsEstimate"); }},
        {"action missing", [](json& j) { j.erase("action"); }},
        {"action with two cases", [](json& j) { j["action"]["delete"] = {{"_0", json::array()}}; }},
        {"path a number", [](json& j) { j["path"] = 7; }},
        {"rebuild a list", [](json& j) { j["rebuild"] = json::array(); }},
    };
    // Checks first that the untouched object reads. Otherwise each case below could pass for a
    // reason unrelated to its change.
    ASSERT_TRUE(Stored::itemFromJson(itemObject())) << Stored::itemFromJson(itemObject()).error;
    for (const auto& c : cases) {
        json object = itemObject();
        c.change(object);
        const auto decoded = Stored::itemFromJson(object);
        EXPECT_FALSE(decoded) << c.what;
        EXPECT_FALSE(decoded.error.empty()) << c.what;
    }
    json twoCases = itemObject();
    // The nested braces build the object {"_0":[]}. With the "trash" key already there, the action
    // now names two cases.
    twoCases["action"]["delete"] = {{"_0", json::array()}};
    // The error from the action reaches the caller of the item reader unchanged.
    EXPECT_EQ(Stored::itemFromJson(twoCases).error, "Invalid number of keys found, expected one.");
    EXPECT_FALSE(Stored::itemFromJson(json::array()));
}

TEST(Stored, ItemAcceptsXcodeCategoryAndWholeNumbers) {
    json object = itemObject();
    object["category"] = "Xcode & simulators";
    // The largest unsigned 64-bit number. It has to come back exactly, which would not happen if
    // sizes passed through a signed integer or a double.
    object["size"] = 18446744073709551615ULL;
    object["tier"] = 2;
    const auto decoded = Stored::itemFromJson(object);
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(decoded.value->category, Category::xcode);
    EXPECT_EQ(decoded.value->size, 18446744073709551615ULL);
    EXPECT_EQ(decoded.value->tier, Tier::careful);
}

TEST(Stored, GitCountsMustBeWholeNumbers) {
    const json good = Stored::toJson(GitState{});
    for (const char* key : {"dirtyFiles", "untrackedFiles", "ahead", "stashes"}) {
        // The last value fits only in an unsigned integer. It must be refused, since forcing it
        // into a signed 64-bit count would give -1. Null is refused as well because the counts are
        // required.
        for (const json& bad : {json("1"), json(1.5), json(nullptr), json(18446744073709551615ULL)}) {
            json object = good;
            object[key] = bad;
            EXPECT_FALSE(Stored::gitStateFromJson(object)) << key << " = " << bad.dump();
        }
        json object = good;
        object[key] = -2;  // signed counts may be negative in the stored form
        EXPECT_TRUE(Stored::gitStateFromJson(object)) << key;
    }
    json missing = good;
    missing.erase("hasUpstream");
    EXPECT_FALSE(Stored::gitStateFromJson(missing));
    // The git state of a project is optional, but one that is present and malformed makes the
    // whole project unreadable.
    json badGit = Stored::toJson(ProjectInfo{"/p", "p", {}, std::nullopt, std::nullopt, GitState{}});
    badGit["git"]["isWorktree"] = "no";
    EXPECT_FALSE(Stored::projectFromJson(badGit));
}

TEST(Stored, SlashesAreEscapedWhenWrittenAndReadEitherWay) {
    const CleanItem item = CleanItem::create({.title = "a/b", .path = "/x/y", .action = {CleanAction::Trash{{"/x/y"}}}});
    const std::string text = Json::compact(Stored::toJson(item));
    EXPECT_NE(text.find(R"("path":"\/x\/y")"), std::string::npos) << text;
    // Every slash is preceded by a backslash.
    for (size_t i = text.find('/'); i != std::string::npos; i = text.find('/', i + 1)) EXPECT_EQ(text[i - 1], '\\');
    json plain = itemObject();
    plain["path"] = "/x/y";
    const auto decoded = Stored::itemFromJson(parsed(plain.dump()));  // nlohmann writes plain slashes
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(decoded.value->path, "/x/y");
}

TEST(Stored, NonUTF8PathsAreWrittenAsValidText) {
    const std::string raw = "/home/u/caf\xE9";  // a Latin-1 name, not UTF-8
    const CleanItem item = CleanItem::create({.title = "caf\xE9", .path = raw, .action = {CleanAction::Delete{{raw}}}});
    EXPECT_EQ(item.id, raw);  // the record itself keeps the bytes that name the file
    const std::string text = Json::compact(Stored::toJson(item));
    const auto back = Json::parse(text);
    ASSERT_TRUE(back.has_value()) << text;
    // The lone byte E9 is not valid UTF-8 and is written as the replacement character U+FFFD,
    // which takes the three bytes EF BF BD. This works in one direction only: the stored path no
    // longer equals the raw one.
    EXPECT_EQ((*back)["path"], "/home/u/caf\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quillmar
