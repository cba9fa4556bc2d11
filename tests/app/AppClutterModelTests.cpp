// The clutter and cloud models on fake finders: the filters and their boundaries, the ticks that
// feed the plans, the copy kept in each duplicate set, what a cancelled or a second scan does,
// pruning after a clean and from live sync, and the look-alike plan that never empties a group.
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <map>
#include <memory>
#include <set>

#include "AppTestEnvironment.h"
#include "Cloud/CloudModel.h"
#include "Clutter/ClutterModel.h"
#include "FakeCore.h"

using namespace quillmar;
using namespace quillmar::app;
using namespace quillmar::app::testing;

namespace {

// The filters named in MB are tested in these units: a minimum of 50 means 52,428,800 bytes.
constexpr uint64_t MiB = 1'048'576;
constexpr int64_t day = 86'400;
// The fixed "now" of every filter case: whole seconds, so the boundaries are exact.
const int64_t nowSeconds = 1'800'000'000;

// By default a file is a minute old, so it passes when no age is asked for and fails an age
// filter.
ClutterWalk::File file(const std::string& path, uint64_t size, int64_t modTime = nowSeconds - 60) {
    return {path, size, modTime, 0};
}

// Each path is one second newer than the one before it, so the first is the oldest copy. With no
// other reason to choose, that first copy is the one the model suggests keeping.
DuplicateGroup dupGroup(const std::string& hash, std::vector<std::string> paths, uint64_t size = 2 * MiB) {
    DuplicateGroup group{hash, size, {}};
    int64_t age = 0;
    for (auto& path : paths)
        group.files.push_back({path, size, dateFromSeconds(nowSeconds - 1000 + age++), size, std::nullopt});
    return group;
}

// Each photo has one pixel fewer than the one before, from 12,000,000 down, so the first path is
// the best photo of the group and there are no ties.
SimilarGroup simGroup(std::vector<std::string> paths) {
    SimilarGroup group;
    int64_t pixels = 12'000'000;
    for (auto& path : paths) group.images.push_back({path, 2'000'000, pixels--, dateFromSeconds(nowSeconds)});
    return group;
}

// Expects items that have a path; it reads the optional without checking.
std::vector<std::string> pathsOf(const std::vector<CleanItem>& items) {
    std::vector<std::string> paths;
    for (const auto& item : items) paths.push_back(*item.path);
    return paths;
}

std::vector<std::string> pathsOf(const std::vector<ClutterWalk::File>& files) {
    std::vector<std::string> paths;
    for (const auto& one : files) paths.push_back(one.path);
    return paths;
}

// Finders that return what the test put in, after the test opens their gate when it holds them.
struct FakeClutter {
    std::vector<ClutterWalk::File> large;
    std::vector<DuplicateGroup> duplicates;
    std::vector<SimilarGroup> similar;
    std::vector<std::string> defaultRoots{"/home/u/Desktop", "/home/u/Documents"};
    // Read through `exists` at the time of each question, so a test can scan first and make files
    // vanish afterwards.
    std::set<std::string> missing;  // paths that do not exist
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    bool hold = false;
    // Atomic, because the finders may run on another thread while the test reads the counters.
    std::atomic<int> largeCalls{0};
    std::atomic<int> dupCalls{0};
    std::vector<std::string> dupRootsSeen;
    std::atomic<int> thumbnailClears{0};
    std::mutex lock;

    // The functions hold a pointer to this object, so it must outlive the model. The tests declare
    // the fake before the model, which destroys the model first.
    ClutterServices services() {
        ClutterServices s;
        // The finders ignore the progress they are given, so a cancel does not shorten them. A
        // cancelled scan still hands back its full result, and the model itself has to throw it
        // away.
        s.findLarge = [this](uint64_t minSize, const std::string&, WalkProgress*) {
            ++largeCalls;
            if (hold) gate->wait();
            std::vector<ClutterWalk::File> found;
            for (const auto& one : large)
                if (one.size >= minSize) found.push_back(one);
            return found;
        };
        s.duplicateRoots = [this] { return defaultRoots; };
        s.findDuplicates = [this](const std::vector<std::string>& roots, uint64_t, WalkProgress*) {
            ++dupCalls;
            {
                // The lock covers just the write and is released before the gate, so a held search
                // does not keep it.
                std::lock_guard guard(lock);
                dupRootsSeen = roots;
            }
            if (hold) gate->wait();
            return duplicates;
        };
        s.similarRoots = [] { return std::vector<std::string>{"/home/u/Pictures"}; };
        s.findSimilar = [this](const std::vector<std::string>&, float, int64_t, WalkProgress*) {
            if (hold) gate->wait();
            return similar;
        };
        s.home = [] { return std::string("/home/u"); };
        s.exists = [this](const std::string& path) { return missing.count(path) == 0; };
        // A fixed clock: with the real one, a case lying exactly on a boundary would slip past it
        // while the test runs.
        s.now = [] { return dateFromSeconds(nowSeconds); };
        s.clearThumbnails = [this] { ++thumbnailClears; };
        return s;
    }
};

// Runs one scan of the model and waits for its end.
template <class Scan>
void finish(Scan scan) {
    // Set by the scan's end callback, while the wait keeps the event loop turning so that the
    // callback can be delivered. Each scan may take up to 20 seconds.
    bool done = false;
    scan([&] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
}

}  // namespace

class AppClutterModelTests final : public QObject {
    Q_OBJECT

private slots:
    void init() { failOnEveryWarning(); }

