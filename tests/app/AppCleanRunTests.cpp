// The clean's job on its own: the order and the window of removals, the stop, the progress, what
// it reports as removed, the space it measures and the guard that quitting asks about.
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThreadPool>

#include <memory>

#include "AppTestEnvironment.h"
#include "CleanRun.h"
#include "FakeCore.h"

using namespace quillmar;
using namespace quillmar::app;
using namespace quillmar::app::testing;

namespace {

// Builds an item whose id differs from its path, or that has no path at all. That is what lets the
// outcome test tell the ids of finished items from the paths that were removed.
CleanItem withAction(const std::string& id, uint64_t size, CleanAction action, std::optional<std::string> path = {}) {
    return CleanItem::create({.id = id, .title = id, .path = std::move(path), .size = size, .action = std::move(action)});
}

// A command item without a path. Its size of 1 makes it visible in byte totals: it is the last 1
// in the sum of the ordering test.
CleanItem tool(const std::string& id) { return withAction(id, 1, CleanAction{CleanAction::Command{"/bin/true", {}, {}}}); }

std::vector<std::string> idsOf(const std::vector<CleanItem>& items) {
    std::vector<std::string> ids;
    for (const CleanItem& item : items) ids.push_back(item.id);
    return ids;
}

}  // namespace

