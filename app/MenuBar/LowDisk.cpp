/*
 * Turns a free-space reading into the tray's low-disk state and, when needed, a desktop
 * notification. A timer drives LowDiskWatch::check, which compares the reading with the user's
 * level, signals a change of state and, while the disk is low, goes through the daily gate to the
 * poster. The reading, the poster and the clock come in through Services. The stored date is
 * written from the desktop's asynchronous answer, not when the message is sent.
 */
#include "LowDisk.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "Format.h"
#include "Paths.h"
#include "SettingKeys.h"
#include "UserDefaults.h"

namespace quillmar::app {

namespace LowDisk {

bool isLow(uint64_t free, int64_t thresholdGB) {
    // Zero or less turns the warning off. The test must come before the cast, since a negative
    // level would become a huge unsigned number and make every disk look low.
    if (thresholdGB <= 0) return false;
    // With a level of 10 the limit is 10,000,000,000 bytes: 9,999,999,999 free is low, exactly
    // 10,000,000,000 is not.
    return free < static_cast<uint64_t>(thresholdGB) * 1000000000ULL;
}

bool mayNotify(const std::optional<Date>& lastNotified, Date now) {
    if (!lastNotified) return true;
    return now - *lastNotified >= std::chrono::seconds(quietSeconds);
}

std::string body(uint64_t free, int64_t thresholdGB) {
    return Format::bytes(free) + " free, below your " + std::to_string(thresholdGB) +
           " GB warning. Open Quillmar to see what's safe to reclaim.";
}

Poster desktop() {
    return [](const std::string& summary, const std::string& text, std::function<void(bool)> answered) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("quillmar")},
                                {QStringLiteral("x-quillmar-id"), QStringLiteral("quillmar.lowdisk")}};
        // The argument types and their order form the D-Bus signature of Notify, so the 0 must
        // stay unsigned and the empty action list must stay in place.
        call << QStringLiteral("Quillmar") << 0u << QString() << QString::fromStdString(summary)
             << QString::fromStdString(text) << QStringList() << hints << -1;
        // The call does not block the caller. The watcher has no parent, so it deletes itself once
        // the answer or the error has been handled.
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [answered = std::move(answered)](QDBusPendingCallWatcher* done) {
                             answered(!done->isError());
                             done->deleteLater();
                         });
    };
}

void notifyIfNeeded(uint64_t free, int64_t thresholdGB, UserDefaults& defaults, Date now, const Poster& post) {
    std::optional<Date> last;
    if (defaults.contains(lastNotifiedKey)) last = parseISODate(defaults.text(lastNotifiedKey, ""));
    if (!mayNotify(last, now)) return;
    // The callback runs later and holds a reference, so the defaults must outlive the pending
    // call. The remembered date is that of the check, not of the answer.
    post(title, body(free, thresholdGB), [&defaults, now](bool taken) {
        if (taken) defaults.setText(lastNotifiedKey, isoDateText(now));
    });
}

}  // namespace LowDisk

LowDiskWatch::Services LowDiskWatch::Services::standard() {
    return {[] { return DiskSpace::current(Paths::home()); }, LowDisk::desktop(), [] { return std::chrono::system_clock::now(); }};
}

LowDiskWatch::LowDiskWatch(Services services, UserDefaults& defaults, QObject* parent)
    : QObject(parent), services_(std::move(services)), defaults_(defaults) {
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, &LowDiskWatch::check);
    timer_.start();
    // Nobody can be connected to lowChanged yet, so whoever attaches later must read low() once
    // itself, as MenuBarTray::attach does.
    check();
}

int64_t LowDiskWatch::warningGB() const { return defaults_.value(SettingKeys::lowDiskWarningGB); }

QString LowDiskWatch::toolTip() const {
    return low_ ? QStringLiteral("Free space is below ") + QString::number(warningGB()) + QStringLiteral(" GB")
                : QStringLiteral("Quillmar");
}

QString LowDiskWatch::accessibleName() const {
    return low_ ? QStringLiteral("Quillmar, free space is low") : QStringLiteral("Quillmar");
}

void LowDiskWatch::check() {
    const uint64_t free = services_.disk().free;
    const bool low = LowDisk::isLow(free, warningGB());
    if (low != low_) {
        low_ = low;
        emit lowChanged();
    }
    // Runs on each low check, not just on the change to low, so a disk that stays low is announced
    // again after the quiet period.
    if (low) LowDisk::notifyIfNeeded(free, warningGB(), defaults_, services_.now(), services_.post);
}

}  // namespace quillmar::app