    // --- Large and old files ---------------------------------------------------------------

    void visibleLargeAppliesBothFiltersWithExactBoundaries_data() {
        // An age of 0 turns the age filter off; other values are days. Both filters must let a
        // file through.
        QTest::addColumn<int>("minMB");
        QTest::addColumn<int>("age");
        QTest::addColumn<quint64>("size");
        QTest::addColumn<qint64>("modTime");
        QTest::addColumn<bool>("visible");
        const qint64 minuteAgo = nowSeconds - 60;
        QTest::newRow("exactly the minimum") << 50 << 0 << quint64(50 * MiB) << minuteAgo << true;
        // With the row above this pins the size limit to a single byte: 52,428,800 is shown and
        // 52,428,799 is not.
        QTest::newRow("a byte below the minimum") << 50 << 0 << quint64(50 * MiB - 1) << minuteAgo << false;
        QTest::newRow("60 MiB under the 100 MB filter") << 100 << 0 << quint64(60 * MiB) << minuteAgo << false;
        QTest::newRow("120 MiB under the 100 MB filter") << 100 << 0 << quint64(120 * MiB) << minuteAgo << true;
        QTest::newRow("any age shows a minute-old file") << 50 << 0 << quint64(60 * MiB) << minuteAgo << true;
        // The age must be exceeded, not just reached: 180 days are 15,552,000 seconds, and the
        // file shows from 15,552,001 on.
        QTest::newRow("exactly 180 days is not over 180") << 50 << 180 << quint64(60 * MiB) << qint64(nowSeconds - 180 * day)
                                                        << false;
        QTest::newRow("a second past 180 days") << 50 << 180 << quint64(60 * MiB) << qint64(nowSeconds - 180 * day - 1)
                                               << true;
        // A year counts as 365 days, 31,536,000 seconds, with the same strict limit.
        QTest::newRow("exactly a year is not over a year") << 500 << 365 << quint64(600 * MiB)
                                                          << qint64(nowSeconds - 365 * day) << false;
        // Old enough at 400 days, but 400 MiB is under the minimum of 500, so passing one filter
        // is not enough.
        QTest::newRow("old but too small") << 500 << 365 << quint64(400 * MiB) << qint64(nowSeconds - 400 * day)
                                           << false;
    }
    void visibleLargeAppliesBothFiltersWithExactBoundaries() {
        QFETCH(int, minMB);
        QFETCH(int, age);
        QFETCH(quint64, size);
        QFETCH(qint64, modTime);
        QFETCH(bool, visible);
        FakeClutter fake;
        fake.large = {file("/home/u/a.mov", size, modTime)};
        ClutterModel model(fake.services());
        // The scan comes before the filters are set: they narrow the result already held, and no
        // further scan is needed.
        finish([&](auto done) { model.scanLarge(done); });
        model.setLargeMinMB(minMB);
        model.setLargeAge(age);
        QCOMPARE(model.visibleLarge().size(), visible ? size_t(1) : size_t(0));
    }

    void largeItemsTakeTheTickedFilesFilterOrNot() {
        FakeClutter fake;
        fake.large = {file("/home/u/big.iso", 600 * MiB), file("/home/u/mid.mov", 120 * MiB),
                      file("/home/u/small.zip", 60 * MiB)};
        ClutterModel model(fake.services());
        finish([&](auto done) { model.scanLarge(done); });
        // Ticked in the reverse of the list's order, to show that the plan follows the list and
        // not the order of the ticks.
        model.toggleLarge("/home/u/small.zip");
        model.toggleLarge("/home/u/big.iso");
        model.setLargeMinMB(100);  // hides the small one, which stays ticked
        QCOMPARE(pathsOf(model.visibleLarge()), (std::vector<std::string>{"/home/u/big.iso", "/home/u/mid.mov"}));
        QCOMPARE(pathsOf(model.largeItems()), (std::vector<std::string>{"/home/u/big.iso", "/home/u/small.zip"}));
        // 600 + 60: a ticked file hidden by the filter still counts in the total, just as it is
        // still in the plan.
        QCOMPARE(model.largeSelectedBytes(), 660 * MiB);
        for (const auto& item : model.largeItems())
            QVERIFY(std::holds_alternative<CleanAction::Trash>(item.action.value));
    }

