// The real program run from a test and driven through its debug hook over the test's own
// session bus (ctest starts such tests under dbus-run-session). Shared by every test that looks
// at the app from the outside.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <functional>

#include "AppTestEnvironment.h"

namespace quillmar::app::testing {

// Waits, keeping the event loop running, until the condition holds; false when it never did.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 120000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (condition()) return true;
        QTest::qWait(200);
    }
    return condition();
}

class DrivenApp final {
public:
    DrivenApp() = default;
    DrivenApp(const DrivenApp&) = delete;
    DrivenApp& operator=(const DrivenApp&) = delete;
    ~DrivenApp() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    static QString snapshotFolder() { return QDir::tempPath() + "/quillmar-snapshots-" + QString::number(::getuid()); }

    // One debug-hook command, as the hook's D-Bus signal.
    static bool send(const QString& command) {
        QDBusMessage signal = QDBusMessage::createSignal("/com/vostrel/quillmar", "com.vostrel.quillmar", "debug");
        signal << command;
        const bool sent = QDBusConnection::sessionBus().send(signal);
        QDBusConnection::sessionBus().interface();  // flushes the queue
        return sent;
    }

    // Starts the program; with `snapshots` its debug hook listens.
    bool start(bool snapshots, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        QProcessEnvironment env = environment;
        if (snapshots) env.insert("QUILLMAR_SNAPSHOTS", "1");
        else env.remove("QUILLMAR_SNAPSHOTS");
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QUILLMAR_APP_BINARY, {});
        return process_.waitForStarted();
    }

    // The hook listens once the main window is up: asks for a snapshot until one is written.
    bool waitUntilListening(const QString& name = "ready") {
        // A snapshot of an earlier run must not pass for this one's.
        QFile::remove(snapshotFolder() + "/" + name + ".png");
        return waitFor([&] {
            send("snap:" + name);
            QTest::qWait(300);
            return QFile::exists(snapshotFolder() + "/" + name + ".png");
        });
    }

    // Waits until the named snapshot exists and can be read whole; a null image when it never did.
    static QImage waitForSnapshot(const QString& name, int timeoutMs = 120000) {
        const QString path = snapshotFolder() + "/" + name + ".png";
        QImage image;
        waitFor(
            [&] {
                image = QImage(path);
                return !image.isNull();
            },
            timeoutMs);
        return image;
    }

    // Asks for a fresh snapshot, waits for it, and keeps a copy for a person to look at.
    static QImage snap(const QString& name) {
        QFile::remove(snapshotFolder() + "/" + name + ".png");
        send("snap:" + name);
        const QImage image = waitForSnapshot(name);
        keep(image, name);
        return image;
    }

    // The main window's default and smallest sizes, as the hook's "size:" command takes them.
    static constexpr const char* defaultSize = "1180x760";
    static constexpr const char* minimumSize = "980x640";

    // Shrinks the window to its smallest size, snaps it there once it has laid itself out
    // again, and gives it back its default size.
    static QImage snapAtMinimumSize(const QString& name, int settleMs = 500) {
        send(QStringLiteral("size:") + minimumSize);
        QTest::qWait(settleMs);
        const QImage image = snap(name);
        send(QStringLiteral("size:") + defaultSize);
        return image;
    }

    bool running() const { return process_.state() == QProcess::Running; }
    qint64 processId() const { return process_.processId(); }

    // Sends the program a signal, as the desktop does at logout (SIGTERM) or a terminal does.
    bool signal(int number) const { return running() && ::kill(static_cast<pid_t>(processId()), number) == 0; }
    // Waits for the program to end; true when it did within the time.
    bool endsWithin(int timeoutMs) {
        return process_.state() == QProcess::NotRunning || process_.waitForFinished(timeoutMs);
    }
    // The signal that ended the program, 0 when it exited by itself.
    int endedBySignal() const {
        return process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::CrashExit
                   ? process_.exitCode()
                   : 0;
    }
    // Everything the program printed and nobody has read yet.
    QString output() { return QString::fromLocal8Bit(process_.readAll()); }

    // Ends the program and returns everything it printed (empty when it was not running).
    QString stop() {
        if (process_.state() == QProcess::NotRunning) return {};
        process_.terminate();
        if (!process_.waitForFinished(20000)) {
            process_.kill();
            process_.waitForFinished();
        }
        return QString::fromLocal8Bit(process_.readAll());
    }

    // Output that holds no warning of QML, Qt or the sanitizers.
    static bool quiet(const QString& output) {
        return !output.contains("qrc:/") && !output.contains("QML") && !output.contains("Sanitizer") &&
               !output.contains("runtime error");
    }

private:
    QProcess process_;
};

}  // namespace quillmar::app::testing
