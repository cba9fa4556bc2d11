/*
 * Runs the timed cover as a small state machine: start() covers the screens and stamps the time,
 * tick() works out what is left from that stamp, and stop() undoes the cover. Whether started_
 * holds a value is the running state that the other methods check. Covering, uncovering and
 * reading the clock go through desktop(), so replacements set by a test drive the same path.
 */
#include "ScreenCleaner.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

#include <cmath>

namespace quillmar::app {

ScreenCleaner::ScreenCleaner(int) {
    timer_.setInterval(tickInterval);
    connect(&timer_, &QTimer::timeout, this, &ScreenCleaner::tick);
}

ScreenCleaner& ScreenCleaner::shared() {
    // Allocated once and never deleted, so its timer and windows are not torn down by static
    // destruction after the Qt application has gone.
    static ScreenCleaner* cleaner = new ScreenCleaner(0);
    return *cleaner;
}

ScreenCleaner* ScreenCleaner::create(QQmlEngine*, QJSEngine*) {
    // Without this the QML engine would own the returned object and delete it, while shared()
    // still hands it out.
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

void ScreenCleaner::setDesktopForTesting(std::optional<Desktop> desktop) { testDesktop_ = std::move(desktop); }

ScreenCleaner::Desktop ScreenCleaner::desktop() const {
    if (testDesktop_) return *testDesktop_;
    return {[] { return false; }, &ScreenCleaner::coverScreens, &ScreenCleaner::uncoverScreens, [] { return Clock::now(); }};
}

std::optional<std::string> ScreenCleaner::start() {
    if (started_) return std::nullopt;
    const Desktop platform = desktop();
    if (platform.secureInput()) return std::string(secureInputText);
    // Reset before cover(), so that whatever reads the countdown while the windows are being
    // created sees 2:00 and not the end of the last run.
    remaining_ = 120;
    escHeld_ = false;
    escDownAt_.reset();
    if (!platform.cover(*this)) return std::string(grabText);
    // Stamped only after the cover succeeded: a refused start leaves running() false and the timer
    // idle.
    started_ = platform.now();
    timer_.start();
    emit countdownChanged();
    emit runningChanged();
    return std::nullopt;
}

void ScreenCleaner::stop() {
    timer_.stop();
    // Taken before started_ is cleared; a second stop() then neither uncovers nor signals again.
    const bool wasRunning = started_.has_value();
    if (wasRunning) desktop().uncover(*this);
    started_.reset();
    escDownAt_.reset();
    if (wasRunning) emit runningChanged();
}

void ScreenCleaner::tick() {
    if (!started_) return;
    const Clock::time_point now = desktop().now();
    // Computed from the clock and not by counting ticks, so late ticks add no drift. Rounding up
    // keeps 120 on show at 119.75 seconds, and 0 appears only when the time is up.
    const double left = std::chrono::duration<double>(runLength).count() - std::chrono::duration<double>(now - *started_).count();
    const int shown = std::max(0, static_cast<int>(std::ceil(left)));
    if (shown != remaining_) {
        remaining_ = shown;
        emit countdownChanged();
    }
    // The hold is checked only here, so it takes effect at the first tick at or after 3 seconds.
    if ((escDownAt_ && now - *escDownAt_ >= escHold) || left <= 0) stop();
}

void ScreenCleaner::escDown() {
    if (!started_ || escDownAt_) return;  // key repeats do not restart the hold
    escDownAt_ = desktop().now();
    escHeld_ = true;
    emit countdownChanged();
}

void ScreenCleaner::escUp() {
    escDownAt_.reset();
    if (!escHeld_) return;
    escHeld_ = false;
    emit countdownChanged();
}

QString ScreenCleaner::countdown() const {
    // 65 seconds become "1:05"; the padding keeps the seconds at two digits.
    return QString::number(remaining_ / 60) + QLatin1Char(':') + QString::number(remaining_ % 60).rightJustified(2, QLatin1Char('0'));
}

QString ScreenCleaner::hint() const {
    return escHeld_ ? QStringLiteral("Keep holding Esc…")
                    : QStringLiteral("Keyboard and trackpad are paused. Hold Esc for 3 seconds to stop.");
}

bool ScreenCleaner::coverScreens(ScreenCleaner& cleaner) {
    // Made on the first cover and kept for later ones; the cleaner is its parent and so owns it.
    if (!cleaner.engine_) cleaner.engine_ = new QQmlEngine(&cleaner);
    bool grabbed = true;
    for (QScreen* screen : QGuiApplication::screens()) {
        QQmlComponent component(cleaner.engine_, QUrl(QStringLiteral("qrc:/Quillmar/CleaningOverlay.qml")));
        auto* window = qobject_cast<QQuickWindow*>(component.create());
        if (!window) {
            grabbed = false;
            break;
        }
        // Kept out of the window manager's hands, above everything, on its own screen.
        window->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint);
        window->setScreen(screen);
        window->setGeometry(screen->geometry());
        window->setColor(Qt::black);
        window->show();
        window->raise();
        window->requestActivate();
        cleaner.windows_.push_back(window);
        // The first window takes the grab; every later one only covers its screen.
        if (cleaner.windows_.size() == 1)
            grabbed = window->setKeyboardGrabEnabled(true) && window->setMouseGrabEnabled(true);
        if (!grabbed) break;
    }
    // A partial cover is undone here, whether a window failed to load or the grab was refused. An
    // empty screen list needs its own test, because grabbed is still true then.
    if (!grabbed || cleaner.windows_.empty()) {
        uncoverScreens(cleaner);
        return false;
    }
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    return true;
}

void ScreenCleaner::uncoverScreens(ScreenCleaner& cleaner) {
    for (QQuickWindow* window : cleaner.windows_) {
        window->setKeyboardGrabEnabled(false);
        window->setMouseGrabEnabled(false);
        window->close();
        window->deleteLater();
    }
    if (!cleaner.windows_.empty() && QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    cleaner.windows_.clear();
}

}  // namespace quillmar::app
