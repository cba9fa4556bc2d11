// The real program asked to end by the desktop or a terminal (SIGTERM at logout or shutdown,
// SIGINT, SIGHUP), on a fixture home of its own, driven over the test's own session bus (ctest
// starts it under dbus-run-session).
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ActivityLog.h"
#include "AppTestEnvironment.h"
#include "DrivenApp.h"
#include "Format.h"

using namespace quillmar;
using namespace quillmar::app::testing;

namespace {

// The fixture's folders to clean. The clean removes four at a time, largest first: three long
// ones and the first of the short ones. That one ends first and its history line is the cue to
// send the signal, while the long ones are still being removed and short ones wait their turn.
struct Folder {
    int files;
    uint64_t bytes;
};
constexpr Folder longFolder{24000, 3 << 20}, shortFolder{6000, 3 << 19};
constexpr int longCount = 3, shortCount = 5, folderCount = longCount + shortCount;

// The running app's review and clean, from its state report.
QJsonObject cleanState() { return DrivenApp::state("termination-state").value("clean").toObject(); }

std::set<std::string> recordedIds() {
    std::set<std::string> ids;
    for (const ActionResult& result : ActivityLog::load()) ids.insert(result.itemID);
    return ids;
}

size_t filesIn(const std::string& folder) {
    std::error_code error;
    size_t count = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++count;
    return count;
}

}  // namespace

class AppTerminationTests final : public QObject {
    Q_OBJECT

    DrivenApp app;

private slots:
    void initTestCase() { QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run me under dbus-run-session"); }
    void cleanup() { app.stop(); }

    void aTerminationSignalMidCleanLeavesNoFolderHalfRemoved_data() {
        QTest::addColumn<QList<int>>("sent");
        QTest::newRow("SIGTERM") << QList<int>{SIGTERM};
        // Signals that come while the clean stops change nothing: the removals under way finish.
        QTest::newRow("SIGHUP, then SIGINT and SIGTERM while stopping") << QList<int>{SIGHUP, SIGINT, SIGTERM};
    }

    // At logout or shutdown during a clean, the folders being removed are removed whole and
    // recorded, no other one starts, and the app then ends: every folder is whole or in the
    // history, none half removed and unrecorded.
    void aTerminationSignalMidCleanLeavesNoFolderHalfRemoved() {
        QFETCH(QList<int>, sent);
        QDir(DrivenApp::snapshotFolder()).removeRecursively();
        std::filesystem::remove(ActivityLog::file());
        // Test output is Safe whatever the project's age. A removal takes time by its number of
        // files, which are empty but for one that gives the folder its size.
        std::vector<std::pair<std::string, int>> folders;
        for (int k = 0; k < folderCount; ++k) {
            const Folder kind = k < longCount ? longFolder : shortFolder;
            const std::string project = environment->home() + "/code/p" + std::to_string(k);
            std::filesystem::remove_all(project);
            std::filesystem::create_directories(project + "/coverage");
            std::ofstream(project + "/package.json") << "{}";
            std::ofstream(project + "/coverage/bulk") << std::string(kind.bytes, 'x');
            for (int i = 1; i < kind.files; ++i) std::ofstream(project + "/coverage/f" + std::to_string(i));
            folders.emplace_back(project + "/coverage", kind.files);
        }

        QVERIFY(app.start(true));
        QVERIFY(app.waitUntilListening());
        QVERIFY(DrivenApp::command("scan"));
        QVERIFY(DrivenApp::command("section:Home"));
        // Home offers the Safe items once the scan has ended; its button opens the review sheet.
        QJsonObject state;
        QVERIFY(waitFor([&] {
            DrivenApp::command("press:Clean Safe items");
            state = cleanState();
            return state.value("reviewItems").toInt() >= folderCount;
        }));
        const QString cleanTitle =
            "Clean " + QString::fromStdString(Format::bytes(static_cast<uint64_t>(state.value("reviewBytes").toDouble())));
        QVERIFY2(DrivenApp::command("press:" + cleanTitle), qPrintable(cleanTitle));

        // The first folder is recorded: others are being removed now. The history is looked at
        // often, so the signal comes while the long folders are still being removed.
        waitFor([&] { return !ActivityLog::load().empty() || !app.running(); }, 120000, 2);
        QVERIFY2(!ActivityLog::load().empty(), qPrintable("Nothing was cleaned after pressing " + cleanTitle));
        QVERIFY(app.signal(sent.first()));
        if (sent.size() > 1) {
            // The rest come once the clean is stopping (unless it has ended already).
            QVERIFY(waitFor([&] { return !app.running() || cleanState().value("stopRequested").toBool(); }));
            for (const int number : sent.mid(1)) app.signal(number);
        }

        QVERIFY2(app.endsWithin(120000), "the app did not end");
        // It ended as the first signal asked, once nothing was half done.
        QCOMPARE(app.endedBySignal(), sent.first());
        const QString output = app.output();
        QVERIFY2(DrivenApp::quiet(output), qPrintable(output));

        const std::set<std::string> recorded = recordedIds();
        int untouched = 0;
        for (const auto& [folder, files] : folders) {
            if (recorded.count(folder)) {
                QVERIFY2(!std::filesystem::exists(folder), folder.c_str());
                continue;
            }
            ++untouched;
            QVERIFY2(filesIn(folder) == static_cast<size_t>(files), (folder + " is half removed and not in the history").c_str());
        }
        QVERIFY2(untouched > 0, "the stop started no further folder");
    }

    // Without a clean the app ends at once, as the signal asks.
    void aTerminationSignalWithoutACleanQuitsAtOnce() {
        QVERIFY(app.start(true));
        QVERIFY(app.waitUntilListening());
        QVERIFY(app.signal(SIGTERM));
        QVERIFY2(app.endsWithin(20000), "the app did not end");
        QCOMPARE(app.endedBySignal(), SIGTERM);
        const QString output = app.output();
        QVERIFY2(DrivenApp::quiet(output), qPrintable(output));
    }
};

QUILLMAR_APP_TEST_MAIN(AppTerminationTests)
#include "AppTerminationTests.moc"