    void aFinishedScanClearsTheTicksAndACancelledOneLeavesNoResult() {
        FakeClutter fake;
        fake.large = {file("/home/u/a.mov", 60 * MiB)};
        ClutterModel model(fake.services());
        finish([&](auto done) { model.scanLarge(done); });
        model.toggleLarge("/home/u/a.mov");
        // The same files again: the ticks still go.
        finish([&](auto done) { model.scanLarge(done); });
        QVERIFY(model.large().has_value());
        QVERIFY(model.largeSelected().empty());

        model.toggleLarge("/home/u/a.mov");
        // The first scans had to run freely; from here on the finder waits at the gate, so the
        // scan is certain to be under way when it is cancelled.
        fake.hold = true;
        bool done = false;
        model.scanLarge([&] { done = true; });
        QVERIFY(model.largeProgress());
        QCOMPARE(model.job()->title, std::string("Looking for clutter"));
        // Cancelled before the gate opens, so the finder cannot finish first.
        model.largeProgress()->cancel();
        fake.gate->open();
        QTRY_VERIFY(done);
        // The earlier result goes as well: after a cancelled scan the model is as if it had never
        // looked, rather than showing an old list.
        QVERIFY(!model.large().has_value());
        QVERIFY(model.largeSelected().empty());
        QVERIFY(!model.largeProgress());
        QVERIFY(!model.job().has_value());
    }

    void aSecondRequestWhileAFinderRunsIsIgnored() {
        FakeClutter fake;
        fake.hold = true;
        ClutterModel model(fake.services());
        int ended = 0;
        model.scanLarge([&] { ++ended; });
        // Kept to show that the refused request does not put a new progress in the place of the
        // one in use.
        WalkProgress* first = model.largeProgress();
        model.scanLarge([&] { ++ended; });  // answered at once, nothing started
        // Checked without waiting. The second callback is called inside the call itself, so a
        // caller waiting for its end is not left hanging.
        QCOMPARE(ended, 1);
        QCOMPARE(model.largeProgress(), first);
        fake.gate->open();
        // Now the first scan has ended too. Both callers were answered, but the finder ran once.
        QTRY_COMPARE(ended, 2);
        QCOMPARE(fake.largeCalls.load(), 1);
    }

    // --- Duplicates ------------------------------------------------------------------------

    void theDuplicateSearchAddsTheExtraFolderOnceAndLast_data() {
        // An empty string stands for no extra folder; the test then leaves the setter alone.
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QStringList>("roots");
        QTest::newRow("none") << QString() << QStringList{"/home/u/Desktop", "/home/u/Documents"};
        QTest::newRow("one of the defaults") << QString("/home/u/Desktop")
                                             << QStringList{"/home/u/Desktop", "/home/u/Documents"};
        QTest::newRow("outside them") << QString("/mnt/photos")
                                      << QStringList{"/home/u/Desktop", "/home/u/Documents", "/mnt/photos"};
    }
    void theDuplicateSearchAddsTheExtraFolderOnceAndLast() {
        QFETCH(QString, extra);
        QFETCH(QStringList, roots);
        FakeClutter fake;
        ClutterModel model(fake.services());
        if (!extra.isEmpty()) model.setDupExtraRoot(extra.toStdString());
        finish([&](auto done) { model.scanDuplicates(done); });
        QStringList seen;
        for (const auto& root : fake.dupRootsSeen) seen.append(QString::fromStdString(root));
        // Compared as a list, so the order counts too: the defaults come first, and a folder
        // already among them is not searched twice.
        QCOMPARE(seen, roots);
    }

    void aDuplicateScanKeepsTheSuggestedCopiesAndIncludesEverySet() {
        // The older copy in Downloads loses to the one outside it.
        const std::string home = environment->home();
        FakeClutter fake;
        // Being listed first makes the Downloads copy the oldest of its set, so age alone would
        // keep it. The location has to outweigh the age for this test to pass.
        fake.duplicates = {dupGroup("h1", {home + "/Downloads/a.bin", home + "/Documents/a.bin"}),
                           dupGroup("h2", {home + "/Documents/b.bin", home + "/Documents/old/b.bin", home + "/Desktop/b.bin"}),
                           dupGroup("h3", {home + "/Documents/c.bin", home + "/Music/c.bin"})};
        ClutterModel model(fake.services());
        model.setKeep("h1", home + "/Downloads/a.bin");  // a choice made before the scan goes
        finish([&](auto done) { model.scanDuplicates(done); });
        QCOMPARE(model.keep().at("h1"), home + "/Documents/a.bin");
        QCOMPARE(model.dupIncluded(), (std::unordered_set<std::string>{"h1", "h2", "h3"}));
        // Every copy but the kept one of each set: 1 + 2 + 1.
        QCOMPARE(model.dupItems().size(), size_t(4));
        // Each removal is held against the kept copy of every set, not just its own.
        for (const auto& group : *model.duplicates())
            for (const auto& item : model.dupItems()) QVERIFY(*item.path != model.keptPath(group));
    }

