// The tray icon's free-space check and the low-disk notification: the disk is low below the
// user's warning level (decimal gigabytes; equal is not low), and the notification goes to the
// desktop's notification service over the session bus at most once a day. The date of the last
// one is remembered under "lowDisk.lastNotified".
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Date.h"
#include "DiskSpace.h"

namespace quillmar::app {

class UserDefaults;

namespace LowDisk {
inline constexpr const char* lastNotifiedKey = "lowDisk.lastNotified";
inline constexpr int64_t quietSeconds = 86400;
inline constexpr const char* title = "Disk space is low";

bool isLow(uint64_t free, int64_t thresholdGB);
// False while fewer than a day's seconds have passed since the last notification (also for a
// date in the future, until a day after it); true without one.
bool mayNotify(const std::optional<Date>& lastNotified, Date now);
std::string body(uint64_t free, int64_t thresholdGB);

// Hands a notification to the desktop; `answered` gets whether the desktop took it (false
// where no notification service answers).
using Poster = std::function<void(const std::string& title, const std::string& body, std::function<void(bool taken)> answered)>;
// The freedesktop notification service on the session bus.
Poster desktop();

// Posts the notification when the gate lets it through, and remembers the date once the desktop
// took it; a refusal remembers nothing, so the next low check asks again.
void notifyIfNeeded(uint64_t free, int64_t thresholdGB, UserDefaults& defaults, Date now, const Poster& post);
}  // namespace LowDisk

// The tray icon's state: checks the home volume at once and then every 600 s, and notifies while
// the disk is low.
class LowDiskWatch final : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::function<DiskSpace()> disk;
        LowDisk::Poster post;
        std::function<Date()> now;
        static Services standard();
    };
    static constexpr std::chrono::seconds interval{600};

    LowDiskWatch(Services services, UserDefaults& defaults, QObject* parent = nullptr);

    bool low() const { return low_; }
    int64_t warningGB() const;
    QString toolTip() const;
    QString accessibleName() const;
    // One check, as the timer runs it.
    void check();

signals:
    void lowChanged();

private:
    Services services_;
    UserDefaults& defaults_;
    QTimer timer_;
    bool low_ = false;
};

}  // namespace quillmar::app
