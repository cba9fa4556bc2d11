// One clean seen from every screen: the real models on a fixture home, the real scans and the
// real executor. After Clutter moves a large file to the Trash and Cleanup empties an app's
// cache, every other view that showed them follows without a rescan: Cleanup's list, the map of
// the home, Leftovers and Home's figures; the Trash asks for a look and lists what it holds; and
// the history holds each item once.
#include <QQuickWindow>
#include <QSignalSpy>

#include <filesystem>
#include <fstream>

#include "ActivityLog.h"
#include "AppModel.h"
#include "AppTestEnvironment.h"
#include "AppsFixture.h"
#include "AppsModel.h"
#include "Bulk.h"
#include "ClutterModel.h"
#include "CoreServices.h"
#include "HomeController.h"
#include "ItemsController.h"
#include "QuillmarApp.h"
#include "ReviewSheetController.h"
#include "Storage/TrashContents.h"

using namespace quillmar;
using namespace quillmar::app;
using namespace quillmar::app::testing;

namespace {

void writeBytes(const std::string& path, size_t size, char fill) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    const std::string block(1 << 20, fill);
    for (size_t written = 0; written < size; written += block.size())
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
}

const CleanItem* findItem(const std::optional<ScanReport>& report, const std::string& id) {
    if (!report) return nullptr;
    for (const CleanItem& item : report->items)
        if (item.id == id) return &item;
    return nullptr;
}

uint64_t tierTotal(const AppModel& model, Tier tier) {
    return model.report() ? model.report()->total(tier) : 0;
}

// The map's figure of the home against what is on disk now, in whole mebibytes of difference.
int64_t mapDriftMiB(const AppModel& model) {
    const auto onDisk = static_cast<int64_t>(Sizer::size(environment->home()).bytes);
    return std::llabs(static_cast<int64_t>(model.map()->size) - onDisk) >> 20;
}

size_t historyEntriesOf(const std::string& id) {
    size_t count = 0;
    for (const ActionResult& entry : ActivityLog::load()) count += entry.itemID == id;
    return count;
}

}  // namespace

class AppChangedPathsTests final : public QObject {
    Q_OBJECT

private slots:
    void init() { failOnEveryWarning(); }

