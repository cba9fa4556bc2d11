// The map scan's job on its own: one scan at a time, a folder asked for while one runs mapped
// after it, and the estimate kept under the exact folder mapped.
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThreadPool>

#include <memory>

#include "AppTestEnvironment.h"
#include "FakeCore.h"
#include "MapScanJob.h"

using namespace quillmar;
using namespace quillmar::app;
using namespace quillmar::app::testing;

// Runs a MapScanJob on a fake core whose map scan waits at mapGate, so a test can look at the
// running state before it lets the scan end. Each test gets a fresh core, defaults file and job
// from makeJob, starts the job, opens the gate and then spins the event loop until the finish
// callback has come. The fake counts 7 files, which is the figure expected wherever an estimate is
// stored. cleanup opens the gates again before it waits for the thread pool, so a test that fails
// halfway cannot hang the rest.
class AppMapScanJobTests final : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCore> core;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MapScanJob> job;
    int defaultsFiles = 0;

    // The counter gives each job a defaults file of its own, so an estimate stored by one test is
    // not read by the next.
    MapScanJob& makeJob(std::string root = Paths::home()) {
        core = std::make_unique<FakeCore>();
        defaults = std::make_unique<UserDefaults>(environment->home() + "/config-" + std::to_string(++defaultsFiles) +
                                                  ".json");
        job = std::make_unique<MapScanJob>(core->services().mapScan, *defaults, std::move(root));
        return *job;
    }

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(".*")); }

    void cleanup() {
        // The gates open first: a scan still waiting at one would keep waitForDone from returning.
        // Events are processed while the job is alive, and the job goes before the defaults and
        // core it was built from.
        if (core) core->openAll();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        job.reset();
        defaults.reset();
        core.reset();
    }

    void mapsItsRootAndKeepsTheEstimateUnderIt() {
        MapScanJob& j = makeJob("/first root/a:b");
        QSignalSpy running(&j, &MapScanJob::runningChanged);
        FileNode::Ptr tree;
        bool runningWhenFinished = true;
        // The callback notes running() itself, which shows that the job has left its running state
        // before it reports the tree.
        QVERIFY(j.start([&](FileNode::Ptr mapped) {
            tree = std::move(mapped);
            runningWhenFinished = j.running();
        }));
        QVERIFY(j.running() && j.progress());
        QCOMPARE(running.count(), 1);
        QVERIFY(!j.start([](FileNode::Ptr) { QFAIL("a second start must not run"); }));
        core->mapGate.open();
        QTRY_VERIFY(tree);
        QVERIFY(!runningWhenFinished);
        QCOMPARE(tree->name, std::string("/first root/a:b"));
        QCOMPARE(core->mapScans.load(), 1);
        // One signal for the start and one for the end; the refused second start adds none.
        QCOMPARE(running.count(), 2);
        QVERIFY(!j.running() && !j.progress() && !j.job());
        QCOMPARE(defaults->integer("estimate.map./first root/a:b", 0), int64_t(7));
    }

    void aRootAskedForWhileMappingIsMappedAfter() {
        MapScanJob& j = makeJob("/first");
        QSignalSpy roots(&j, &MapScanJob::rootChanged);
        std::vector<std::string> finished;
        j.start([&](FileNode::Ptr tree) { finished.push_back(tree->name); });
        j.setRoot("/second");
        // Asking for the same root again is no change, so rootChanged is counted once.
        j.setRoot("/second");
        QCOMPARE(roots.count(), 1);
        QCOMPARE(j.root(), std::string("/second"));
        core->mapGate.open();
        QTRY_COMPARE(finished.size(), size_t(1));
        // Two scans run but the callback comes once, with the tree of the last root asked for.
        QCOMPARE(finished, std::vector<std::string>{"/second"});
        QCOMPARE(core->mapScans.load(), 2);
        QCOMPARE(defaults->integer("estimate.map./first", 0), int64_t(7));
        QCOMPARE(defaults->integer("estimate.map./second", 0), int64_t(7));
        QVERIFY(!j.running());
    }

    void cancelledScanKeepsItsTreeButNotItsEstimate() {
        MapScanJob& j = makeJob("/x");
        // The stored 3 differs from the 7 a finished scan would write, so an overwrite would show.
        defaults->setInteger("estimate.map./x", 3);
        core->cancelMap = true;
        core->mapGate.open();
        FileNode::Ptr tree;
        j.start([&](FileNode::Ptr mapped) { tree = std::move(mapped); });
        QTRY_VERIFY(tree);
        QCOMPARE(defaults->integer("estimate.map./x", 0), int64_t(3));
    }

    void jobNamesTheFolderWithItsEstimate() {
        MapScanJob& j = makeJob();
        QVERIFY(!j.job());
        defaults->setInteger("estimate.map." + Paths::home() + "/src", 70);
        j.setRoot(Paths::home() + "/src");
        // An empty callback is accepted.
        j.start({});
        QTRY_VERIFY(j.progress() && j.progress()->files() == 7);
        const auto described = j.job();
        QVERIFY(described);
        QCOMPARE(described->title, std::string("Mapping ~/src"));
        QCOMPARE(described->files, std::optional<int64_t>(7));
        QCOMPARE(described->expected, std::optional<int64_t>(70));
        QVERIFY(described->started);
    }
};

QUILLMAR_APP_TEST_MAIN(AppMapScanJobTests)
#include "AppMapScanJobTests.moc"
