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
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <functional>
#include <optional>
#include <utility>

#include "AppTestEnvironment.h"

namespace quillmar::app::testing {

// Waits, keeping the event loop running, until the condition holds; false when it never did.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 120000, int everyMs = 200) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (condition()) return true;
        QTest::qWait(everyMs);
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

    // One debug-hook command, as the hook's D-Bus signal, without waiting for it to be taken.
    static bool send(const QString& command) {
        QDBusMessage signal = QDBusMessage::createSignal("/com/vostrel/quillmar", "com.vostrel.quillmar", "debug");
        signal << command;
        const bool sent = QDBusConnection::sessionBus().send(signal);
        QDBusConnection::sessionBus().interface();  // flushes the queue
        return sent;
    }

    // The acknowledgements the hook has written so far, whole lines only: "done" or "refused", a
    // tab and the command.
    static QStringList acknowledgements() {
        QFile log(snapshotFolder() + "/acknowledged.log");
        if (!log.open(QIODevice::ReadOnly)) return {};
        QString text = QString::fromUtf8(log.readAll());
        text.truncate(text.lastIndexOf(QLatin1Char('\n')) + 1);  // a line still being written waits
        QStringList lines = text.split(QLatin1Char('\n'));
        lines.removeLast();
        return lines;
    }

    // How often the command has been acknowledged, and whether the last time it was done.
    static std::pair<qsizetype, bool> acknowledged(const QString& command) {
        qsizetype count = 0;
        bool done = false;
        for (const QString& line : acknowledgements()) {
            const qsizetype tab = line.indexOf(QLatin1Char('\t'));
            if (tab < 0 || line.mid(tab + 1) != command) continue;
            ++count;
            done = line.left(tab) == QLatin1String("done");
        }
        return {count, done};
    }

    // Sends one command and waits until the hook acknowledges it: true when it was done, false
    // when it was refused (an unknown verb, nothing of that title to press or shown) or never
    // acknowledged. Commands of a test go one at a time, so the next acknowledgement of the same
    // text is this one's.
    static bool command(const QString& command, int timeoutMs = 60000) {
        const qsizetype before = acknowledged(command).first;
        if (!send(command)) return false;
        if (!waitFor([&] { return acknowledged(command).first > before; }, timeoutMs, 10)) {
            qWarning().noquote() << "The app never acknowledged" << command;
            return false;
        }
        return acknowledged(command).second;
    }

    // Asks, until it is done, whether something of that title is on screen; false when it never
    // appeared.
    static bool waitUntilShown(const QString& title, int timeoutMs = 120000) {
        return waitFor([&] { return command("shown:" + title); }, timeoutMs);
    }

    // Presses the control of that title as soon as there is one; false when none ever appeared.
    static bool pressWhenShown(const QString& title, int timeoutMs = 120000) {
        return waitFor([&] { return command("press:" + title); }, timeoutMs);
    }

    // The hook's state report under that name, parsed; empty when it could not be written.
    static QJsonObject state(const QString& name = "state") {
        if (!command("state:" + name)) return {};
        QFile file(snapshotFolder() + "/" + name + ".json");
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Whether the state report shows the feature model of that section at work; absent when the
    // report has no such feature (the storage sections are none).
    static std::optional<bool> busy(const QString& section) {
        const QJsonValue busy = state().value("features").toObject().value(section).toObject().value("busy");
        if (!busy.isBool()) return std::nullopt;
        return busy.toBool();
    }

    // Starts the program; with `snapshots` its debug hook listens. Its settings reduce motion,
    // so what a command changes is final on screen as soon as the command is acknowledged.
    bool start(bool snapshots, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        reduceMotion();
        QProcessEnvironment env = environment;
        if (snapshots) env.insert("QUILLMAR_SNAPSHOTS", "1");
        else env.remove("QUILLMAR_SNAPSHOTS");
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QUILLMAR_APP_BINARY, {});
        return process_.waitForStarted();
    }

    // The hook listens once the main window is up: asks for a state report until one is
    // acknowledged. Each try has a name of its own, so a late answer to one is never taken for
    // an answer to a command that follows.
    bool waitUntilListening() {
        int attempt = 0;
        return waitFor([&] {
            const QString hello = QStringLiteral("state:listening-%1-%2").arg(processId()).arg(++attempt);
            send(hello);
            return waitFor([&] { return acknowledged(hello).first > 0; }, 1000, 10);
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

    // Asks for a fresh snapshot, waits until it is written, and keeps a copy for a person to
    // look at; a null image when none was written.
    static QImage snap(const QString& name) {
        QFile::remove(snapshotFolder() + "/" + name + ".png");
        if (!command("snap:" + name)) return {};
        const QImage image(snapshotFolder() + "/" + name + ".png");
        keep(image, name);
        return image;
    }

    // The main window's default and smallest sizes, as the hook's "size:" command takes them.
    static constexpr const char* defaultSize = "1180x760";
    static constexpr const char* minimumSize = "980x640";

    // Shrinks the window to its smallest size, snaps it there (the hook acknowledges the size
    // once the window has it, and a snapshot lays the window out first), and gives it back its
    // default size; a null image when either size was not taken.
    static QImage snapAtMinimumSize(const QString& name) {
        if (!command(QStringLiteral("size:") + minimumSize)) return {};
        const QImage image = snap(name);
        if (!command(QStringLiteral("size:") + defaultSize)) return {};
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
    // The app's settings file of the test home, with motion reduced and every other setting kept.
    static void reduceMotion() {
        const QString path = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Quillmar/defaults.json";
        QJsonObject settings;
        if (QFile file(path); file.open(QIODevice::ReadOnly)) settings = QJsonDocument::fromJson(file.readAll()).object();
        settings.insert("reduceMotion", true);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(QJsonDocument(settings).toJson());
    }

    QProcess process_;
};

}  // namespace quillmar::app::testing
