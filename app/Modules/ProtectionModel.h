// The protection section's model, as far as the shell uses it today: whether a start-up audit or
// a malware scan runs, and the scan's mode, start and progress. The audit and the scans
// themselves come with the protection screens; until then the audit runs the injected work and
// no scan engine is available, so a scan never starts.
#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>
#include <string>

#include "Bulk.h"

namespace quillmar::app {

class ProtectionModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    Q_PROPERTY(bool auditing READ auditing NOTIFY auditingChanged)
public:
    enum class ScanMode { quick, full };
    static std::string modeWord(ScanMode mode) { return mode == ScanMode::quick ? "Quick" : "Full"; }

    explicit ProtectionModel(std::function<void(bool includeLoginItems)> auditWork, QObject* parent = nullptr);

    bool scanning() const { return scanning_; }
    bool auditing() const { return auditing_; }
    std::optional<ScanMode> scanMode() const { return scanMode_; }
    std::optional<QDateTime> scanStarted() const { return scanStarted_; }
    WalkProgress* currentScanProgress() const { return currentScanProgress_; }

    // Returns at once; `done` runs on the main thread when the audit has finished (at once when
    // an audit already runs).
    void audit(bool includeLoginItems, std::function<void()> done = {});
    // Starts a malware scan of that mode unless one runs and only when an engine is available.
    void startScan(ScanMode mode);
    bool engineAvailable() const { return false; }

signals:
    void scanningChanged();
    void auditingChanged();

private:
    void setAuditing(bool value);

    std::function<void(bool)> auditWork_;
    bool scanning_ = false;
    bool auditing_ = false;
    std::optional<ScanMode> scanMode_;
    std::optional<QDateTime> scanStarted_;
    WalkProgress* currentScanProgress_ = nullptr;
};

}  // namespace quillmar::app
