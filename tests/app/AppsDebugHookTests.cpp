// The Applications screen from the outside: the real program on the fixture home, driven over
// a session bus of the test's own, writing snapshots of every tab at the default and the
// smallest window size, of the review sheet an uninstall opens, and of the Updates tab after
// "Update all" went through one failing cask.
#include <QDBusConnection>
#include <QFile>
#include <QImage>

#include "AppTestEnvironment.h"
#include "AppsFixture.h"
#include "DrivenApp.h"

using namespace quillmar::app::testing;

namespace {

void send(const QString& command) { QVERIFY(DrivenApp::send(command)); }
QImage snap(const QString& name) { return DrivenApp::snap(name); }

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

        send("section:Applications");
        // The first visit reads the inventory and then asks Homebrew for its outdated casks.
        const QString asked = QString::fromStdString(home + "/.brew-asked");
        QVERIFY(waitFor([&] { return QFile::exists(asked); }));
        QTest::qWait(1500);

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
