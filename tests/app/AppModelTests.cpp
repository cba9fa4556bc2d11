// The central model, the job descriptions, the defaults store, the symbol table and the debug
// hook's command handling, on fake core services that finish when a test opens their gate.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextLayout>
#include <QThreadPool>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "AppModel.h"
#include "AppTestEnvironment.h"
#include "DebugHook.h"
#include "DiskSpace.h"
#include "FakeCore.h"
#include "Features.h"
#include "Format.h"
#include "LiveSync.h"
#include "MenuBarController.h"
#include "Pruning.h"
#include "Platform/FullDiskAccess.h"
#include "ShellController.h"
#include "Symbols.h"
#include "Platform/TerminationSignals.h"
#include "TerminationBridge.h"

using namespace quillmar;
using namespace quillmar::app;
using namespace quillmar::app::testing;

namespace {

// Whether the termination signals' wake pipe holds bytes that the bridge has not read yet.
bool wakePending() {
    // A timeout of 0 makes poll return at once, and poll takes nothing out of the pipe, so the
    // bytes stay there for the bridge to read.
    pollfd wake{Platform::TerminationSignals::wakeDescriptor(), POLLIN, 0};
    return ::poll(&wake, 1, 0) == 1 && (wake.revents & POLLIN) != 0;
}

std::string homePath(const std::string& relative) { return environment->home() + "/" + relative; }

// The item's own path and the paths inside its action are given separately, because pruning goes
// by the action: an item shown at /r/c may delete both /r/c and /r/d.
CleanItem withAction(const std::string& id, uint64_t size, CleanAction action, std::optional<std::string> path = {}) {
    return CleanItem::create({.id = id, .title = id, .path = std::move(path), .size = size, .action = std::move(action)});
}

// A step that runs a command and has no path. Its size of 1 is what makes the total of the held
// clean 601 rather than 600.
CleanItem tool(const std::string& id) { return withAction(id, 1, CleanAction{CleanAction::Command{"/bin/true", {}, {}}}); }

// Reads the report without a check, so the model must hold one. An item without a path is listed
// by its id.
std::vector<std::string> reportPaths(const AppModel& m) {
    std::vector<std::string> paths;
    for (const CleanItem& item : m.report()->items) paths.push_back(item.path.value_or(item.id));
    return paths;
}

void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

}  // namespace

// Tests the model and the parts around it against a fake core whose scans, audits and reads wait
// at gates. A test builds its model with makeModel, starts some work, checks the state in between,
// opens the gate and lets the event loop deliver the result, which is why results are awaited with
// QTRY macros. The fake also counts calls and records the options it was given, so a test can tell
// that a second request started nothing. Tests that prune, watch or delete use real folders under
// the test environment's home.
class AppModelTests final : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCore> core;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppModel> model;
    int defaultsFiles = 0;

    // Builds the parts in the order they depend on each other and makes the model the shared one,
    // as the shell tests create a ShellController without handing it a model. Each call uses a new
    // defaults file, so settings and estimates start out empty.
    AppModel& makeModel() {
        core = std::make_unique<FakeCore>();
        defaults = std::make_unique<UserDefaults>(homePath("config-" + std::to_string(++defaultsFiles) + ".json"));
        model = std::make_unique<AppModel>(core->services(), *defaults);
        core->registerFeatures(*model);
        AppModel::setShared(model.get());
        return *model;
    }

