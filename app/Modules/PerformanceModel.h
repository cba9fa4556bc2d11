// The performance section's model, as far as the shell uses it today: the refresh that Run Care
// starts and the weekly-scan switch. Start-up items, sampling and the scheduled scan come with
// the performance screens; until then a refresh runs the injected work and the weekly scan
// stays unavailable.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace quillmar::app {

class PerformanceModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
public:
    explicit PerformanceModel(std::function<void()> refreshWork, QObject* parent = nullptr);

    // Returns at once; `done` runs on the main thread when the refresh has finished. Unlike
    // the other jobs it has no busy guard.
    void refresh(std::function<void()> done = {});
    // Switches the weekly background scan, unless it is unavailable (always, for now).
    void setScheduledScan(bool on);
    bool scheduledScanAvailable() const { return false; }
    QString lastError() const { return lastError_; }

signals:
    void lastErrorChanged();

private:
    std::function<void()> refreshWork_;
    QString lastError_;
};

}  // namespace quillmar::app