    void theRemovalPlanFollowsTheIncludedSetsAndTheKeptCopies_data() {
        QTest::addColumn<QStringList>("excluded");
        QTest::addColumn<QString>("keepInH2");
        QTest::addColumn<QStringList>("plan");
        // With the suggestions untouched the first path of each set stays, and the rest follow in
        // the order of the sets and their files.
        QTest::newRow("all included, suggested copies")
            << QStringList{} << QString() << QStringList{"/d/a2", "/d/b2", "/d/b3"};
        QTest::newRow("one set left out") << QStringList{"h1"} << QString() << QStringList{"/d/b2", "/d/b3"};
        // Keeping b3 puts b1, the suggested copy, into the plan in its place. There is still
        // exactly one copy kept.
        QTest::newRow("another copy kept") << QStringList{} << QString("/d/b3") << QStringList{"/d/a2", "/d/b1", "/d/b2"};
        // Choosing a copy does not bring a left-out set back, so h2 adds nothing to the plan.
        QTest::newRow("a copy chosen in a left-out set") << QStringList{"h2"} << QString("/d/b3") << QStringList{"/d/a2"};
        QTest::newRow("every set left out") << QStringList{"h1", "h2"} << QString() << QStringList{};
    }
    void theRemovalPlanFollowsTheIncludedSetsAndTheKeptCopies() {
        QFETCH(QStringList, excluded);
        QFETCH(QString, keepInH2);
        QFETCH(QStringList, plan);
        FakeClutter fake;
        fake.duplicates = {dupGroup("h1", {"/d/a1", "/d/a2"}), dupGroup("h2", {"/d/b1", "/d/b2", "/d/b3"})};
        ClutterModel model(fake.services());
        finish([&](auto done) { model.scanDuplicates(done); });
        // A finished scan includes every set, so one toggle takes a set out. This has to come
        // after the scan, which would include it again.
        for (const auto& hash : excluded) model.toggleIncluded(hash.toStdString());
        if (!keepInH2.isEmpty()) model.setKeep("h2", keepInH2.toStdString());
        QStringList made;
        for (const auto& item : model.dupItems()) {
            made.append(QString::fromStdString(*item.path));
            // `std::get` throws when the action is of another kind, so this line also checks that
            // each item is a duplicate's removal, which names the copy that stays.
            const auto& action = std::get<CleanAction::TrashDuplicate>(item.action.value);
            QVERIFY(action.keeping != action.path);
        }
        QCOMPARE(made, plan);
    }

    void aCancelledDuplicateScanLeavesNoResult() {
        FakeClutter fake;
        // The set is there for both scans, so the second one does find it. The result is empty
        // because of the cancel, not because nothing was found.
        fake.duplicates = {dupGroup("h1", {"/d/a1", "/d/a2"})};
        ClutterModel model(fake.services());
        finish([&](auto done) { model.scanDuplicates(done); });
        fake.hold = true;
        bool done = false;
        model.scanDuplicates([&] { done = true; });
        model.dupProgress()->cancel();
        fake.gate->open();
        QTRY_VERIFY(done);
        QVERIFY(!model.duplicates().has_value());
        QVERIFY(!model.dupProgress());
        // With no result there is nothing to plan from, whatever sets were included before.
        QVERIFY(model.dupItems().empty());
    }

    // --- Look-alike photos -----------------------------------------------------------------

    void aLookAlikeScanMarksNothingAndEmptiesTheThumbnails() {
        FakeClutter fake;
        fake.similar = {simGroup({"/p/a.jpg", "/p/a-small.jpg"})};
        ClutterModel model(fake.services());
        finish([&](auto done) { model.scanSimilar(done); });
        // Thumbnails are emptied once per scan, so pictures of an earlier search do not stay
        // behind.
        QCOMPARE(fake.thumbnailClears.load(), 1);
        // Marked by hand between the scans, to show that the cancelled one takes the mark away
        // with the result.
        model.toggleSimilar("/p/a-small.jpg");
        fake.hold = true;
        bool done = false;
        model.scanSimilar([&] { done = true; });
        model.similarProgress()->cancel();
        fake.gate->open();
        QTRY_VERIFY(done);
        QVERIFY(!model.similar().has_value());
        QVERIFY(model.similarRemove().empty());
        QCOMPARE(fake.thumbnailClears.load(), 2);  // a cancelled search empties them too
    }

