// A developer automation hook, inert unless the app starts with QUILLMAR_SNAPSHOTS set to
// exactly "1". Then another process of the same user drives the app over the session bus with a
// signal on /com/vostrel/quillmar, interface com.vostrel.quillmar, member "debug", carrying one
// string command ("section:Map", "scan", "snap:home", "size:1280x800", "press:Quick scan" to click
// the shown control of that title, "shown:Quarantine" to ask whether something of that title is
// on screen, "state:NAME" for a JSON report of what every feature is doing and how many frames
// the windows have drawn, "frames:start" and "frames:stop" to time the main window's frames for
// that report), and the app writes PNG snapshots of its windows, and those reports, into a folder
// of its own under the temporary folder. Each command is acknowledged there with a line of
// "acknowledged.log", "done" or "refused", a tab and the command, once it has taken effect, so a
// driver waits on that line instead of guessing how long the app takes.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>

class QJsonObject;
class QQmlEngine;
class QJSEngine;
class QWindow;

namespace quillmar::app {

class AppModel;

// Through this the hook asks a screen for a tab; screens match it against their tab titles.
class DebugBus final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(bool hasTab READ hasTab NOTIFY tabChanged)
public:
    // No default constructor: QML must reach the one instance through create().
    explicit DebugBus(int token);
    static DebugBus& shared();
    static DebugBus* create(QQmlEngine*, QJSEngine*);

    QString tab() const { return tab_.value_or(QString()); }
    bool hasTab() const { return tab_.has_value(); }
    void setTab(std::optional<QString> tab);

signals:
    void tabChanged();

private:
    std::optional<QString> tab_;
};

class DebugHook final : public QObject {
    Q_OBJECT
public:
    // Read once: true only when QUILLMAR_SNAPSHOTS is exactly "1".
    static bool enabled();
    // Once per process, when enabled: creates the snapshot folder and listens on the session bus.
    static void install(AppModel& model);

    // The folder the snapshots go to: "quillmar-snapshots-" and the user id in the temporary
    // folder, created 0700; absent when it cannot be made or belongs to someone else.
    static std::optional<std::string> folder();
    // A file name from a snapshot name: letters, digits and "-" only, at most 60 of them, "snap"
    // when nothing is left.
    static QString safe(const QString& name);
    // Runs one command; unknown verbs and bad arguments do nothing. `acknowledge` is called once,
    // when the command has taken effect (a resize once the window has its new size, a menu-bar
    // snapshot once it is written; a job once it is started), with whether it did anything: false
    // for an unknown verb, a bad argument, nothing to press or nothing of that title shown.
    static void handle(const QString& command, AppModel& model, std::function<void(bool done)> acknowledge = {});
    // Appends the command's line to acknowledged.log beside the snapshots, in one write.
    static void acknowledge(const QString& command, bool done);
    // Writes every qualifying window under the name; the first gets the name itself, further
    // ones the name and "-1", "-2"... Returns how many were written.
    static int snapWindows(const QString& name);
    // Writes a report as NAME.json (compact) beside the snapshots, renamed into place whole;
    // false when it could not be written.
    static bool writeReport(const QString& name, const QJsonObject& report);

    // The clean demo: fills throw-away node_modules folders, opens the review sheet on them and
    // a tool step, cleans them through the normal pipeline without waiting for a confirmation,
    // then erases the demo's history lines and folder. `done` runs when all that is finished.
    static void cleanDemo(AppModel& model, std::function<void()> done = {});
    // Where the demo writes: a per-user folder on disk (the temporary folder may live in memory,
    // and the demo writes about a gigabyte).
    static std::string demoFolder();
    // How much the demo writes and how long its tool step runs.
    struct DemoScale {
        int projects = 14;
        int firstFiles = 400;     // files of the first project
        int moreFilesEach = 120;  // and of each further one
        int fileBytes = 65536;
        std::string toolSeconds = "6";
    };
    static void setDemoScaleForTesting(DemoScale scale);

private slots:
    void onDebug(const QString& command);

private:
    explicit DebugHook(AppModel& model) : model_(model) {}
    AppModel& model_;
};

}  // namespace quillmar::app
