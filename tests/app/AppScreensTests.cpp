// The Home, Map and Activity screens and the settings window: their rules as tables over plain
// values, the screens drawn offscreen from fixture data without one QML warning, and the map
// driven by the pointer (hover names a tile, a click zooms, the root crumb comes back).
#include <fstream>
#include <filesystem>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThreadPool>

#include <memory>

#include "ActivityController.h"
#include "AppModel.h"
#include "AppTestEnvironment.h"
#include "DiskSpace.h"
#include "FakeCore.h"
#include "HomeController.h"
#include "MapController.h"
#include "MoveToApplications.h"
#include "ProtectionModel.h"
#include "ReviewSheetController.h"
#include "Paths.h"
#include "SettingsController.h"
#include "ChildProcess.h"
#include "Text.h"
#include "TreemapItem.h"

using namespace quillmar;
using namespace quillmar::app;
using namespace quillmar::app::testing;

namespace {

// The size is passed in and not summed from the children, so a test can give a folder more bytes
// than its children hold, or a size with no children at all. The layout tests below rest on
// exactly that gap.
FileNode::Ptr folder(const std::string& name, uint64_t size, std::vector<FileNode::Ptr> children = {}) {
    return FileNode::make(name, true, size, std::move(children), 3, 0);
}
FileNode::Ptr file(const std::string& name, uint64_t size) { return FileNode::make(name, false, size, {}, 1, 0); }

// The fixture home as the map scanner would give it: largest first at every level.
FileNode::Ptr fixtureTree(const std::string& root) {
    // Every folder's size here equals the sum of its children, for example 600 + 250 + 150 MB at
    // the root and 400 + 150 + 50 MB in Projects, so no unaccounted remainder takes room in the
    // map. Only the root carries a full path as its name; the others carry bare names, and their
    // paths follow from their parents.
    return folder(root, 1'000'000'000,
                  {folder("Projects", 600'000'000,
                          {folder("site", 400'000'000, {folder("node_modules", 300'000'000, {file("pkg.tgz", 300'000'000)})}),
                           file("disk.iso", 150'000'000), folder("notes", 50'000'000, {file("a.txt", 50'000'000)})}),
                   file("Movie.mkv", 250'000'000),
                   folder("Downloads", 150'000'000, {file("setup.dmg", 100'000'000), file("photo.jpg", 50'000'000)})});
}

// QDateTime without a zone means local time, so a day and hour written in a test falls on the same
// local calendar day wherever it runs. The day buckets and the TODAY and YESTERDAY headings depend
// on that.
Date localDate(QDate day, QTime time) { return Date(std::chrono::milliseconds(QDateTime(day, time).toMSecsSinceEpoch())); }

// The id is made from the title and is no path. Tests that check the place shown for a row build
// their ActionResult themselves, with a real path as id.
ActionResult entry(const std::string& title, Category category, uint64_t size, bool ok, Date date,
                   std::optional<std::string> message = std::nullopt) {
    return ActionResult{"id-" + title, title, category, size, ok, std::move(message), date};
}


// Items made by repeaters have no object parent: look through the item tree.
QQuickItem* findItem(QQuickItem* under, const QString& name) {
    // Depth first, in child order, and the first match wins, so an object name used twice gives
    // the earlier one. Null comes back both for a null start and for no match.
    if (!under) return nullptr;
    if (under->objectName() == name) return under;
    for (QQuickItem* child : under->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

// One screen in a window of its own.
struct Screen {
    // The order of these members matters on destruction: they go in reverse, so the loaded object
    // dies first, then the window it is shown in, and the engine that made it last.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> object;

    // Null means the component could not be created, its root is no QQuickItem, or the window was
    // not exposed in time. Callers check the result before they touch the object. A QML file whose
    // root is a window cannot go through here, so the settings test creates its own.
    QQuickItem* load(const QString& file, QSize size = {1000, 700}) {
        QQmlComponent component(&engine, QUrl("qrc:/Quillmar/" + file));
        object.reset(component.create());
        if (!object) qWarning() << component.errorString();
        auto* item = qobject_cast<QQuickItem*>(object.get());
        if (!item) return nullptr;
        window.resize(size);
        // This sets the visual parent only; ownership stays with the object member. Nothing ties
        // the item to the window's size either, so it is given the same size by hand on the next
        // line.
        item->setParentItem(window.contentItem());
        item->setSize(size);
        window.show();
        // Grabs and synthetic mouse events need a window that is really on the platform's screen,
        // so the load counts as done only after exposure.
        if (!QTest::qWaitForWindowExposed(&window)) return nullptr;
        return item;
    }
};

}  // namespace

// Qt Test runs the private slots in the order they are declared, on one object, so the fake core,
// the defaults and the model carry over from slot to slot. Some slots rely on that: the home test
// needs a model without a report, and the settings test needs keys that nobody has stored yet.
// Take care when moving or adding one.
class AppScreensTests final : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCore> core;
    std::unique_ptr<UserDefaults> defaults;
    // Declared last so that it is destroyed first: it was built with a reference to the defaults
    // and had its features registered by the core.
    std::unique_ptr<AppModel> model;

    // Replaces the shared model. The old one goes before the defaults are reassigned, because it
    // was built on the object that assignment destroys. The controllers in these tests are
    // constructed without being handed a model, so the new one has to be published through
    // setShared before they are created.
    void makeModel(CoreServices services) {
        model.reset();
        defaults = fixtureDefaults(environment->home() + "/.config/Quillmar/defaults.json");
        model = std::make_unique<AppModel>(std::move(services), *defaults);
        core->registerFeatures(*model);
        AppModel::setShared(model.get());
    }

private slots:
    void initTestCase() {
        core = std::make_unique<FakeCore>();
        // Total first, then free: 500 GB with 120 GB free. The welcome text and the "from 120 GB
        // to 123 GB" line in the home test are derived from this, and it is set before the
        // services are taken from the core.
        core->disk = DiskSpace{500'000'000'000, 120'000'000'000};
        makeModel(core->services());
    }
    // Qt Test calls init() before each slot, so the rule that a warning fails the test is set anew
    // for every one of them.
    void init() { failOnEveryWarning(); }
    void cleanupTestCase() {
        // The order matters. Opening the gates lets held background work run on, or the wait for
        // the pool might never end. Processing events then delivers what that work posted to this
        // thread while the model still exists, and only after that may the model go.
        core->openAll();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        model.reset();
    }

    // --- Home -------------------------------------------------------------------------------------

    void greetingFollowsTheHour() {
        // The hours sit in pairs on either side of each change: 4 and 5, 11 and 12, 16 and 17, 21
        // and 22. Hours 23 and 0 show that the late greeting runs across midnight.
        const std::vector<std::pair<int, std::string>> cases{
            {0, "Working late"},  {4, "Working late"},    {5, "Good morning"},  {11, "Good morning"},
            {12, "Good afternoon"}, {16, "Good afternoon"}, {17, "Good evening"}, {21, "Good evening"},
            {22, "Working late"}, {23, "Working late"}};
        for (const auto& [hour, greeting] : cases) QCOMPARE(Greeting::forHour(hour), greeting);
    }

    void diskSplitFillsSafeFirstAndNeverPassesTheUsedSpace() {
        constexpr uint64_t GB = 1'000'000'000;
        struct Case {
            DiskSpace disk;
            uint64_t safe, review, careful;
            DiskSplit expected;
        };
        // The expected split lists other, careful, review, safe. Used space is total minus free,
        // 400 GB in the first four rows, and is handed out to safe, then review, then careful,
        // with the rest as other. In the first row safe takes 50 and review 300, so careful gets
        // only 50 of its 100. In the second, safe alone asks for 450 and is cut to 400.
        const std::vector<Case> cases{
            {{500 * GB, 100 * GB}, 50 * GB, 300 * GB, 100 * GB, {0, 50 * GB, 300 * GB, 50 * GB}},
            {{500 * GB, 100 * GB}, 450 * GB, 10 * GB, 10 * GB, {0, 0, 0, 400 * GB}},
            {{500 * GB, 100 * GB}, 0, 0, 0, {400 * GB, 0, 0, 0}},
            {{500 * GB, 100 * GB}, 10 * GB, 20 * GB, 30 * GB, {340 * GB, 30 * GB, 20 * GB, 10 * GB}},
            {{100, 200}, 5, 5, 5, {0, 0, 0, 0}},  // more free than total: nothing is used
        };
        for (const Case& c : cases) QCOMPARE(splitDisk(c.disk, c.safe, c.review, c.careful), c.expected);
    }

    void moduleCardsTellTheirAreas() {
        // The feature cards as the standard feature models start.
        const std::vector<FeatureCardFacts> features{{ProtectionFeature::section, "Malware scan and startup items", false},
                                                     {AppsFeature::section, "Uninstall, leftovers, updates", false},
                                                     {PerformanceFeature::section, "Login items, background items, maintenance", false}};
        // Without any report or map there are still six cards in a fixed order, just without
        // values. Developer and Cleanup come first, the features passed in fill places 2 to 4 in
        // their own order, and Map is last; the indexes below count on this.
        ModuleFacts none;
        none.features = features;
        auto cards = moduleCards(none);
        QCOMPARE(cards.size(), size_t(6));
        const std::vector<std::string> titles{"Developer", "Cleanup", "Protection", "Applications", "Performance", "Map"};
        for (size_t i = 0; i < 6; ++i) QCOMPARE(cards[i].title, titles[i]);
        QCOMPARE(cards[0].detail, std::string("Build output, caches, Docker, worktrees"));
        QCOMPARE(cards[5].detail, std::string("See where your space went"));
        for (const auto& card : cards) QVERIFY(!card.value);

        ModuleFacts mapOnly;
        mapOnly.features = features;
        // Sizes are shown in decimal units, so 3,100,000 bytes reads 3.1 MB, and a root under the
        // home folder is shortened to "~". A map alone gives no value to the Developer and Cleanup
        // cards, since those wait for a scan report.
        mapOnly.mapBytes = 3'100'000;
        mapOnly.mapRoot = Paths::home() + "/Projects";
        cards = moduleCards(mapOnly);
        QCOMPARE(cards[5].value.value_or(""), std::string("3.1 MB"));
        QCOMPARE(cards[5].detail, std::string("Mapped ~/Projects"));
        QVERIFY(!cards[0].value && !cards[1].value);

        ModuleFacts one;
        one.features = features;
        one.hasReport = true;
        one.projects = 1;
        one.developerItems = 1;
        one.developerBytes = 2'400'000'000;
        QCOMPARE(moduleCards(one)[0].detail, std::string("1 project · 1 item"));
        QCOMPARE(moduleCards(one)[0].value.value_or(""), std::string("2.4 GB"));
        // The card prints the count without a thousands separator, unlike
        // HomeController::foundLine, which writes 1,234. The plural is chosen for each count on
        // its own, so "projects" stands next to "1 item".
        one.projects = 12345;
        QCOMPARE(moduleCards(one)[0].detail, std::string("12345 projects · 1 item"));

        ModuleFacts lower;
        lower.features = features;
        lower.features[0].summary = "2 detections to review";
        lower.features[0].alert = true;
        QCOMPARE(moduleCards(lower)[2].detail, std::string("2 detections to review"));
        // The first letter takes two bytes in UTF-8, so this passes only if the capital is made
        // from the whole character and not from the first byte. An empty text has to stay empty.
        lower.features[1].summary = "élan · 3 updates";
        QCOMPARE(moduleCards(lower)[3].detail, std::string("Élan · 3 updates"));
        QVERIFY(moduleCards(lower)[2].alert);
        QCOMPARE(capitalizedFirst(""), std::string());
    }

    // Regression: "1 sets of copies", "1 cleaned by their own tool", "1 projects · 1 items" and
    // "Found across 0 projects in 0 seconds". Every counted text takes the form its count asks
    // for, and a part that would be zero is left out.
    void countedTextsFollowTheirCount() {
        // Items whose action is a command are the ones the review sheet words as cleaned by their
        // own tool. Each gets its own id, so that n items stay n.
        auto commands = [](int n) {
            std::vector<CleanItem> items;
            for (int i = 0; i < n; ++i)
                items.push_back(CleanItem::create({.id = "tool" + std::to_string(i), .title = "Tool",
                                                   .category = Category::packageCaches,
                                                   .action = CleanAction{CleanAction::Command{"npm", {"cache", "clean"}, {}}}}));
            return items;
        };
        // The feature list is left empty, which is fine because only the Developer card at index 0
        // is read.
        auto card = [](size_t projects, size_t items) {
            ModuleFacts facts;
            facts.hasReport = true;
            facts.projects = projects;
            facts.developerItems = items;
            return moduleCards(facts)[0].detail;
        };
        // Only the number of startup items matters, so they are default-constructed, with no
        // detections and a fixed date in place of the clock.
        auto audit = [](size_t items) {
            return ProtectionModel::homeState({}, std::vector<PersistenceItem>(items), true, std::nullopt,
                                              dateFromSeconds(1800000000))
                .summary.toStdString();
        };
        // Zero takes the plural form. The Developer card keeps "0 projects", while foundLine drops
        // that part altogether and also says "under a second" for 0.2 s. Longer times show whole
        // seconds: 1.4 gives "1 second" and 12.4 gives "12 seconds".
        const std::vector<std::pair<std::string, std::string>> cases{
            {Text::counted(0, "set of copies", "sets of copies"), "0 sets of copies"},
            {Text::counted(1, "set of copies", "sets of copies"), "1 set of copies"},
            {Text::counted(2, "set of copies", "sets of copies"), "2 sets of copies"},
            {ReviewSheetController::summaryLine(commands(1)), "1 cleaned by its own tool."},
            {ReviewSheetController::summaryLine(commands(2)), "2 cleaned by their own tool."},
            {card(1, 1), "1 project · 1 item"},
            {card(2, 3), "2 projects · 3 items"},
            {card(0, 1), "0 projects · 1 item"},
            {audit(1), "1 startup item"},
            {audit(2), "2 startup items"},
            {HomeController::foundLine(0, 0.2).toStdString(), "Found in under a second."},
            {HomeController::foundLine(1, 1.4).toStdString(), "Found across 1 project in 1 second."},
            {HomeController::foundLine(1234, 12.4).toStdString(), "Found across 1,234 projects in 12 seconds."},
        };
        for (const auto& [shown, expected] : cases) QCOMPARE(shown, expected);
    }

    void homeTellsFreeSpaceAndHandsSafeItemsToTheSheet() {
        // The "welcome" state needs a model that has not been given a report yet. An empty report
        // is a different case and leads to "nothing", as emptyHomeAndSmallMapSaySo shows.
        HomeController home;
        QCOMPARE(home.heroState(), QString("welcome"));
        QCOMPARE(home.welcomeText(),
                 QString("You have 120 GB of free space. Scanning only reads; nothing is removed until you review it."));
        QCOMPARE(home.legend().size(), 2);
        QVERIFY(!home.reservesValueRow());
        QCOMPARE(home.volumeName(), QString("Fixture Disk"));

        // The two safe items add up to 3 GB, which gives 120 + 3 = 123 GB of free space after
        // cleaning. The review item is the 800 MB that needs a look, and as nothing here is
        // careful, that part reads "Zero KB".
        core->report.items = {item("/h/p/node_modules", Category::projects, Tier::safe, 2'000'000'000),
                              item("/h/.cache/pip", Category::packageCaches, Tier::review, 800'000'000),
                              item("/h/.cache/thumbs", Category::systemJunk, Tier::safe, 1'000'000'000)};
        core->report.duration = 12.4;
        core->report.projects.resize(1);
        // The gate is opened before the scan starts so that the fake scan can finish. Completion
        // arrives through the event loop, which the QTRY below keeps running.
        core->scanGate.open();
        bool done = false;
        model->scan([&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(home.heroState(), QString("report"));
        QCOMPARE(home.safeText(), QString("3 GB"));
        QCOMPARE(home.takesYouText(), QString("That takes you from 120 GB to 123 GB of free space."));
        QCOMPARE(home.detailsText(), QString("800 MB more needs a look, and Zero KB might hold the only copy of "
                                             "something. Found across 1 project in 12 seconds."));
        QCOMPARE(home.legend().size(), 5);
        QVERIFY(home.reservesValueRow());

        // A result of an earlier clean is planted first, so that the check for an empty list
        // proves cleanSafe() clears it. Of the three items in the report only the two safe ones
        // may reach the sheet.
        model->setCleanResults({ActionResult{}});
        home.cleanSafe();
        QVERIFY(model->cleanResults().empty());
        QVERIFY(model->reviewItems());
        QCOMPARE(model->reviewItems()->size(), size_t(2));
        for (const CleanItem& handed : *model->reviewItems()) QCOMPARE(handed.tier, Tier::safe);
        // The model lives on into the next slots, so the sheet's items are taken back here.
        model->setReviewItems(std::nullopt);
    }

    // --- Treemap ------------------------------------------------------------------------------------

    void otherSliceAppearsPastATwoHundredth() {
        // What the children leave over of the folder's size is "other". The limit is 1,000,000 /
        // 200 = 5,000 bytes, and it has to be passed: 5,000 is ignored and the file fills the
        // whole rectangle, while 5,001 is kept free. That room shows only as a smaller file tile,
        // about 19,900 of 20,000 square points; no tile of its own is returned.
        for (const auto& [other, slice] : std::vector<std::pair<uint64_t, bool>>{{5'000, false}, {5'001, true}}) {
            auto node = folder("/r", 1'000'000, {file("a", 1'000'000 - other)});
            const auto tiles = TreemapLayout::layout(*node, {}, Rect{0, 0, 200, 100});
            QCOMPARE(tiles.size(), size_t(1));
            const double area = tiles[0].rect.standardWidth() * tiles[0].rect.standardHeight();
            if (slice) QVERIFY(area < 200 * 100 - 1e-6);
            else QCOMPARE(area, 200.0 * 100.0);
        }
        // All children empty, or no size at all: nothing to draw.
        QVERIFY(TreemapLayout::layout(*folder("/r", 500, {file("z", 0)}), {}, Rect{0, 0, 100, 100}).empty());
        // Here the folder has neither size nor children, so this also covers dividing by a zero
        // total.
        QVERIFY(TreemapLayout::layout(*folder("/r", 0), {}, Rect{0, 0, 100, 100}).empty());
    }

    void innerTilesNeedRoomAndDropSlivers() {
        // The only child is as large as its parent, so its tile fills the square. By the margins
        // of the next case a tile loses 8 points in width and 42 in height to its frame and label:
        // 68 leaves 60 × 26, which is too little, and 69 leaves 61 × 27, which is enough for the
        // inner tile.
        for (const auto& [side, inner] : std::vector<std::pair<double, bool>>{{68, false}, {69, true}}) {
            auto node = folder("/r", 1000, {folder("d", 1000, {file("x", 1000)})});
            const auto tiles = TreemapLayout::layout(*node, {}, Rect{0, 0, side, side});
            QCOMPARE(tiles.size(), inner ? size_t(2) : size_t(1));
        }
        // A 108-point tile leaves a body of 100 × 66; a grandchild exactly 3 points wide goes.
        const Rect body{4, 38, 100, 66};
        for (const auto& [small, kept] : std::vector<std::pair<double, bool>>{{3, false}, {4, true}}) {
            const auto rects = squarify({100 - small, small}, body);
            // Guards the premise of the case. The weights add up to 100 and the body is 100 wide,
            // so a weight of 3 is a strip of exactly 3 points. If squarify placed it otherwise,
            // the count below would no longer test the limit.
            QCOMPARE(rects[1].standardWidth(), small);
            const auto big = static_cast<uint64_t>(100 - small);
            auto node = folder("/r", 100,
                               {folder("d", 100, {file("big", big), file("small", static_cast<uint64_t>(small))})});
            const auto tiles = TreemapLayout::layout(*node, {}, Rect{0, 0, 108, 108});
            // The folder and the big file make two tiles, and the small file is the third when it
            // is wide enough.
            QCOMPARE(tiles.size(), kept ? size_t(3) : size_t(2));
        }
    }

    void tilesTakeTierOrHue() {
        std::vector<FileNode::Ptr> children;
        // Seven files and one folder, 100 bytes each, add up to the 800 of the parent. The files
        // have no tier of their own or from above, so they fall back to a hue.
        for (int i = 0; i < 7; ++i) children.push_back(file("f" + std::to_string(i), 100));
        children.push_back(folder("d", 100, {file("in", 50), file("review", 50)}));
        auto node = folder("/r/s", 800, std::move(children));
        // Tiers are keyed by full path. The file "in" has no entry and takes review from its
        // folder, while the file named "review" has its own entry, careful, and that wins over the
        // folder's. Its name is meant to differ from its tier.
        const TierMap tiers{{"/r/s/d", Tier::review}, {"/r/s/d/review", Tier::careful}};
        const auto tiles = TreemapLayout::layout(*node, tiers, Rect{0, 0, 800, 400});
        QCOMPARE(tiles[0].hue, 0.47);
        QCOMPARE(tiles[6].hue, 0.47);
        QVERIFY(!tiles[0].tier);
        QCOMPARE(TreemapLayout::brightness(tiles[0]), 0.55);
        const auto d = std::find_if(tiles.begin(), tiles.end(), [](const auto& t) { return t.node->name == "d"; });
        // The folder is found by name, and its children follow directly after it in the list, so d
        // + 1 is "in" and d + 2 is "review".
        QCOMPARE(d->tier, std::optional(Tier::review));
        QCOMPARE((d + 1)->tier, std::optional(Tier::review));
        QCOMPARE((d + 2)->tier, std::optional(Tier::careful));
        QCOMPARE(TreemapLayout::brightness(*d), 0.42);
        auto innerFolder = *d;
        // The layout made no folder inside a folder here, so a copy of the tile is set to depth 1
        // by hand. Together the four checks cover file and folder at both depths: 0.55 and 0.42
        // outside, 0.63 and 0.5 inside.
        innerFolder.depth = 1;
        QCOMPARE(TreemapLayout::brightness(innerFolder), 0.5);
        auto innerFile = *(d + 1);
        QCOMPARE(TreemapLayout::brightness(innerFile), 0.63);

        // Ancestors are looked up up to, but never including, "/".
        QCOMPARE(TreemapLayout::ancestorTier("/System/Volumes/Data/x", {{"/System", Tier::safe}}), std::optional(Tier::safe));
        QCOMPARE(TreemapLayout::ancestorTier("/x", {{"/", Tier::safe}}), std::nullopt);
        QCOMPARE(TreemapLayout::ancestorTier("/", {{"/", Tier::safe}}), std::nullopt);
    }

    // --- Activity -----------------------------------------------------------------------------------

    void bucketsEndTodayAndPeakTakesTheOldest() {
        const QDate today(2026, 12, 17);
        // Today's bar has to be 200: the failed entry freed nothing and tomorrow's lies past the
        // last day. The 14 days start 13 days back, so the entry from 14 days ago falls out. The
        // two entries around midnight are one minute apart and must land in different bars.
        const std::vector<ActionResult> log{
            entry("before midnight", Category::logs, 100, true, localDate(today.addDays(-1), QTime(23, 59, 30))),
            entry("after midnight", Category::logs, 200, true, localDate(today, QTime(0, 0, 30))),
            entry("failed", Category::logs, 999, false, localDate(today, QTime(1, 0))),
            entry("tie", Category::logs, 200, true, localDate(today.addDays(-3), QTime(12, 0))),
            entry("too old", Category::logs, 5000, true, localDate(today.addDays(-14), QTime(12, 0))),
            entry("future", Category::logs, 7000, true, localDate(today.addDays(1), QTime(12, 0)))};
        const auto days = ActivityFigures::buckets(log, false, today, Qt::Monday);
        QCOMPARE(days.size(), size_t(14));
        QCOMPARE(days.front().start, today.addDays(-13));
        QCOMPARE(days.back(), (ActivityFigures::Bucket{today, 200}));
        QCOMPARE(days[12].bytes, uint64_t(100));
        QCOMPARE(days[10].bytes, uint64_t(200));
        // Day 10, three days back, and day 13, today, both hold 200 bytes, and the older one is
        // the peak. When every bar is zero there is no peak at all.
        QCOMPARE(ActivityFigures::peak(days), std::optional(size_t(10)));
        QCOMPARE(ActivityFigures::peak(std::vector<ActivityFigures::Bucket>(3)), std::nullopt);

        // December 17 is a Thursday, so with weeks starting on Monday the last bar begins on the
        // 14th. It holds 100 + 200 + 200 + 7000 = 7500: the "tie" entry lies exactly on that
        // Monday, and the failed one is left out again. With Sunday as first day the same bar
        // begins on the 13th.
        const auto weeks = ActivityFigures::buckets(log, true, today, Qt::Monday);
        QCOMPARE(weeks.size(), size_t(12));
        QCOMPARE(weeks.back().start, QDate(2026, 12, 14));
        // The entry of tomorrow lies inside this week, so this week's bar holds it.
        QCOMPARE(weeks.back().bytes, uint64_t(7500));
        QCOMPARE(ActivityFigures::buckets(log, true, today, Qt::Sunday).back().start, QDate(2026, 12, 13));
    }

    void axisTicksAreNiceNumbers() {
        // The ticks rise in equal steps from 0 and stop at the first one that reaches the highest
        // value: 12 needs 15, while 30 is a tick itself and needs no more. With nothing to show
        // the axis still runs to 1, so the chart keeps a usable scale.
        const std::vector<std::pair<double, std::vector<double>>> ticks{
            {0, {0, 0.5, 1}}, {1.4, {0, 0.5, 1, 1.5}}, {12, {0, 5, 10, 15}}, {30, {0, 10, 20, 30}}, {0.07, {0, 0.05, 0.1}}};
        for (const auto& [highest, expected] : ticks) {
            const auto got = ActivityFigures::axisTicks(highest);
            QCOMPARE(got.size(), expected.size());
            // Steps such as 0.05 have no exact binary form, so the values are compared with a
            // small tolerance.
            for (size_t i = 0; i < got.size(); ++i) QVERIFY(std::abs(got[i] - expected[i]) < 1e-9);
        }
        // Zero stands without a unit. Below 1 the label keeps one decimal, so 0.05 becomes 0.1,
        // and from 1 on it is a whole number, so 1.5 becomes 2.
        const std::vector<std::pair<double, std::string>> labels{
            {0, "0"}, {0.5, "0.5 GB"}, {0.05, "0.1 GB"}, {1, "1 GB"}, {12, "12 GB"}, {1.5, "2 GB"}};
        for (const auto& [value, label] : labels) QCOMPARE(ActivityFigures::axisLabel(value), label);
    }

    void listsFoldAndCount() {
        // A list shows up to collapsed entries when folded and up to expanded when unfolded. The
        // pairs are those seen on the Activity screen: failures fold to 2, recent entries to 12.
        // Even an unfolded list is capped, so 60 entries show 50.
        struct Case {
            size_t total;
            bool unfolded;
            size_t collapsed, expanded, shown;
        };
        for (const Case& c : std::vector<Case>{{2, false, 2, 50, 2}, {3, false, 2, 50, 2}, {60, true, 2, 50, 50},
                                               {12, false, 12, 300, 12}, {13, false, 12, 300, 12}, {400, true, 12, 300, 300}})
            QCOMPARE(ActivityFigures::shownCount(c.total, c.unfolded, c.collapsed, c.expanded), c.shown);
        QCOMPARE(ActivityFigures::share(1, 8), int64_t(13));  // 12.5 goes up
        // A total of zero is treated as 1 and not divided by, which gives 5 / 1 = 500 percent.
        QCOMPARE(ActivityFigures::share(5, 0), int64_t(500));
    }

    // Regression: removals of the same title ("Node dependencies · node_modules") could not be
    // told apart; each row names where its item lay, as the item lists do.
    void activityRowsNameTheirPlace() {
        ActivityController activity;
        // Waits until the controller reports an empty log before setLog puts the fixture in. This
        // needs a stored log without entries, so homeAndActivityDrawFromFixtures, which appends to
        // it, has to come after these slots.
        QTRY_VERIFY(activity.empty());
        const std::string home = Paths::home();
        const Date now = localDate(QDate::currentDate(), QTime(10, 0));
        const auto removed = [&](const std::string& id) {
            return ActionResult{id, "Node dependencies \u00b7 node_modules", Category::projects, 1000, true, std::nullopt, now};
        };
        // The log runs from oldest to newest and all three share one time, so the rows come out in
        // reverse order. The place is read from the id: the "worktree:" prefix is cut off, the
        // home folder becomes "~", and an id that is no path, such as "docker-images", gives an
        // empty place.
        activity.setLog({removed(home + "/shop/node_modules"), removed("worktree:" + home + "/blog"), removed("docker-images")});
        const QVariantList rows = activity.recentGroups()[0].toMap()["rows"].toList();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].toMap()["place"].toString(), QString(""));  // newest first
        QCOMPARE(rows[1].toMap()["place"].toString(), QString("~/blog"));
        QCOMPARE(rows[2].toMap()["place"].toString(), QString("~/shop/node_modules"));
    }

    // Regression: "Freed with Quillmar" counted what only went to the Trash, and so did the chart
    // and the month.
    void activityKeepsMovesToTheTrashApartFromFreedSpace() {
        ActivityController activity;
        QTRY_VERIFY(activity.empty());
        const QDate today(2026, 12, 17);
        activity.setNow(QDateTime(today, QTime(12, 0)));
        ActionResult deleted = entry("cache", Category::appCaches, 3'000'000'000, true, localDate(today, QTime(9, 0)));
        ActionResult moved = entry("video.mp4", Category::trash, 2'000'000'000, true, localDate(today, QTime(10, 0)));
        // The move lists where its file lies, while the deletion leaves this list empty. Both
        // succeed on the same day, so if the move were counted as freed, the total, the month and
        // the bar below would all read 5 GB and not 3 GB.
        moved.trashed = {"/home/a/video.mp4"};
        activity.setLog({deleted, moved});
        QCOMPARE(activity.freedAllText(), QString("3 GB"));
        QCOMPARE(activity.monthText(), QString("3 GB"));
        QCOMPARE(activity.trashedAllText(), QString("2 GB"));
        QCOMPARE(activity.bars().last().toMap()["peak"].toString(), QString("3 GB"));
        // Without any move the text is empty and not a zero amount.
        activity.setLog({deleted});
        QCOMPARE(activity.trashedAllText(), QString());
    }

    void activityFormatsItsCards() {
        ActivityController activity;
        QTRY_VERIFY(activity.empty());
        // The clock is fixed before the log is set, so the headings, the month and the chart do
        // not depend on the day the test runs.
        activity.setNow(QDateTime(QDate(2026, 12, 17), QTime(12, 0)));
        const QDate today(2026, 12, 17);
        std::vector<ActionResult> log;
        // Two days back, one minute apart, and the oldest has no message. Failures are listed
        // newest first, so it comes third, shows only once the list is unfolded, and reads
        // "Unknown error". These entries also set the "since Dec 15" date, though the 14 items
        // counted are the successful ones.
        for (int i = 0; i < 3; ++i)
            log.push_back(entry("broken " + std::to_string(i), Category::trash, 0, false, localDate(today.addDays(-2), QTime(9, i)),
                                i == 0 ? std::nullopt : std::optional<std::string>("Permission denied")));
        // Six entries fall on yesterday and seven on today. The last one has no size, which leaves
        // 12 GB: 10 GB of app caches and 2 GB of logs, and 2 / 12 gives the 17% below.
        for (int i = 0; i < 13; ++i)
            log.push_back(entry("cache " + std::to_string(i), i < 10 ? Category::appCaches : Category::logs,
                                i == 12 ? 0 : 1'000'000'000, true, localDate(today.addDays(i < 6 ? -1 : 0), QTime(10, i))));
        // An eighth entry for today that freed nothing. Its message is the only place where the
        // search word occurs, so the search has to look there too.
        log.push_back(entry("quiet", Category::mail, 0, true, localDate(today, QTime(11, 0)), "needle in message"));
        activity.setLog(log);

        QCOMPARE(activity.freedAllText(), QString("12 GB"));
        QVERIFY(activity.summaryText().startsWith("14 items since Dec 15 · last clean "));
        QCOMPARE(activity.failuresSubtitle(), QString("3 items. Nothing was changed for these."));
        QCOMPARE(activity.failuresButton(), QString("Show all 3"));
        QCOMPARE(activity.failures().size(), 2);
        QCOMPARE(activity.failures()[1].toMap()["message"].toString(), QString("Permission denied"));
        activity.toggleFailures();
        QCOMPARE(activity.failuresButton(), QString("Show fewer"));
        QCOMPARE(activity.failures().size(), 3);
        QCOMPARE(activity.failures()[2].toMap()["message"].toString(), QString("Unknown error"));

        QCOMPARE(activity.categories().size(), 2);  // mail freed nothing
        QCOMPARE(activity.biggestSource(), QString::fromUtf8(CategoryInfo::rawValue(Category::appCaches).data()));
        QCOMPARE(activity.categories()[1].toMap()["share"].toString(), QString("17%"));

        QCOMPARE(activity.recentButton(), QString("Show all"));
        // The 12 newest of 14: all 8 of today, then 4 of yesterday's 6.
        auto groups = activity.recentGroups();
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].toMap()["heading"].toString(), QString("TODAY"));
        QCOMPARE(groups[0].toMap()["rows"].toList().size(), 8);
        QCOMPARE(groups[1].toMap()["heading"].toString(), QString("YESTERDAY"));
        QCOMPARE(groups[1].toMap()["rows"].toList().size(), 4);
        activity.toggleRecent();
        QCOMPARE(activity.recentButton(), QString("Show fewer"));
        groups = activity.recentGroups();
        QCOMPARE(groups[1].toMap()["rows"].toList().size(), 6);

        // The search ignores case and reads messages as well as titles. The match has a size of
        // zero, which a row shows as a dash, and no fold button is offered for it.
        activity.setSearch("NEEDLE");
        groups = activity.recentGroups();
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups[0].toMap()["rows"].toList()[0].toMap()["size"].toString(), QString("—"));
        QCOMPARE(activity.recentButton(), QString());
        QCOMPARE(activity.failures().size(), 3);  // the search leaves the failures alone
        activity.setSearch("nothing like it");
        QVERIFY(activity.recentGroups().isEmpty());

        QCOMPARE(activity.chartSubtitle(), QString("Last 14 days"));
        QCOMPARE(activity.bars().size(), 14);
        // The same log is regrouped without being set again, so the title and the number of bars
        // change together.
        activity.setByWeek(true);
        QCOMPARE(activity.chartSubtitle(), QString("Last 12 weeks"));
        QCOMPARE(activity.bars().size(), 12);
    }

    // --- Settings and the move offer ---------------------------------------------------------------

    void settingsWriteOnlyWhatChanges() {
        SettingsController settings;
        QCOMPARE(settings.dormantDays(), 30);
        QCOMPARE(settings.lowDiskGB(), 20);
        QCOMPARE(settings.extraRoots(), QString());
        // Setting the value that already applies must store nothing. A key that is absent means
        // the default is in use, and this relies on no earlier slot having stored one.
        settings.setDormantDays(30);
        settings.setExtraRoots("");
        QVERIFY(!defaults->contains("dormantDays"));
        QVERIFY(!defaults->contains("extraRoots"));
        settings.setDormantDays(37);
        QCOMPARE(defaults->integer("dormantDays", 0), int64_t(37));
        QCOMPARE(settings.dormantLabel(), QString("A project is dormant after 37 days"));
        // The value was read above but not changed, so reading alone must not store it either.
        QVERIFY(!defaults->contains("lowDiskWarningGB"));

    }

    // Regression: the line named a tool in the app's own folder whether or not one was there.
    void commandLineNamesTheInstalledTool() {
        const std::string root = environment->root() + "/tools";
        // Creates a small script with the execute bit set, since it has to pass as a program that
        // can be run. This test does not start it.
        const auto tool = [](const std::string& folder) {
            std::filesystem::create_directories(folder);
            std::ofstream(folder + "/quillmar") << "#!/bin/sh\n";
            std::filesystem::permissions(folder + "/quillmar", std::filesystem::perms::owner_all);
        };
        // The quote in the first folder name tests the quoting: inside single quotes a shell needs
        // it written as '\'' so that the line can be pasted as it stands.
        const std::string beside = root + "/o'brien/bin", onPath = root + "/path", empty = root + "/empty";
        tool(beside);
        tool(onPath);
        std::filesystem::create_directories(empty);
        const std::string searchPath = ChildProcess::path();
        // The search path starts out as an empty folder, so that a copy installed on the machine
        // cannot change the result. A tool beside the app is named first, then one on the search
        // path, and "./run scan" remains when there is neither. The last check has both and
        // expects the one beside the app.
        ChildProcess::setPathForTesting(empty);
        QCOMPARE(scanCommandLine(beside), std::string("'" + root + "/o'\\''brien/bin/quillmar' scan"));
        QCOMPARE(scanCommandLine(empty), std::string("./run scan"));
        ChildProcess::setPathForTesting(onPath);
        QCOMPARE(scanCommandLine(empty), std::string("'" + onPath + "/quillmar' scan"));
        QCOMPARE(scanCommandLine(beside), std::string("'" + root + "/o'\\''brien/bin/quillmar' scan"));
        ChildProcess::setPathForTesting(searchPath);
    }

    void settingsWindowStepsAndShowsItsSize() {
        // The previous slot left 37 in the defaults, so the start value is set before the window
        // is created. One step is 7 days, which takes 30 to the 37 expected below.
        defaults->setInteger("dormantDays", 30);
        defaults->setText("extraRoots", "~/Work\n/srv/code");
        Screen screen;
        // The root of this file is a window, so Screen::load cannot show it; only the engine of
        // the Screen is used.
        QQmlComponent component(&screen.engine, QUrl("qrc:/Quillmar/SettingsWindow.qml"));
        std::unique_ptr<QObject> object(component.create());
        auto* window = qobject_cast<QQuickWindow*>(object.get());
        QVERIFY2(window, qPrintable(component.errorString()));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* stepper = window->findChild<QQuickItem*>("dormantStepper");
        QVERIFY(stepper);
        // One press of the increment key, as the user would, stores the next step.
        stepper->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(stepper->property("value").toInt(), 37);
        QCOMPARE(defaults->integer("dormantDays", 0), int64_t(37));
        // Regression: the stepper looked editable but ignored typing. A typed number is stored
        // with Return; one past the range cannot be typed, and a step still follows it.
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        for (const char digit : std::string("100")) QTest::keyClick(window, digit);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(stepper->property("value").toInt(), 100);
        QCOMPARE(defaults->integer("dormantDays", 0), int64_t(100));
        // Select all first, so that the digits replace the old number and are not added to it. The
        // exact value left after 9999 is not fixed by the test, only that it is at most 365 and
        // that the next step down ends below 365, in other words that the stepper still works.
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        for (const char digit : std::string("9999")) QTest::keyClick(window, digit);
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(stepper->property("value").toInt() <= 365);
        QTest::keyClick(window, Qt::Key_Down);
        QVERIFY(defaults->integer("dormantDays", 0) < 365);
        const QImage image = window->grabWindow();
        QCOMPARE(image.size(), QSize(520, 420));
        QVERIFY(showsSomething(image));
        keep(image, "settings");
        // Regression: Esc did not close the window.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!window->isVisible());

        // With a 16 px font every line still fits the fixed window, the labels wrap beside
        // their steppers rather than run under them.
        const QFont before = QGuiApplication::font();
        QFont large = before;
        large.setPixelSize(16);
        QGuiApplication::setFont(large);
        std::unique_ptr<QObject> larger(component.create());
        auto* largeWindow = qobject_cast<QQuickWindow*>(larger.get());
        QVERIFY(largeWindow);
        largeWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(largeWindow));
        auto* command = largeWindow->findChild<QQuickItem*>("commandLine");
        QVERIFY(command);
        // The last line must end at least 8 px above the bottom edge. The position is tried again
        // until the layout has settled, and the message gives the actual value when it never fits.
        QTRY_VERIFY2(command->mapToScene(QPointF(0, command->height())).y() <= largeWindow->height() - 8,
                     qPrintable(QString::number(command->mapToScene(QPointF(0, command->height())).y())));
        for (const char* name : {"dormantStepper", "lowDiskStepper"}) {
            auto* box = largeWindow->findChild<QQuickItem*>(name);
            QVERIFY(box);
            // This is the right edge in window coordinates, so a label that pushes its stepper out
            // of the window is noticed.
            QVERIFY(box->mapToScene(QPointF(box->width(), 0)).x() <= largeWindow->width());
        }
        keep(largeWindow->grabWindow(), "settings-16px");
        largeWindow->close();
        QGuiApplication::setFont(before);
    }

    void moveIsOfferedOnlyFromPlacesThatDoNotSuit() {
        const std::string home = "/Users/me";
        // Downloads counts at any depth, and the Applications folder in the home is as good as the
        // global one. Documents is left alone, and a path that is no .app bundle is never offered,
        // even in Downloads.
        const std::vector<std::pair<std::string, bool>> cases{
            {"/Applications/Utilities/Quillmar.app", false},
            {"/Users/me/Applications/Quillmar.app", false},
            {"/Users/me/Downloads/x/Quillmar.app", true},
            {"/Users/me/Desktop/Quillmar.app", true},
            {"/Users/me/Documents/Quillmar.app", false},
            {"/private/var/folders/x/AppTranslocation/y/d/Quillmar.app", true},
            {"/Volumes/Quillmar/Quillmar.app", true},
            {"/Users/me/Downloads/build", false},  // not a bundle
            {"/usr/local/bin", false},
        };
        for (const auto& [path, offer] : cases)
            QVERIFY2(MoveToApplications::sourceNeedsMove(path, home) == offer, path.c_str());
        // Called without arguments it judges the running program, and the test binary is no
        // bundle.
        QVERIFY(!MoveToApplications::sourceNeedsMove());  // a plain program here
    }

    // --- Screens on fixture data -----------------------------------------------------------------------

    void mapFollowsThePointer() {
        CoreServices services = core->services();
        const std::string root = environment->home();
        // The app prunes map tiles whose folders are gone, so the fixture tree's places exist.
        for (const char* place : {"Projects/site/node_modules/pkg.tgz", "Projects/disk.iso", "Projects/notes/a.txt",
                                  "Movie.mkv", "Downloads/setup.dmg", "Downloads/photo.jpg"}) {
            // The files are created empty. Their sizes in the map come from fixtureTree, so only
            // the paths have to be there.
            const std::filesystem::path path = root + "/" + place;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream{path};
        }
        // The root is captured by value, so the function does not depend on this slot's variables
        // whenever the scan calls it. It ignores its arguments and returns the same tree each
        // time.
        services.mapScan = [root](const std::string&, uint64_t, WalkProgress*) { return fixtureTree(root); };
        makeModel(services);
        model->setReport(ScanReport{});
        {
            ScanReport report;
            // One folder is reported twice, as review and then as safe. The check on pkg.tgz below
            // expects safe, and the file has no item of its own, so that tier has to come from the
            // folder above it.
            report.items = {item(root + "/Projects/site/node_modules", Category::projects, Tier::review, 300'000'000),
                            item(root + "/Projects/site/node_modules", Category::projects, Tier::safe, 300'000'000)};
            model->setReport(report);
        }
        Screen screen;
        QVERIFY(screen.load("MapView.qml"));
        keep(screen.window.grabWindow(), "map-empty");
        bool mapped = false;
        // The screen is already open at this point, so the test covers the change from the empty
        // state to a map that arrives while the view is showing.
        model->scanMap(std::nullopt, [&] { mapped = true; });
        QTRY_VERIFY(mapped);
        auto* controller = screen.object->findChild<MapController*>();
        QVERIFY(controller);
        QCOMPARE(controller->appearance(), QString("map"));
        QCOMPARE(controller->crumbs().size(), 1);
        QCOMPARE(controller->crumbs()[0].toMap()["title"].toString(), QString("~"));
        QCOMPARE(controller->tierFor(root + "/Projects/site/node_modules/pkg.tgz"), std::optional(Tier::safe));

        auto* treemap = screen.object->findChild<TreemapItem*>("treemap");
        QVERIFY(treemap);
        // The map arrives before the layout has given the newly shown treemap its size: until then
        // its tiles are laid out in an empty rectangle, and a point taken from them lies elsewhere.
        const auto projectsTile = [treemap]() -> std::optional<TreemapLayout::Tile> {
            // Returns a copy, because the treemap may lay its tiles out again before the caller
            // uses the result. The 40-point minimum is what tells a laid-out tile from one in an
            // empty rectangle.
            for (const auto& tile : treemap->tiles())
                if (tile.node->name == "Projects" && tile.rect.standardWidth() > 40 && tile.rect.standardHeight() > 40)
                    return tile;
            return std::nullopt;
        };
        QTRY_VERIFY(projectsTile());
        // The tile is asked for again after the wait, and the points for every click below are
        // taken from this one rectangle.
        const Rect projects = projectsTile()->rect;
        // Over the folder's label strip the folder itself is named.
        const QPointF strip = treemap->mapToScene(QPointF(projects.minX() + 20, projects.minY() + 12));
        // Makes sure the point lies inside the treemap; otherwise the mouse events would go to
        // another item and the waits below would fail without showing why.
        QVERIFY(treemap->mapRectToScene(treemap->boundingRect()).contains(strip));
        auto* status = screen.object->findChild<QQuickItem*>("hoverName");
        QVERIFY(status);
        QVERIFY(!status->isVisible());  // nothing hovered yet: the hint stands there
        QTest::mouseMove(&screen.window, strip.toPoint());
        QTRY_COMPARE(status->property("text").toString(), QString("Projects"));
        QVERIFY(status->isVisible());
        keep(screen.window.grabWindow(), "map");

        // Regression: the tile's menu cut its own label ("Reveal “Caches” in F…"). It opens at
        // the click, as wide as its longest entry.
        QTest::mouseClick(&screen.window, Qt::RightButton, {}, strip.toPoint());
        auto* menu = screen.object->findChild<QObject*>("tileMenu");
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QQuickItem* reveal = nullptr;
        // The menu is known here only as a QObject, so its method is called by name through the
        // meta-object system. Entry 0 is the one with the folder's name in it.
        QVERIFY(QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, reveal), Q_ARG(int, 0)));
        QVERIFY(reveal);
        QCOMPARE(reveal->property("text").toString(), QString("Show \u201cProjects\u201d in Files"));
        // An entry at least as wide as its text asks for does not have to shorten it.
        QVERIFY(reveal->width() >= reveal->implicitWidth());
        // The parent of the menu's content is the item that draws the popup, so its origin is the
        // visible corner. It may lie up to 3 px from the click in either direction.
        auto* menuContent = menu->property("contentItem").value<QQuickItem*>();
        const QPointF corner = menuContent->parentItem()->mapToScene(QPointF(0, 0));
        QVERIFY(std::abs(corner.x() - strip.toPoint().x()) <= 3 && std::abs(corner.y() - strip.toPoint().y()) <= 3);
        keep(screen.window.grabWindow(), "map-menu");
        QTest::keyClick(&screen.window, Qt::Key_Escape);
        // The menu has to be gone before the next click; while it is open, that click could close
        // it and never reach the tile.
        QTRY_VERIFY(!menu->property("visible").toBool());

        QTest::mouseClick(&screen.window, Qt::LeftButton, {}, strip.toPoint());
        QTRY_COMPARE(controller->crumbs().size(), 2);
        QCOMPARE(controller->crumbs()[1].toMap()["title"].toString(), QString("Projects"));
        keep(screen.window.grabWindow(), "map-zoomed");

        QQuickItem* rootCrumb = nullptr;
        // The crumbs are rebuilt after the zoom, so the item is looked up until it appears, and
        // its centre is taken only then. The search goes through the item tree because the crumbs
        // come from a repeater.
        QTRY_VERIFY((rootCrumb = findItem(screen.window.contentItem(), "crumb0")));
        const QPointF crumbCentre = rootCrumb->mapToScene(QPointF(rootCrumb->width() / 2, rootCrumb->height() / 2));
        QTest::mouseClick(&screen.window, Qt::LeftButton, {}, crumbCentre.toPoint());
        QTRY_COMPARE(controller->crumbs().size(), 1);
    }

    // Regression: an empty home showed a huge "Zero KB" found "across 0 projects in 0 seconds",
    // and a small home mapped to a blank area without a word.
    void emptyHomeAndSmallMapSaySo() {
        CoreServices services = core->services();
        // A root of 2 bytes with no children gives the layout nothing to draw, the same case as in
        // otherSliceAppearsPastATwoHundredth, so the view has to show its hint.
        services.mapScan = [](const std::string& root, uint64_t, WalkProgress*) { return folder(root, 2, {}); };
        makeModel(services);
        // A report without items is not the same as no report: it says that a scan ran and found
        // nothing.
        model->setReport(ScanReport{});
        HomeController home;
        QCOMPARE(home.heroState(), QString("nothing"));
        QVERIFY(home.detailsText().startsWith("Nothing was found that could be cleaned"));
        Screen homeScreen;
        QVERIFY(homeScreen.load("HomeView.qml"));
        // Both items are in the tree in either state and only their visibility changes, so each is
        // looked up and then asked whether it shows.
        QVERIFY(findItem(homeScreen.window.contentItem(), "homeNothingFound")->isVisible());
        QVERIFY(!findItem(homeScreen.window.contentItem(), "homeSafeTotal")->isVisible());
        keep(homeScreen.window.grabWindow(), "home-nothing");

        Screen map;
        QVERIFY(map.load("MapView.qml"));
        bool mapped = false;
        model->scanMap(std::nullopt, [&] { mapped = true; });
        QTRY_VERIFY(mapped);
        QQuickItem* hint = nullptr;
        // The lookup is repeated on every try, because the hint may be created or shown only after
        // the map has arrived, and its visibility is read only once it was found.
        QTRY_VERIFY((hint = findItem(map.window.contentItem(), "treemapHint")) && hint->isVisible());
        keep(map.window.grabWindow(), "map-nothing");
        // Puts back a model with the ordinary services, so that the next slot does not work with
        // the tiny map.
        makeModel(core->services());
    }

    void homeAndActivityDrawFromFixtures() {
        Screen empty;
        QVERIFY(empty.load("ActivityView.qml"));
        auto* emptyActivity = empty.object->findChild<ActivityController*>();
        QVERIFY(emptyActivity);
        // The first load may be over before the spy is connected, and then its count stays at
        // zero. That is why the wait also accepts a controller that already reports an empty log.
        QSignalSpy firstLoad(emptyActivity, &ActivityController::loaded);
        QTRY_VERIFY(firstLoad.count() >= 1 || emptyActivity->empty());
        QVERIFY(emptyActivity->empty());
        keep(empty.window.grabWindow(), "activity-empty");

        const QDateTime now = QDateTime::currentDateTime();
        // Today's entries lie one and two minutes after midnight, so that they are in the past at
        // nearly any hour the test runs. The three successful ones belong to three categories; the
        // failed one shows up under failures and adds no fourth.
        ActivityLog::append(entry("~/Projects/site/node_modules", Category::projects, 2'400'000'000, true, localDate(now.date(), QTime(0, 1))));
        ActivityLog::append(entry("~/.cache/pip", Category::packageCaches, 800'000'000, true, localDate(now.date().addDays(-3), QTime(9, 0))));
        ActivityLog::append(entry("~/Library/Logs/old", Category::logs, 120'000'000, true, localDate(now.date().addDays(-1), QTime(18, 0))));
        ActivityLog::append(entry("/var/locked", Category::systemJunk, 0, false, localDate(now.date(), QTime(0, 2)), "Permission denied"));
        Screen filled;
        QVERIFY(filled.load("ActivityView.qml", {1180, 900}));
        auto* activity = filled.object->findChild<ActivityController*>();
        // The new screen has its own controller, which loads the stored entries in its own time,
        // so the test waits for them before it reads anything else.
        QTRY_VERIFY(!activity->empty());
        QVERIFY(activity->hasFailures());
        QCOMPARE(activity->categories().size(), 3);
        // A grab lays the screen out and draws it first.
        const QImage image = filled.window.grabWindow();
        QVERIFY(showsSomething(image));
        keep(image, "activity");

        Screen home;
        // No values are checked here. Loading and drawing the screen is the test, as a warning on
        // the way would fail it under the rule set in init().
        QVERIFY(home.load("HomeView.qml", {1000, 900}));
        keep(home.window.grabWindow(), "home-after");
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated moc code has to be included below
// it, where the class is already defined.
QUILLMAR_APP_TEST_MAIN(AppScreensTests)
#include "AppScreensTests.moc"
