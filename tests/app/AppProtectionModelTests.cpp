// The protection model on fake services: the end steps of a scan, detections from engine
// threads, quarantining, switching off, the stored state, the Home line; and the screen's texts.
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AppModel.h"
#include "AppTestEnvironment.h"
#include "FakeCore.h"
#include "PrivacyController.h"
#include "ProtectionOverviewController.h"
#include "StartupItemsController.h"
#include "ProtectionModel.h"
#include "ProtectionTexts.h"
#include "UserDefaults.h"

using namespace quillmar;
using namespace quillmar::app;
using namespace quillmar::app::testing;

namespace {

std::string homePath(const std::string& relative) { return environment->home() + "/" + relative; }

// The parent folders come first because an output stream doesn't create them, and it would then
// write nothing without a word. The stream is a temporary, closed at the end of the statement, so
// the text is in the file when this returns.
void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// The date and the last figure are the same in each one, so two detections built from the same
// path, engine and signature compare equal. The tests rely on that when they compare whole lists
// or pass a freshly built detection to quarantineDetection or dismiss.
Detection detection(const std::string& path, const std::string& engine = "XProtect",
                    const std::string& signature = "Test") {
    return Detection{path, engine, signature, Date{}, 10};
}

// The id doubles as the title and as the file name: "two" gets the path "/fixture/two.plist". The
// fake disable step copies that path into its quarantine entry, and the recheck test counts on its
// folder being "/fixture". Without a program argument the item has none, which the scan test uses
// as a case of its own.
PersistenceItem startupItem(const std::string& id, Verdict verdict, std::optional<std::string> executable = {}) {
    PersistenceItem item;
    item.id = id;
    item.title = id;
    item.path = "/fixture/" + id + ".plist";
    item.executable = std::move(executable);
    item.verdict = verdict;
    return item;
}

// A browser trace of the Privacy tab.
CleanItem trace(const std::string& name, const std::string& browser, const std::string& title, Tier tier, uint64_t size) {
    // The tests address a trace by this path: they pass "/fixture/c-history" to togglePrivacy and
    // compare the same text with the item's id.
    return CleanItem::create({.title = title, .category = Category::privacy, .group = browser,
                              .path = "/fixture/" + name, .size = size, .tier = tier,
                              .action = CleanAction{CleanAction::Delete{{"/fixture/" + name}}}});
}

// The privacy map's sections as "browser: title, title", and its selection line.
QStringList privacySections(const QVariantMap& privacy) {
    // A ticked row gets " [x]" after its title, as in "Firefox: Cache [x], Cookies". Sections and
    // rows keep the order of the map, so a comparison checks the sorting as well as the content.
    QStringList sections;
    for (const QVariant& section : privacy.value("sections").toList()) {
        QStringList rows;
        for (const QVariant& row : section.toMap().value("rows").toList())
            rows.append(row.toMap().value("title").toString() + (row.toMap().value("ticked").toBool() ? " [x]" : ""));
        sections.append(section.toMap().value("title").toString() + ": " + rows.join(", "));
    }
    return sections;
}

ScanSummary summaryOf(std::vector<std::string> engines, int64_t files, bool cancelled = false,
                      std::vector<std::string> errors = {}) {
    // The date is the present moment, which is why the texts built from it say "today". The
    // detection count, the duration and the unreadable files are not set here: the model fills in
    // the count at the end of a scan, and screenTexts sets the other two itself.
    ScanSummary summary;
    summary.mode = "Quick";
    summary.date = std::chrono::system_clock::now();
    summary.filesChecked = files;
    summary.engines = std::move(engines);
    summary.cancelled = cancelled;
    summary.errors = std::move(errors);
    return summary;
}

// Services whose answers the test sets; every store step records what it was asked.
struct Fake {
    // The service functions read these fields through the captured pointer at the moment of the
    // call, so a test can change an answer after the model has been made.
    bool yara = true;
    bool clam = false;
    std::vector<PersistenceItem> audited;
    // Atomic because the audit's result reaches the tests later, through a callback or a wait, so
    // the count may be raised on one thread and read on another.
    std::atomic<int> audits{0};
    // The scan: reports these detections from two threads, then returns the summary.
    std::vector<Detection> reports;
    ScanSummary summary = summaryOf({"XProtect"}, 12);
    // Holds runScan open until the scan's progress is cancelled. A test that sets it has to call
    // stopScan, otherwise the scan never ends.
    bool waitForCancel = false;
    // The extra files handed to the latest scan; each scan overwrites them.
    std::vector<std::string> extras;
    // Newest first: the steps that add an entry insert it at the front.
    std::vector<QuarantineEntry> store;
    std::optional<std::string> failure;  // the next store step throws this
    std::vector<std::string> added;
    std::vector<CleanItem> privacy;  // the traces a measurement finds

