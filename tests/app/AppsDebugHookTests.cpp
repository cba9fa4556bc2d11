// The Applications screen from the outside: the real program on the fixture home, driven over
// a session bus of the test's own, writing snapshots of every tab at the default and the
// smallest window size, of the review sheet an uninstall opens, and of the Updates tab after
// "Update all" went through one failing cask.
#include <QDBusConnection>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "AppTestEnvironment.h"
#include "AppsFixture.h"
#include "DrivenApp.h"

using namespace quillmar::app::testing;

namespace {

void send(const QString& command) { QVERIFY(DrivenApp::send(command)); }
QImage snap(const QString& name) { return DrivenApp::snap(name); }

// Asks for a state report and reads it; empty when none came within a few seconds.
QJsonObject stateReport(const QString& name) {
    const QString path = DrivenApp::snapshotFolder() + "/" + name + ".json";
    QFile::remove(path);
    if (!DrivenApp::send("state:" + name)) return {};
    QJsonObject report;
    waitFor(
        [&] {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return false;
            report = QJsonDocument::fromJson(file.readAll()).object();
            return !report.isEmpty();
        },
        10000);
    return report;
}

}  // namespace

class AppsDebugHookTests final : public QObject {
    Q_OBJECT

    DrivenApp app;

private slots:
    void initTestCase() { QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run me under dbus-run-session"); }

    void everyTabOnTheFixtureHome() {
        const std::string home = environment->home();
        AppsFixture::make(home);
        QVERIFY(app.start(true));
        QVERIFY(app.waitUntilListening());

        send("frames:start");
        send("section:Applications");
        // The first visit reads the inventory and then asks Homebrew for its outdated casks.
        const QString asked = QString::fromStdString(home + "/.brew-asked");
        QVERIFY(waitFor([&] { return QFile::exists(asked); }));
        QTest::qWait(1500);

        // The state report counts the apps and the measured ones, and the frames drawn since
        // "frames:start", which the window was asked for all along.
        QJsonObject report;
        QVERIFY(waitFor([&] {
            report = stateReport("apps-state");
            const QJsonObject apps = report["features"].toObject()["Applications"].toObject();
            return apps["loaded"].toBool() && apps["apps"].toInt() == 2 && apps["measured"].toInt() == 2;
        }));
        const QJsonObject frames = report["frameTiming"].toObject();
        QVERIFY(frames["recording"].toBool());
        QVERIFY2(frames["frames"].toDouble() >= 10, qPrintable(QJsonDocument(frames).toJson()));
        QVERIFY(frames["medianMs"].toDouble() > 0);
        QVERIFY(!frames["longest"].toArray().isEmpty());
        send("frames:stop");
        QVERIFY(waitFor([&] { return !stateReport("apps-state-stopped")["frameTiming"].toObject()["recording"].toBool(); }));

        for (const QString& tab : {"Leftovers", "Updates", "Extensions", "Uninstaller"}) {
            send("tab:" + tab);
            QTest::qWait(700);
            QVERIFY(!snap("apps-" + tab.toLower()).isNull());
            QVERIFY(!DrivenApp::snapAtMinimumSize("apps-" + tab.toLower() + "-small").isNull());
        }

        send("tab:Updates");
        send("updateall");
        const QString upgraded = QString::fromStdString(home + "/.brew-upgraded");
        QVERIFY(waitFor([&] { return QFile::exists(upgraded); }));
        QTest::qWait(1500);
        QVERIFY(!snap("apps-updated").isNull());

        // An uninstall asked through the hook selects the app and opens the review sheet.
        send("tab:Uninstaller");
        QTest::qWait(700);
        send("uninstall:Fixture");
        QTest::qWait(1500);
        QVERIFY(!snap("apps-uninstall-review").isNull());

        const QString output = app.stop();
        QVERIFY2(DrivenApp::quiet(output), qPrintable(output));
    }
};

QUILLMAR_APP_TEST_MAIN(AppsDebugHookTests)
#include "AppsDebugHookTests.moc"
