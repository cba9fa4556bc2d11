// The debug hook from the outside: the real program on a fixture home, driven over a session
// bus of the test's own (ctest starts it under dbus-run-session), writing its snapshots.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "ActivityLog.h"
#include "AppTestEnvironment.h"
#include "DrivenApp.h"

using namespace quillmar::app::testing;

namespace {

void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// The defaults store of the running app, as JSON.
QJsonObject storedDefaults() {
    QFile file(QString::fromStdString(environment->home()) + "/.config/Quillmar/defaults.json");
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool waitForDefault(const QString& key) {
    return waitFor([&] { return storedDefaults().contains(key); });
}

void send(const QString& command) { QVERIFY(DrivenApp::send(command)); }
QString snapshotFolder() { return DrivenApp::snapshotFolder(); }
QImage waitForSnapshot(const QString& name) { return DrivenApp::waitForSnapshot(name); }

}  // namespace

class AppDebugHookTests final : public QObject {
    Q_OBJECT

    DrivenApp app;

    void start(bool snapshots) { QVERIFY(app.start(snapshots)); }

    // Stops the app; whatever it printed must hold no warning of QML, Qt or the sanitizers.
    void stop() {
        const QString output = app.stop();
        QVERIFY2(DrivenApp::quiet(output), qPrintable(output));
    }

private slots:
    void initTestCase() { QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run me under dbus-run-session"); }
    void cleanup() { stop(); }

    void drivenAppWritesSnapshotsAndScans() {
        // A project whose dependency folder the scan offers as a Safe developer item.
        const std::string project = environment->home() + "/Projects/site";
        writeText(project + "/package.json", "{\"name\": \"site\"}");
        for (int i = 0; i < 20; ++i)
            writeText(project + "/node_modules/pkg" + std::to_string(i) + "/index.js", std::string(70000, 'x'));
        // A second project under git with one uncommitted file, for the projects table.
        const std::string crate = environment->home() + "/Projects/engine";
        writeText(crate + "/Cargo.toml", "[package]\nname = \"engine\"\n");
        writeText(crate + "/target/debug/engine", std::string(90000, 'z'));
        QProcess git;
        git.setWorkingDirectory(QString::fromStdString(crate));
        git.start("git", {"init", "-q"});
        QVERIFY(git.waitForFinished(60000));
        const std::string mapped = environment->home() + "/Mapped folder";
        writeText(mapped + "/a/big.bin", std::string(100000, 'y'));

        start(true);
        // The hook listens once the main window is up; ask until it answers.
        QVERIFY(app.waitUntilListening());

        send("scan");
        send("section:Developer");
        QTest::qWait(300);
        send("snap:dev");
        const QImage developer = waitForSnapshot("dev");
        QVERIFY(!developer.isNull());
        QCOMPARE(developer.width(), 1180);
        send("size:1280x800");
        QTest::qWait(300);
        send("snap:wide");
        const QImage wide = waitForSnapshot("wide");
        QVERIFY(!wide.isNull());
        QCOMPARE(wide.width(), 1280);
        QCOMPARE(wide.height(), 800);

        // The scan remembers its file count when it ends; the badges show by then.
        QVERIFY(waitForDefault("estimate.storage"));
        QTest::qWait(300);
        send("snap:scanned");
        QVERIFY(!waitForSnapshot("scanned").isNull());
        // The Developer list after the scan, then its projects.
        send("size:1180x760");
        send("section:Developer");
        QTest::qWait(300);
        send("snap:dev-list");
        QVERIFY(!waitForSnapshot("dev-list").isNull());
        send("tab:Projects");
        QTest::qWait(300);
        send("snap:dev-projects");
        QVERIFY(!waitForSnapshot("dev-projects").isNull());
        send("tab:Items");

        // A map scan of a folder remembers its count under the folder's exact key.
        send("map:" + QString::fromStdString(mapped));
        QVERIFY(waitForDefault("estimate.map." + QString::fromStdString(mapped)));
        QVERIFY(storedDefaults().value("estimate.map." + QString::fromStdString(mapped)).toInt() >= 1);

        send("menubar:popover");
        const QImage popover = waitForSnapshot("popover");
        QVERIFY(!popover.isNull());
        QCOMPARE(popover.width(), 320);
        send("glyph:glyphs");
        const QImage glyphs = waitForSnapshot("glyphs");
        QCOMPARE(glyphs.size(), QSize(472, 352));
        send("snap:../../escape attempt");
        QVERIFY(!waitForSnapshot("escapeattempt").isNull());
    }

    // Home before and after a scan, the map of the home with its tiles, and the history screen
    // empty and then with all four cards, each written by the running program.
    void screensShowTheFixtureHome() {
        QDir(snapshotFolder()).removeRecursively();
        const std::string project = environment->home() + "/Work/shop";
        writeText(project + "/package.json", "{\"name\": \"shop\"}");
        for (int i = 0; i < 12; ++i)
            writeText(project + "/node_modules/dep" + std::to_string(i) + "/index.js", std::string(90000, 'x'));
        writeText(environment->home() + "/Videos/talk.mp4", std::string(6'000'000, 'v'));
        std::filesystem::remove(quillmar::ActivityLog::file());

        start(true);
        QVERIFY(app.waitUntilListening("screens-ready"));
        send("section:Activity");
        QTest::qWait(500);
        send("snap:screens-activity-empty");
        QVERIFY(!waitForSnapshot("screens-activity-empty").isNull());
        send("section:Home");
        QTest::qWait(300);
        send("snap:screens-home-before");
        QVERIFY(!waitForSnapshot("screens-home-before").isNull());

        send("scan");
        QVERIFY(waitForDefault("estimate.storage"));
        QTest::qWait(500);
        send("snap:screens-home-after");
        const QImage after = waitForSnapshot("screens-home-after");
        QVERIFY(!after.isNull());
        QVERIFY(after != waitForSnapshot("screens-home-before"));

        send("map:" + QString::fromStdString(environment->home()));
        QVERIFY(waitForDefault("estimate.map." + QString::fromStdString(environment->home())));
        send("section:Map");
        QTest::qWait(500);
        send("snap:screens-map");
        QVERIFY(!waitForSnapshot("screens-map").isNull());

        const auto now = std::chrono::system_clock::now();
        quillmar::ActivityLog::append({"a", "~/Work/shop/node_modules", quillmar::Category::projects, 1'080'000, true,
                                       std::nullopt, now});
        quillmar::ActivityLog::append({"b", "~/.cache/pip", quillmar::Category::packageCaches, 800'000'000, true,
                                       std::nullopt, now - std::chrono::hours(50)});
        quillmar::ActivityLog::append({"c", "/var/locked", quillmar::Category::systemJunk, 0, false,
                                       std::string("Permission denied"), now - std::chrono::hours(1)});
        send("section:Activity");
        QTest::qWait(800);
        send("snap:screens-activity");
        QVERIFY(!waitForSnapshot("screens-activity").isNull());
        QVERIFY(waitForSnapshot("screens-activity") != waitForSnapshot("screens-activity-empty"));
        const QString keepFolder = qEnvironmentVariable("QUILLMAR_SMOKE_SNAPSHOTS");
        if (!keepFolder.isEmpty())
            for (const char* name : {"screens-activity-empty", "screens-home-before", "screens-home-after", "screens-map",
                                     "screens-activity"})
                QFile::copy(snapshotFolder() + "/" + name + ".png", keepFolder + "/hook-" + name + ".png");
    }

    // The Performance screen at the default and the smallest window size, the tray popover and
    // the glyph sheet, each written by the running program; the glyph sheet equals its golden
    // image pixel for pixel.
    void performanceScreenAndTray() {
        QDir(snapshotFolder()).removeRecursively();
        start(true);
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(snapshotFolder() + "/perf-ready.png") && clock.elapsed() < 120000) {
            send("snap:perf-ready");
            QTest::qWait(500);
        }
        send("section:Performance");
        QTest::qWait(5000);  // two samples, so the sparklines have a line
        send("snap:performance");
        const QImage screen = waitForSnapshot("performance");
        QVERIFY(showsSomething(screen));
        // The figures on screen are the kernel's: memory as /proc/meminfo has it, within a few
        // percent of the whole (other programs run meanwhile), and a processor share.
        send("figures:perf-figures");
        const QString figuresPath = snapshotFolder() + "/perf-figures.json";
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(figuresPath), 30000);
        QFile figuresFile(figuresPath);
        QVERIFY(figuresFile.open(QIODevice::ReadOnly));
        const QJsonObject figures = QJsonDocument::fromJson(figuresFile.readAll()).object();
        std::ifstream meminfo("/proc/meminfo");
        double memTotal = 0, memAvailable = 0;
        for (std::string field; meminfo >> field;) {
            double kib = 0;
            meminfo >> kib;
            meminfo.ignore(64, '\n');
            if (field == "MemTotal:") memTotal = kib * 1024;
            if (field == "MemAvailable:") memAvailable = kib * 1024;
        }
        QCOMPARE(figures["memoryTotal"].toDouble(), memTotal);
        QVERIFY2(std::abs(figures["memoryUsed"].toDouble() - (memTotal - memAvailable)) < 0.05 * memTotal,
                 qPrintable(QString::number(figures["memoryUsed"].toDouble()) + " in use against " +
                            QString::number(memTotal - memAvailable)));
        QVERIFY(figures["cpu"].toDouble() >= 0 && figures["cpu"].toDouble() <= 1);
        QVERIFY(figures.contains("topApps"));
        QVERIFY(showsSomething(DrivenApp::snapAtMinimumSize("performance-small", 1500)));
        // The whole page at once: the start-up, maintenance, weekly-scan and screen-cleaning parts.
        send("size:1180x2300");
        QTest::qWait(1500);
        send("snap:performance-whole");
        QVERIFY(showsSomething(waitForSnapshot("performance-whole")));
        send("menubar:menubar");
        const QImage popover = waitForSnapshot("menubar");
        QVERIFY(showsSomething(popover));
        QCOMPARE(popover.width(), 320);
        send("glyph:glyph");
        const QImage glyphs = waitForSnapshot("glyph");
        const QString golden = QStringLiteral(QUILLMAR_APP_SOURCE_DIR "/../tests/app/golden/glyph-sheet.png");
        if (qEnvironmentVariable("QUILLMAR_WRITE_GOLDEN") == QLatin1String("1")) glyphs.save(golden);
        QCOMPARE(glyphs.convertToFormat(QImage::Format_ARGB32), QImage(golden).convertToFormat(QImage::Format_ARGB32));
        const QString keepFolder = qEnvironmentVariable("QUILLMAR_SMOKE_SNAPSHOTS");
        if (!keepFolder.isEmpty())
            for (const char* name : {"performance", "performance-small", "performance-whole", "menubar", "glyph"})
                QFile::copy(snapshotFolder() + "/" + name + ".png", keepFolder + "/hook-" + name + ".png");
    }

    void withoutTheSwitchNothingListens() {
        QDir(snapshotFolder()).removeRecursively();
        start(false);
        QTest::qWait(3000);
        for (int i = 0; i < 5; ++i) {
            send("snap:off");
            QTest::qWait(300);
        }
        QVERIFY(app.running());
        QVERIFY(!QFileInfo::exists(snapshotFolder()));
    }
};

QUILLMAR_APP_TEST_MAIN(AppDebugHookTests)
#include "AppDebugHookTests.moc"