    // The functions capture this object by pointer, so the Fake has to outlive each model made
    // from it. The tests keep their models in local variables, while the Fake stays in the test
    // class until the next init replaces it.
    ProtectionServices services() {
        ProtectionServices s;
        s.yaraInstalled = [this] { return yara; };
        s.clamReady = [this] { return clam; };
        // Ignores its argument and returns whatever list the test holds at that time, so an item
        // the model has dropped comes back with the next audit unless the test removes it here
        // too.
        s.audit = [this](bool) {
            ++audits;
            return audited;
        };
        s.runScan = [this](MalwareScan& scan, MalwareScan::Mode, const std::vector<std::string>& files, bool,
                           const MalwareScan::DetectionHandler& found) {
            extras = files;
            // Splits the reports by index: of six, the first thread reports 0 to 2 and the second
            // 3 to 5. With a single report the half is 0, so the first thread reports nothing and
            // the second reports it.
            const size_t half = reports.size() / 2;
            // Two engine threads, one after the other, so the order is known.
            std::thread first([&] { for (size_t i = 0; i < half; ++i) found(reports[i]); });
            first.join();
            std::thread second([&] { for (size_t i = half; i < reports.size(); ++i) found(reports[i]); });
            second.join();
            while (waitForCancel && !scan.progress().isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Works on a copy, so a stopped scan doesn't leave its mark on the summary the next
            // scan starts from. Whether it was cancelled comes from the scan's own progress and
            // not from the test.
            ScanSummary result = summary;
            if (scan.progress().isCancelled()) result.cancelled = true;
            return result;
        };
        // Fails one step only. The text is copied before the reset, which would destroy it, and
        // with the field empty the following step succeeds. Each store step calls this first, so a
        // failed step leaves the store and the record of added paths as they were.
        auto fail = [this] {
            if (failure) {
                const std::string text = *failure;
                failure.reset();
                throw Quarantine::Failure(text);
            }
        };
        // The id comes from the size of the store before the insertion, so the first entry of an
        // empty store is "E0".
        s.quarantineAdd = [this, fail](const std::string& path, const std::string& reason) {
            fail();
            added.push_back(path);
            QuarantineEntry entry{.id = "E" + std::to_string(store.size()), .originalPath = path, .reason = reason};
            store.insert(store.begin(), entry);
            return entry;
        };
        s.disable = [this, fail](const PersistenceItem& item) {
            fail();
            QuarantineEntry entry{.id = "D" + item.id, .originalPath = item.path.value_or("")};
            store.insert(store.begin(), entry);
            return entry;
        };
        // Erases by equality, so an entry the store doesn't hold changes nothing and raises no
        // error.
        s.restore = [this, fail](const QuarantineEntry& entry) {
            fail();
            std::erase(store, entry);
        };
        // A copy of the function assigned just above, so it has to follow it. Deleting and
        // restoring look the same to the store, and the pending failure hits whichever of the two
        // is called first.
        s.remove = s.restore;
        s.quarantineList = [this] { return store; };
        s.quarantineFolder = [] { return homePath("Quarantine"); };
        s.privacyScan = [this] { return privacy; };
        s.updateClam = [] { return MalwareEngines::UpdateResult{false, "ClamAV is not installed."}; };
        // Looks at the real file system, unlike the other answers here. A detection therefore
        // survives into a second model only if the test has written its file.
        s.exists = [](const std::string& path) { return Paths::exists(path); };
        return s;
    }
};

}  // namespace

// Each test drives a ProtectionModel over one Fake and one defaults file. A second model made on
// the same pair stands for the next launch of the app: it shows what the first one stored, without
// its unsaved state. Scans, audits and most store steps end later, through the event loop, so the
// tests wait with the QTRY macros before they look at the outcome.
class AppProtectionModelTests final : public QObject {
    Q_OBJECT

    int stores = 0;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Fake> fake;

    std::unique_ptr<ProtectionModel> makeModel() {
        return std::make_unique<ProtectionModel>(fake->services(), *defaults);
    }

    // Runs one scan to its end.
    static void scanToEnd(ProtectionModel& m) {
        // The scan is under way when startScan returns, and its end arrives while QTRY_VERIFY
        // processes events. A failed check here leaves only this helper: the test is marked as
        // failed, but the caller goes on with its next line.
        m.startScan(MalwareScan::Mode::quick);
        QVERIFY(m.scanning());
        QTRY_VERIFY_WITH_TIMEOUT(!m.scanning(), 10000);
    }

private slots:
    void init() {
        // Runs before each test and before each row of a data-driven one. The counter gives each
        // of them a defaults file of its own, so nothing stored by one is read by another.
        defaults = std::make_unique<UserDefaults>(homePath("defaults-" + std::to_string(++stores) + ".json"));
        fake = std::make_unique<Fake>();
        // One ordinary item, so a first scan that audits leaves exactly one in the model. The "1
        // startup item" that later tests find in the Home line comes from here.
        fake->audited = {startupItem("agent", Verdict::ok, "/bin/true")};
    }

