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

// Whether the process holds an inotify descriptor.
bool holdsInotify(qint64 pid) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable).string() == "anon_inode:inotify") return true;
    }
    return false;
}

bool waitForDefault(const QString& key) {
    return waitFor([&] { return storedDefaults().contains(key); });
}

// One command, acknowledged as done.
void run(const QString& command) { QVERIFY2(DrivenApp::command(command), qPrintable(command)); }
QString snapshotFolder() { return DrivenApp::snapshotFolder(); }
QImage snap(const QString& name) { return DrivenApp::snap(name); }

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

        run("scan");
        run("section:Developer");
        const QImage developer = snap("dev");
        QVERIFY(showsSomething(developer));
        QCOMPARE(developer.width(), 1180);
        run("size:1280x800");
        const QImage wide = snap("wide");
        QCOMPARE(wide.width(), 1280);
        QCOMPARE(wide.height(), 800);

        // The scan remembers its file count when it ends; the badges show by then.
        QVERIFY(waitForDefault("estimate.storage"));
        QVERIFY(showsSomething(snap("scanned")));
        // The Developer list after the scan offers the dependency folder, then its projects.
        run("size:1180x760");
        run("section:Developer");
        QVERIFY(DrivenApp::waitUntilShown("~/Projects/site/node_modules"));
        QVERIFY(showsSomething(snap("dev-list")));
        run("tab:Projects");
        QVERIFY(DrivenApp::waitUntilShown("engine"));
        QVERIFY(showsSomething(snap("dev-projects")));
        run("tab:Items");

        // A map scan of a folder remembers its count under the folder's exact key.
        run("map:" + QString::fromStdString(mapped));
        QVERIFY(waitForDefault("estimate.map." + QString::fromStdString(mapped)));
        QVERIFY(storedDefaults().value("estimate.map." + QString::fromStdString(mapped)).toInt() >= 1);

        // The popover is written once it has been on screen a moment; the command is
        // acknowledged then.
        QFile::remove(snapshotFolder() + "/popover.png");
        run("menubar:popover");
        const QImage popover(snapshotFolder() + "/popover.png");
        QVERIFY(showsSomething(popover));
        QCOMPARE(popover.width(), 320);
        run("glyph:glyphs");
        const QImage glyphs(snapshotFolder() + "/glyphs.png");
        QCOMPARE(glyphs.size(), QSize(472, 352));
        run("snap:../../escape attempt");
        QVERIFY(!QImage(snapshotFolder() + "/escapeattempt.png").isNull());
        // Commands that do nothing are acknowledged as refused.
        QVERIFY(!DrivenApp::command("section:Nowhere"));
        QVERIFY(!DrivenApp::command("press:No such button"));
        QVERIFY(!DrivenApp::command("shown:No such text"));
        QVERIFY(!DrivenApp::command("nonsense"));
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
        QVERIFY(app.waitUntilListening());
        run("section:Activity");
        const QImage activityEmpty = snap("screens-activity-empty");
        QVERIFY(showsSomething(activityEmpty));
        run("section:Home");
        const QImage before = snap("screens-home-before");
        QVERIFY(showsSomething(before));

        run("scan");
        QVERIFY(waitForDefault("estimate.storage"));
        const QImage after = snap("screens-home-after");
        QVERIFY(showsSomething(after));
        QVERIFY(after != before);

        run("map:" + QString::fromStdString(environment->home()));
        QVERIFY(waitForDefault("estimate.map." + QString::fromStdString(environment->home())));
        run("section:Map");
        QVERIFY(showsSomething(snap("screens-map")));

        const auto now = std::chrono::system_clock::now();
        quillmar::ActivityLog::append({"a", "~/Work/shop/node_modules", quillmar::Category::projects, 1'080'000, true,
                                       std::nullopt, now});
        quillmar::ActivityLog::append({"b", "~/.cache/pip", quillmar::Category::packageCaches, 800'000'000, true,
                                       std::nullopt, now - std::chrono::hours(50)});
        quillmar::ActivityLog::append({"c", "/var/locked", quillmar::Category::systemJunk, 0, false,
                                       std::string("Permission denied"), now - std::chrono::hours(1)});
        // The history is read again when its screen is shown; its lines appear once read.
        run("section:Activity");
        QVERIFY(DrivenApp::waitUntilShown("~/.cache/pip"));
        const QImage activity = snap("screens-activity");
        QVERIFY(showsSomething(activity));
        QVERIFY(activity != activityEmpty);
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
        QVERIFY(app.waitUntilListening());
        run("section:Performance");
        // The sparklines draw a line once two samples are in: after the first sample shows in the
        // figures, the screen changes when the second arrives.
        QVERIFY(waitFor([] {
            if (!DrivenApp::command("figures:perf-first")) return false;
            QFile file(snapshotFolder() + "/perf-first.json");
            return file.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(file.readAll()).object().contains("cpu");
        }));
        const QImage first = snap("performance-first");
        QVERIFY(waitFor([&] { return snap("performance") != first; }));
        const QImage screen = snap("performance");
        QVERIFY(showsSomething(screen));
        // The figures on screen are the kernel's: memory as /proc/meminfo has it, within a few
        // percent of the whole (other programs run meanwhile), and a processor share.
        run("figures:perf-figures");
        const QString figuresPath = snapshotFolder() + "/perf-figures.json";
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
        QVERIFY(showsSomething(DrivenApp::snapAtMinimumSize("performance-small")));
        // The whole page at once: the start-up, maintenance, weekly-scan and screen-cleaning parts.
        run("size:1180x2300");
        const QImage whole = snap("performance-whole");
        QVERIFY(showsSomething(whole));
        QCOMPARE(whole.height(), 2300);
        run("menubar:menubar");
        const QImage popover(snapshotFolder() + "/menubar.png");
        QVERIFY(showsSomething(popover));
        QCOMPARE(popover.width(), 320);
        run("glyph:glyph");
        const QImage glyphs(snapshotFolder() + "/glyph.png");
        const QString golden = QStringLiteral(QUILLMAR_APP_SOURCE_DIR "/../tests/app/golden/glyph-sheet.png");
        if (qEnvironmentVariable("QUILLMAR_WRITE_GOLDEN") == QLatin1String("1")) glyphs.save(golden);
        QCOMPARE(glyphs.convertToFormat(QImage::Format_ARGB32), QImage(golden).convertToFormat(QImage::Format_ARGB32));
        const QString keepFolder = qEnvironmentVariable("QUILLMAR_SMOKE_SNAPSHOTS");
        if (!keepFolder.isEmpty())
            for (const char* name : {"performance", "performance-small", "performance-whole", "menubar", "glyph"})
                QFile::copy(snapshotFolder() + "/" + name + ".png", keepFolder + "/hook-" + name + ".png");
    }

    // Without the switch the hook never listens. The app starts live sync right after the point
    // where the hook would have begun to listen, so once it holds its inotify descriptor a
    // listening hook would answer each command within milliseconds. That nothing happens is
    // what is tested, so each command is given a generous second to show that it was not heard.
    void withoutTheSwitchNothingListens() {
        QDir(snapshotFolder()).removeRecursively();
        start(false);
        QVERIFY(waitFor([&] { return holdsInotify(app.processId()); }));
        for (int i = 0; i < 3; ++i) {
            QVERIFY(DrivenApp::send("snap:off"));
            QVERIFY(!waitFor([] { return QFileInfo::exists(snapshotFolder()); }, 1000, 50));
        }
        QVERIFY(app.running());
        QVERIFY(!QFileInfo::exists(snapshotFolder()));
    }
};

QUILLMAR_APP_TEST_MAIN(AppDebugHookTests)
#include "AppDebugHookTests.moc"