class AppCleanRunTests final : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCore> core;
    // Declared after `core`, so it is destroyed first. Tearing down a run waits for its removals,
    // and those still call into the fake core.
    std::unique_ptr<CleanRun> run;

    // Call it once per test. It replaces `core` before `run`, which is in order only because
    // `cleanup` has already dropped the previous run.
    CleanRun& makeRun() {
        core = std::make_unique<FakeCore>();
        const CoreServices services = core->services();
        run = std::make_unique<CleanRun>(services.perform, services.diskSpace);
        return *run;
    }

    // Starts a clean whose end sets `finished`.
    static bool start(CleanRun& r, std::vector<CleanItem> items, bool& finished) {
        // Reset before the call, because a clean of nothing ends inside `start` itself and a later
        // reset would wipe that out. The flag is captured by reference and must outlive the run.
        finished = false;
        return r.start(std::move(items), {}, [&finished] { finished = true; });
    }

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(".*")); }

    // Runs after failed tests too. Held removals are let go first, since destroying the run waits
    // for them and would otherwise hang; the core goes only after the run that uses it.
    void cleanup() {
        if (core) core->openAll();
        run.reset();
        core.reset();
        QCoreApplication::processEvents();
    }

    // The plan drops nested paths, sorts removals by size and puts tools last. Here that gives 60,
    // 50, 40, 30, 30, 20, 10 and then the tool, though the tool was requested first.
    void runsFourAtATimeLargestFirstThenToolsOneByOne() {
        CleanRun& r = makeRun();
        // Held removals count as started but do not end until released, so the window can be
        // looked at while it is full.
        core->executor.hold = true;
        std::vector<CleanItem> items{tool("tool")};
        for (int i = 1; i <= 6; ++i) items.push_back(item("/c/p" + std::to_string(i), Category::projects, Tier::safe, uint64_t(i) * 10));
        items.push_back(item("/c/p6/inner", Category::projects, Tier::safe, 5));  // nested: dropped
        items.push_back(item("/c/same", Category::projects, Tier::safe, 30));      // ties keep request order
        bool finished = false;
        QVERIFY(start(r, items, finished));
        QVERIFY(r.running() && CleanGuard::active);
        QCOMPARE(idsOf(r.plan()),
                 (std::vector<std::string>{"/c/p6", "/c/p5", "/c/p4", "/c/p3", "/c/same", "/c/p2", "/c/p1", "tool"}));
        QTRY_COMPARE(core->executor.started().size(), size_t(4));
        QCOMPARE(r.inFlight().size(), size_t(4));
        // The count has only just reached four, so checking it again at once would prove little.
        // The pause gives a fifth removal time to start if the window were not kept.
        QTest::qWait(100);
        QCOMPARE(core->executor.started().size(), size_t(4));
        // A second clean while this one runs changes nothing.
        bool secondEnded = false;
        // A refused start returns false and never calls its end callback, so a caller must not
        // wait for one. The flag is checked again once the first clean is over.
        QVERIFY(!r.start({item("/other", Category::projects, Tier::safe, 1)}, {}, [&] { secondEnded = true; }));
        QCOMPARE(r.plan().size(), size_t(8));

        core->executor.release("/c/p6");
        QTRY_COMPARE(core->executor.started().size(), size_t(5));
        // One ended removal frees one place, and the next item of the plan takes it: index 4, the
        // second of the two items of 30.
        QCOMPARE(core->executor.started()[4], std::string("/c/same"));
        QCOMPARE(r.results().size(), size_t(1));
        QCOMPARE(r.results()[0].itemID, std::string("/c/p6"));
        // This also lets through what has not started yet, so the last two removals and the tool
        // run without another release.
        core->executor.releaseAll();
        QTRY_VERIFY(finished);
        QVERIFY(!secondEnded);
        QCOMPARE(core->executor.started().back(), std::string("tool"));
        QCOMPARE(core->executor.maxInFlight(), 4);
        QCOMPARE(r.results().size(), size_t(8));
        QVERIFY(r.inFlight().empty());
        QCOMPARE(r.notStarted(), int64_t(0));
        QCOMPARE(r.progress(), 1.0);
        QVERIFY(!r.running() && !CleanGuard::active);
        // The total is 241. The nested item's 5 bytes are not added, because they went with its
        // parent.
        QCOMPARE(r.lastFreed(), std::optional<uint64_t>(10 + 20 + 30 + 40 + 50 + 60 + 30 + 1));
    }

    void stopLetsRunningItemsFinishAndStartsNoOther() {
        CleanRun& r = makeRun();
        core->executor.hold = true;
        std::vector<CleanItem> items;
        for (int i = 1; i <= 6; ++i) items.push_back(item("/s/p" + std::to_string(i), Category::projects, Tier::safe, 100));
        items.push_back(tool("tool"));
        bool finished = false;
        start(r, items, finished);
        QTRY_COMPARE(core->executor.started().size(), size_t(4));
        // Setting the stop to the value it already has sends no second signal.
        QSignalSpy stop(&r, &CleanRun::stopRequestedChanged);
        r.setStopRequested(true);
        r.setStopRequested(true);
        QCOMPARE(stop.count(), 1);
        core->executor.releaseAll();
        QTRY_VERIFY(finished);
        QCOMPARE(core->executor.started().size(), size_t(4));
        QCOMPARE(r.results().size(), size_t(4));
        // Two removals and the tool never began: 7 planned less the 4 that were running when the
        // stop came.
        QCOMPARE(r.notStarted(), int64_t(3));
        // The request stays readable after the end, so a view can tell a stopped clean from a
        // complete one. The next start clears it.
        QVERIFY(r.stopRequested());
        // The next clean starts afresh.
        start(r, {}, finished);
        // Checked without waiting: an empty plan ends before `start` returns. Its progress is 0
        // rather than a division by zero, and the freed figure is a present 0, not an absent one.
        QVERIFY(finished);
        QVERIFY(!r.stopRequested() && r.plan().empty() && r.results().empty());
        QCOMPARE(r.progress(), 0.0);
        QCOMPARE(r.lastFreed(), std::optional<uint64_t>(0));
    }

    void aStopBeforeTheToolsLeavesThemUnstarted() {
        CleanRun& r = makeRun();
        core->executor.hold = true;
        bool finished = false;
        start(r, {tool("first"), tool("second")}, finished);
        QTRY_COMPARE(core->executor.started().size(), size_t(1));
        // Tools run one by one, so only the first is in flight although the window for removals
        // would hold four.
        QCOMPARE(idsOf(r.inFlight()), std::vector<std::string>{"first"});
        r.setStopRequested(true);
        core->executor.releaseAll();
        QTRY_VERIFY(finished);
        QCOMPARE(core->executor.started(), std::vector<std::string>{"first"});
        QCOMPARE(r.notStarted(), int64_t(1));
    }

    void progressWeighsBytesAndCountsItemsWhenThereAreNone() {
        CleanRun& r = makeRun();
        core->executor.hold = true;
        bool finished = false;
        start(r, {item("/b/big", Category::projects, Tier::safe, 300), item("/b/small", Category::projects, Tier::safe, 100)},
              finished);
        QTRY_COMPARE(core->executor.started().size(), size_t(2));
        core->executor.release("/b/small");
        QTRY_COMPARE(r.results().size(), size_t(1));
        // 100 of 400 bytes are done, hence 0.25; counting items would give 0.5.
        QCOMPARE(r.progress(), 0.25);
        core->executor.releaseAll();
        QTRY_VERIFY(finished);

        // Hold again, because `releaseAll` above let everything through and these items would end
        // before the progress is read.
        core->executor.hold = true;
        std::vector<CleanItem> empty;
        for (int i = 0; i < 4; ++i) empty.push_back(item("/z/" + std::to_string(i), Category::projects, Tier::safe, 0));
        start(r, empty, finished);
        // The fake keeps its list across cleans: 2 from the first and 4 from this one.
        QTRY_COMPARE(core->executor.started().size(), size_t(6));
        core->executor.release("/z/2");
        QTRY_COMPARE(r.results().size(), size_t(1));
        // With a total of 0 bytes there is nothing to weigh, so items are counted: 1 of 4.
        QCOMPARE(r.progress(), 0.25);
        QCOMPARE(r.notStarted(), int64_t(0));
    }

    void outcomeNamesOnlyWhatWasRemovedWhileTheRunStillCounts() {
        CleanRun& r = makeRun();
        const CleanItem gone = item("/f/node_modules", Category::projects, Tier::safe, 100);
        const CleanItem below = item("/f/node_modules/.cache", Category::projects, Tier::safe, 10);
        // Emptying a folder keeps the folder itself, so this id counts as done while its path must
        // not be reported as removed.
        const CleanItem emptied = withAction("emptied", 50, CleanAction{CleanAction::DeleteContents{"/f/cache"}}, "/f/cache");
        const CleanItem duplicate =
            withAction("dup", 20, CleanAction{CleanAction::TrashDuplicate{"/f/copy", "/f/kept"}}, "/f/copy");
        const CleanItem failed = item("/f/failed", Category::projects, Tier::safe, 30);
        core->executor.failing = {"/f/failed"};
        std::optional<CleanRun::Outcome> outcome;
        bool runningAtPrune = false;
        bool guardAtPrune = false;
        bool finished = false;
        r.start({gone, below, emptied, duplicate, failed},
                [&](const CleanRun::Outcome& o) {
                    // The outcome arrives while the run and the guard are still active; the end
                    // callback comes after both are cleared. Views can therefore prune before
                    // quitting is free again.
                    outcome = o;
                    runningAtPrune = r.running();
                    guardAtPrune = CleanGuard::active;
                },
                [&] { finished = !r.running() && !CleanGuard::active; });
        QTRY_VERIFY(finished);
        QVERIFY(outcome && runningAtPrune && guardAtPrune);
        // The nested item never ran; the failed one is not done; the emptied folder stays.
        QCOMPARE(r.results().size(), size_t(4));
        QCOMPARE(outcome->doneIds, (std::unordered_set<std::string>{"/f/node_modules", "emptied", "dup"}));
        // For a duplicate only the copy that went is named, never the one kept.
        QCOMPARE(outcome->removedPaths, (std::unordered_set<std::string>{"/f/node_modules", "/f/copy"}));
        QCOMPARE(r.lastFreed(), std::optional<uint64_t>(100 + 50 + 20));
    }

    void measuresTheFreeSpaceGainedAndNeverLessThanNothing() {
        CleanRun& r = makeRun();
        QSignalSpy measured(&r, &CleanRun::freedMeasuredChanged);
        core->disk.free = 500;
        core->executor.hold = true;
        bool finished = false;
        start(r, {item("/m/a", Category::projects, Tier::safe, 10)}, finished);
        // Changed right after the start, so the reading of 500 must already have been taken by
        // then. The gain is 640 - 500 = 140.
        core->disk.free = 640;
        core->executor.releaseAll();
        QTRY_VERIFY(finished);
        QCOMPARE(r.freedMeasured(), uint64_t(140));
        QCOMPARE(measured.count(), 1);

        // Free space that shrank during a clean reads as nothing freed.
        core->disk.free = 100;
        core->executor.hold = true;
        start(r, {item("/m/b", Category::projects, Tier::safe, 10)}, finished);
        core->disk.free = 50;
        core->executor.releaseAll();
        QTRY_VERIFY(finished);
        // The figure is unsigned: 50 - 100 would wrap to a huge number if it were not held at
        // zero.
        QCOMPARE(r.freedMeasured(), uint64_t(0));
        QCOMPARE(measured.count(), 2);
    }

    void destroyingTheRunWaitsForItsRemovalsAndClearsTheGuard() {
        CleanRun& r = makeRun();
        core->executor.hold = true;
        bool finished = false;
        start(r, {item("/d/a", Category::projects, Tier::safe, 10)}, finished);
        QTRY_COMPARE(core->executor.started().size(), size_t(1));
        QVERIFY(CleanGuard::active);
        // The removal is let go from elsewhere while the run is torn down, which waits for it.
        QThreadPool::globalInstance()->start([executor = &core->executor] { executor->releaseAll(); });
        // Blocks until the held removal is over, which is why the release has to come from another
        // thread. The end callback is not called for a run that is destroyed.
        run.reset();
        QVERIFY(!CleanGuard::active);
        QVERIFY(!finished);
        // The pool task uses the executor through a plain pointer, so it must be over before
        // `cleanup` destroys the core.
        QThreadPool::globalInstance()->waitForDone();
    }
};

QUILLMAR_APP_TEST_MAIN(AppCleanRunTests)
#include "AppCleanRunTests.moc"