    void endStepsOfAScan_data() {
        QTest::addColumn<bool>("engineRan");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QString>("alert");
        QTest::addColumn<bool>("newSummary");
        // Whether a time estimate for this scan mode is stored. It goes with reaching the end, not
        // with the engines: a scan that no engine took part in still stores one, and a stopped
        // scan does not.
        QTest::addColumn<bool>("estimate");
        QTest::newRow("finished") << true << false << QStringList() << QString() << true << true;
        QTest::newRow("stopped") << true << true << QStringList() << QString() << true << false;
        // With no engine and no error of its own, the model supplies the sentence. The previous
        // summary stays, here none, because nothing was checked.
        QTest::newRow("no engine") << false << false << QStringList()
                                   << "No malware engine could run, so nothing was checked." << false << true;
        // Of several errors only the first is shown, and only when no engine ran.
        QTest::newRow("first error") << false << false << QStringList{"YARA-X failed.", "ClamAV failed."}
                                     << "YARA-X failed." << false << true;
        // Stopping outranks the error: the user ended the scan, so "x" is not shown, and since no
        // engine ran there is no new summary either.
        QTest::newRow("no engine, stopped") << false << true << QStringList{"x"} << QString() << false << false;
    }
    void endStepsOfAScan() {
        QFETCH(bool, engineRan);
        QFETCH(bool, cancelled);
        QFETCH(QStringList, errors);
        QFETCH(QString, alert);
        QFETCH(bool, newSummary);
        QFETCH(bool, estimate);
        std::vector<std::string> errorTexts;
        for (const QString& e : errors) errorTexts.push_back(e.toStdString());
        const std::string target = homePath("Downloads/bad.bin");
        // The file has to exist, because the second model at the end of this test drops detections
        // whose file is gone.
        writeText(target, "x");
        fake->reports = {detection(target)};
        fake->summary = summaryOf(engineRan ? std::vector<std::string>{"XProtect"} : std::vector<std::string>{}, 40,
                                  false, errorTexts);
        fake->waitForCancel = cancelled;
        auto m = makeModel();
        QVERIFY(!m->lastSummary());
        m->startScan(MalwareScan::Mode::quick);
        QVERIFY(m->scanning());
        QCOMPARE(m->scanMode(), std::optional(MalwareScan::Mode::quick));
        QVERIFY(m->scanStarted());
        QVERIFY(m->job());
        QCOMPARE(m->job()->title, std::string("Quick malware scan"));
        if (cancelled) {
            // The fake reports its detection and then holds the scan open, so this also shows that
            // a finding reaches the model while the scan is still running.
            QTRY_VERIFY(m->detections().size() == 1);
            m->stopScan();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m->scanning(), 10000);
        QVERIFY(!m->scanMode());
        QVERIFY(!m->currentScan());
        // The start time outlives the scan, while the mode and the current scan are cleared.
        QVERIFY(m->scanStarted());
        // What was found is kept however the scan ended, also when it was stopped or no engine is
        // named in the summary.
        QCOMPARE(m->detections().size(), size_t(1));
        QCOMPARE(m->lastSummary().has_value(), newSummary);
        if (newSummary) {
            // The fake's summary carries no count, so the 1 is the model's own, taken from its
            // list.
            QCOMPARE(m->lastSummary()->detections, int64_t(1));
            QCOMPARE(m->lastSummary()->cancelled, cancelled);
        }
        QCOMPARE(QString::fromStdString(m->alertMessage().value_or("")), alert);
        QCOMPARE(defaults->contains("estimate.malware.Quick"), estimate && !cancelled);
        // The state is stored: a new model reads the same summary and detections.
        auto again = makeModel();
        QCOMPARE(again->lastSummary().has_value(), newSummary);
        QCOMPARE(again->detections(), m->detections());
        // No start-up items are mentioned although the first model audited them: audited items are
        // not part of the stored state, and this model has run no audit.
        QCOMPARE(again->homeSummary(), QString("1 detection to review"));
    }

    void noEngineStartsNothing() {
        fake->yara = false;
        fake->clam = false;
        auto m = makeModel();
        // The refusal comes before anything else happens: no signal, no start time, no audit and
        // no alert.
        QSignalSpy scanning(m.get(), &ProtectionModel::scanningChanged);
        m->startScan(MalwareScan::Mode::full);
        QVERIFY(!m->scanning());
        QVERIFY(!m->scanStarted());
        QVERIFY(!m->alertMessage());
        QCOMPARE(scanning.count(), 0);
        QCOMPARE(fake->audits.load(), 0);
    }

    // Regression: with ClamAV's signatures downloaded but ClamAV switched off, and no YARA-X, a
    // scan started, walked every file and then said that no engine had run.
    void clamSwitchedOffIsNoEngine() {
        fake->yara = false;
        fake->clam = true;
        auto m = makeModel();
        // Downloaded signatures alone don't make an engine. It takes both the signatures and the
        // switch, and turning the switch back on is enough to make scanning available again.
        m->setUseClam(false);
        QVERIFY(!m->engineAvailable());
        m->startScan(MalwareScan::Mode::quick);
        QVERIFY(!m->scanning());
        QCOMPARE(fake->audits.load(), 0);
        m->setUseClam(true);
        QVERIFY(m->engineAvailable());
    }

    void aSecondStartWhileScanningChangesNothing() {
        fake->waitForCancel = true;
        auto m = makeModel();
        m->startScan(MalwareScan::Mode::quick);
        // The start time and the scan's address are kept from the first start. If the second start
        // replaced the running scan, at least the address or the mode would differ, and stopScan
        // would reach the wrong one.
        const auto started = m->scanStarted();
        MalwareScan* scan = m->currentScan();
        m->startScan(MalwareScan::Mode::full);
        QCOMPARE(m->scanMode(), std::optional(MalwareScan::Mode::quick));
        QCOMPARE(m->currentScan(), scan);
        QCOMPARE(m->scanStarted(), started);
        m->stopScan();
        QTRY_VERIFY_WITH_TIMEOUT(!m->scanning(), 10000);
    }