    // A group may never lose every photo: the plan is refused while no unmarked photo of some
    // group is still on disk.
    void theLookAlikePlanNeverEmptiesAGroup_data() {
        // Refusal has a column of its own because an empty plan alone is ambiguous: it also comes
        // from marking nothing, which is no refusal.
        QTest::addColumn<QStringList>("marked");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QStringList>("plan");
        QTest::addColumn<bool>("refused");
        QTest::newRow("nothing marked") << QStringList{} << QStringList{} << QStringList{} << false;
        QTest::newRow("the smaller copy") << QStringList{"/p/a2"} << QStringList{} << QStringList{"/p/a2"} << false;
        // The best photo has no special protection; it may go as long as another of its group
        // stays.
        QTest::newRow("the best photo alone") << QStringList{"/p/a1"} << QStringList{} << QStringList{"/p/a1"} << false;
        QTest::newRow("one of each group") << QStringList{"/p/a2", "/p/b1"} << QStringList{}
                                           << QStringList{"/p/a2", "/p/b1"} << false;
        QTest::newRow("every photo of a group") << QStringList{"/p/a1", "/p/a2"} << QStringList{} << QStringList{}
                                                << true;
        // One emptied group refuses the whole plan. The mark on a2 would be fine by itself, since
        // a1 stays, yet it is not carried out either.
        QTest::newRow("every photo of one group of two") << QStringList{"/p/a2", "/p/b1", "/p/b2", "/p/b3"}
                                                         << QStringList{} << QStringList{} << true;
        // An unmarked photo counts as kept only if it exists. Here a2 is unmarked but gone, so
        // removing a1 would leave the group with nothing.
        QTest::newRow("the only unmarked photo is gone") << QStringList{"/p/a1"} << QStringList{"/p/a2"}
                                                         << QStringList{} << true;
    }
    void theLookAlikePlanNeverEmptiesAGroup() {
        QFETCH(QStringList, marked);
        QFETCH(QStringList, missing);
        QFETCH(QStringList, plan);
        QFETCH(bool, refused);
        FakeClutter fake;
        fake.similar = {simGroup({"/p/a1", "/p/a2"}), simGroup({"/p/b1", "/p/b2", "/p/b3"})};
        ClutterModel model(fake.services());
        finish([&](auto done) { model.scanSimilar(done); });
        for (const auto& path : marked) model.toggleSimilar(path.toStdString());
        // Made to vanish after the scan, so the group still lists the photo. The plan must ask the
        // disk again instead of trusting the result.
        for (const auto& path : missing) fake.missing.insert(path.toStdString());
        const auto result = model.similarPlan();
        QCOMPARE(result.refusal.has_value(), refused);
        QStringList made;
        for (const auto& item : result.items) made.append(QString::fromStdString(*item.path));
        QCOMPARE(made, plan);
    }

    // --- Pruning ---------------------------------------------------------------------------