    // Regression: after Clutter trashed files, Cleanup said "No items match this filter", the map
    // lost the trashed bytes that still sat in the home folder, Leftovers kept a cache Cleanup had
    // emptied, the Trash was offered as Safe right away, and a second clean recorded items again.
    void aCleanReachesEveryScreenWithoutARescan() {
        const std::string home = environment->home();
        AppsFixture::make(home);
        const std::string big = home + "/Downloads/disk-image.iso";
        writeBytes(big, 60u << 20, 'i');
        const std::string cache = home + "/Library/Caches/com.removed.Gone";
        std::filesystem::remove(ActivityLog::file());

        UserDefaults defaults(home + "/.config/Quillmar/defaults.json");
        AppModel central(CoreServices::standard(), defaults);
        AppModel::setShared(&central);
        auto appsOwned = std::make_unique<AppsModel>(AppsServices::standard());
        AppsModel* apps = appsOwned.get();
        central.registerFeature(std::move(appsOwned));
        auto clutterOwned = std::make_unique<ClutterModel>(ClutterServices::standard());
        ClutterModel* clutter = clutterOwned.get();
        central.registerFeature(std::move(clutterOwned));

        // Everything read once: the storage scan, the map of the home, leftovers, large files.
        int finished = 0;
        central.scan([&] { ++finished; });
        central.scanMap(home, [&] { ++finished; });
        apps->refresh([&] { ++finished; });
        clutter->scanLarge([&] { ++finished; });
        QTRY_COMPARE_WITH_TIMEOUT(finished, 4, 120000);
        const CleanItem* cached = findItem(central.report(), cache);
        QVERIFY2(cached, "the scan offers the gone app's cache");
        const CleanItem cacheItem = *cached;
        QVERIFY(std::any_of(apps->orphans().begin(), apps->orphans().end(),
                            [&](const auto& orphan) { return orphan.path == cache; }));
        QVERIFY(clutter->large() && !clutter->large()->empty());
        QCOMPARE(findItem(central.report(), "trash"), nullptr);  // the Trash is empty
        QVERIFY(mapDriftMiB(central) < 4);

        ItemsController cleanup;
        cleanup.setKind("system");
        HomeController homeScreen;
        ReviewSheetController sheet;

        // Clutter moves the large file to the Trash through the review sheet.
        clutter->setLargeSelected({big});
        const std::vector<CleanItem> moved = clutter->largeItems();
        QCOMPARE(moved.size(), size_t(1));
        central.setCleanResults({});
        central.setReviewItems(moved);
        QCOMPARE(sheet.headline(), QStringLiteral("This will move about 62.9 MB to the Trash"));
        QCOMPARE(sheet.cleanTitle(), QStringLiteral("Move 62.9 MB to Trash"));
        QVERIFY(sheet.detailLine().endsWith(QStringLiteral("They keep taking space until you empty the Trash.")));
        sheet.clean();
        QTRY_VERIFY_WITH_TIMEOUT(sheet.face() == QStringLiteral("finished"), 60000);
        QCOMPARE(sheet.headline(), QStringLiteral("Moved 62.9 MB to the Trash"));
        QVERIFY(!sheet.headline().contains(QStringLiteral("Freed")));
        QVERIFY(sheet.detailLine().contains(QStringLiteral("empty the Trash to free it")));
        QCOMPARE(central.lastFreed(), std::optional<uint64_t>(0));
        QCOMPARE(homeScreen.lastCleanText(),
                 QStringLiteral("Last clean moved 62.9 MB to the Trash; empty the Trash to free it."));
        QVERIFY(!std::filesystem::exists(big));

        // Without a rescan: the map keeps the bytes that moved within the home, Cleanup lists the
        // Trash as Review (not ticked) with what it holds, and Home's Safe figure leaves it out.
        QTRY_VERIFY_WITH_TIMEOUT(findItem(central.report(), "trash"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(mapDriftMiB(central) < 4, 30000);
        const CleanItem trash = *findItem(central.report(), "trash");
        QCOMPARE(trash.tier, Tier::review);
        QVERIFY(!central.selected().count("trash"));
        QVERIFY(trash.warnings.size() >= 2);
        QCOMPARE(trash.warnings[0], std::string("Holds 1 item, moved here by Quillmar in the last 7 days:"));
        QCOMPARE(trash.warnings[1], std::string("disk-image.iso, 62.9 MB, from ~/Downloads."));
        QCOMPARE(cleanup.screenState(), QStringLiteral("list"));
        QVERIFY(clutter->large()->empty());

        // Cleanup empties the gone app's cache.
        const uint64_t safeBefore = tierTotal(central, Tier::safe);
        central.setReviewItems(std::nullopt);
        central.setCleanResults({});
        central.setReviewItems(std::vector<CleanItem>{cacheItem});
        QCOMPARE(sheet.headline().left(20), QStringLiteral("This will free about"));
        QCOMPARE(sheet.cleanTitle().left(6), QStringLiteral("Clean "));
        sheet.clean();
        QTRY_VERIFY_WITH_TIMEOUT(sheet.face() == QStringLiteral("finished"), 60000);
        QVERIFY(sheet.headline().startsWith(QStringLiteral("Freed ")));
        central.setReviewItems(std::nullopt);

        // Leftovers drops the cache it showed, Cleanup and Home no longer count it, the map
        // measures the emptied folder again.
        QCOMPARE(findItem(central.report(), cache), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(apps->orphans().begin(), apps->orphans().end(),
                                              [&](const auto& orphan) { return orphan.path == cache; }),
                                 30000);
        QVERIFY(tierTotal(central, Tier::safe) < safeBefore);
        QTRY_VERIFY_WITH_TIMEOUT(mapDriftMiB(central) < 4, 30000);

        // A stale hand-over of what is gone cleans nothing and records nothing again.
        central.setCleanResults({});
        bool again = false;
        central.clean(moved, [&] { again = true; });
        QTRY_VERIFY_WITH_TIMEOUT(again, 60000);
        QCOMPARE(central.cleanResults().size(), size_t(1));
        QVERIFY(central.cleanResults().front().ok);
        QCOMPARE(central.cleanResults().front().size, uint64_t(0));
        QCOMPARE(historyEntriesOf(moved.front().id), size_t(1));
        QCOMPARE(historyEntriesOf(cacheItem.id), size_t(1));
        const auto history = ActivityLog::load();
        QCOMPARE(history.size(), size_t(2));
        QCOMPARE(history[0].trashed, std::vector<std::string>{big});
        QVERIFY(history[1].trashed.empty());

        // The screens this changes, drawn for a person to look at (QUILLMAR_SMOKE_SNAPSHOTS):
        // Cleanup with the Trash in the inspector, the review sheet on the Trash, a move to the
        // Trash finished, and Activity, each at the default and the smallest window size.
        {
            QuillmarApp shown(central);
            QVERIFY(shown.load());
            QQuickWindow* window = shown.mainWindow();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            const auto grabBoth = [&](const QString& name) {
                for (const QSize size : {QSize(1180, 760), QSize(980, 640)}) {
                    window->resize(size);
                    QTest::qWait(50);
                    const QImage image = window->grabWindow();
                    QVERIFY(showsSomething(image));
                    keep(image, name + (size.width() == 980 ? QStringLiteral("-smallest") : QString()));
                }
            };
            central.setSection(Section::cleanup);
            central.setInspected("trash");
            grabBoth("changed-cleanup-trash");
            central.setCleanResults({});
            central.setReviewItems(std::vector<CleanItem>{*findItem(central.report(), "trash")});
            grabBoth("changed-review-trash");
            central.setReviewItems(std::nullopt);

            const std::string more = home + "/Downloads/old-build.tar";
            writeBytes(more, 5u << 20, 'b');
            const CleanItem tarball = CleanItem::create({.title = "old-build.tar", .category = Category::installers,
                                                         .path = more, .size = 5u << 20, .tier = Tier::review,
                                                         .action = CleanAction{CleanAction::Trash{{more}}}});
            central.setReviewItems(std::vector<CleanItem>{tarball});
            grabBoth("changed-review-move");
            bool cleaned = false;
            central.clean({tarball}, [&] { cleaned = true; });
            QTRY_VERIFY_WITH_TIMEOUT(cleaned, 60000);
            grabBoth("changed-review-moved");
            central.setReviewItems(std::nullopt);
            central.setSection(Section::home);
            grabBoth("changed-home");
            central.setSection(Section::activity);
            QTest::qWait(500);
            grabBoth("changed-activity");
            window->close();
        }
        AppModel::setShared(nullptr);
    }

    // Regression: with every item of the list gone, Cleanup said "No items match this filter"
    // though no filter was set.
    void anEmptiedListSaysSoInsteadOfBlamingAFilter() {
        UserDefaults defaults(environment->home() + "/.config/Quillmar/defaults.json");
        CoreServices services = CoreServices::standard();
        AppModel central(services, defaults);
        AppModel::setShared(&central);
        const std::string path = environment->home() + "/Library/Caches/only";
        ScanReport report;
        report.items.push_back(CleanItem::create({.title = "Only", .category = Category::appCaches, .path = path,
                                                  .size = 1000, .tier = Tier::review,
                                                  .action = CleanAction{CleanAction::Delete{{path}}}}));
        central.setReport(report);
        ItemsController cleanup;
        cleanup.setKind("system");
        cleanup.chooseTier(static_cast<int>(Tier::review));
        QCOMPARE(cleanup.screenState(), QStringLiteral("list"));
        central.removed({path});
        QCOMPARE(cleanup.screenState(), QStringLiteral("nothing"));
        QCOMPARE(cleanup.nothingTitle(), QStringLiteral("All clean here"));
        QVERIFY(!cleanup.nothingText().contains(QStringLiteral("filter")));
        AppModel::setShared(nullptr);
    }
};

QUILLMAR_APP_TEST_MAIN(AppChangedPathsTests)
#include "AppChangedPathsTests.moc"
