// The Protection screen from the outside: the real program on a fixture home with a ClamAV
// signature database of the test's own, driven over a session bus of its own (ctest starts it
// under dbus-run-session) through the debug hook, as a person would: scan, quarantine, restore,
// switch a start-up item off, and stop a full scan.
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "AppTestEnvironment.h"
#include "DrivenApp.h"

using namespace quillmar::app::testing;

namespace {

// What the test signature matches: a file of exactly these bytes.
const QByteArray marker = "quillmar protection hook test marker\n";

void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

std::string home(const std::string& relative) { return environment->home() + "/" + relative; }

// One command, acknowledged as done.
void run(const QString& command) { QVERIFY2(DrivenApp::command(command), qPrintable(command)); }
QImage snap(const QString& name) { return DrivenApp::snap(name); }

// The protection model's figures in the hook's state report.
QJsonObject protectionState() {
    return DrivenApp::state().value("features").toObject().value("Protection").toObject();
}

QJsonObject storedDefaults() {
    QFile file(QString::fromStdString(home(".config/Quillmar/defaults.json")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A stored JSON text of the protection model, parsed.
QJsonDocument storedDocument(const QString& key) {
    return QJsonDocument::fromJson(storedDefaults().value(key).toString().toUtf8());
}

std::string quarantineFolder() { return home("Library/Application Support/Quillmar/Quarantine"); }

// The slots of the quarantine store.
std::vector<std::string> storeSlots() {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(quarantineFolder(), error))
        if (entry.is_directory()) found.push_back(entry.path().string());
    return found;
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 07777;
    return info.st_mode & 07777;
}

// The process ids below `root` whose program is one of `names`.
std::set<int> descendantsNamed(qint64 root, const std::set<std::string>& names) {
    std::map<int, int> parents;
    std::map<int, std::string> programs;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        const size_t open = line.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        int parent = 0;
        char state = 0;
        std::istringstream rest(line.substr(close + 2));
        rest >> state >> parent;
        parents[std::stoi(name)] = parent;
        programs[std::stoi(name)] = line.substr(open + 1, close - open - 1);
    }
    std::set<int> found;
    for (const auto& [pid, program] : programs) {
        if (!names.count(program)) continue;
        for (int at = parents[pid], steps = 0; at > 1 && steps < 64; at = parents[at], ++steps)
            if (at == root) {
                found.insert(pid);
                break;
            }
    }
    return found;
}

}  // namespace

class AppProtectionHookTests final : public QObject {
    Q_OBJECT

    DrivenApp app;

    void start() {
        QVERIFY(app.start(true));
        QVERIFY(app.waitUntilListening());
    }

    void stop() {
        const QString output = app.stop();
        QVERIFY2(DrivenApp::quiet(output), qPrintable(output));
    }

private slots:
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run me under dbus-run-session");
        QVERIFY2(QFile::exists("/usr/bin/clamscan"), "ClamAV is installed by scripts/setup");
        QVERIFY2(QFile::exists("/usr/bin/bwrap"), "bubblewrap is installed by scripts/setup");
        // ClamAV with a database of this test: the MD5 of the marker. The official database file
        // that readiness looks for is stood in for by a dangling link, which ClamAV passes over.
        const std::string signatures = home("Library/Application Support/Quillmar/clamav");
        std::filesystem::create_directories(signatures);
        std::filesystem::create_symlink("/nonexistent/daily.cld", signatures + "/daily.cld");
        writeText(signatures + "/quillmar-test.hdb",
                  QCryptographicHash::hash(marker, QCryptographicHash::Md5).toHex().toStdString() + ":" +
                      std::to_string(marker.size()) + ":Quillmar.Test.Marker\n");
        // The user has chosen to scan with ClamAV.
        writeText(home(".config/Quillmar/defaults.json"), "{\"protection.useClam\": true}");
    }
    void cleanup() { stop(); }