    void pruneDropsWhatIsGoneAndGroupsLeftWithOneFile_data() {
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<int>("largeLeft");
        // Sets are named with the number of copies left, so a row can tell a set that shrank from
        // one that was dropped.
        QTest::addColumn<QStringList>("setsLeft");  // "hash:copies"
        QTest::addColumn<int>("groupsLeft");
        QTest::addColumn<QStringList>("ticksLeft");
        QTest::addColumn<QStringList>("marksLeft");
        QTest::newRow("nothing gone") << QStringList{} << 2 << QStringList{"h2:2", "h3:3"} << 1
                                      << QStringList{"/l/a"} << QStringList{"/p/a2"};
        // One copy left is no duplicate any more, so the set is dropped; offering it further could
        // cost the last copy.
        QTest::newRow("a pair loses a copy") << QStringList{"/d/x2"} << 2 << QStringList{"h3:3"} << 1
                                             << QStringList{"/l/a"} << QStringList{"/p/a2"};
        // Losing one of three leaves two, and the set stays even though the lost copy was the
        // first, the one suggested for keeping.
        QTest::newRow("a set of three loses one") << QStringList{"/d/y1"} << 2 << QStringList{"h2:2", "h3:2"} << 1
                                                  << QStringList{"/l/a"} << QStringList{"/p/a2"};
        // The mark goes together with the photo, and the group with it, as a single photo has
        // nothing left to look like.
        QTest::newRow("the marked photo went") << QStringList{"/p/a2"} << 2 << QStringList{"h2:2", "h3:3"} << 0
                                               << QStringList{"/l/a"} << QStringList{};
        QTest::newRow("a ticked large file went") << QStringList{"/l/a"} << 1 << QStringList{"h2:2", "h3:3"} << 1
                                                  << QStringList{} << QStringList{"/p/a2"};
    }
    void pruneDropsWhatIsGoneAndGroupsLeftWithOneFile() {
        QFETCH(QStringList, gone);
        QFETCH(int, largeLeft);
        QFETCH(QStringList, setsLeft);
        QFETCH(int, groupsLeft);
        QFETCH(QStringList, ticksLeft);
        QFETCH(QStringList, marksLeft);
        // Both prunes answer alike: the model's own pass asks the disk, the shell's gives a set.
        for (bool ownPass : {true, false}) {
            // A new fake and a new model for each way of pruning, since the first prune changes
            // the lists the second would start from.
            FakeClutter fake;
            fake.large = {file("/l/a", 60 * MiB), file("/l/b", 70 * MiB)};
            fake.duplicates = {dupGroup("h2", {"/d/x1", "/d/x2"}), dupGroup("h3", {"/d/y1", "/d/y2", "/d/y3"})};
            fake.similar = {simGroup({"/p/a1", "/p/a2"})};
            ClutterModel model(fake.services());
            finish([&](auto done) { model.scanLarge(done); });
            finish([&](auto done) { model.scanDuplicates(done); });
            finish([&](auto done) { model.scanSimilar(done); });
            model.toggleLarge("/l/a");
            model.toggleSimilar("/p/a2");
            std::unordered_set<std::string> goneSet;
            for (const auto& path : gone) {
                // Both records are filled in either pass, so the two prunes face the same state
                // and differ only in how they learn of it.
                goneSet.insert(path.toStdString());
                fake.missing.insert(path.toStdString());
            }
            if (ownPass) model.prune();
            else model.prune(goneSet);
            QCOMPARE(int(model.large()->size()), largeLeft);
            QStringList sets;
            for (const auto& group : *model.duplicates())
                sets.append(QString::fromStdString(group.hash) + ":" + QString::number(group.files.size()));
            QCOMPARE(sets, setsLeft);
            QCOMPARE(int(model.similar()->size()), groupsLeft);
            QStringList ticks;
            // The ticks are an unordered set. The comparison with a list holds because no row
            // leaves more than one tick; a row with two would need sorting.
            for (const auto& path : model.largeSelected()) ticks.append(QString::fromStdString(path));
            QCOMPARE(ticks, ticksLeft);
            QStringList marks;
            for (const auto& path : model.similarRemove()) marks.append(QString::fromStdString(path));
            QCOMPARE(marks, marksLeft);
        }
    }

    void theShellsPruneCountsFoldersAsGoneWithEverythingBelow() {
        FakeClutter fake;
        // Moviesx begins with the text of the gone folder but does not lie in it. A plain prefix
        // comparison without the separator would drop both files.
        fake.large = {file("/home/u/Movies/a.mov", 60 * MiB), file("/home/u/Moviesx/b.mov", 60 * MiB)};
        ClutterModel model(fake.services());
        finish([&](auto done) { model.scanLarge(done); });
        // The set names the folder alone; the file below it is found gone through its parent.
        model.prune(std::unordered_set<std::string>{"/home/u/Movies"});
        QCOMPARE(pathsOf(*model.large()), std::vector<std::string>{"/home/u/Moviesx/b.mov"});
    }

    void pruneWithoutResultsOnlyNarrowsTheTicks() {
        FakeClutter fake;
        ClutterModel model(fake.services());
        // Set without any scan, as there is no list to tick from.
        model.setLargeSelected({"/l/gone", "/l/here"});
        model.toggleSimilar("/p/kept-mark");
        // Both a ticked file and a marked photo are gone, so the difference below comes from the
        // model and not from the disk.
        fake.missing = {"/l/gone", "/p/kept-mark"};
        model.prune();
        // The large ticks are checked against the disk even when there is no list, while the photo
        // marks are narrowed only along with a result.
        QCOMPARE(model.largeSelected(), std::unordered_set<std::string>{"/l/here"});
        QCOMPARE(model.similarRemove(), std::unordered_set<std::string>{"/p/kept-mark"});
        // Pruning must not turn an absent result into an empty one: absent means not looked yet,
        // empty means nothing found.
        QVERIFY(!model.large() && !model.duplicates() && !model.similar());
    }

    void trackedPathsListLargeFilesThenCopiesThenPhotos() {
        FakeClutter fake;
        fake.large = {file("/l/a", 60 * MiB)};
        fake.duplicates = {dupGroup("h", {"/d/1", "/d/2"})};
        fake.similar = {simGroup({"/p/1", "/p/2"})};
        ClutterModel model(fake.services());
        QVERIFY(model.trackedPaths().empty());
        // Scanned in the reverse of the expected order, so the order of the paths cannot come from
        // the order of the scans.
        finish([&](auto done) { model.scanSimilar(done); });
        finish([&](auto done) { model.scanDuplicates(done); });
        finish([&](auto done) { model.scanLarge(done); });
        QCOMPARE(model.trackedPaths(), (std::vector<std::string>{"/l/a", "/d/1", "/d/2", "/p/1", "/p/2"}));
    }

