// Screen-cleaning mode: for at most two minutes every screen is covered by a black window that
// holds the keyboard and pointer grab and hides the pointer, so wiping the screen, keyboard and
// touchpad triggers nothing. Holding Esc for 3 seconds ends it early. One shared instance; main
// thread only. The platform's part (the input grab) goes through a seam so tests can refuse it.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QQuickWindow;
class QQmlEngine;
class QJSEngine;

namespace quillmar::app {

class ScreenCleaner final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString countdown READ countdown NOTIFY countdownChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY countdownChanged)
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds runLength{120};
    static constexpr std::chrono::milliseconds tickInterval{250};
    static constexpr std::chrono::seconds escHold{3};

    static constexpr const char* secureInputText =
        "A password field or password manager is holding the keyboard (Secure Input), so typing would go there. Close "
        "it and try again.";
    static constexpr const char* grabText =
        "The desktop didn't allow Quillmar to pause input. Close any open menu or password prompt and try again.";

    // What the mode needs of the desktop.
    struct Desktop {
        // Another program holds the keyboard for a password (no such state is known here: false).
        std::function<bool()> secureInput;
        // Opens one covering window per screen and takes the keyboard and pointer; false, with
        // nothing left open, when the grab is refused.
        std::function<bool(ScreenCleaner&)> cover;
        // Closes the windows and gives the grab and the pointer back.
        std::function<void(ScreenCleaner&)> uncover;
        std::function<Clock::time_point()> now;
    };

    explicit ScreenCleaner(int token);
    static ScreenCleaner& shared();
    static ScreenCleaner* create(QQmlEngine*, QJSEngine*);
    void setDesktopForTesting(std::optional<Desktop> desktop);

    // Absent when the mode started or already runs; otherwise why it cannot start (nothing is
    // left behind then).
    std::optional<std::string> start();
    void stop();
    bool running() const { return started_.has_value(); }
    int remaining() const { return remaining_; }
    QString countdown() const;  // "2:00"
    QString hint() const;

    // From the covering windows' key handling.
    Q_INVOKABLE void escDown();
    Q_INVOKABLE void escUp();
    // One step of the 0.25 s timer; public so tests can step time.
    void tick();
    size_t windowCount() const { return windows_.size(); }

signals:
    void runningChanged();
    void countdownChanged();

private:
    Desktop desktop() const;
    static bool coverScreens(ScreenCleaner& cleaner);
    static void uncoverScreens(ScreenCleaner& cleaner);

    std::optional<Desktop> testDesktop_;
    std::optional<Clock::time_point> started_;
    std::optional<Clock::time_point> escDownAt_;
    int remaining_ = 120;
    bool escHeld_ = false;
    QTimer timer_;
    std::vector<QQuickWindow*> windows_;
    QQmlEngine* engine_ = nullptr;
};

}  // namespace quillmar::app
