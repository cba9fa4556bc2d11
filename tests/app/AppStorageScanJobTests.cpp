// The storage scan's job on its own: one scan at a time, the count of files read, the estimate
// it keeps, the settings it scans with, and the order in which it hands on its report.
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThreadPool>

#include <filesystem>
#include <fstream>
#include <memory>

#include "AppTestEnvironment.h"
#include "FakeCore.h"
#include "StorageScanJob.h"

using namespace quillmar;
using namespace quillmar::app;
using namespace quillmar::app::testing;

namespace {

// Valid only once main() has set `environment`, so it must not be used to initialise a global.
std::string homePath(const std::string& relative) { return environment->home() + "/" + relative; }

// Creates missing parent folders first, since an ofstream can't; writing "extra/a b/file" is also
// how a test gets the folder "extra/a b".
void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

}  // namespace

// Each scan runs against a FakeCore whose scanGate holds it until the test opens it, so a test can
// look at the job in mid-scan. Results reach the callbacks through the event loop, which is why
// the tests wait instead of checking straight after opening the gate.
class AppStorageScanJobTests final : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCore> core;
    // Declared between core and job so that destruction runs job, defaults, core, the order
    // cleanup() also uses.
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<StorageScanJob> job;
    // Raised before each use, giving config-1.json, config-2.json and so on: no test reads
    // settings that an earlier one stored.
    int defaultsFiles = 0;

    // Relies on cleanup() having cleared the former job, because core and defaults are replaced
    // before job is.
    StorageScanJob& makeJob() {
        core = std::make_unique<FakeCore>();
        defaults = std::make_unique<UserDefaults>(homePath("config-" + std::to_string(++defaultsFiles) + ".json"));
        const CoreServices services = core->services();
        job = std::make_unique<StorageScanJob>(services.scan, services.defaultRoots, *defaults);
        return *job;
    }

    // Runs one scan to its end and returns its report.
    ScanReport scanOnce(StorageScanJob& j) {
        // The report and the end arrive in separate callbacks. Waiting for the end, not the
        // report, leaves the job idle, so the caller can scan again at once. A timeout gives an
        // empty report.
        std::optional<ScanReport> stored;
        bool ended = false;
        j.start([&](ScanReport report) { stored = std::move(report); }, [&] { ended = true; });
        core->scanGate.open();
        if (!QTest::qWaitFor([&] { return ended; })) return {};
        return stored.value_or(ScanReport{});
    }

