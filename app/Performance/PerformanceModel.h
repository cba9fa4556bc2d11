// The performance section's model, as far as the shell uses it today: the refresh that Run Care
// starts and the weekly-scan switch. Start-up items, sampling and the scheduled scan come with
// the performance screens; until then the standard services have no refresh, so the model says
// it is not available instead of finishing a refresh that read nothing, and the weekly scan
// stays unavailable.
#pragma once

#include <QString>

#include <functional>

#include "FeatureModel.h"

namespace quillmar::app {

// What the performance model asks of the core, as replaceable functions: the app uses
// `standard()`, tests put in fakes. Each may run on a pool thread.
struct PerformanceServices {
    // Reads the start-up items, the local snapshots and the memory pressure; absent where that
    // cannot be done yet.
    std::function<void()> refresh;

    static PerformanceServices standard();
};

class PerformanceModel final : public FeatureModel {
    Q_OBJECT
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
public:
    explicit PerformanceModel(PerformanceServices services, QObject* parent = nullptr);

    // Returns at once; `done` runs on the main thread when the refresh has finished (at once
    // when the model is not available). Unlike the other jobs it has no busy guard, and the
    // section never shows busy.
    void refresh(std::function<void()> done = {});
    // Switches the weekly background scan, unless it is unavailable (always, for now).
    void setScheduledScan(bool on);
    bool scheduledScanAvailable() const { return false; }
    QString lastError() const { return lastError_; }

    bool available() const override { return static_cast<bool>(services_.refresh); }
    std::string unavailableText() const override;
    bool takesPartInCare() const override { return true; }
    void care(std::function<void(std::optional<std::string>)> done) override;
    // "weekly" with "on" or anything else.
    bool debugCommand(const QString& verb, const QString& argument) override;
    bool hasHomeCard() const override { return true; }
    QString homeSummary() const override { return QStringLiteral("Login items, background items, maintenance"); }

signals:
    void lastErrorChanged();

private:
    PerformanceServices services_;
    QString lastError_;
};

}  // namespace quillmar::app
