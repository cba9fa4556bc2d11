// The low-disk notification from the outside: the real program on a desktop with a notification
// service but no tray (the offscreen platform has none), on a session bus of the test's own
// (ctest starts it under dbus-run-session), where the test itself answers as the desktop's
// notification service.
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QVariantMap>

#include "AppTestEnvironment.h"
#include "DrivenApp.h"

using namespace quillmar::app::testing;

namespace {

// The freedesktop notification service, as far as the app uses it: every Notify is kept.
class FakeNotifications final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Posted {
        QString summary;
        QString body;
    };
    QList<Posted> posted;

public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body, const QStringList&,
                const QVariantMap&, int) {
        posted.append({summary, body});
        return static_cast<uint>(posted.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

QString defaultsPath() { return qEnvironmentVariable("XDG_CONFIG_HOME") + "/Quillmar/defaults.json"; }

QJsonObject storedDefaults() {
    QFile file(defaultsPath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A warning level no disk reaches, so every disk is low.
void warnBelowEveryDisk() {
    QJsonObject settings = storedDefaults();
    settings.insert("lowDiskWarningGB", 9000000);
    QDir().mkpath(QFileInfo(defaultsPath()).path());
    QFile file(defaultsPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(settings).toJson());
}

}  // namespace

class AppLowDiskHookTests final : public QObject {
    Q_OBJECT

    FakeNotifications notifications;

private slots:
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run me under dbus-run-session");
        QVERIFY(QDBusConnection::sessionBus().registerObject("/org/freedesktop/Notifications", &notifications,
                                                             QDBusConnection::ExportAllSlots));
        QVERIFY(QDBusConnection::sessionBus().registerService("org.freedesktop.Notifications"));
        QVERIFY2(!QSystemTrayIcon::isSystemTrayAvailable(), "the case is a desktop without a tray");
    }

    // Regression: the low-disk watch was made only when a tray icon attached, so on a desktop
    // with a notification service and no tray a low disk was never notified.
    void aLowDiskIsNotifiedOnceAtLaunchWithoutATray() {
        warnBelowEveryDisk();
        {
            DrivenApp app;
            QVERIFY(app.start(true));
            QVERIFY(app.waitUntilListening());
            QVERIFY(waitFor([&] { return !notifications.posted.isEmpty(); }, 60000));
            QCOMPARE(notifications.posted.front().summary, QStringLiteral("Disk space is low"));
            QVERIFY2(notifications.posted.front().body.endsWith(
                         " free, below your 9000000 GB warning. Open Quillmar to see what's safe to reclaim."),
                     qPrintable(notifications.posted.front().body));
            // The date is remembered once the service took it.
            QVERIFY(waitFor([] { return storedDefaults().contains("lowDisk.lastNotified"); }, 60000));
            QVERIFY(!app.state().isEmpty());
            QCOMPARE(notifications.posted.size(), 1);
            const QString output = app.stop();
            QVERIFY2(DrivenApp::quiet(output), qPrintable(output));
        }
        // The next launch on the same day stays quiet: once a day.
        const QJsonValue remembered = storedDefaults().value("lowDisk.lastNotified");
        DrivenApp again;
        QVERIFY(again.start(true));
        QVERIFY(again.waitUntilListening());
        QVERIFY(!again.state().isEmpty());
        QCOMPARE(notifications.posted.size(), 1);
        QCOMPARE(storedDefaults().value("lowDisk.lastNotified"), remembered);
        const QString output = again.stop();
        QVERIFY2(DrivenApp::quiet(output), qPrintable(output));
    }
};

QUILLMAR_APP_TEST_MAIN(AppLowDiskHookTests)
#include "AppLowDiskHookTests.moc"