private slots:
    // Set before each test function because QtTest drops the pattern when a function ends.
    void init() { QTest::failOnWarning(QRegularExpression(".*")); }

    // Also runs after a failed test. The gates open first, or waitForDone() would wait forever on
    // a held scan; results already posted are then delivered while the job still exists. core is
    // null after a test that made no job.
    void cleanup() {
        if (core) core->openAll();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        job.reset();
        defaults.reset();
        core.reset();
    }

    void oneScanAtATimeCountsItsFilesAndKeepsTheEstimate() {
        StorageScanJob& j = makeJob();
        core->report.items = {item("/p/node_modules", Category::projects, Tier::safe, 100)};
        QSignalSpy running(&j, &StorageScanJob::runningChanged);
        QSignalSpy files(&j, &StorageScanJob::filesChanged);
        QVERIFY(!j.running() && !j.progress() && !j.job());
        bool stored = false;
        bool ended = false;
        QVERIFY(j.start([&](ScanReport report) { stored = report.items.size() == 1; }, [&] { ended = true; }));
        QVERIFY(j.running() && j.progress());
        QCOMPARE(running.count(), 1);
        // A second start while one runs starts nothing and keeps the first one's callbacks.
        bool secondCalled = false;
        QVERIFY(!j.start([&](ScanReport) { secondCalled = true; }, [&] { secondCalled = true; }));
        // The gate is still shut, so the count arrives during the scan and not with its report.
        QTRY_COMPARE(j.files(), int64_t(5));
        QCOMPARE(files.count(), 1);
        QCOMPARE(core->scans.load(), 1);
        core->scanGate.open();
        QTRY_VERIFY(ended);
        QVERIFY(stored && !secondCalled);
        QVERIFY(!j.running() && !j.progress() && !j.job());
        QCOMPARE(running.count(), 2);
        QCOMPARE(defaults->integer("estimate.storage", 0), int64_t(5));
        // The last count stays readable after the scan.
        QCOMPARE(j.files(), int64_t(5));
        // Once it has ended, it starts again.
        QVERIFY(j.start({}, {}));
        // No open() is needed: the gate stays open after the first scan.
        QTRY_VERIFY(!j.running());
        QCOMPARE(core->scans.load(), 2);
    }

    void reportIsStoredWhileTheJobStillRuns() {
        StorageScanJob& j = makeJob();
        std::vector<std::string> steps;
        connect(&j, &StorageScanJob::runningChanged, this, [&] { steps.push_back(j.running() ? "started" : "stopped"); });
        j.start([&](ScanReport) { steps.push_back(std::string("stored while ") + (j.running() ? "running" : "idle")); },
                [&] { steps.push_back(std::string("ended while ") + (j.running() ? "running" : "idle")); });
        core->scanGate.open();
        // Four steps: two changes of running and one call of each callback.
        QTRY_COMPARE(steps.size(), size_t(4));
        QCOMPARE(steps, (std::vector<std::string>{"started", "stored while running", "stopped", "ended while idle"}));
    }

    void scanThatCountedNoFileKeepsTheOldEstimate() {
        StorageScanJob& j = makeJob();
        defaults->setInteger("estimate.storage", 99);
        // Storing this count would turn the estimate of 99 into 0.
        core->scanFiles = 0;
        scanOnce(j);
        QCOMPARE(defaults->integer("estimate.storage", 0), int64_t(99));
    }

    void jobDescribesTheScanWithItsEstimate() {
        StorageScanJob& j = makeJob();
        defaults->setInteger("estimate.storage", 50);
        j.start({}, {});
        // The gate stays shut to the end of this test, so job() is asked while the scan runs;
        // cleanup() lets it finish.
        QTRY_VERIFY(j.progress() && j.progress()->files() == 5);
        const auto described = j.job();
        QVERIFY(described);
        QCOMPARE(described->title, std::string("Scanning storage"));
        QCOMPARE(described->files, std::optional<int64_t>(5));
        QCOMPARE(described->expected, std::optional<int64_t>(50));
        QVERIFY(described->started);
    }

    void scanPassesSettingsToTheScanner() {
        StorageScanJob& j = makeJob();
        scanOnce(j);
        // Nothing is stored yet, so these are the values used for missing settings.
        QCOMPARE(core->seenOptions.roots, std::vector<std::string>{"/default/root"});
        QCOMPARE(core->seenOptions.dormantDays, int64_t(30));
        QVERIFY(core->seenOptions.developer && core->seenOptions.system);

        std::filesystem::create_directories(homePath("more"));
        defaults->setInteger("dormantDays", 12);
        defaults->setText("extraRoots", "~/more\n");
        // The same job picks up the new values, so settings are read for each scan and not once at
        // construction.
        scanOnce(j);
        QCOMPARE(core->seenOptions.dormantDays, int64_t(12));
        QCOMPARE(core->seenOptions.roots, (std::vector<std::string>{"/default/root", homePath("more")}));
    }

    void extraRootsKeepOnlyRealFoldersAfterTheDefaults() {
        writeText(homePath("extra/a b/file"), "x");
        writeText(homePath("extra/plain"), "x");
        std::filesystem::create_directories(homePath("extra/target"));
        std::filesystem::create_symlink(homePath("extra/target"), homePath("extra/link"));
        const std::string defaultRoot = homePath("extra/target");
        // Line by line: "a b" is kept once its outer blanks are trimmed, plain is a file, link is
        // a symlink, target is already a default, missing doesn't exist, and blank lines give
        // nothing. The repeated "a b" is kept, so two entries remain.
        const std::string text = "  ~/extra/a b \t\n\n~/extra/plain\n~/extra/link\n" + defaultRoot +
                                 "\n\t\n~/extra/missing\n~/extra/a b\n";
        const auto roots = StorageScanJob::extraRoots(text, {defaultRoot});
        QCOMPARE(roots, (std::vector<std::string>{homePath("extra/a b"), homePath("extra/a b")}));
        QVERIFY(StorageScanJob::extraRoots("", {}).empty());
    }

    void destroyingTheJobDropsTheScanThatStillRuns() {
        StorageScanJob& j = makeJob();
        bool called = false;
        j.start([&](ScanReport) { called = true; }, [&] { called = true; });
        // Only the job goes; core must outlive the held scan. Opening the gate, waiting for the
        // pool and processing events then give a late callback every chance to show itself.
        job.reset();
        core->scanGate.open();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }
};

// Defines main(), which sets up the private home before the application and this object exist.
QUILLMAR_APP_TEST_MAIN(AppStorageScanJobTests)
#include "AppStorageScanJobTests.moc"