    void quickScanQuarantineAndRestore() {
        const std::string target = home("Downloads/invoice.pdf.app");
        writeText(target, marker.toStdString());
        ::chmod(target.c_str(), 0640);
        start();
        run("section:Protection");
        QVERIFY(showsSomething(snap("protection-overview")));
        QVERIFY(showsSomething(DrivenApp::snapAtMinimumSize("protection-overview-min")));

        run("quickscan");
        QVERIFY(showsSomething(snap("protection-scanning")));
        // The scan's end stores one detection of the file.
        QTRY_VERIFY_WITH_TIMEOUT(storedDocument("protection.detections").array().size() == 1, 120000);
        const QJsonObject found = storedDocument("protection.detections").array().first().toObject();
        QCOMPARE(found.value("path").toString().toStdString(), target);
        QCOMPARE(found.value("engine").toString(), QString("ClamAV"));
        QVERIFY(waitFor([] { return DrivenApp::busy("Protection") == false; }));
        QVERIFY(showsSomething(snap("protection-found")));

        run("tab:Scan results");
        QVERIFY(DrivenApp::waitUntilShown("invoice.pdf.app"));
        QVERIFY(showsSomething(snap("protection-results")));
        run("press:Quarantine…");
        QVERIFY(DrivenApp::waitUntilShown("Quarantine \u201cinvoice.pdf.app\u201d?"));
        QVERIFY(showsSomething(snap("protection-confirm-quarantine")));
        run("press:Quarantine");
        QTRY_VERIFY_WITH_TIMEOUT(!std::filesystem::exists(target), 20000);
        // Moved into a slot of its own, locked, with its record beside its folder.
        QTRY_COMPARE(storeSlots().size(), size_t(1));
        const std::string slot = storeSlots().front();
        QVERIFY(std::filesystem::exists(slot + "/meta.json"));
        QCOMPARE(modeOf(slot + "/item/invoice.pdf.app"), mode_t(0));
        QTRY_VERIFY(storedDocument("protection.detections").array().isEmpty());

        // Motion is reduced: the tab highlight is in place as soon as the tab is chosen.
        run("tab:Quarantine");
        QVERIFY(DrivenApp::waitUntilShown("Restore"));
        QVERIFY(showsSomething(snap("protection-quarantine")));
        QVERIFY(showsSomething(DrivenApp::snapAtMinimumSize("protection-quarantine-min")));
        // The restore button exists only on a listed entry.
        run("press:Restore");
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(target), 20000);
        QCOMPARE(modeOf(target), mode_t(0640));
        QTRY_VERIFY(storeSlots().empty());
        std::filesystem::remove(target);
    }

    void suspiciousLaunchAgentIsSwitchedOff() {
        // A launch agent that runs a program from a temporary folder.
        const std::string program = environment->root() + "/tmp/updater/run.sh";
        writeText(program, "#!/bin/sh\nexit 0\n");
        ::chmod(program.c_str(), 0755);
        const std::string plist = home("Library/LaunchAgents/com.example.updater.plist");
        writeText(plist,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                  "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                  "<plist version=\"1.0\"><dict>\n"
                  "<key>Label</key><string>com.example.updater</string>\n"
                  "<key>ProgramArguments</key><array><string>" + program + "</string></array>\n"
                  "<key>RunAtLoad</key><true/>\n"
                  "</dict></plist>\n");
        start();
        run("section:Protection");
        run("tab:Startup items");
        // The agent is listed once the audit of what starts by itself has read it, however long
        // that takes; the row is pressed once that audit has ended, so no later list replaces
        // the row under the press.
        QVERIFY(waitFor([] {
            const QJsonObject state = protectionState();
            return !state.value("auditing").toBool(true) && state.value("items").toInt() > 0;
        }));
        QVERIFY(DrivenApp::waitUntilShown("com.example.updater"));
        QVERIFY(showsSomething(snap("protection-startup")));
        QVERIFY(DrivenApp::pressWhenShown("com.example.updater"));
        QVERIFY(DrivenApp::waitUntilShown("Switch off…"));
        QVERIFY(showsSomething(snap("protection-startup-detail")));
        QVERIFY(showsSomething(DrivenApp::snapAtMinimumSize("protection-startup-min")));
        QVERIFY(DrivenApp::pressWhenShown("Switch off…"));
        QVERIFY(DrivenApp::waitUntilShown("Switch off \u201ccom.example.updater\u201d?"));
        QVERIFY(showsSomething(snap("protection-confirm-switch-off")));
        QVERIFY(DrivenApp::pressWhenShown("Switch off and quarantine"));
        // The switch-off has ended, however long a loaded machine makes it take, once no step of
        // the quarantine store is under way and the quarantine lists the agent's file.
        QVERIFY(waitFor([] {
            const QJsonObject state = protectionState();
            return state.value("storeSteps").toInt(-1) == 0 && state.value("quarantined").toInt() == 1;
        }));
        QVERIFY(!std::filesystem::exists(plist));
        QCOMPARE(storeSlots().size(), size_t(1));
        QVERIFY(std::filesystem::exists(storeSlots().front() + "/item/com.example.updater.plist"));
        QVERIFY(showsSomething(snap("protection-startup-after")));
    }

    void stopEndsAFullScansEngines() {
        // Compressed files that take ClamAV a while each, so the scan is still running when stopped.
        const std::string folder = home("Archive");
        std::filesystem::create_directories(folder);
        QProcess make;
        make.start("/bin/sh", {"-c", "head -c 90M /dev/zero | gzip -1 > '" + QString::fromStdString(folder) + "/0.gz'"});
        QVERIFY(make.waitForFinished(120000));
        for (int i = 1; i < 40; ++i)
            std::filesystem::copy_file(folder + "/0.gz", folder + "/" + std::to_string(i) + ".gz");
        start();
        run("section:Protection");
        run("fullscan");
        QTRY_VERIFY_WITH_TIMEOUT(!descendantsNamed(app.processId(), {"clamscan"}).empty(), 120000);
        QCOMPARE(DrivenApp::busy("Protection"), std::optional(true));
        QVERIFY(showsSomething(snap("protection-full-scan")));
        run("stop");
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(descendantsNamed(app.processId(), {"clamscan", "bwrap"}).empty(), 2000);
        qInfo() << "engines ended" << clock.elapsed() << "ms after stop";
        QTRY_VERIFY_WITH_TIMEOUT(storedDocument("protection.lastSummary").object().value("cancelled").toBool(), 20000);
        QVERIFY(waitFor([] { return DrivenApp::busy("Protection") == false; }));
        QVERIFY(showsSomething(snap("protection-stopped")));
        std::filesystem::remove_all(folder);
    }
};

QUILLMAR_APP_TEST_MAIN(AppProtectionHookTests)
#include "AppProtectionHookTests.moc"
