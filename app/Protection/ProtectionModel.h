// The protection section's model, as far as the shell uses it today: whether a start-up audit or
// a malware scan runs, and the scan's mode, start and progress. The audit and the scans
// themselves come with the protection screens; until then the standard services have no audit,
// so the model says it is not available instead of finishing an audit that read nothing, and no
// scan engine is available, so a scan never starts.
#pragma once

#include <QDateTime>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Bulk.h"
#include "FeatureModel.h"

namespace quillmar::app {

class UserDefaults;

// What the protection model asks of the core, as replaceable functions: the app uses
// `standard()`, tests put in fakes. Each may run on a pool thread.
struct ProtectionServices {
    // Grades the start-up items, login items too when asked; absent where that cannot be done yet.
    std::function<void(bool includeLoginItems)> auditStartup;
    // The folder the quarantined files are kept in.
    std::function<std::string()> quarantineFolder;

    static ProtectionServices standard();
};

class ProtectionModel final : public FeatureModel {
    Q_OBJECT
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    Q_PROPERTY(bool auditing READ auditing NOTIFY auditingChanged)
public:
    enum class ScanMode { quick, full };
    static std::string modeWord(ScanMode mode) { return mode == ScanMode::quick ? "Quick" : "Full"; }

    // The defaults keep the file counts of earlier scans, for the progress estimate.
    ProtectionModel(ProtectionServices services, const UserDefaults& defaults, QObject* parent = nullptr);

    bool scanning() const { return scanning_; }
    bool auditing() const { return auditing_; }
    std::optional<ScanMode> scanMode() const { return scanMode_; }
    std::optional<QDateTime> scanStarted() const { return scanStarted_; }
    WalkProgress* currentScanProgress() const { return currentScanProgress_; }

    // Returns at once; `done` runs on the main thread when the audit has finished (at once when
    // an audit already runs, or when the model is not available).
    void audit(bool includeLoginItems, std::function<void()> done = {});
    // Starts a malware scan of that mode unless one runs and only when an engine is available.
    void startScan(ScanMode mode);
    bool engineAvailable() const { return false; }

    bool available() const override { return static_cast<bool>(services_.auditStartup); }
    std::string unavailableText() const override;
    std::optional<BackgroundJob> job() const override;
    bool isBusy() const override { return scanning_ || auditing_; }
    std::vector<std::string> watchedFolders() const override;
    bool takesPartInCare() const override { return true; }
    void care(std::function<void(std::optional<std::string>)> done) override;
    // "quickscan", "fullscan" and "quickcheck" (the audit without login items).
    bool debugCommand(const QString& verb, const QString& argument) override;
    bool hasHomeCard() const override { return true; }
    QString homeSummary() const override { return QStringLiteral("Malware scan and startup items"); }

signals:
    void scanningChanged();
    void auditingChanged();

private:
    void setAuditing(bool value);

    ProtectionServices services_;
    const UserDefaults& defaults_;
    bool scanning_ = false;
    bool auditing_ = false;
    std::optional<ScanMode> scanMode_;
    std::optional<QDateTime> scanStarted_;
    WalkProgress* currentScanProgress_ = nullptr;
};

}  // namespace quillmar::app