    void tabsConvertFromTheirExactTitlesOnly_data() {
        QTest::addColumn<QString>("title");
        // The numbers are the values of the tabs themselves, so reordering them breaks these rows.
        QTest::addColumn<int>("tab");  // -1 for none
        QTest::newRow("Large & old") << QString("Large & old") << 0;
        QTest::newRow("Duplicates") << QString("Duplicates") << 1;
        QTest::newRow("Similar photos") << QString("Similar photos") << 2;
        // Titles are matched exactly: neither another case nor the beginning of a title is
        // accepted.
        QTest::newRow("other case") << QString("duplicates") << -1;
        QTest::newRow("shortened") << QString("Similar") << -1;
        QTest::newRow("empty") << QString() << -1;
    }
    void tabsConvertFromTheirExactTitlesOnly() {
        QFETCH(QString, title);
        QFETCH(int, tab);
        auto found = ClutterModel::tabFromTitle(title.toStdString());
        // An unknown title gives no tab rather than a default one; -1 stands for that here, as no
        // tab has this value.
        QCOMPARE(found ? int(*found) : -1, tab);
    }
};


namespace {

CloudProvider provider(const std::string& name, const std::string& root, std::vector<ClutterWalk::File> files) {
    // Every provider gets the same third value, Dropbox included. The tests tell providers apart
    // by their root, which is also what the focus is set to.
    return {name, root, "icloud", std::move(files)};
}

struct FakeCloud {
    std::vector<CloudProvider> providers;
    // Asked for by path when the model prunes, so a test can evict files after the scan has listed
    // them.
    std::set<std::string> evicted;  // no longer kept on this machine
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    bool hold = false;

    CloudServices services() {
        return {.scan =
                    [this](uint64_t, WalkProgress*) {
                        if (hold) gate->wait();
                        // Returns a copy, so a change to `providers` reaches the model only with
                        // its next scan.
                        return providers;
                    },
                .downloaded = [this](const std::string& path) { return evicted.count(path) == 0; }};
    }
};

std::vector<std::string> visiblePaths(const CloudModel& model) {
    std::vector<std::string> paths;
    // Keeps the order of `visible()`, as the sorting test depends on it.
    for (const auto& [owner, one] : model.visible()) paths.push_back(one->path);
    return paths;
}

}  // namespace

class AppCloudModelTests final : public QObject {
    Q_OBJECT

    FakeCloud fake;
    // Declared after the fake, so it is destroyed before the object its service functions point
    // to.
    std::unique_ptr<CloudModel> model;

    CloudModel& scanned() {
        // The fake is a member shared by all tests, so it is reset in place: nothing evicted, no
        // hold and a new gate that is still closed. Its address stays the same, which the service
        // functions rely on.
        fake = {};
        // The sizes hold one tie across providers: b and d are both 20 MiB. The sorting test needs
        // it.
        fake.providers = {provider("iCloud Drive", "/c/icloud", {file("/c/icloud/a", 30 * MiB), file("/c/icloud/b", 20 * MiB),
                                                                 file("/c/icloud/c", 11 * MiB)}),
                          provider("Dropbox", "/c/dropbox", {file("/c/dropbox/d", 20 * MiB)})};
        model = std::make_unique<CloudModel>(fake.services());
        finish([&](auto done) { model->scan(done); });
        return *model;
    }

private slots:
    void init() { failOnEveryWarning(); }

    void theListIsNarrowedToTheFocusAndSortedStably_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QStringList>("paths");
        // Largest first: 30, 20, 20, 11. At the tie b stays ahead of d because its provider was
        // reported first.
        QTest::newRow("all") << QString() << QStringList{"/c/icloud/a", "/c/icloud/b", "/c/dropbox/d", "/c/icloud/c"};
        QTest::newRow("one provider") << QString("/c/dropbox") << QStringList{"/c/dropbox/d"};
        // A focus that matches no provider shows nothing; it does not fall back to the whole list.
        QTest::newRow("a provider no longer reported") << QString("/c/gone") << QStringList{};
    }
    void theListIsNarrowedToTheFocusAndSortedStably() {
        QFETCH(QString, focus);
        QFETCH(QStringList, paths);
        CloudModel& m = scanned();
        if (!focus.isEmpty()) m.setFocus(focus.toStdString());
        QStringList seen;
        for (const auto& path : visiblePaths(m)) seen.append(QString::fromStdString(path));
        QCOMPARE(seen, paths);
    }

