// The Applications screen from the outside: the real program on the fixture home, driven over
// a session bus of the test's own, writing snapshots of every tab at the default and the
// smallest window size, of the review sheet an uninstall opens, and of the Updates tab after
// "Update all" went through one failing cask.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>

#include "AppTestEnvironment.h"
#include "AppsFixture.h"

using namespace quillmar::app::testing;

namespace {

void send(const QString& command) {
    QDBusMessage signal = QDBusMessage::createSignal("/com/vostrel/quillmar", "com.vostrel.quillmar", "debug");
    signal << command;
    QVERIFY(QDBusConnection::sessionBus().send(signal));
    QDBusConnection::sessionBus().interface();  // flushes the queue
}

QString snapshotFolder() { return QDir::tempPath() + "/quillmar-snapshots-" + QString::number(::getuid()); }

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 120000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (condition()) return true;
        QTest::qWait(200);
    }
    return false;
}

// Asks for a snapshot and waits until it can be read whole.
QImage snap(const QString& name) {
    const QString path = snapshotFolder() + "/" + name + ".png";
    QFile::remove(path);
    send("snap:" + name);
    QImage image;
    waitFor([&] {
        image = QImage(path);
        return !image.isNull();
    });
    keep(image, name);
    return image;
}

}  // namespace

class AppsDebugHookTests final : public QObject {
    Q_OBJECT

    QProcess app;

private slots:
    void initTestCase() { QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run me under dbus-run-session"); }

    void everyTabOnTheFixtureHome() {
        const std::string home = environment->home();
        AppsFixture::make(home);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLMAR_SNAPSHOTS", "1");
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QUILLMAR_APP_BINARY, {});
        QVERIFY(app.waitForStarted());
        // The hook listens once the main window is up; ask until it answers.
        QVERIFY(waitFor([] {
            send("snap:ready");
            QTest::qWait(300);
            return QFile::exists(snapshotFolder() + "/ready.png");
        }));

        send("section:Applications");
        // The first visit reads the inventory and then asks Homebrew for its outdated casks.
        const QString asked = QString::fromStdString(home + "/.brew-asked");
        QVERIFY(waitFor([&] { return QFile::exists(asked); }));
        QTest::qWait(1500);

        for (const QString& size : {QString(), QString("980x640")}) {
            if (!size.isEmpty()) send("size:" + size);
            const QString suffix = size.isEmpty() ? QString() : "-small";
            for (const QString& tab : {"Leftovers", "Updates", "Extensions", "Uninstaller"}) {
                send("tab:" + tab);
                QTest::qWait(700);
                QVERIFY(!snap("apps-" + tab.toLower() + suffix).isNull());
            }
        }
        send("size:1180x760");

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

        app.terminate();
        if (!app.waitForFinished(20000)) {
            app.kill();
            app.waitForFinished();
        }
        const QString output = QString::fromLocal8Bit(app.readAll());
        QVERIFY2(!output.contains("qrc:/") && !output.contains("QML") && !output.contains("Sanitizer") &&
                     !output.contains("runtime error"),
                 qPrintable(output));
    }
};

QUILLMAR_APP_TEST_MAIN(AppsDebugHookTests)
#include "AppsDebugHookTests.moc"
