// The state behind the Protection section: the graded start-up items of the last audit, the
// malware scan with its live detections and the remembered summary of the last scan, the ClamAV
// choice and signature updates, the quarantine list, the privacy traces, a pending alert text,
// and the Home card's line. Main thread only; the slow work runs on pool threads through the
// services and comes back here.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "FeatureModel.h"
#include "ProtectionKeys.h"
#include "ProtectionServices.h"

namespace quillmar::app {

class UserDefaults;

class ProtectionModel final : public FeatureModel {
    Q_OBJECT
public:
    using ScanMode = MalwareScan::Mode;
    static std::string modeWord(ScanMode mode) { return std::string(MalwareScan::rawValue(mode)); }

    static constexpr const char* idleSummary = "Malware scan and startup items";
    static constexpr const char* noEngineRan = "No malware engine could run, so nothing was checked.";
    static constexpr const char* downloadingText = "Downloading signatures\u2026 this can take a few minutes.";

    // Loads the stored choice, summary and detections (dropping those whose file is gone) and
    // the quarantine list.
    ProtectionModel(ProtectionServices services, UserDefaults& defaults, QObject* parent = nullptr);
    ~ProtectionModel() override;

    // --- State ---------------------------------------------------------------------------------
    const std::vector<PersistenceItem>& items() const { return items_; }
    std::vector<PersistenceItem> unusual() const;
    bool auditing() const { return auditing_; }
    const std::optional<QDateTime>& lastAudit() const { return lastAudit_; }
    bool scanning() const { return scanning_; }
    std::optional<ScanMode> scanMode() const { return scanMode_; }
    const std::optional<QDateTime>& scanStarted() const { return scanStarted_; }
    // The running scan, for its progress and for stopping it; never signalled.
    MalwareScan* currentScan() const { return currentScan_.get(); }
    const std::vector<Detection>& detections() const { return detections_; }
    const std::optional<ScanSummary>& lastSummary() const { return lastSummary_; }
    bool clamUpdating() const { return clamUpdating_; }
    const std::optional<std::string>& clamMessage() const { return clamMessage_; }
    void setClamMessage(std::optional<std::string> message);
    bool useClam() const { return useClam_; }
    void setUseClam(bool value);  // stores the choice at every call
    const std::vector<QuarantineEntry>& quarantine() const { return quarantine_; }
    void reloadQuarantine();
    const std::vector<CleanItem>& privacyItems() const { return privacyItems_; }
    bool privacyLoading() const { return privacyLoading_; }
    bool privacyLoaded() const { return privacyLoaded_; }
    const std::optional<std::string>& alertMessage() const { return alertMessage_; }
    void setAlertMessage(std::optional<std::string> message);
    // Whether a scanning engine can run now.
    // An engine a scan would run now: YARA-X with the system's rules, or ClamAV ready and
    // switched on.
    bool engineAvailable() const;
    MalwareEngines::EngineFacts engineFacts() const;
    const ProtectionServices& services() const { return services_; }

    // --- Operations ----------------------------------------------------------------------------
    // Each `done` runs on the main thread once the operation's results are stored.
    void audit(bool includeLoginItems, std::function<void()> done = {});
    // Returns at once; does nothing while a scan runs or when no engine is available.
    void startScan(ScanMode mode);
    // Stops the running scan, which then ends through its normal end steps.
    void stopScan();
    void dismiss(const Detection& detection);
    void quarantineDetection(const Detection& detection);
    void disable(const PersistenceItem& item, std::function<void()> done = {});
    void restore(const QuarantineEntry& entry, std::function<void()> done = {});
    void deleteForever(const QuarantineEntry& entry, std::function<void()> done = {});
    void loadPrivacy(std::function<void()> done = {});
    void updateClam(std::function<void()> done = {});

    // The key two detections are the same finding by.
    static std::string key(const Detection& detection) { return detection.id(); }
    // The Home card's line and alert from the state (pure).
    struct HomeState {
        QString summary;
        bool alert = false;
    };
    static HomeState homeState(const std::vector<Detection>& detections, const std::vector<PersistenceItem>& items,
                               bool audited, const std::optional<ScanSummary>& lastSummary, Date now);

    // --- Feature model -------------------------------------------------------------------------
    std::optional<BackgroundJob> job() const override;
    bool isBusy() const override { return scanning_ || auditing_; }
    std::vector<std::string> trackedPaths() const override;
    void prune(const std::unordered_set<std::string>& gone) override;
    void recheck(const std::unordered_set<std::string>& changed) override;
    std::vector<std::string> watchedFolders() const override;
    void foldersChanged(const std::vector<std::string>& changed, std::function<void()> done) override;
    bool takesPartInCare() const override { return true; }
    void care(std::function<void(std::optional<std::string>)> done) override;
    // "quickscan", "fullscan", "quickcheck" (the audit without login items) and "stop".
    bool debugCommand(const QString& verb, const QString& argument) override;
    // For the state report: whether the audit runs, how many start-up items and quarantined
    // entries there are, and how many quarantine-store steps (quarantine, switch-off, restore,
    // delete) are under way.
    QVariantMap debugState() const override;
    bool hasHomeCard() const override { return true; }
    QString homeSummary() const override { return homeSummary_; }
    bool homeAlert() const override { return homeAlert_; }

signals:
    void itemsChanged();
    void auditingChanged();
    void scanningChanged();
    void detectionsChanged();
    void lastSummaryChanged();
    void clamChanged();
    void quarantineChanged();
    void privacyChanged();
    void alertChanged();

private:
    // Tells every screen that what was at `path` moved away (into Quarantine).
    void tellMoved(const std::string& path);
    void setAuditing(bool value);
    void setItems(std::vector<PersistenceItem> items);
    void setDetections(std::vector<Detection> detections);
    void setQuarantine(std::vector<QuarantineEntry> entries);
    void appendDetection(const Detection& detection, uint64_t generation);
    void runScan(std::shared_ptr<MalwareScan> scan, ScanMode mode, bool useClamAV);
    void finishScan(ScanSummary summary, ScanMode mode);
    void persist();
    void updateSummary();
    // Runs one quarantine-store step on a pool thread; `done` gets the failure's sentence.
    void storeStep(std::function<void()> step, std::function<void(std::optional<std::string>)> done);

    ProtectionServices services_;
    UserDefaults& defaults_;
    QString homeSummary_ = QString::fromUtf8(idleSummary);
    bool homeAlert_ = false;
    std::vector<PersistenceItem> items_;
    bool auditing_ = false;
    std::optional<QDateTime> lastAudit_;
    // Every folder a start-up item was read from, so an item restored there is read again.
    std::unordered_set<std::string> startupFolders_;
    bool scanning_ = false;
    std::optional<ScanMode> scanMode_;
    std::optional<QDateTime> scanStarted_;
    std::shared_ptr<MalwareScan> currentScan_;
    uint64_t scanGeneration_ = 0;
    std::vector<Detection> detections_;
    std::unordered_set<std::string> detectionKeys_;
    std::optional<ScanSummary> lastSummary_;
    bool clamUpdating_ = false;
    std::optional<std::string> clamMessage_;
    bool useClam_ = false;
    std::vector<QuarantineEntry> quarantine_;
    std::vector<CleanItem> privacyItems_;
    bool privacyLoading_ = false;
    bool privacyLoaded_ = false;
    std::optional<std::string> alertMessage_;
    int storeSteps_ = 0;
};

}  // namespace quillmar::app
