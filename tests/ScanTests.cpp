// The storage scan's merge of its three scanners and the report's totals.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Storage/Scan.h"

namespace quillmar {
namespace {

// Runs Scan::run with fake scanners whose results each test fixes, then checks the merged report
// and what the scanners were handed. The fakes write to one shared Calls record, which a test
// reads only after run has returned. Items are built with fixed ids and sizes, so merge order,
// dropped duplicates and totals can be worked out by hand. The last test skips the scan and fills
// a ScanReport directly to check its sums.
CleanItem item(std::string id, uint64_t size, Tier tier = Tier::safe, Category category = Category::projects,
               std::optional<std::string> path = std::nullopt) {
    CleanItem::Fields fields;
    fields.id = std::move(id);
    fields.title = "t";
    fields.size = size;
    fields.tier = tier;
    fields.category = category;
    fields.path = std::move(path);
    return CleanItem::create(std::move(fields));
}

// The scanners may run on different threads, so each fake holds the lock while it writes here. The
// fakes keep a reference to this record, so it must outlive the run.
struct Calls {
    std::mutex lock;
    int projects = 0, known = 0, junk = 0;
    std::vector<WalkProgress*> progress;
    std::optional<ProjectScanner> scanner;
};

// The item lists are captured by copy and only calls by reference, so the returned scanners stay
// usable after the arguments are gone.
Scan::Scanners fakes(Calls& calls, std::vector<CleanItem> projectItems, std::vector<CleanItem> knownItems,
                     std::vector<CleanItem> junkItems, std::vector<ProjectInfo> projects = {}) {
    Scan::Scanners s;
    s.projects = [&calls, projectItems, projects](const ProjectScanner& scanner, WalkProgress* progress) {
        std::lock_guard guard(calls.lock);
        ++calls.projects;
        calls.progress.push_back(progress);
        // A copy, so the test can still read the scanner's settings after the run; it stays empty
        // if the project scanner was never called.
        calls.scanner = scanner;
        return ProjectScanner::Result{projects, projectItems};
    };
    s.knownLocations = [&calls, knownItems](WalkProgress* progress) {
        std::lock_guard guard(calls.lock);
        ++calls.known;
        calls.progress.push_back(progress);
        return knownItems;
    };
    s.systemJunk = [&calls, junkItems](WalkProgress* progress) {
        std::lock_guard guard(calls.lock);
        ++calls.junk;
        calls.progress.push_back(progress);
        return junkItems;
    };
    return s;
}

Scan::Options options(bool developer, bool system) {
    Scan::Options o;
    o.developer = developer;
    o.system = system;
    o.roots = {"/nowhere"};
    return o;
}

// Keeps the report's order, so comparing the result checks the sorting as well as which items
// survived.
std::vector<std::string> ids(const ScanReport& report) {
    std::vector<std::string> out;
    for (const auto& i : report.items) out.push_back(i.id);
    return out;
}

TEST(Scan, DefaultOptions) {
    const Scan::Options o;
    EXPECT_TRUE(o.developer);
    EXPECT_TRUE(o.system);
    EXPECT_EQ(o.dormantDays, 30);
    EXPECT_EQ(o.roots, ProjectScanner::defaultRoots());
}

TEST(Scan, FlagsChooseTheScanners) {
    struct Case {
        bool developer, system;
        int projects, known, junk;
        size_t items, projectCount;
    };
    ProjectInfo project;
    project.path = "/p";
    // The developer flag switches both the project and the known-locations scanner, the system
    // flag only the junk one. With developer alone, items a and b arrive and c does not, hence 2
    // items and 1 project.
    const std::vector<Case> cases{
        {true, true, 1, 1, 1, 3, 1},
        {true, false, 1, 1, 0, 2, 1},
        {false, true, 0, 0, 1, 1, 0},
        {false, false, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Calls calls;
        const auto report = Scan::run(options(c.developer, c.system), nullptr,
                                      fakes(calls, {item("a", 1)}, {item("b", 2)}, {item("c", 3)}, {project}));
        EXPECT_EQ(calls.projects, c.projects);
        EXPECT_EQ(calls.known, c.known);
        EXPECT_EQ(calls.junk, c.junk);
        EXPECT_EQ(report.items.size(), c.items);
        EXPECT_EQ(report.projects.size(), c.projectCount);
    }
}

TEST(Scan, FirstItemOfAnIdWinsAndSizesSortStably) {
    Calls calls;
    const auto report = Scan::run(
        options(true, true), nullptr,
        fakes(calls, {item("p1", 10), item("same", 5, Tier::safe), item("p1", 99)},
              {item("same", 5, Tier::review), item("k1", 10), item("both", 7, Tier::review)},
              {item("both", 7, Tier::careful), item("j1", 10), item("big", 50)}));
    // Duplicates go before sorting, or the p1 of 99 would come first. The three items of size 10
    // keep scanner order: projects, known locations, system junk.
    EXPECT_EQ(ids(report), (std::vector<std::string>{"big", "p1", "k1", "j1", "both", "same"}));
    EXPECT_EQ(report.items[1].size, 10u);              // the first p1, not the later one of 99
    EXPECT_EQ(report.items[4].tier, Tier::review);     // known locations win over system junk
    EXPECT_EQ(report.items[5].tier, Tier::safe);       // the project item wins
}

TEST(Scan, PassesOptionsAndOneSharedProgress) {
    Calls calls;
    WalkProgress progress;
    auto o = options(true, true);
    o.dormantDays = 12;
    o.roots = {"/a", "/b"};
    Scan::run(o, &progress, fakes(calls, {}, {}, {}));
    ASSERT_TRUE(calls.scanner.has_value());
    EXPECT_EQ(calls.scanner->roots, o.roots);
    EXPECT_EQ(calls.scanner->dormantDays, 12);
    // The test sets no minimum size in its options; the expected value is 1 MiB.
    EXPECT_EQ(calls.scanner->minItemSize, 1'048'576u);
    ASSERT_EQ(calls.progress.size(), 3u);
    for (auto* p : calls.progress) EXPECT_EQ(p, &progress);
}

TEST(Scan, ScannersRunAtTheSameTime) {
    // Each scanner waits until all three have started; run one after another they never would.
    std::mutex lock;
    std::condition_variable changed;
    int started = 0;
    bool allMet = true;
    auto meet = [&] {
        std::unique_lock guard(lock);
        ++started;
        changed.notify_all();
        // Waiting releases the lock so the other scanners can enter, and the predicate covers a
        // notification sent before this wait began. The time limit turns a sequential run into a
        // failed check instead of a hang.
        if (!changed.wait_for(guard, std::chrono::seconds(20), [&] { return started == 3; })) allMet = false;
    };
    Scan::Scanners s;
    s.projects = [&](const ProjectScanner&, WalkProgress*) {
        meet();
        return ProjectScanner::Result{};
    };
    s.knownLocations = [&](WalkProgress*) {
        meet();
        return std::vector<CleanItem>{};
    };
    s.systemJunk = [&](WalkProgress*) {
        meet();
        return std::vector<CleanItem>{};
    };
    Scan::run(options(true, true), nullptr, s);
    // This is the check that proves overlap: started would reach 3 in a sequential run too, once
    // the early waits had timed out.
    EXPECT_TRUE(allMet);
    EXPECT_EQ(started, 3);
}

TEST(Scan, DurationAndDateAreTakenAtTheEnd) {
    Calls calls;
    auto s = fakes(calls, {}, {}, {});
    // Replaces one fake with a slow one, which gives the run a known minimum length of 30 ms.
    s.systemJunk = [](WalkProgress*) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return std::vector<CleanItem>{};
    };
    const auto before = std::chrono::system_clock::now();
    const auto report = Scan::run(options(true, true), nullptr, s);
    const auto after = std::chrono::system_clock::now();
    EXPECT_GE(report.duration, 0.03);
    EXPECT_LE(report.duration, std::chrono::duration<double>(after - before).count());
    // A date taken when the scan began would fall short of this bound.
    EXPECT_GE(report.date, before + std::chrono::milliseconds(30));
    EXPECT_LE(report.date, after);
}

TEST(ScanReport, TotalsByTierAndHalfCountNestedItemsOnce) {
    ScanReport report;
    report.items = {
        item("outer", 100, Tier::review, Category::projects, "/a"),
        item("inner", 40, Tier::safe, Category::projects, "/a/b"),
        item("cache", 7, Tier::safe, Category::appCaches, "/c"),
        item("nopath", 3, Tier::careful, Category::git),
        item("sys", 11, Tier::careful, Category::logs, "/a/log"),
    };
    struct Case {
        std::optional<Tier> tier;
        std::optional<bool> developer;
        uint64_t total;
    };
    // The filters apply before nesting is judged. Unfiltered, inner and sys lie inside /a and add
    // nothing to its 100. With developer false, outer is filtered out, so sys counts again: 7 +
    // 11. An item without a path, like nopath, is not nested in anything and adds its full 3.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, 100 + 7 + 3},
        {Tier::safe, std::nullopt, 40 + 7},  // nested in a review item, still counted among safe
        {Tier::review, std::nullopt, 100},
        {Tier::careful, std::nullopt, 3 + 11},
        {std::nullopt, true, 100 + 3},
        {std::nullopt, false, 7 + 11},
        {Tier::safe, true, 40},
    };
    for (const auto& c : cases) EXPECT_EQ(report.total(c.tier, c.developer), c.total);
    EXPECT_EQ(ScanReport{}.total(), 0u);
}

}  // namespace
}  // namespace quillmar
