// Ends the app when the desktop or a terminal asks it to (SIGTERM at logout or shutdown, SIGINT,
// SIGHUP) the way the review sheet's Stop ends a clean: the removals under way finish and are
// recorded in the history, no other starts, and only then does the app end. Without a clean it
// ends at once. Further signals while a clean stops change nothing: cutting a removal short is
// exactly what would leave a folder half removed and unrecorded.
//
// The signals are caught by the core's handlers, which only write to a pipe; the pipe is read
// here on the main thread, where the model may be touched.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace quillmar::app {

class AppModel;

class TerminationBridge final : public QObject {
    Q_OBJECT
public:
    // Catches the signals for the rest of the process. `end` ends the app for the signal that
    // asked; it is called once nothing is half done.
    TerminationBridge(AppModel& model, std::function<void(int signal)> end, QObject* parent = nullptr);

    // False when the signals could not be caught: they then end the app at once, as they always did.
    bool catching() const { return notifier_ != nullptr; }
    // A signal came while a clean ran; the app ends when the clean has ended.
    bool stopping() const { return asked_ != 0; }

    // What one caught signal does.
    void requested(int signal);

private:
    void cleaningChanged();

    AppModel& model_;
    std::function<void(int)> end_;
    std::unique_ptr<QSocketNotifier> notifier_;
    int asked_ = 0;  // the signal that stops the running clean
};

}  // namespace quillmar::app