    void theFirstScanAuditsAndPassesAbsolutePrograms() {
        fake->audited = {startupItem("a", Verdict::ok, "/opt/a"), startupItem("b", Verdict::ok, "relative/b"),
                         startupItem("c", Verdict::ok), startupItem("d", Verdict::ok, "/opt/a")};
        auto m = makeModel();
        scanToEnd(*m);
        QCOMPARE(fake->audits.load(), 1);
        // Of the four items, "b" is left out for its relative path and "c" for having no program.
        // "a" and "d" name the same program and both are passed on: the list is not deduplicated.
        QCOMPARE(fake->extras, (std::vector<std::string>{"/opt/a", "/opt/a"}));
        scanToEnd(*m);
        // The second scan finds the items already read and doesn't audit again.
        QCOMPARE(fake->audits.load(), 1);
    }

    void detectionsAreDedupedInTheOrderFound() {
        const std::string a = homePath("Downloads/a"), b = homePath("Downloads/b");
        // The first three come from one thread and the last three from the other. The third
        // repeats the first and the sixth repeats the second across the threads, so four remain.
        // The same path with another signature or another engine counts as a finding of its own.
        fake->reports = {detection(a), detection(b), detection(a), detection(a, "XProtect", "Other"),
                         detection(a, "ClamAV"), detection(b)};
        auto m = makeModel();
        scanToEnd(*m);
        QCOMPARE(m->detections(), (std::vector<Detection>{detection(a), detection(b), detection(a, "XProtect", "Other"),
                                                          detection(a, "ClamAV")}));
        QCOMPARE(m->lastSummary()->detections, int64_t(4));
        QCOMPARE(m->homeSummary(), QString("4 detections to review · 1 startup item"));
        QVERIFY(m->homeAlert());
    }

    void quarantineRemovesEveryDetectionOfThePath() {
        const std::string a = homePath("Downloads/a"), b = homePath("Downloads/b");
        fake->reports = {detection(a), detection(b), detection(a, "ClamAV", "Other")};
        auto m = makeModel();
        scanToEnd(*m);
        m->quarantineDetection(detection(a, "ClamAV", "Other"));
        QCOMPARE(fake->added, std::vector<std::string>{a});
        // The reason stored with the file is the engine and the signature of the detection that
        // was chosen, joined as "ClamAV: Other".
        QCOMPARE(m->quarantine().front().reason, std::string("ClamAV: Other"));
        // Both findings for the first path go, XProtect's too, because the file they point to has
        // moved. Only one store step was needed for them. The result can be checked at once, since
        // quarantineDetection ends before it returns.
        QCOMPARE(m->detections(), std::vector<Detection>{detection(b)});
        QCOMPARE(m->quarantine().size(), size_t(1));
        QVERIFY(!m->alertMessage());
        // A failure keeps the detections, shows the store's sentence and still re-reads the list.
        fake->failure = "The file no longer exists.";
        // Emptied behind the model's back: its list can only come out empty below if it was read
        // again after the failure.
        fake->store.clear();
        m->quarantineDetection(detection(b));
        QCOMPARE(m->detections(), std::vector<Detection>{detection(b)});
        QCOMPARE(m->alertMessage(), std::optional<std::string>("The file no longer exists."));
        QVERIFY(m->quarantine().empty());
    }

    void dismissForgetsOneFinding() {
        const std::string a = homePath("Downloads/a");
        writeText(a, "x");
        fake->reports = {detection(a), detection(a, "ClamAV")};
        auto m = makeModel();
        scanToEnd(*m);
        m->dismiss(detection(a));
        // Unlike quarantining, this removes only the finding that is equal in full, so ClamAV's
        // finding for the same file stays. The change is stored at once, as the second model
        // shows.
        QCOMPARE(m->detections(), std::vector<Detection>{detection(a, "ClamAV")});
        QCOMPARE(makeModel()->detections(), m->detections());
    }