private slots:
    void init() { failOnEveryWarning(); }

    void cleanup() {
        // The order matters: work still held at a gate would block waitForDone for good, results
        // already queued are delivered while the model exists, and the model is destroyed before
        // the defaults and core it was made from.
        if (core) core->openAll();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        model.reset();
        defaults.reset();
        core.reset();
    }

    // --- Sections ------------------------------------------------------------------------------

    void sectionsHaveTheirTitlesSymbolsAndOrder() {
        const SectionList& list = Features::standard();
        const auto titleOf = [](Section section) { return QString::fromUtf8(section.title().data(), section.title().size()); };
        // The index of a section in the "Go" order, used below to compare positions. A section
        // missing from the list would get the list's size and so sort last.
        const auto place = [&](Section section) {
            return std::find_if(list.begin(), list.end(), [&](const SectionDescriptor* row) { return row->section == section; }) -
                   list.begin();
        };
        // The "Go" menu's order; Home comes first and Activity last.
        const QStringList titles{"Home",         "Developer",  "Cleanup",     "Map",   "Clutter",
                                 "Applications", "Protection", "Performance", "Cloud", "Activity"};
        QStringList listed;
        for (const SectionDescriptor* row : list) listed.append(titleOf(row->section));
        QCOMPARE(listed, titles);
        for (const SectionDescriptor* row : list) {
            // Each title leads back to its own section, so no two sections can share a title.
            QCOMPARE(Sections::fromTitle(list, row->section.title()), std::optional(row->section));
            QVERIFY(!row->symbol.empty());
        }
        QCOMPARE(Sections::home().symbol, std::string_view("gauge.with.dots.needle.67percent"));
        QCOMPARE(Sections::fromTitle(list, "Applications"), std::optional(AppsFeature::section));
        // Titles are matched exactly: another case, a leading space, an empty text or a different
        // name finds nothing.
        for (const char* notATitle : {"apps", "home", "HOME", "", " Home"})
            QVERIFY2(!Sections::fromTitle(list, notATitle), notATitle);
        // The sidebar: Home alone, then Reclaim (Cloud last) and Maintain (Activity last); every
        // section in one row, and each group's rows in the "Go" order.
        const auto sidebar = Sections::sidebar(list);
        // An unknown group title gives an empty list. The checks below therefore test for
        // emptiness before they call back(), which must not be called on an empty vector.
        const auto rowsOf = [&](std::string_view title) {
            for (const auto& group : sidebar)
                if (group.title == title) return group.rows;
            return std::vector<Section>{};
        };
        QVERIFY(!sidebar.empty());
        QCOMPARE(sidebar.front().title, std::string_view(""));
        QCOMPARE(sidebar.front().rows, std::vector<Section>{Section::home});
        QVERIFY(!rowsOf("Reclaim").empty() && rowsOf("Reclaim").back() == CloudFeature::section);
        QVERIFY(!rowsOf("Maintain").empty() && rowsOf("Maintain").back() == Section::activity);
        QStringList inRows;
        for (const auto& group : sidebar) {
            // Groups may take sections from anywhere in the list, but inside a group the rows keep
            // the relative order of the "Go" menu.
            QVERIFY(std::is_sorted(group.rows.begin(), group.rows.end(),
                                   [&](Section a, Section b) { return place(a) < place(b); }));
            for (Section section : group.rows) inRows.append(titleOf(section));
        }
        // Both lists are sorted because the sidebar groups the sections differently from the menu.
        // Equal lists then mean that no section is missing and none appears in two rows.
        inRows.sort();
        QStringList all = titles;
        all.sort();
        QCOMPARE(inRows, all);
        // Home's cards and Run Care take the features in their care order.
        QStringList cared;
        for (const SectionDescriptor* row : Sections::features(list)) cared.append(titleOf(row->section));
        // Five of the ten sections are features; Home, Developer, Cleanup, Map and Activity are
        // left out. The order here differs from the menu, where Applications comes before
        // Protection.
        QCOMPARE(cared, (QStringList{"Protection", "Applications", "Performance", "Clutter", "Cloud"}));
    }

    // --- Notifications -------------------------------------------------------------------------

    void propertiesSignalOnlyOnRealChange() {
        AppModel& m = makeModel();
        QSignalSpy section(&m, &AppModel::sectionChanged);
        m.setSection(Section::map);
        m.setSection(Section::map);
        m.setSectionTitle("map");  // not a title: ignored
        QCOMPARE(section.count(), 1);
        QCOMPARE(m.sectionTitle(), QString("Map"));

        QSignalSpy access(&m, &AppModel::hasFullDiskAccessChanged);
        // No signal is expected because a new model already holds true.
        m.setHasFullDiskAccess(true);
        QCOMPARE(access.count(), 0);
        m.setHasFullDiskAccess(false);
        QCOMPARE(access.count(), 1);

        QSignalSpy disk(&m, &AppModel::diskChanged);
        // The figures are read again but are the same as before, so nothing is signalled until the
        // fake's free space changes.
        m.refreshDiskOnly();
        QCOMPARE(disk.count(), 0);
        core->disk.free = 400;
        m.refreshDiskOnly();
        QCOMPARE(disk.count(), 1);

        // A report has no equality: the same report written again signals again, while the
        // unchanged item lists stay silent.
        ScanReport report;
        // A single projects item belongs to the developer list alone, so the system list stays
        // empty through both writes and must not signal.
        report.items = {item("/p/node_modules", Category::projects, Tier::safe, 10)};
        QSignalSpy reports(&m, &AppModel::reportChanged);
        QSignalSpy developer(&m, &AppModel::developerItemsChanged);
        QSignalSpy system(&m, &AppModel::systemItemsChanged);
        m.setReport(report);
        m.setReport(report);
        QCOMPARE(reports.count(), 2);
        QCOMPARE(developer.count(), 1);
        QCOMPARE(system.count(), 0);

        QSignalSpy stop(&m, &AppModel::cleanStopRequestedChanged);
        m.setCleanStopRequested(true);
        m.setCleanStopRequested(true);
        QCOMPARE(stop.count(), 1);
    }

    void reportSplitsIntoDeveloperAndSystemItems() {
        AppModel& m = makeModel();
        QVERIFY(m.developerItems().empty() && m.systemItems().empty());
        ScanReport report;
        // Databases count as developer items, while system junk and logs go to the system list.
        // That list keeps the report's order, so /a comes before /c although /b stood between
        // them.
        report.items = {item("/a", Category::systemJunk, Tier::safe, 3), item("/b", Category::databases, Tier::review, 2),
                        item("/c", Category::logs, Tier::safe, 1)};
        m.setReport(report);
        QCOMPARE(m.developerItems().size(), size_t(1));
        QCOMPARE(*m.developerItems()[0].path, std::string("/b"));
        QCOMPARE(m.systemItems().size(), size_t(2));
        QCOMPARE(*m.systemItems()[0].path, std::string("/a"));
        QCOMPARE(*m.systemItems()[1].path, std::string("/c"));
        // Taking the report away empties both derived lists too.
        m.setReport(std::nullopt);
        QVERIFY(m.developerItems().empty() && m.systemItems().empty());
    }

    void selectionTogglesAndSetsAsOneChange() {
        AppModel& m = makeModel();
        const CleanItem a = item("/a", Category::projects, Tier::safe, 1);
        const CleanItem b = item("/b", Category::projects, Tier::safe, 1);
        QSignalSpy changed(&m, &AppModel::selectedChanged);
        m.toggle(a);
        m.toggle(a);
        QVERIFY(m.selected().empty());
        QCOMPARE(changed.count(), 2);
        // An empty set of items changes nothing and so gives no signal.
        m.setSelected({}, true);
        QCOMPARE(changed.count(), 2);
        // Two items ticked in one call give one signal, so a view bound to the selection updates
        // once and not per item.
        m.setSelected({a, b}, true);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(m.selected(), (std::unordered_set<std::string>{"/a", "/b"}));
        m.setSelected({a}, false);
        QCOMPARE(m.selected(), (std::unordered_set<std::string>{"/b"}));
    }

    // --- Storage scan ----------------------------------------------------------------------------

    void scanStoresReportTicksSafeItemsAndRemembersItsFileCount() {
        AppModel& m = makeModel();
        // The sizes are chosen so that each way of adding up gives a different sum: a safe folder
        // of 100 with a safe folder of 40 inside it, a Review folder of 50, and 7 of system junk.
        core->report.items = {item("/p/node_modules", Category::projects, Tier::safe, 100),
                              item("/p/node_modules/.cache", Category::projects, Tier::safe, 40),
                              item("/p/build", Category::projects, Tier::review, 50),
                              item("/junk", Category::systemJunk, Tier::safe, 7)};
        // A tick left from before the scan. It is gone from the selection expected below, as a
        // finished scan replaces the ticks and does not add to them.
        m.setSelected({item("/old", Category::projects, Tier::safe, 1)}, true);
        bool finished = false;
        m.scan([&] { finished = true; });
        QVERIFY(m.scanning());
        QVERIFY(m.scanProgress());
        // A second start while one runs returns at once and starts nothing.
        bool secondReturned = false;
        m.scan([&] { secondReturned = true; });
        QVERIFY(secondReturned);
        // The fake reports its 5 files before it waits at the gate, so the live count can be seen
        // while the scan is still running.
        QTRY_COMPARE(m.scanFiles(), int64_t(5));
        QCOMPARE(core->scans.load(), 1);
        core->scanGate.open();
        QTRY_VERIFY(finished);
        QVERIFY(!m.scanning());
        QVERIFY(!m.scanProgress());
        QVERIFY(m.report());
        // The Review item stays unticked; the nested safe item is ticked along with its parent.
        QCOMPARE(m.selected(), (std::unordered_set<std::string>{"/p/node_modules", "/p/node_modules/.cache", "/junk"}));
        QCOMPARE(defaults->integer("estimate.storage", 0), int64_t(5));
        // Nested items count once in the menu-bar total and the badges.
        QCOMPARE(MenuBarController::reclaimableBytes(m), uint64_t(107));
        // Every tier counts, as on Home's cards: the Review build folder too.
        QCOMPARE(m.badge(Section::developer), std::optional<uint64_t>(150));
        QCOMPARE(m.badge(Section::cleanup), std::optional<uint64_t>(7));
        // The map has no total of its own to show, so its badge is absent and not zero.
        QCOMPARE(m.badge(Section::map), std::optional<uint64_t>());
        QCOMPARE(core->seenOptions.roots, std::vector<std::string>{"/default/root"});
        // With nothing stored, the scan runs on the default root and with 30 dormant days.
        QCOMPARE(core->seenOptions.dormantDays, int64_t(30));
    }

    void scanThatCountedNoFileKeepsTheOldEstimate() {
        AppModel& m = makeModel();
        defaults->setInteger("estimate.storage", 99);
        // A count of 0 says nothing about the disk, and storing it would lose the figure that the
        // next scan's progress is measured against.
        core->scanFiles = 0;
        core->scanGate.open();
        bool finished = false;
        m.scan([&] { finished = true; });
        QTRY_VERIFY(finished);
        QCOMPARE(defaults->integer("estimate.storage", 0), int64_t(99));
        // For an empty report the badge may be absent or zero; both are accepted here.
        QVERIFY(!m.badge(Section::developer) || *m.badge(Section::developer) == 0);
    }

    void scanPassesSettingsToTheScanner() {
        AppModel& m = makeModel();
        std::filesystem::create_directories(homePath("more"));
        defaults->setInteger("dormantDays", 12);
        // The setting holds folders line by line. The tilde is expanded to the home folder, the
        // line break at the end adds no empty root, and the extra folder follows the default one.
        defaults->setText("extraRoots", "~/more\n");
        core->scanGate.open();
        bool finished = false;
        m.scan([&] { finished = true; });
        QTRY_VERIFY(finished);
        QCOMPARE(core->seenOptions.dormantDays, int64_t(12));
        QCOMPARE(core->seenOptions.roots, (std::vector<std::string>{"/default/root", homePath("more")}));
    }

    // --- Map scan --------------------------------------------------------------------------------

    void mapScanStoresTreeAndItsEstimateUnderTheExactRoot() {
        AppModel& m = makeModel();
        // Before a map scan has been asked for, the root is the home folder.
        QCOMPARE(m.mapRootPath(), Paths::home());
        bool finished = false;
        // The space and the colon in the path must come through unchanged into the key the
        // estimate is stored under.
        m.scanMap(std::string("/first root/a:b"), [&] { finished = true; });
        QVERIFY(m.mapScanning());
        // A new root while a map scan runs becomes the root at once and returns; the running
        // scan then maps it too, so the map, its root and its estimate agree in the end.
        bool secondReturned = false;
        m.scanMap(std::string("/second"), [&] { secondReturned = true; });
        QVERIFY(secondReturned);
        QCOMPARE(m.mapRootPath(), std::string("/second"));
        core->mapGate.open();
        QTRY_VERIFY(finished);
        QCOMPARE(core->mapScans.load(), 2);
        QVERIFY(m.map());
        QCOMPARE(m.map()->name, std::string("/second"));
        QCOMPARE(m.mapRootPath(), std::string("/second"));
        // The first folder was mapped to its end as well, so its estimate is stored although its
        // tree gave way to the second one.
        QCOMPARE(defaults->integer("estimate.map./first root/a:b", 0), int64_t(7));
        QCOMPARE(defaults->integer("estimate.map./second", 0), int64_t(7));
        QVERIFY(!m.mapScanning() && !m.mapProgress());
    }

    void cancelledMapScanKeepsItsTreeButNotItsEstimate() {
        AppModel& m = makeModel();
        // A scan that ran to its end would store 7 here, so a remaining 3 shows that the cancelled
        // one left the estimate alone.
        defaults->setInteger("estimate.map./x", 3);
        core->cancelMap = true;
        core->mapGate.open();
        bool finished = false;
        m.scanMap(std::string("/x"), [&] { finished = true; });
        QTRY_VERIFY(finished);
        QVERIFY(m.map());
        QCOMPARE(defaults->integer("estimate.map./x", 0), int64_t(3));
    }

    // --- Run Care and jobs -----------------------------------------------------------------------

    void runCareRunsItsFourJobsAndReportsWhenAllHaveFinished() {
        AppModel& m = makeModel();
        bool finished = false;
        m.care([&] { finished = true; });
        // One storage scan serves Home, Developer and Cleanup, so all three show as busy.
        QVERIFY(m.isBusy(Section::home) && m.isBusy(Section::developer) && m.isBusy(Section::cleanup));
        QVERIFY(m.isBusy(ProtectionFeature::section));
        QVERIFY(m.isBusy(AppsFeature::section));
        // Run Care refreshes Performance as well, but that job does not mark its section as busy.
        // The test follows it through the fake's refresh count instead.
        QVERIFY(!m.isBusy(PerformanceFeature::section) && !m.isBusy(Section::activity) && !m.isBusy(Section::map));
        QCOMPARE(m.job(ProtectionFeature::section)->title, std::string("Checking startup items"));
        QCOMPARE(m.job(AppsFeature::section)->title, std::string("Reading applications"));
        QTRY_COMPARE(core->performanceRefreshes.load(), 1);
        core->scanGate.open();
        core->auditGate.open();
        core->appsGate.open();
        // Three of the four jobs end; Run Care waits for the fourth.
        QTRY_VERIFY(!m.isBusy(Section::developer) && !m.isBusy(ProtectionFeature::section) && !m.isBusy(AppsFeature::section));
        QVERIFY(!finished);
        core->performanceGate.open();
        QTRY_VERIFY(finished);
        QCOMPARE(core->scans.load(), 1);
        QCOMPARE(core->audits.load(), 1);
        QCOMPARE(core->appReads.load(), 1);
        QVERIFY(m.feature<AppsModel>()->loaded());
    }

    void runCareDuringAScanFinishesWithTheOtherThreeJobs() {
        AppModel& m = makeModel();
        // The gate stays shut for the whole test, so this scan is still running when Run Care
        // reports that it has finished.
        m.scan();
        bool finished = false;
        m.care([&] { finished = true; });
        core->auditGate.open();
        core->appsGate.open();
        core->performanceGate.open();
        QTRY_VERIFY(finished);
        QVERIFY(m.scanning());
        // The scan already under way is neither started a second time nor waited for.
        QCOMPARE(core->scans.load(), 1);
    }

    void jobsDescribeTheScanWithItsEstimate() {
        AppModel& m = makeModel();
        QVERIFY(!m.job(Section::home));
        defaults->setInteger("estimate.storage", 50);
        m.scan();
        // Waits until the file count has arrived, since the job's description is made from the
        // live progress.
        QTRY_VERIFY(m.scanProgress() && m.scanProgress()->files() == 5);
        for (Section section : {Section::home, Section::developer, Section::cleanup}) {
            auto job = m.job(section);
            QVERIFY(job);
            QCOMPARE(job->title, std::string("Scanning storage"));
            QCOMPARE(job->files, std::optional<int64_t>(5));
            QCOMPARE(job->expected, std::optional<int64_t>(50));
            QVERIFY(job->started);
        }
        QVERIFY(!m.job(PerformanceFeature::section));
        // Without a path the current root is mapped, here the home folder, which the title
        // shortens to a tilde.
        m.scanMap(std::nullopt);
        auto mapJob = m.job(Section::map);
        QVERIFY(mapJob);
        QCOMPARE(mapJob->title, std::string("Mapping ~"));
        // No estimate is stored for this root, which reads as 0 and not as an absent value.
        QCOMPARE(mapJob->expected, std::optional<int64_t>(0));
    }

    void estimateTexts_data() {
        QTest::addColumn<qint64>("files");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<int>("secondsAgo");  // -1: no start time
        QTest::addColumn<QString>("text");      // empty: no text
        // An expected count of 0 means that nothing is known to compare with, so there is no text
        // at all.
        QTest::newRow("no estimate stored") << 10LL << 0LL << 100 << "";
        QTest::newRow("at 2 % nothing") << 2LL << 100LL << 100 << "";
        QTest::newRow("just above 2 %, no time") << 3LL << 100LL << 100 << "about 3%";
        // The percentage appears above 2 %, the time only above 5 %: a smaller share is too little
        // to project from. At exactly 5 % after 100 s the projection would be 1,900 s, and it is
        // left out.
        QTest::newRow("at 5 % no time left") << 5LL << 100LL << 100 << "about 5%";
        QTest::newRow("no start time") << 50LL << 100LL << -1 << "about 50%";
        // The time left is the elapsed time times what remains over what is done: 150 × 63 / 37 is
        // about 255 s, or 4.3 minutes, shown as 4. At 50 % the time left equals the time elapsed,
        // which keeps the rows below easy to check.
        QTest::newRow("37 % after 150 s") << 37LL << 100LL << 150 << "about 37% · ~4 min left";
        QTest::newRow("60 s left") << 50LL << 100LL << 60 << "about 50% · ~1 min left";
        QTest::newRow("89 s left") << 50LL << 100LL << 89 << "about 50% · ~1 min left";
        // 90 s is 1.5 minutes, which rounds up to 2, whereas 89 s still rounds to 1.
        QTest::newRow("90 s left rounds up") << 50LL << 100LL << 90 << "about 50% · ~2 min left";
        QTest::newRow("59 s left") << 50LL << 100LL << 59 << "about 50% · under a minute left";
        QTest::newRow("6 s left") << 50LL << 100LL << 6 << "about 50% · under a minute left";
        // With 5 s or less to go the time is dropped and the percentage stands alone.
        QTest::newRow("5 s left") << 50LL << 100LL << 5 << "about 50%";
        // 125 of 1,000 is 12.5 %, which becomes 13.
        QTest::newRow("half a percent rounds away from zero") << 125LL << 1000LL << -1 << "about 13%";
        // 300 of 100 files is held at 99 %. After 99 s that leaves 1 s by projection, too short
        // for a time to be shown.
        QTest::newRow("more than last time stays at 99 %") << 300LL << 100LL << 99 << "about 99%";
    }

    void estimateTexts() {
        QFETCH(qint64, files);
        QFETCH(qint64, expected);
        QFETCH(int, secondsAgo);
        QFETCH(QString, text);
        // The present moment is passed in as a fixed value, so the elapsed seconds are exact
        // however slowly the test runs.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        BackgroundJob job{"Scanning storage", files, expected,
                          secondsAgo < 0 ? std::nullopt : std::optional(now.addSecs(-secondsAgo))};
        const auto estimate = job.estimateText(now);
        // A missing estimate is compared as an empty string, which matches the empty text in the
        // table.
        QCOMPARE(estimate ? QString::fromStdString(*estimate) : QString(), text);
    }

    void helpJoinsTitleCountAndEstimate() {
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        // The expected count of 0 drops the estimate, and the file count is written with a
        // thousands separator.
        QCOMPARE(QString::fromStdString(BackgroundJob{"Scanning storage", 48120, 0, now}.help(now)),
                 QString("Scanning storage · 48,120 files"));
        QCOMPARE(QString::fromStdString(BackgroundJob{"Scanning storage", 37, 100, now.addSecs(-150)}.help(now)),
                 QString("Scanning storage · 37 files · about 37% · ~4 min left"));
        // A job that counts no files shows its title alone, without separators left over.
        QCOMPARE(QString::fromStdString(BackgroundJob{"Reading applications", {}, {}, {}}.help(now)),
                 QString("Reading applications"));
        // Without an expected count there is no fraction, which differs from a fraction of 0;
        // above the expected count it stops at 0.99.
        QCOMPARE(BackgroundJob({"x", 10, 0, {}}).fraction(), std::optional<double>());
        QCOMPARE(BackgroundJob({"x", 300, 100, {}}).fraction(), std::optional<double>(0.99));
    }

    // --- Clean pipeline ----------------------------------------------------------------------------

    // Starts a clean of six removals and a tool step; true once the first four are under way,
    // held there until the test releases them.
    bool startHeldClean(AppModel& m, const std::string& folder, bool& finished) {
        // The hold must be set before the clean starts, or the first steps could finish before the
        // test looks at them.
        core->executor.hold = true;
        std::vector<CleanItem> items;
        for (int i = 1; i <= 6; ++i)
            items.push_back(item(folder + "/p" + std::to_string(i), Category::projects, Tier::safe, 100));
        // The seventh step. With six removals of 100 and this step of 1, the plan's total is 601.
        items.push_back(tool("tool"));
        m.clean(items, [&finished] { finished = true; });
        // Waits for exactly four starts, the number of removals that run side by side here. It
        // gives false if that number is not reached in time, so callers check the result.
        return QTest::qWaitFor([&] { return core->executor.started().size() == 4; });
    }

    // The clean itself is CleanRun's (see its tests); the model shows its state and signals as
    // its own and lets a stop through.
    void modelShowsTheCleansStateAsItsOwn() {
        AppModel& m = makeModel();
        QSignalSpy cleaning(&m, &AppModel::cleaningChanged);
        QSignalSpy plan(&m, &AppModel::cleanPlanChanged);
        QSignalSpy inFlight(&m, &AppModel::cleanInFlightChanged);
        QSignalSpy results(&m, &AppModel::cleanResultsChanged);
        QSignalSpy stop(&m, &AppModel::cleanStopRequestedChanged);
        bool finished = false;
        QVERIFY(startHeldClean(m, "/s", finished));
        // The addresses are compared to show that the model hands out the run's own plan and not a
        // copy that could fall behind. CleanGuard::active is set for as long as the clean runs.
        QVERIFY(m.cleaning() && CleanGuard::active && &m.cleanPlan() == &m.cleanRun().plan());
        QCOMPARE(m.cleanPlan().size(), size_t(7));
        QCOMPARE(cleaning.count(), 1);
        QCOMPARE(plan.count(), 1);
        QTRY_COMPARE(m.cleanInFlight().size(), size_t(4));
        // A second clean while this one runs changes nothing and is done at once.
        bool secondReturned = false;
        m.clean({item("/other", Category::projects, Tier::safe, 1)}, [&] { secondReturned = true; });
        QVERIFY(secondReturned);
        QCOMPARE(m.cleanPlan().size(), size_t(7));
        // The four steps under way are allowed to end; the other two removals and the tool step do
        // not start.
        m.setCleanStopRequested(true);
        QVERIFY(m.cleanStopRequested());
        QCOMPARE(stop.count(), 1);
        core->executor.releaseAll();
        QTRY_VERIFY(finished);
        QVERIFY(!m.cleaning() && !CleanGuard::active);
        QCOMPARE(cleaning.count(), 2);
        QVERIFY(inFlight.count() >= 2);
        QCOMPARE(m.cleanResults().size(), size_t(4));
        QCOMPARE(m.cleanNotStarted(), int64_t(3));
        // Four removals of 100 out of 601. A stopped clean keeps the share it really reached and
        // does not jump to 1.
        QCOMPARE(m.cleanProgress(), 400.0 / 601.0);
        QCOMPARE(m.lastFreed(), std::optional<uint64_t>(400));
        const int resultWrites = results.count();
        // Clearing the results after the clean goes through the model and gives one more signal.
        m.setCleanResults({});
        QVERIFY(m.cleanResults().empty());
        QCOMPARE(results.count(), resultWrites + 1);
    }

    // The signals the desktop sends at logout or shutdown, raised in this process: without a
    // clean they end the app at once; during one they stop it as Stop does and end the app only
    // when it has ended, for the signal that came first; further signals meanwhile change nothing.
    void terminationSignalsStopTheCleanBeforeTheAppEnds() {
        AppModel& m = makeModel();
        std::vector<int> ends;
        // The bridge is given a function that notes the signal in place of ending the process, so
        // the order of the endings can be checked afterwards.
        TerminationBridge bridge(m, [&](int signal) { ends.push_back(signal); });
        QVERIFY(bridge.catching());
        ::raise(SIGTERM);
        // No clean is running, so the end comes without a stop in between. It is awaited because
        // the signal reaches the bridge through the wake pipe and the event loop.
        QTRY_COMPARE(ends, std::vector<int>{SIGTERM});
        QVERIFY(!bridge.stopping());

        bool finished = false;
        QVERIFY(startHeldClean(m, "/t", finished));
        ::raise(SIGHUP);
        QTRY_VERIFY(bridge.stopping());
        // The signal sets the same flag as the user's Stop, so the steps under way may still
        // finish.
        QVERIFY(m.cleanStopRequested());
        ::raise(SIGINT);
        ::raise(SIGTERM);
        // Both are read from the wake pipe, on the main thread as the bridge reads them, and
        // change nothing.
        QTRY_VERIFY(!wakePending());
        // The one entry is from the first SIGTERM, before the clean; the three signals raised
        // since have not ended anything yet.
        QCOMPARE(ends.size(), size_t(1));
        QVERIFY(m.cleaning());
        core->executor.releaseAll();
        QTRY_VERIFY(finished);
        // The clean has run its last step before the app ends.
        QTRY_COMPARE(ends, (std::vector<int>{SIGTERM, SIGHUP}));
        // The four under way finished and are stored; nothing else ran.
        QCOMPARE(m.cleanResults().size(), size_t(4));
        QCOMPARE(core->executor.started().size(), size_t(4));
        // Four steps ran and three did not, which accounts for the seven in the plan.
        QCOMPARE(m.cleanNotStarted(), int64_t(3));
        // The rest of this program may be ended by these signals again.
        for (const int number : {SIGTERM, SIGINT, SIGHUP}) ::signal(number, SIG_DFL);
    }

    void finishedCleanPrunesOnlyWhatWasRemoved() {
        AppModel& m = makeModel();
        // Real folders: after a clean the items inside the folders it changed are checked for
        // being there, and the changed folders the map shows are measured again.
        const std::string f = homePath("clean-prune");
        // The folders an item points at must exist: after the clean, paths inside changed folders
        // are looked up on the disk and would be pruned for being absent.
        for (const char* folder : {"node_modules/.cache", "cache/sub", "kept", "failed", "copy"})
            std::filesystem::create_directories(f + "/" + folder);
        // An item and another one inside it. Both are ticked and handed to the clean, but removing
        // the outer folder takes the inner one along.
        const CleanItem gone = item(f + "/node_modules", Category::projects, Tier::safe, 100);
        const CleanItem below = item(f + "/node_modules/.cache", Category::projects, Tier::safe, 10);
        // Emptying removes what is in the folder and keeps the folder itself, so neither this
        // item's path nor the paths below it count as removed.
        const CleanItem emptied = withAction("emptied", 50, CleanAction{CleanAction::DeleteContents{f + "/cache"}}, f + "/cache");
        const CleanItem inEmptied = item(f + "/cache/sub", Category::projects, Tier::safe, 5);
        const CleanItem duplicate =
            withAction("dup", 20, CleanAction{CleanAction::TrashDuplicate{f + "/copy", f + "/kept"}}, f + "/copy");
        const CleanItem kept = item(f + "/kept", Category::projects, Tier::safe, 20);
        // The executor is told to fail on this path, so the item has to survive in the report, the
        // selection and the map.
        const CleanItem failed = item(f + "/failed", Category::projects, Tier::safe, 30);
        ScanReport report;
        report.items = {gone, below, emptied, inEmptied, duplicate, kept, failed};
        m.setReport(report);
        m.setSelected(report.items, true);
        // Makes a folder node for the map. The root is named by its full path and its children by
        // their short names, which is how descendant finds them by a full path.
        auto folder = [](std::string path, uint64_t size, std::vector<FileNode::Ptr> children = {}) {
            return FileNode::make(std::move(path), true, size, std::move(children), 1, 0);
        };
        auto root = folder(f, 1000, {folder("node_modules", 100), folder("cache", 50), folder("failed", 30)});
        {
            // The map shows this root without a scan.
            core->mapGate.open();
            bool mapped = false;
            m.scanMap(f, [&] { mapped = true; });
            QTRY_VERIFY(mapped);
        }
        auto map = m.map();
        // The fake's scan gives a tree for the right root; the hand-made children are put into it.
        // Their parent links have to be set again, as they still point at the root they were made
        // under.
        map->children = root->children;
        for (auto& child : map->children) child->parent = map;
        map->size = 1000;

        core->executor.failing = {f + "/failed"};
        // The clean takes its first reading of the free space before clean() returns, so it sees
        // 500. The 640 set right after the call is what the reading at the end finds, which gives
        // 140 freed.
        core->disk.free = 500;
        bool finished = false;
        m.clean({gone, below, emptied, duplicate, failed}, [&] { finished = true; });
        core->disk.free = 640;
        QTRY_VERIFY(finished);
        // Five items went in. The folder inside node_modules is covered by its parent and gets no
        // result of its own.
        QCOMPARE(m.cleanResults().size(), size_t(4));  // the nested item got none
        // The emptied folder's node is measured again from the disk.
        QTRY_VERIFY(m.map()->descendant(f + "/cache") && m.map()->descendant(f + "/cache")->size != 50);
        // Removed paths and what lies below them go; an emptied folder's items and the kept
        // copy stay, and so does the failed item, still ticked.
        QCOMPARE(reportPaths(m), (std::vector<std::string>{f + "/cache/sub", f + "/kept", f + "/failed"}));
        QCOMPARE(m.selected(), (std::unordered_set<std::string>{f + "/cache/sub", f + "/kept", f + "/failed"}));
        // Counts the successful steps by their listed sizes. The failed 30 is left out, and the
        // nested 10 is not added to the 100 it is part of.
        QCOMPARE(m.lastFreed(), std::optional<uint64_t>(100 + 50 + 20));
        // The measured figure comes from the disk, 640 - 500, and need not agree with the 170
        // added up from the items.
        QCOMPARE(m.cleanFreedMeasured(), uint64_t(140));
        // Only the removed folder leaves the map; the emptied one is still there.
        QVERIFY(!m.map()->descendant(f + "/node_modules"));
        QVERIFY(m.map()->descendant(f + "/cache"));
        // The removed folder's 100 leaves the root's size for good, while the emptied folder's 50
        // is replaced by what it measures now.
        QCOMPARE(m.map()->size, uint64_t(1000 - 100 - 50) + m.map()->descendant(f + "/cache")->size);

        // Free space that shrank during a clean reads as nothing freed.
        core->disk.free = 100;
        finished = false;
        m.clean({kept}, [&] { finished = true; });
        core->disk.free = 50;
        QTRY_VERIFY(finished);
        // The difference would be 50 - 100. The figure is unsigned, so without a floor at 0 it
        // would wrap round to a huge number.
        QCOMPARE(m.cleanFreedMeasured(), uint64_t(0));
    }

    // --- Pruning -----------------------------------------------------------------------------------

    void goneRuleAndTargetPaths() {
        using A = CleanAction;
        // The second entry lies deeper, so that a target below a removed folder can be tested for
        // several kinds of action.
        const std::unordered_set<std::string> gone{"/g/a", "/g/deep/x"};
        QVERIFY(Pruning::isGone("/g/a", gone));
        QVERIFY(Pruning::isGone("/g/a/b/c", gone));
        // Paths are compared by whole components: /g/ab begins with the text /g/a but is a sibling
        // and not a child.
        QVERIFY(!Pruning::isGone("/g/ab", gone));
        QVERIFY(!Pruning::isGone("/g", gone));
        // A removed root folder covers just itself. Read as a prefix it would match each absolute
        // path and empty the whole report.
        QVERIFY(!Pruning::isGone("/anything", {"/"}));
        QVERIFY(Pruning::isGone("/", {"/"}));
        struct Case { const char* name; CleanAction action; bool isGone; };
        // An item is gone when the paths its action would remove are all gone. A worktree goes by
        // its own folder and not its repository, a duplicate by the copy to be trashed and not the
        // one kept. Emptying, running a tool and evicting from the cloud leave the path in place,
        // so those items stay.
        const std::vector<Case> cases{
            {"delete, all gone", A{A::Delete{{"/g/a", "/g/deep/x/y"}}}, true},
            {"delete, one left", A{A::Delete{{"/g/a", "/g/b"}}}, false},
            {"trash", A{A::Trash{{"/g/a/t"}}}, true},
            {"worktree goes by its worktree", A{A::RemoveWorktree{"/g/b", "/g/a/wt"}}, true},
            {"worktree whose repository went", A{A::RemoveWorktree{"/g/a", "/g/b"}}, false},
            {"duplicate by its trashed copy", A{A::TrashDuplicate{"/g/a/1", "/g/b"}}, true},
            {"duplicate whose kept copy went", A{A::TrashDuplicate{"/g/b", "/g/a/1"}}, false},
            {"emptied folder", A{A::DeleteContents{"/g/a"}}, false},
            {"tool", A{A::Command{"/bin/true", {}, "/g/a"}}, false},
            {"evicted", A{A::EvictFromCloud{{"/g/a"}}}, false},
        };
        for (const Case& c : cases)
            QVERIFY2(Pruning::isGone(withAction("x", 1, c.action), gone) == c.isGone, c.name);
        // Two paths are related when either contains the other or they are equal, so a change
        // above an item and a change inside it both concern it.
        QVERIFY(Pruning::related("/a/b", "/a"));
        QVERIFY(Pruning::related("/a", "/a/b/c"));
        QVERIFY(Pruning::related("/a", "/a"));
        QVERIFY(!Pruning::related("/a/b", "/a/bc"));
    }

    void removedPrunesReportTicksInspectorMapAndMenuBar() {
        AppModel& m = makeModel();
        ScanReport report;
        report.items = {item("/r/a", Category::projects, Tier::safe, 10), item("/r/b", Category::projects, Tier::safe, 20),
                        withAction("two", 5, CleanAction{CleanAction::Delete{{"/r/c", "/r/d"}}}, "/r/c")};
        m.setReport(report);
        m.setSelected({report.items[1]}, true);
        // The inspected item is one that goes away below, which must close the inspector.
        m.setInspected("/r/a");
        QSignalSpy reports(&m, &AppModel::reportChanged);
        QSignalSpy disk(&m, &AppModel::diskChanged);

        // The new figure makes a disk refresh visible as a signal, so the empty call can be told
        // from one that looked at the disk.
        core->disk.free = 1;
        m.removed({});  // nothing at all, not even the disk figures
        QCOMPARE(disk.count(), 0);
        // The third item deletes /r/c and /r/d and still has /r/d to remove. The report is not
        // written, yet the disk figures are refreshed since something was removed.
        m.removed({"/r/c", "/elsewhere"});  // one of the two paths: the item stays
        QCOMPARE(reports.count(), 0);
        QCOMPARE(disk.count(), 1);
        m.removed({"/r/a", "/r/c", "/r/d"});  // both paths of the two-path item now
        QCOMPARE(reports.count(), 1);
        QCOMPARE(reportPaths(m), std::vector<std::string>{"/r/b"});
        // The tick on the surviving item is kept.
        QCOMPARE(m.selected(), std::unordered_set<std::string>{"/r/b"});
        QVERIFY(!m.inspected());
        QCOMPARE(MenuBarController::reclaimableBytes(m), uint64_t(20));
        // The tracked paths follow the report, so a removed item is no longer watched for.
        QCOMPARE(m.trackedPaths(), std::vector<std::string>{"/r/b"});
    }

    void revalidationPrunesWhatIsMissingAndKeepsWhatItCannotSee() {
        AppModel& m = makeModel();
        const std::string base = homePath("reval");
        std::filesystem::create_directories(base + "/kept/node_modules");
        // The folder is there but its node_modules is not, which is what a removal outside the app
        // leaves behind.
        std::filesystem::create_directories(base + "/gone");
        std::filesystem::create_directories(base + "/unrelated");
        // A path the system cannot even look at is not missing: here a name too long to exist.
        const std::string unreadable = base + "/" + std::string(300, 'n') + "/node_modules";
        ScanReport report;
        // Four cases: an item that exists, one that is missing, one that is missing but lies
        // outside the changed folders, and one whose path cannot be checked.
        report.items = {item(base + "/kept/node_modules", Category::projects, Tier::safe, 1),
                        item(base + "/gone/node_modules", Category::projects, Tier::safe, 1),
                        item(base + "/unrelated/missing", Category::projects, Tier::safe, 1),
                        item(unreadable, Category::projects, Tier::safe, 1)};
        m.setReport(report);
        bool done = false;
        // Only items related to a changed folder are looked up. The change inside
        // kept/node_modules touches an item that still exists, and unrelated/missing stays for now
        // because no change was reported near it.
        m.revalidate(std::unordered_set<std::string>{base + "/gone", base + "/kept/node_modules/x", base + "/" + std::string(300, 'n')},
                     [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(reportPaths(m), (std::vector<std::string>{base + "/kept/node_modules", base + "/unrelated/missing", unreadable}));
        // Root may look into a folder whatever its mode is, so the refusal can be tested only as
        // another user.
        if (::geteuid() != 0) {
            // A folder we may not look into keeps its items.
            std::filesystem::create_directories(base + "/locked/node_modules");
            report.items.push_back(item(base + "/locked/node_modules", Category::projects, Tier::safe, 1));
            m.setReport(report);
            ::chmod((base + "/locked").c_str(), 0);
            // A refused lookup is an error and no proof of absence; taking it for one would drop
            // items that are still on the disk.
            QVERIFY(!Pruning::missing(base + "/locked/node_modules"));
            ::chmod((base + "/locked").c_str(), 0755);
        }
        done = false;
        // Without a set of folders each item is checked, so the missing one that was passed over
        // before goes now.
        m.revalidate(std::nullopt, [&] { done = true; });
        QTRY_VERIFY(done);
        const std::vector<std::string> left = reportPaths(m);
        QVERIFY(!std::count(left.begin(), left.end(), base + "/unrelated/missing"));
        QVERIFY(std::count(left.begin(), left.end(), unreadable));
    }

    void liveSyncDropsWhatVanishesOutsideTheApp() {
        AppModel& m = makeModel();
        const std::string project = homePath("live/site");
        // Files are written so that both item folders exist, with content, before the watches are
        // set up.
        writeText(project + "/node_modules/pkg/index.js", "x");
        writeText(project + "/dist/app.js", "x");
        const std::string mapped = homePath("live/mapped");
        writeText(mapped + "/sub/file", "x");
        ScanReport report;
        report.items = {item(project + "/node_modules", Category::projects, Tier::safe, 1),
                        item(project + "/dist", Category::projects, Tier::safe, 1)};
        m.setReport(report);
        core->mapGate.open();
        bool mapped_ = false;
        m.scanMap(mapped, [&] { mapped_ = true; });
        QTRY_VERIFY(mapped_);

        m.startLiveSync();
        m.startLiveSync();  // one watcher
        QVERIFY(m.liveSync() && m.liveSync()->running());
        // The watches must be in place before the folder is removed, or the removal could go by
        // without an event.
        QTRY_VERIFY(m.liveSync()->watchCount() >= 3);
        std::filesystem::remove_all(project + "/node_modules");
        QTRY_VERIFY_WITH_TIMEOUT(m.report()->items.size() == 1, 5000);
        QCOMPARE(reportPaths(m), std::vector<std::string>{project + "/dist"});

        // The mapped folder going resets the map to the home folder.
        std::filesystem::remove_all(mapped);
        // Without its folder the map has nothing to show, so the tree is dropped along with the
        // root.
        QTRY_VERIFY_WITH_TIMEOUT(!m.map(), 5000);
        QCOMPARE(m.mapRootPath(), Paths::home());

        // Past the watch budget every event rechecks everything.
        m.liveSync()->setWatchBudgetForTesting(1);
        m.liveSync()->refreshWatches();
        QTRY_VERIFY(m.liveSync()->overBudget());
        std::filesystem::remove_all(project + "/dist");  // in a folder no longer watched
        // A new file in a folder that is still watched. The event says nothing about dist, but
        // over the budget it leads to a check of all items, and that finds dist gone.
        writeText(homePath("live-poke"), "x");
        QTRY_VERIFY_WITH_TIMEOUT(m.report()->items.empty(), 5000);
    }

    void cleanDemoLeavesNoFolderAndNoHistory() {
        AppModel& m = makeModel();
        // The executor really deletes here, because the test is about what the demo leaves on the
        // disk.
        core->executor.real = true;
        // A small demo, so that it ends quickly: three project folders with small files and a tool
        // step that takes no time.
        DebugHook::setDemoScaleForTesting({.projects = 3, .firstFiles = 4, .moreFilesEach = 2, .fileBytes = 4096,
                                                .toolSeconds = "0"});
        const std::string folder = DebugHook::demoFolder();
        // Checked before the demo starts: the folder it will delete must lie inside the test's own
        // home.
        QVERIFY(folder.rfind(environment->home() + "/", 0) == 0);
        // An entry from before the demo, to show that the demo's own entries are taken out again
        // without the rest of the history.
        ActivityLog::append(ActionResult{"before", "Earlier", Category::projects, 1, true, {}, Date{}});
        DebugHook::handle("cleandemo", m);
        QVERIFY(m.reviewItems());
        // Three projects and the tool step.
        QCOMPARE(m.reviewItems()->size(), size_t(4));
        QVERIFY(m.cleaning());
        DebugHook::handle("cleandemo", m);  // over a running clean: nothing happens
        QCOMPARE(m.reviewItems()->size(), size_t(4));
        // The folder may go a little after the clean has ended, so both conditions are awaited
        // together.
        QTRY_VERIFY_WITH_TIMEOUT(!m.cleaning() && !QFileInfo::exists(QString::fromStdString(folder)), 30000);
        QCOMPARE(m.cleanResults().size(), size_t(4));
        for (const ActionResult& result : m.cleanResults()) QVERIFY2(result.ok, result.title.c_str());
        const auto history = ActivityLog::load();
        QCOMPARE(history.size(), size_t(1));
        QCOMPARE(history[0].itemID, std::string("before"));
    }

    // --- Window shell ----------------------------------------------------------------------------

    void diskFooterWarnsBelowATenthFree_data() {
        QTest::addColumn<qulonglong>("total");
        QTest::addColumn<qulonglong>("free");
        QTest::addColumn<bool>("low");
        QTest::newRow("15 % free") << 1000ULL << 150ULL << false;
        // The limit itself does not count as low: 100 of 1,000 is a tenth, 99 is below it.
        QTest::newRow("exactly 10 % free") << 1000ULL << 100ULL << false;
        QTest::newRow("just under 10 % free") << 1000ULL << 99ULL << true;
        QTest::newRow("9 % of a 500 GB disk") << 500'000'000'000ULL << 45'000'000'000ULL << true;
        // A total of 0 means there is no reading, and it must not raise the warning although 0
        // free would look like a full disk.
        QTest::newRow("an empty reading") << 0ULL << 0ULL << false;
    }

    void diskFooterWarnsBelowATenthFree() {
        QFETCH(qulonglong, total);
        QFETCH(qulonglong, free);
        QFETCH(bool, low);
        makeModel();
        // The figures are set in the fake and then read into the model, before the controller that
        // shows them is created.
        core->disk = DiskSpace{total, free};
        model->refreshDiskOnly();
        ShellController shell;
        QCOMPARE(shell.diskLow(), low);
        QCOMPARE(shell.diskFreeText(), QString::fromStdString(Format::bytes(free) + " free"));
        QCOMPARE(shell.diskTotalText(), QString::fromStdString("of " + Format::bytes(total)));
    }

    void sidebarShowsRingsWhileBusyAndBadgesOnlyAboveZero() {
        AppModel& m = makeModel();
        ShellController shell;
        // Fetches the accessories afresh on each call, so the checks below see the present state
        // and not an earlier copy.
        auto entry = [&](const char* title) { return shell.accessories().value(title).toMap(); };
        QCOMPARE(entry("Developer").value("badge").toString(), QString());  // no scan yet
        // With 10 files expected, the 5 that the fake counts make a fraction of 0.5.
        defaults->setInteger("estimate.storage", 10);
        m.scan();
        QVERIFY(entry("Home").value("busy").toBool());
        QVERIFY(entry("Cleanup").value("busy").toBool());
        QVERIFY(!entry("Performance").value("busy").toBool());
        QTRY_COMPARE(entry("Developer").value("fraction").toDouble(), 0.5);  // 5 of 10 files, redrawn every 0.5 s
        // Only the beginning is compared, as a time left may follow, depending on how long the
        // scan has been running.
        QVERIFY(entry("Developer").value("help").toString().startsWith("Scanning storage · 5 files · about 50%"));
        // The developer item has a size of 0 so that a finished scan with a total of nothing can
        // be told from no scan at all; both show an empty badge.
        core->report.items = {item("/empty", Category::projects, Tier::review, 0),
                              item("/junk", Category::systemJunk, Tier::safe, 2'000'000)};
        core->scanGate.open();
        QTRY_VERIFY(!m.scanning());
        QCOMPARE(entry("Developer").value("badge").toString(), QString());  // a total of 0 shows nothing
        QCOMPARE(entry("Cleanup").value("badge").toString(), QString::fromStdString(Format::bytes(2'000'000)));
        QVERIFY(!entry("Home").value("busy").toBool());
    }

    void everySectionHasItsScreenInTheModule() {
        // The colon in front turns the path of the screen's URL into a Qt resource path, which
        // QFile can look up without loading the screen.
        for (const SectionDescriptor* row : Features::standard())
            QVERIFY2(QFile::exists(":" + screenFor(*row).url.path()), row->section.title().data());
    }

    // --- Defaults store ----------------------------------------------------------------------------

    void defaultsAreWrittenOnlyWhenChangedAndKeepPathKeysExactly() {
        const std::string path = homePath("defaults-test/Quillmar/defaults.json");
        {
            UserDefaults store(path);
            // Reading gives the fallback passed in and does not create the file.
            QCOMPARE(store.integer("dormantDays", 30), int64_t(30));
            QVERIFY(!QFile::exists(QString::fromStdString(path)));
            QSignalSpy changed(&store, &UserDefaults::changed);
            // The setters return a value that tests as false when the write succeeded. The path in
            // the key has spaces, slashes and a backslash to show that nothing in it is treated as
            // a separator or an escape.
            QVERIFY(!store.setInteger("estimate.map./home/me/My Stuff/a\\b", 12));
            QVERIFY(!store.setInteger("estimate.map./home/me/My Stuff/a\\b", 12));
            QVERIFY(!store.setText("extraRoots", "~/a\n~/b"));
            // Three calls, two signals: the second one repeats a value already stored. The signal
            // carries the key that changed.
            QCOMPARE(changed.count(), 2);
            QCOMPARE(changed[0][0].toString(), QString("estimate.map./home/me/My Stuff/a\\b"));
            struct stat info {};
            QCOMPARE(::stat(path.c_str(), &info), 0);
            // The file is readable and writable by its owner alone.
            QCOMPARE(info.st_mode & 0777, 0600u);
        }
        // A second store on the same path reads from the file, so the checks below cover what was
        // really written.
        UserDefaults reread(path);
        QCOMPARE(reread.integer("estimate.map./home/me/My Stuff/a\\b", 0), int64_t(12));
        // The beginning of a stored key is not a key itself; the slash does not split it into
        // nested groups.
        QVERIFY(!reread.contains("estimate.map./home/me/My Stuff"));
        QCOMPARE(reread.text("extraRoots", ""), std::string("~/a\n~/b"));
        // A value of another type reads as the default.
        QCOMPARE(reread.integer("extraRoots", 4), int64_t(4));
    }

    void damagedDefaultsFileReadsAsEmptyAndIsReplacedOnWrite() {
        const std::string path = homePath("defaults-damaged/defaults.json");
        // JSON cut off in the middle. The 12 in it must not be picked up, so the fallback of 30 is
        // expected.
        writeText(path, "{\"dormantDays\": 12,");
        UserDefaults store(path);
        QCOMPARE(store.integer("dormantDays", 30), int64_t(30));
        // The write goes through in spite of the damaged content, and the file can be read again
        // afterwards.
        QVERIFY(!store.setFlag("reduceMotion", true));
        UserDefaults reread(path);
        QVERIFY(reread.flag("reduceMotion", false));
    }

    void standardDefaultsPathFollowsXdgConfigHome() {
        QCOMPARE(UserDefaults::standardPath(), environment->home() + "/.config/Quillmar/defaults.json");
    }

    // --- Full Disk Access probe ---------------------------------------------------------------------

    void fullDiskAccessProbeAsksOnlyTheFirstExistingFile() {
        const std::string home = homePath("fda");
        std::filesystem::create_directories(home);
        QVERIFY(!FullDiskAccess::probe(home));  // a fresh account has none of the files
        // The second file in the probe's order. It can be opened and the first one does not exist
        // yet, so the answer is yes.
        writeText(home + "/Library/Application Support/com.apple.TCC/TCC.db", "db");
        QVERIFY(FullDiskAccess::probe(home));
        writeText(home + "/Library/Safari/Bookmarks.plist", "plist");
        QVERIFY(FullDiskAccess::probe(home));
        if (::geteuid() != 0) {  // root opens anything, so the refusal cannot be seen there
            ::chmod((home + "/Library/Safari/Bookmarks.plist").c_str(), 0);
            // The bookmarks file comes first and is refused. The other file could still be opened,
            // so a no here shows that the probe does not go on to it.
            QVERIFY(!FullDiskAccess::probe(home));
        }
        QVERIFY(FullDiskAccess::granted());
    }

    // --- Symbols -----------------------------------------------------------------------------------

    void everySymbolInUseHasAnEntryThatDrawsOneGlyph() {
        // Gathers the symbol names from three places: the sections, the categories and the text of
        // the views. Each of them must then have an entry in the table.
        std::set<std::string> used;
        for (const SectionDescriptor* row : Features::standard()) used.insert(std::string(row->symbol));
        for (Category category : CategoryInfo::allCases) used.insert(std::string(CategoryInfo::symbol(category)));
        // Symbol names in the views: string literals on lines that set a symbol, except the
        // ones a state is compared with.
        const QRegularExpression literal("(?<!=== )\"([a-z0-9]+(?:\\.[a-z0-9]+)*)\"");
        QDirIterator views(QUILLMAR_APP_SOURCE_DIR, {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
        int viewFiles = 0;
        while (views.hasNext()) {
            QFile file(views.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            ++viewFiles;
            for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
                // A symbol set over several lines is seen only as far as the line with the
                // property name goes.
                if (!line.contains(QRegularExpression("\\bsymbol\\s*:"))) continue;
                for (auto match = literal.globalMatch(line); match.hasNext();)
                    used.insert(match.next().captured(1).toStdString());
            }
        }
        // Guards against a search that finds nothing: with a wrong folder or pattern the loop
        // below would pass without testing the views.
        QVERIFY(viewFiles > 10);
        QVERIFY(used.count("gearshape.2") && used.count("checkmark.square.fill") && used.count("lock.shield"));
        for (const std::string& name : used)
            QVERIFY2(Symbols::ligature(name), ("no entry for " + name).c_str());

        QFont font(QString::fromLatin1(Symbols::fontFamily));
        font.setPixelSize(24);
        // Lays out each ligature as text. One run in the symbol font rules out a fallback font,
        // one glyph shows that the letters were joined, and index 0 would be the font's sign for a
        // missing glyph.
        for (const auto& [name, ligature] : Symbols::table()) {
            QTextLayout layout(QString::fromLatin1(ligature.data(), qsizetype(ligature.size())), font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const auto runs = layout.glyphRuns();
            const std::string what = std::string(name) + " -> " + std::string(ligature);
            QVERIFY2(runs.size() == 1, what.c_str());
            QVERIFY2(runs[0].rawFont().familyName() == QLatin1String(Symbols::fontFamily), what.c_str());
            QVERIFY2(runs[0].glyphIndexes().size() == 1, what.c_str());
            QVERIFY2(runs[0].glyphIndexes()[0] != 0, what.c_str());
        }
    }

    // --- Debug hook ----------------------------------------------------------------------------------

    void snapshotNamesAreCleaned_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << "home" << "home";
        // Dots, slashes, spaces and underscores are removed and not replaced, so a name cannot
        // lead out of the snapshot folder.
        QTest::newRow("spaces, dots and slashes vanish") << "../my snap/x.y_z" << "mysnapxyz";
        QTest::newRow("hyphen stays") << "dev-wide" << "dev-wide";
        QTest::newRow("other scripts stay") << "Übersicht-日本" << "Übersicht-日本";
        // A name with nothing left falls back to a fixed one, so there is still a file to write.
        QTest::newRow("empty") << "" << "snap";
        QTest::newRow("only punctuation") << " ./:_ " << "snap";
        QTest::newRow("cut to 60") << QString(70, 'a') << QString(60, 'a');
    }

    void snapshotNamesAreCleaned() {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QCOMPARE(DebugHook::safe(name), file);
    }

    void debugCommandsDriveTheModel() {
        AppModel& m = makeModel();
        // Each command is acknowledged once, with whether it did anything.
        const auto run = [&](const QString& command) {
            // Collects each answer in a list, so that a command answered twice or not at all fails
            // as clearly as one with the wrong answer.
            QList<bool> answers;
            DebugHook::handle(command, m, [&](bool done) { answers.append(done); });
            // A failing QCOMPARE leaves its function with a plain return, which does not compile
            // in a lambda that returns bool, so it gets a small lambda of its own.
            [&] { QCOMPARE(answers.size(), 1); }();
            // Reads as refused when no answer came, without going past the end of the list.
            return answers.value(0, false);
        };
        QVERIFY(run("section:Developer"));
        QCOMPARE(m.section(), Section::developer);
        QVERIFY(!run("section:home"));
        QCOMPARE(m.section(), Section::developer);
        // Colons in front of the verb are skipped.
        QVERIFY(run("::section:Map"));
        QCOMPARE(m.section(), Section::map);
        QVERIFY(!run("Section:Home"));  // verbs are case-sensitive
        QCOMPARE(m.section(), Section::map);

        QSignalSpy tabs(&DebugBus::shared(), &DebugBus::tabChanged);
        QVERIFY(run("tab:Duplicates"));
        // Asking for the tab already shown is acknowledged as done although nothing changes, so
        // there is one signal for the two commands.
        QVERIFY(run("tab:Duplicates"));
        QCOMPARE(tabs.count(), 1);
        QCOMPARE(DebugBus::shared().tab(), QString("Duplicates"));
        QVERIFY(run("tab"));
        // The verb alone sets a tab with an empty name, which is not the same as having no tab
        // set.
        QVERIFY(DebugBus::shared().hasTab());
        QCOMPARE(DebugBus::shared().tab(), QString());

        // The stop is accepted without a clean under way; it just sets the flag.
        QVERIFY(run("stop"));
        QVERIFY(m.cleanStopRequested());

        // A map argument that is no folder rescans the current root.
        std::filesystem::create_directories(homePath("mapped:dir"));
        // The folder's name contains a colon, so the command may be split only at the first one.
        QVERIFY(run("map:" + QString::fromStdString(homePath("mapped:dir"))));
        QCOMPARE(m.mapRootPath(), homePath("mapped:dir"));
        core->mapGate.open();
        QTRY_VERIFY(!m.mapScanning());
        QVERIFY(run("map:/no/such/folder"));
        QCOMPARE(m.mapRootPath(), homePath("mapped:dir"));
        QTRY_VERIFY(!m.mapScanning());
        // The root the fake was last asked to map shows that the unknown folder was not passed on.
        QCOMPARE(core->seenMapRoot, homePath("mapped:dir"));

        QVERIFY(run("quickcheck"));
        QVERIFY(m.feature<ProtectionModel>()->auditing());
        QVERIFY(run("quickscan"));  // taken, but no engine here: nothing starts
        QVERIFY(!m.feature<ProtectionModel>()->scanning());
        QVERIFY(run("scan"));
        QVERIFY(m.scanning());
        QVERIFY(!run("nonsense:verb"));
        // An unknown verb and an empty command are refused but still answered, as run() checks.
        QVERIFY(!run(""));
        // Without a window there is nothing to press, show, snap or resize.
        QVERIFY(!run("press:Scan"));
        QVERIFY(!run("shown:Scan"));
        QVERIFY(!run("snap:nothing"));
        QVERIFY(!run("size:1280x800"));
        QVERIFY(!run("size:wide"));
    }

    void hookStaysOffWithoutTheExactSwitch() {
        QVERIFY(!DebugHook::enabled());  // the environment unsets it
        AppModel& m = makeModel();
        DebugHook::install(m);
        // The install must not even create the snapshot folder, whose name in the temporary
        // directory ends in the user's id.
        QVERIFY(!QFileInfo::exists(QDir::tempPath() + "/quillmar-snapshots-" + QString::number(::getuid())));
    }

    void snapshotFolderIsPrivateAndRefusesAnotherOwner() {
        const auto folder = DebugHook::folder();
        QVERIFY(folder);
        struct stat info {};
        // lstat looks at the entry itself, so a link in the folder's place would not pass for the
        // folder it points to.
        QCOMPARE(::lstat(folder->c_str(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
        ::chmod(folder->c_str(), 0777);
        // Asking again finds the existing folder, opened to everyone by the line above, and takes
        // it back to its owner alone.
        QCOMPARE(DebugHook::folder(), folder);
        QCOMPARE(::lstat(folder->c_str(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
        // Only root can give the folder to another user, so this part is left out otherwise. The
        // owner is put back at the end so that the steps below can go on.
        if (::geteuid() == 0) {
            QVERIFY(::chown(folder->c_str(), 65534, 65534) == 0);
            QVERIFY(!DebugHook::folder());
            QVERIFY(::chown(folder->c_str(), 0, 0) == 0);
        }
        // A link in its place is refused, not followed.
        std::filesystem::remove_all(*folder);
        std::filesystem::create_directories(homePath("elsewhere"));
        // The link leads to a real folder that this user owns, so the refusal is due to the link
        // and not to its target.
        std::filesystem::create_directory_symlink(homePath("elsewhere"), *folder);
        QVERIFY(!DebugHook::folder());
        // Removes the link itself and not the folder it points to.
        std::filesystem::remove(*folder);
    }

    // Each acknowledgement is one whole line beside the snapshots; a line break in a command
    // cannot start a line of its own.
    void acknowledgementsAreLinesBesideTheSnapshots() {
        const auto folder = DebugHook::folder();
        QVERIFY(folder);
        DebugHook::acknowledge("section:Map", true);
        // The line break would otherwise begin a second line that reads as a command done. The tab
        // may stay, as the line's first field has already been written by then.
        DebugHook::acknowledge("press:Nothing\ndone\tforged", false);
        QFile log(QString::fromStdString(*folder) + "/acknowledged.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The line break has become a space, and each command takes one line with its outcome in
        // front.
        QCOMPARE(QString::fromUtf8(log.readAll()), QString("done\tsection:Map\nrefused\tpress:Nothing done\tforged\n"));
        // The log is appended to, so the folder is cleared for whoever uses it next.
        std::filesystem::remove_all(*folder);
    }
};

// Supplies the program's main function. The include after it is needed because the class with
// Q_OBJECT is declared in a source file and not in a header.
QUILLMAR_APP_TEST_MAIN(AppModelTests)
#include "AppModelTests.moc"