    void itemsTakeTicksOfEveryProviderWhateverTheFocus() {
        CloudModel& m = scanned();
        // The focus hides the Dropbox file, which is ticked below all the same and must still
        // reach the plan.
        m.setFocus("/c/icloud");
        m.setSelected({"/c/dropbox/d", "/c/icloud/c", "/c/icloud/a"});
        // The plan goes provider by provider in scan order and is not sorted by size: c with 11
        // MiB comes before d with 20.
        QCOMPARE(pathsOf(m.items()), (std::vector<std::string>{"/c/icloud/a", "/c/icloud/c", "/c/dropbox/d"}));
        // 30 + 11 + 20, with the file outside the focus included.
        QCOMPARE(m.itemsBytes(), 61 * MiB);
        for (const auto& item : m.items()) {
            QCOMPARE(item.tier, Tier::safe);
            // Eviction is not a deletion: the action takes the local copy away and leaves the file
            // in the cloud, which fits the Safe tier checked above.
            QVERIFY(std::holds_alternative<CleanAction::EvictFromCloud>(item.action.value));
        }
    }

    void theSameFocusAgainSendsNoNotice() {
        CloudModel& m = scanned();
        QSignalSpy spy(&m, &CloudModel::focusChanged);
        m.setFocus("/c/dropbox");
        m.setFocus("/c/dropbox");
        m.setFocus(std::nullopt);
        m.setFocus(std::nullopt);
        // Four calls but two changes: one to Dropbox and one back to no focus.
        QCOMPARE(spy.count(), 2);
    }

    void aCancelledScanDropsTheListAndAnEmptyOneKeepsIt() {
        CloudModel& m = scanned();
        m.setSelected({"/c/icloud/a"});
        // Set after `scanned` has run its own scan, which would otherwise wait at the closed gate.
        fake.hold = true;
        bool done = false;
        m.scan([&] { done = true; });
        QCOMPARE(m.job()->title, std::string("Measuring cloud files"));
        int ignored = 0;
        m.scan([&] { ++ignored; });  // a second request while one runs
        // The refused request is answered inside the call, while the first scan is still held.
        QCOMPARE(ignored, 1);
        // The cancel comes before the gate opens, so the held scan cannot finish ahead of it. The
        // list and ticks from the scan before it go too.
        m.progress()->cancel();
        fake.gate->open();
        QTRY_VERIFY(done);
        QVERIFY(!m.providers().has_value());
        QVERIFY(m.selected().empty());
        QVERIFY(!m.progress());

        // A provider without files is still a result, unlike a cancelled scan. The hold is still
        // set, but the gate opened above lets this scan through.
        fake.providers = {provider("iCloud Drive", "/c/icloud", {})};
        finish([&](auto end) { m.scan(end); });
        QVERIFY(m.providers().has_value());
        QCOMPARE(m.providers()->size(), size_t(1));
    }

    void pruneDropsEvictedFilesKeepsProvidersAndNarrowsTicksToTheList() {
        CloudModel& m = scanned();
        m.setSelected({"/c/dropbox/d", "/c/icloud/a", "/c/icloud/b"});
        m.setFocus("/c/icloud");
        // One evicted file lies outside the focus and one inside, so both the hidden and the
        // visible part of the list are pruned.
        fake.evicted = {"/c/dropbox/d", "/c/icloud/a"};
        m.prune();
        // Losing its last file does not remove a provider, unlike a duplicate set, which goes when
        // one copy is left.
        QCOMPARE(m.providers()->size(), size_t(2));
        QVERIFY(m.providers()->at(1).files.empty());  // Dropbox stays, empty
        QCOMPARE(visiblePaths(m), (std::vector<std::string>{"/c/icloud/b", "/c/icloud/c"}));
        // The Dropbox tick went with its file; a tick outside the focus would go as well.
        QCOMPARE(m.selected(), std::unordered_set<std::string>{"/c/icloud/b"});
    }

    void theShellsPruneDropsGonePathsAndTheirTicks() {
        CloudModel& m = scanned();
        m.setSelected({"/c/dropbox/d", "/c/icloud/a"});
        // Names the provider's root alone, and the file below counts as gone with it. This form
        // takes the given set as the truth: the fake still reports the file as downloaded.
        m.prune(std::unordered_set<std::string>{"/c/dropbox"});
        // Goes through the files in the order of the scan, whatever the focus.
        QCOMPARE(m.trackedPaths(), (std::vector<std::string>{"/c/icloud/a", "/c/icloud/b", "/c/icloud/c"}));
        QCOMPARE(m.selected(), std::unordered_set<std::string>{"/c/icloud/a"});
    }
};

// Written out because this file holds two test classes, which have to share one environment and
// one application.
int main(int argc, char** argv) {
    AppTestEnvironment env;
    // The tests reach the temporary home through this pointer, so it is set before any of them
    // runs.
    environment = &env;
    QApplication app(argc, argv);
    AppClutterModelTests clutter;
    AppCloudModelTests cloud;
    // The single bar matters: both classes run even when one fails, where `||` would skip the
    // second. The exit code is zero only if both passed.
    return QTest::qExec(&clutter, argc, argv) | QTest::qExec(&cloud, argc, argv);
}

#include "AppClutterModelTests.moc"