    void disableOutcomes() {
        fake->audited = {startupItem("one", Verdict::ok), startupItem("two", Verdict::suspicious)};
        auto m = makeModel();
        bool done = false;
        m->audit(false, [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(m->homeSummary(), QString("2 startup items, 1 worth a look"));
        // The suspicious item alone raises the alert; in homeSummaryTexts two unusual items don't.
        QVERIFY(m->homeAlert());
        // Kept to show that switching an item off removes it from the list without a new audit.
        const auto audited = m->lastAudit();

        // The password prompt dismissed: nothing shown, nothing changed.
        fake->failure = "Cancelled.";
        // The fake throws this and the next failure as the same exception type, so the text alone
        // tells a dismissed prompt from an error worth showing. The callback runs in both cases,
        // as it does on success.
        done = false;
        m->disable(m->items()[1], [&] { done = true; });
        QTRY_VERIFY(done);
        QVERIFY(!m->alertMessage());
        QCOMPARE(m->items().size(), size_t(2));

        fake->failure = "This item can't be switched off from Quillmar.";
        done = false;
        m->disable(m->items()[1], [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(m->alertMessage(), std::optional<std::string>("This item can't be switched off from Quillmar."));
        QCOMPARE(m->items().size(), size_t(2));
        // Cleared by hand, so the check after the successful step can't be confused by the earlier
        // message.
        m->setAlertMessage(std::nullopt);

        done = false;
        m->disable(m->items()[1], [&] { done = true; });
        QTRY_VERIFY(done);
        QVERIFY(!m->alertMessage());
        QCOMPARE(m->items().size(), size_t(1));
        QCOMPARE(m->quarantine().size(), size_t(1));
        QCOMPARE(m->lastAudit(), audited);
        QCOMPARE(m->homeSummary(), QString("1 startup item"));
        QVERIFY(!m->homeAlert());
    }

    void restoreAndDeleteReReadTheStore() {
        fake->store = {QuarantineEntry{.id = "A", .originalPath = "/a"}, QuarantineEntry{.id = "B", .originalPath = "/b"}};
        auto m = makeModel();
        // The store is read when the model is made, with no call needed.
        QCOMPARE(m->quarantine().size(), size_t(2));
        fake->failure = "Something already exists at /a.";
        bool done = false;
        m->restore(m->quarantine()[0], [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(m->alertMessage(), std::optional<std::string>("Something already exists at /a."));
        // The failed restore leaves both entries in place but still calls back, so a screen
        // waiting for the end of the step is released.
        QCOMPARE(m->quarantine().size(), size_t(2));
        done = false;
        // The failure was used up by the restore, so this step succeeds.
        m->deleteForever(m->quarantine()[1], [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(m->quarantine().size(), size_t(1));
        QCOMPARE(m->quarantine()[0].id, std::string("A"));
    }

    // Regression: a start-up item switched off and then restored from Quarantine stayed hidden
    // until "Check again".
    void aRestoredStartupItemIsToldToEveryScreenAndReadAgain() {
        fake->audited = {startupItem("one", Verdict::ok), startupItem("two", Verdict::ok)};
        auto m = makeModel();
        bool done = false;
        m->audit(false, [&] { done = true; });
        QTRY_VERIFY(done);
        QSignalSpy told(m.get(), &ProtectionModel::changedOnDisk);
        done = false;
        m->disable(m->items()[1], [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(m->items().size(), size_t(1));
        QCOMPARE(told.count(), 1);  // switched off: every screen is told

        // Restored: the shell's broadcast reaches the model, which reads its items again.
        const int auditsBefore = fake->audits.load();
        // Replaces the store with one entry for the item that was switched off. The audited list
        // still holds both items, so a new audit will find it again.
        fake->store = {QuarantineEntry{.id = "R", .originalPath = "/fixture/two.plist"}};
        // No item lives in this folder, so the broadcast must not cost an audit.
        m->recheck({"/elsewhere"});
        QCOMPARE(fake->audits.load(), auditsBefore);
        done = false;
        m->restore(QuarantineEntry{.id = "R", .originalPath = "/fixture/two.plist"}, [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(told.count(), 2);
        const auto changes = told.last().at(0).value<PathChanges>();
        // What is announced is the folder of the restored file, not the file: "/fixture/two.plist"
        // gives "/fixture".
        QCOMPARE(changes.changed, (std::unordered_set<std::string>{"/fixture"}));
        // The test passes the broadcast on itself, in place of the shell.
        m->recheck(changes.changed);
        QTRY_COMPARE(fake->audits.load(), auditsBefore + 1);
        QTRY_COMPARE(m->items().size(), size_t(2));
    }

    void goneDetectionsAreDroppedOnLoad() {
        const std::string kept = homePath("Downloads/kept"), gone = homePath("Downloads/gone");
        writeText(kept, "x");
        fake->reports = {detection(kept), detection(gone)};
        auto m = makeModel();
        scanToEnd(*m);
        // A missing file isn't noticed while the model lives. Only loading looks for it, so this
        // model holds both detections and the next one holds a single one.
        QCOMPARE(m->detections().size(), size_t(2));
        QCOMPARE(makeModel()->detections(), std::vector<Detection>{detection(kept)});
        // Damaged stored state reads as none.
        defaults->set(ProtectionKeys::detections, "[{");
        // Valid JSON with a number where a text belongs, unlike the detections above, which don't
        // parse at all. Both must load as nothing rather than fail.
        defaults->set(ProtectionKeys::lastSummary, "{\"mode\": 3}");
        auto damaged = makeModel();
        QVERIFY(damaged->detections().empty());
        QVERIFY(!damaged->lastSummary());
    }

    void useClamIsStoredAtEveryAssignment() {
        auto m = makeModel();
        QVERIFY(!m->useClam());
        m->setUseClam(false);
        // The value was already false, yet assigning it writes the key: a deliberate "off" is told
        // apart from never having chosen.
        QVERIFY(defaults->contains(ProtectionKeys::useClam.key));
        m->setUseClam(true);
        QVERIFY(makeModel()->useClam());
    }

    void homeSummaryTexts_data() {
        QTest::addColumn<int>("detections");
        QTest::addColumn<bool>("audited");
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("unusual");
        QTest::addColumn<bool>("scanned");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("alert");
        QTest::newRow("nothing yet") << 0 << false << 0 << 0 << false << "Malware scan and startup items" << false;
        // There was a scan, but its date isn't mentioned: detections take the front, the audit
        // follows, and the last scan is named only when there is nothing to review, as in the
        // "scanned" row.
        QTest::newRow("one detection, audit") << 1 << true << 5 << 0 << true << "1 detection to review · 5 startup items" << true;
        QTest::newRow("three detections") << 3 << false << 0 << 0 << false << "3 detections to review" << true;
        QTest::newRow("audit with unusual") << 0 << true << 12 << 2 << false << "12 startup items, 2 worth a look" << false;
        QTest::newRow("one item") << 0 << true << 1 << 0 << false << "1 startup item" << false;
        QTest::newRow("scanned") << 0 << true << 4 << 0 << true << "4 startup items · last scan today" << false;
    }
    void homeSummaryTexts() {
        QFETCH(int, detections);
        QFETCH(bool, audited);
        QFETCH(int, items);
        QFETCH(int, unusual);
        QFETCH(bool, scanned);
        QFETCH(QString, summary);
        QFETCH(bool, alert);
        std::vector<Detection> found;
        for (int i = 0; i < detections; ++i) found.push_back(detection("/d" + std::to_string(i)));
        std::vector<PersistenceItem> list;
        for (int i = 0; i < items; ++i)
            list.push_back(startupItem(std::to_string(i), i < unusual ? Verdict::unusual : Verdict::ok));
        const Date now = std::chrono::system_clock::now();
        std::optional<ScanSummary> last;
        if (scanned) last = summaryOf({"XProtect"}, 1);
        // Static and given the time, so the texts can be checked without a model, a store or a
        // scan.
        const auto state = ProtectionModel::homeState(found, list, audited, last, now);
        QCOMPARE(state.summary, summary);
        QCOMPARE(state.alert, alert);
    }

    // The Privacy tab: traces are measured when asked, shown by browser (in byte order of the
    // names) with their rows by title, ticked one by one or all the safe ones at once, and the
    // ticked ones go to the review sheet. A trace that a new measurement no longer finds, or that
    // was cleaned elsewhere, leaves the list and its tick with it.
    void privacyTracesAreMeasuredTickedAndReviewed() {
        // Deliberately not in display order, and of three different sizes, so that each selection
        // total below shows which traces are ticked. Only the cache is of the safe tier.
        fake->privacy = {trace("b-cookies", "Firefox", "Cookies", Tier::review, 3'000'000),
                         trace("a-cache", "Firefox", "Cache", Tier::safe, 20'000'000),
                         trace("c-history", "Chromium", "History", Tier::review, 1'000'000)};
        FakeCore core;
        AppModel app(core.services(), *defaults);
        // Reviewing hands the ticked traces to the shared app model, where the test reads them
        // back. It points at a local variable here, so it has to be cleared before the test ends.
        AppModel::setShared(&app);
        auto m = makeModel();
        PrivacyController controller(*m);
        // Both helpers ask the controller for a fresh map at each call; a map kept from earlier
        // would not follow the changes.
        const auto state = [&] { return controller.privacy().value("state").toString(); };
        const auto selection = [&] { return controller.privacy().value("selectionText").toString(); };
        QCOMPARE(state(), QString("intro"));
        QVERIFY(!m->privacyLoaded());

        controller.checkPrivacy();
        QCOMPARE(state(), QString("loading"));
        QVERIFY(m->privacyLoading());
        QTRY_COMPARE(state(), QString("list"));
        QVERIFY(m->privacyLoaded() && !m->privacyLoading());
        QCOMPARE(privacySections(controller.privacy()), (QStringList{"Chromium: History", "Firefox: Cache, Cookies"}));
        QCOMPARE(selection(), QString("0 selected \u00b7 Zero KB"));
        QVERIFY(!controller.privacy().value("canReview").toBool());
        controller.reviewPrivacy();  // nothing ticked: no sheet
        QVERIFY(!app.reviewItems());

        // Ticks the safe tier only: the cache with its 20 MB, but not the cookies or the history.
        controller.selectCaches();
        QCOMPARE(privacySections(controller.privacy()), (QStringList{"Chromium: History", "Firefox: Cache [x], Cookies"}));
        QCOMPARE(selection(), QString("1 selected \u00b7 20 MB"));
        // A single toggle may tick a trace of the review tier: 20 MB and 1 MB make 21 MB. Toggling
        // the cache off leaves 1 MB, and toggling it on again leaves both ticked for the next
        // step.
        controller.togglePrivacy("/fixture/c-history");
        QCOMPARE(selection(), QString("2 selected \u00b7 21 MB"));
        controller.togglePrivacy("/fixture/a-cache");
        QCOMPARE(selection(), QString("1 selected \u00b7 1 MB"));
        controller.togglePrivacy("/fixture/a-cache");
        QVERIFY(controller.privacy().value("canReview").toBool());

        // Measured again without the history: its tick goes with it.
        std::erase_if(fake->privacy, [](const CleanItem& item) { return item.id == "/fixture/c-history"; });
        controller.checkPrivacy();
        // Waits for the end of loading and not for the "list" state, which the first measurement
        // has already reached once.
        QTRY_VERIFY(!m->privacyLoading());
        QCOMPARE(privacySections(controller.privacy()), (QStringList{"Firefox: Cache [x], Cookies"}));
        // The tick on the cache outlives the new measurement, so the total falls from 21 MB to 20
        // MB instead of to nothing.
        QCOMPARE(selection(), QString("1 selected \u00b7 20 MB"));

        controller.reviewPrivacy();
        QVERIFY(app.reviewItems());
        QCOMPARE(app.reviewItems()->size(), size_t(1));
        QCOMPARE(app.reviewItems()->front().id, std::string("/fixture/a-cache"));
        app.setReviewItems(std::nullopt);

        // Cleaned elsewhere: the prune broadcast drops it, and a path the list does not hold changes nothing.
        QSignalSpy changed(m.get(), &ProtectionModel::privacyChanged);
        m->prune({"/fixture/unknown"});
        QCOMPARE(changed.count(), 0);
        m->prune({"/fixture/a-cache"});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(privacySections(controller.privacy()), (QStringList{"Firefox: Cookies"}));
        QCOMPARE(selection(), QString("0 selected \u00b7 Zero KB"));
        m->prune({"/fixture/b-cookies"});
        // "empty" and not "intro": the traces have been measured, there are just none left.
        QCOMPARE(state(), QString("empty"));
        AppModel::setShared(nullptr);
    }

    // The signing inspector shows only the result for the path on screen, whichever check ends
    // last; the file dialog is a seam the test answers.
    void signingShowsTheLastPathOnly() {
        const std::string first = homePath("bin/first"), second = homePath("bin/second"), chosen = homePath("bin/chosen");
        for (const std::string& path : {first, second, chosen}) writeText(path, "#!/bin/sh\n");
        auto m = makeModel();
        ProtectionOverviewController controller(*m);
        controller.inspect(QString::fromStdString(first));
        // Asked for before the first check has been waited for, so two results are on their way
        // and only the second may be shown.
        controller.inspect(QString::fromStdString(second));
        QVERIFY(controller.signing().value("checking").toBool());
        QTRY_VERIFY(!controller.signing().value("checking").toBool());
        QCOMPARE(controller.signing().value("name").toString(), QString("second"));
        // The earlier check's result, once in, changes nothing.
        takeBackgroundResults();
        QCOMPARE(controller.signing().value("name").toString(), QString("second"));

        // The chooser is static and shared by all controllers, so the real one is kept and put
        // back at the end. The replacement also refers to a local path and must not outlive this
        // test.
        const SigningChooser real = ProtectionOverviewController::signingChooser();
        ProtectionOverviewController::signingChooser() = [&] { return std::optional<std::string>(chosen); };
        controller.chooseSigning();
        QTRY_COMPARE(controller.signing().value("name").toString(), QString("chosen"));
        QVERIFY(!controller.signing().value("summary").toString().isEmpty());
        // Cancelling the dialog keeps what is shown.
        ProtectionOverviewController::signingChooser() = [] { return std::optional<std::string>(); };
        controller.chooseSigning();
        // Checked without waiting, since a cancelled dialog gives no path to check.
        QCOMPARE(controller.signing().value("name").toString(), QString("chosen"));
        ProtectionOverviewController::signingChooser() = real;
    }

    // The real audit on the fixture home: a launch agent that runs a program from a temporary
    // folder reads as "Suspicious" on the Startup items tab, under its kind.
    void aLaunchAgentFromATemporaryFolderIsSuspicious() {
        const std::string program = environment->root() + "/tmp/updater/run.sh";
        writeText(program, "#!/bin/sh\nexit 0\n");
        writeText(homePath("Library/LaunchAgents/com.example.updater.plist"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
                  "<key>Label</key><string>com.example.updater</string>\n"
                  "<key>ProgramArguments</key><array><string>" + program + "</string></array>\n"
                  "<key>RunAtLoad</key><true/>\n</dict></plist>\n");
        // The standard services in place of the fake ones: this audit reads real files, hence the
        // longer wait below.
        ProtectionModel m(ProtectionServices::standard(), *defaults);
        StartupItemsController controller(m);
        bool done = false;
        m.audit(false, [&] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        QVariantMap agent;
        QString header;
        for (const QVariant& row : controller.startup().value("rows").toList()) {
            const QVariantMap line = row.toMap();
            // The rows are one flat list in which a header stands before the items of its kind.
            // The latest header is remembered, and the loop stops at the agent, so the one left is
            // the header it is listed under.
            if (line.value("header").toBool()) header = line.value("title").toString();
            else if (line.value("title") == "com.example.updater") {
                agent = line;
                break;
            }
        }
        // If the agent isn't listed, the map is empty and so is its badge, which fails here.
        QCOMPARE(agent.value("badge").toString(), QString("Suspicious"));
        QVERIFY2(header.startsWith("Your launch agents"), qPrintable(header));
        // The fixture home is shared by the tests, so the agent would otherwise turn up in any
        // later audit of it.
        std::filesystem::remove(homePath("Library/LaunchAgents/com.example.updater.plist"));
    }

    void screenTexts() {
        QCOMPARE(ProtectionTexts::duration(89.4), std::string("89 s"));
        // The limit of 90 is applied before rounding: 89.6 is still under it and rounds to "90 s",
        // while 90 itself is 1.5 minutes and rounds up to "2 min". In the same way 150 seconds,
        // 2.5 minutes, read as "3 min".
        QCOMPARE(ProtectionTexts::duration(89.6), std::string("90 s"));
        QCOMPARE(ProtectionTexts::duration(90), std::string("2 min"));
        QCOMPARE(ProtectionTexts::duration(150), std::string("3 min"));
        const Date now = std::chrono::system_clock::now();
        ScanSummary summary = summaryOf({"XProtect"}, 12480);
        summary.duration = 41.2;
        QCOMPARE(ProtectionTexts::summaryLine(summary, now), std::string("Quick scan today · 12,480 files in 41 s"));
        // The part about unopened files appears only when there are some; the line above it was
        // built with none.
        summary.unreadable = 3;
        QCOMPARE(ProtectionTexts::summaryLine(summary, now),
                 std::string("Quick scan today · 12,480 files in 41 s · 3 couldn't be opened"));
        auto status = ProtectionTexts::status(0, false, std::nullopt, now);
        QCOMPARE(status.kicker, std::string("No scanner installed"));
        QCOMPARE(status.symbol, std::string("shield.slash"));
        status = ProtectionTexts::status(0, true, std::nullopt, now);
        QCOMPARE(status.headline, std::string("Check this computer for malware"));
        QCOMPARE(status.color, std::string("review"));
        // Matches come before everything else: the headline names them although no engine is
        // available.
        status = ProtectionTexts::status(2, false, std::nullopt, now);
        QCOMPARE(status.headline, std::string("2 files matched a malware signature"));
        QCOMPARE(status.subline, std::string("A quick scan takes under a minute and only reads files."));
        QCOMPARE(ProtectionTexts::status(1, true, summary, now).headline, std::string("1 file matched a malware signature"));
        summary.cancelled = true;
        status = ProtectionTexts::status(0, true, summary, now);
        QCOMPARE(status.kicker, std::string("Scan stopped early"));
        QCOMPARE(status.headline, std::string("Nothing found"));
        // A scan that was stopped without a finding keeps the calm headline and color; only the
        // line above the headline says that it ended early.
        QCOMPARE(status.color, std::string("safe"));

        // Regression: ClamAV's signatures counted as an engine while ClamAV was switched off. The
        // hero names the engine that is missing and the one next step; the install command to
        // copy is this platform's, and only where installing is the next step.
        struct EngineCase {
            const char* name;
            MalwareEngines::EngineFacts facts;
            const char* kicker;
            const char* headline;
            const char* subline;
            const char* install;
        };
        using F = MalwareEngines::EngineFacts;
        // An engine needs two things to run: YARA-X its program and the system's rules, ClamAV its
        // signatures and the switch. Each case lacks at least one of them. The system's rules
        // decide which engine is suggested: with them YARA-X, without them ClamAV. An empty
        // install text stands for no command at all.
        const std::vector<EngineCase> engineCases = {
            {"nothing", F{}, "No scanner installed", "Malware scans need ClamAV",
             "Install ClamAV with \"sudo apt install clamav\", then download its signatures on the ClamAV card and "
             "switch on \"Use in scans\".",
             "sudo apt install clamav"},
            {"no signatures", F{.clamInstalled = true}, "No scanner ready", "Malware scans need ClamAV",
             "Download ClamAV's signatures on the ClamAV card; scans use it as soon as they are in.", ""},
            {"switched off", F{.clamInstalled = true, .clamReady = true}, "Scanner switched off",
             "Malware scans need ClamAV switched on", "Switch on \"Use in scans\" on the ClamAV card to scan with ClamAV.",
             ""},
            {"YARA-X without the rules", F{.yaraInstalled = true}, "No scanner installed", "Malware scans need ClamAV",
             "Install ClamAV with \"sudo apt install clamav\", then download its signatures on the ClamAV card and "
             "switch on \"Use in scans\".",
             "sudo apt install clamav"},
            {"the rules without YARA-X", F{.systemRules = true}, "No scanner installed", "Malware scans need YARA-X",
             "Malware scans run the system's own rules with YARA-X. Install it with \"cargo install yara-x-cli\" (or a "
             "release from its project page), then come back here.",
             "cargo install yara-x-cli"},
        };
        for (const EngineCase& item : engineCases) {
            // Guards the table: a case in which an engine could run would not be showing these
            // texts.
            QVERIFY2(!item.facts.anyRuns(), item.name);
            const auto engineStatus = ProtectionTexts::status(0, item.facts, std::nullopt, now);
            QCOMPARE(engineStatus.kicker, std::string(item.kicker));
            QCOMPARE(engineStatus.headline, std::string(item.headline));
            QCOMPARE(engineStatus.subline, std::string(item.subline));
            QCOMPARE(MalwareEngines::installCommand(item.facts).value_or(""), std::string(item.install));
        }
        // The signatures and the switch are enough; whether ClamAV is marked as installed isn't
        // asked here.
        QVERIFY((F{.clamReady = true, .useClam = true}).anyRuns());
        QVERIFY((F{.yaraInstalled = true, .systemRules = true}).anyRuns());
        QCOMPARE(ProtectionTexts::quarantineCount(0), std::string("Empty"));
        QCOMPARE(ProtectionTexts::quarantineCount(1), std::string("1 item"));
        QCOMPARE(ProtectionTexts::quarantineCount(2), std::string("2 items"));
        // Searching backwards from position 0 can match only at the start, so this is a "begins
        // with" check and the rest of the message is free to change.
        QCOMPARE(ProtectionTexts::disableMessage(PersistenceKind::userAgent).rfind("It stops now", 0), size_t(0));
        // Regression: an autostart entry's program is not stopped when its entry goes.
        QCOMPARE(ProtectionTexts::disableMessage(PersistenceKind::loginItem).rfind("It keeps running until you log out", 0),
                 size_t(0));
        QCOMPARE(ProtectionTexts::disableMessage(PersistenceKind::daemon).rfind("macOS will ask for your password. ", 0),
                 size_t(0));
        // The second half of the pair is the sentence under the title. It names the mode in lower
        // case and groups the digits of the count.
        QCOMPARE(ProtectionTexts::resultsEmpty(summaryOf({"XProtect"}, 1200), now).second,
                 std::string("The last quick scan checked 1,200 files today."));
    }
};

QUILLMAR_APP_TEST_MAIN(AppProtectionModelTests)
#include "AppProtectionModelTests.moc"
