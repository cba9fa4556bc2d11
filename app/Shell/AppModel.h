// The app's one central model: the window's sections and the section shown, the last storage
// scan and its split into developer and system items, the ticks, the storage map, the review
// hand-off, the home volume's figures, the live load and the registry of feature models. It owns one job for each long task
// (the storage scan, the map scan, the clean), shows their state as its own, and stores what
// they find; Run Care starts the scan and the feature models' care together. Main thread only;
// each property signals only on a real change, except `report`, `cleanResults` and `disk`,
// which signal on every write.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ActivityLog.h"
#include "BackgroundJobs.h"
#include "CleanRun.h"
#include "CoreServices.h"
#include "DiskSpace.h"
#include "FeatureModel.h"
#include "LiveLoad.h"
#include "MapScanJob.h"
#include "Section.h"
#include "StorageScanJob.h"
#include "UserDefaults.h"

class QQmlEngine;
class QJSEngine;

namespace quillmar::app {

class LiveSync;

class AppModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString section READ sectionTitle WRITE setSectionTitle NOTIFY sectionChanged)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY reportChanged)
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    Q_PROPERTY(bool mapScanning READ mapScanning NOTIFY mapScanningChanged)
    Q_PROPERTY(QString mapRoot READ mapRoot NOTIFY mapRootChanged)
    Q_PROPERTY(bool cleaning READ cleaning NOTIFY cleaningChanged)
    Q_PROPERTY(bool hasFullDiskAccess READ hasFullDiskAccess NOTIFY hasFullDiskAccessChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
    // No default constructor: QML must get the one model through create(), never build its own.
    AppModel(CoreServices services, UserDefaults& defaults, QObject* parent = nullptr);
    ~AppModel() override;

    // The instance QML sees; set by whoever owns the model before QML first asks.
    static void setShared(AppModel* model);
    static AppModel* shared();
    static AppModel* create(QQmlEngine*, QJSEngine*);

    // The map screen's whole-disk view maps this folder.
    static constexpr const char* wholeDiskRoot = "/";

    // The window's sections in the "Go" order: the standard list (Features.h) unless set.
    const SectionList& sections() const { return sections_; }
    void setSections(SectionList sections);
    // The section's row; Home's for a section the list does not hold.
    const SectionDescriptor& descriptor(Section section) const;

    Section section() const { return section_; }
    void setSection(Section section);  // a section the list does not hold is ignored
    QString sectionTitle() const;
    void setSectionTitle(const QString& title);  // anything but a section title is ignored

    const std::optional<ScanReport>& report() const { return report_; }
    bool hasReport() const { return report_.has_value(); }
    void setReport(std::optional<ScanReport> report);  // signals on every write
    const std::vector<CleanItem>& developerItems() const { return developerItems_; }
    const std::vector<CleanItem>& systemItems() const { return systemItems_; }

    bool scanning() const { return storageScan_.running(); }
    WalkProgress* scanProgress() const { return storageScan_.progress(); }
    int64_t scanFiles() const { return storageScan_.files(); }

    const std::unordered_set<std::string>& selected() const { return selected_; }
    void toggle(const CleanItem& item);
    void setSelected(const std::vector<CleanItem>& items, bool ticked);
    const std::optional<std::string>& inspected() const { return inspected_; }
    void setInspected(std::optional<std::string> id);

    const FileNode::Ptr& map() const { return map_; }
    QString mapRoot() const { return QString::fromStdString(mapScan_.root()); }
    const std::string& mapRootPath() const { return mapScan_.root(); }
    bool mapScanning() const { return mapScan_.running(); }
    WalkProgress* mapProgress() const { return mapScan_.progress(); }

    // The review hand-off: screens empty cleanResults, then set reviewItems; the window shell
    // shows the review sheet while they are present.
    const std::optional<std::vector<CleanItem>>& reviewItems() const { return reviewItems_; }
    void setReviewItems(std::optional<std::vector<CleanItem>> items);
    // The clean's state, as its job keeps it (see CleanRun.h).
    bool cleaning() const { return cleanRun_.running(); }
    const std::vector<ActionResult>& cleanResults() const { return cleanRun_.results(); }
    void setCleanResults(std::vector<ActionResult> results) { cleanRun_.setResults(std::move(results)); }
    uint64_t cleanFreedMeasured() const { return cleanRun_.freedMeasured(); }
    const std::optional<uint64_t>& lastFreed() const { return cleanRun_.lastFreed(); }
    uint64_t lastTrashed() const { return cleanRun_.lastTrashed(); }
    const std::vector<CleanItem>& cleanPlan() const { return cleanRun_.plan(); }
    const std::vector<CleanItem>& cleanInFlight() const { return cleanRun_.inFlight(); }
    bool cleanStopRequested() const { return cleanRun_.stopRequested(); }
    void setCleanStopRequested(bool value) { cleanRun_.setStopRequested(value); }
    double cleanProgress() const { return cleanRun_.progress(); }
    int64_t cleanNotStarted() const { return cleanRun_.notStarted(); }

    // The clean (see CleanRun.h); at its end what went is pruned from every list. Returns at
    // once; `done` runs on the main thread when all is stored. A clean asked for while one runs
    // does nothing (`done` runs at once).
    void clean(std::vector<CleanItem> items, std::function<void()> done = {});

    // The one broadcast of what changed on disk, after every removal, move and restore: prunes
    // what went (removed() below), then has every view look again at what it shows in or above
    // the changed folders: the report's items are measured again (the Trash with what it holds),
    // those left empty leave, the map measures the folders again, each feature model rechecks.
    // The measuring runs in the background; `done` runs on the main thread once all is stored.
    void pathsChanged(const PathChanges& changes, std::function<void()> done = {});

    // The one prune point: every path in `gone`, and everything below it, no longer exists.
    // Drops what it makes gone from the report, the ticks, the inspector and the map, and
    // hands the same set to every feature model.
    void removed(const std::unordered_set<std::string>& gone);
    // Every on-disk path the app shows and live sync rechecks: the report's, then each feature
    // model's.
    std::vector<std::string> trackedPaths() const;
    // Rechecks the tracked paths related to the touched ones (all of them when absent), prunes
    // those that are no longer there, resets the map when its root went, and tells each feature
    // model of the touched paths in its watched folders. `done` runs on the main thread when
    // all is done.
    void revalidate(std::optional<std::unordered_set<std::string>> touched, std::function<void()> done = {});
    // Starts live sync once; later calls do nothing more.
    void startLiveSync();
    LiveSync* liveSync() const { return live_.get(); }

    const DiskSpace& disk() const { return disk_; }
    // What the user calls the volume holding home; it does not change while the app runs.
    const std::string& homeVolumeName() const { return homeVolumeName_; }
    bool hasFullDiskAccess() const { return hasFullDiskAccess_; }
    void setHasFullDiskAccess(bool value);
    bool reduceMotion() const;

    UserDefaults& defaults() { return defaults_; }
    // The whole system's live load, which the Performance screen and the tray popover share.
    LiveLoad& liveLoad() { return liveLoad_; }

    // The feature models, one per section at most, in the order they were registered. The
    // model takes ownership; registering a second model for a section replaces the first.
    void registerFeature(std::unique_ptr<FeatureModel> feature);
    // Makes and registers the model of every feature of the sections, in their care order;
    // `make` stands in for the descriptors' own factories where it returns a model (tests hand
    // in fakes this way).
    using ModelMaker = std::function<std::unique_ptr<FeatureModel>(const SectionDescriptor&, AppModel&)>;
    void registerFeatures(const ModelMaker& make = {});
    const std::vector<FeatureModel*>& features() const { return featureList_; }
    FeatureModel* feature(Section section) const;
    // The registered model of that type; null when none is.
    template <class Model>
    Model* feature() const {
        for (FeatureModel* model : featureList_)
            if (auto* typed = qobject_cast<Model*>(model)) return typed;
        return nullptr;
    }

    // A setting, read from the defaults store on each access.
    int64_t dormantDays() const { return defaults_.value(SettingKeys::dormantDays); }

    // The clean's job, for whoever must stop or watch it directly.
    CleanRun& cleanRun() { return cleanRun_; }

    // The long operations. Each returns at once and calls `done` on the main thread when it has
    // finished and stored its results (at once when the same operation already runs).
    void scan(std::function<void()> done = {});
    void scanMap(std::optional<std::string> root, std::function<void()> done = {});
    void care(std::function<void()> done = {});
    void refreshDiskOnly();
    // What the last Run Care could not do, one sentence per feature in registration order;
    // emptied when Run Care starts.
    const std::vector<std::string>& careNotRun() const { return careNotRun_; }

    Q_INVOKABLE void startScan() { scan(); }
    Q_INVOKABLE void startCare() { care(); }

    // The running job of a section and whether one runs (see BackgroundJobs.h); a feature's
    // section asks its model.
    bool isBusy(Section section) const;
    std::optional<BackgroundJob> job(Section section) const;

    // What a section holds, in bytes: the total of all its items, every tier, nested items
    // counted once; absent for sections without a figure and before the first scan. The sidebar
    // badge and the section's card on Home both show this one figure, so the two never differ
    // (what is Safe to clean now is Home's headline, not a per-section count).
    std::optional<uint64_t> badge(Section section) const;

signals:
    void sectionChanged();
    void reportChanged();
    void developerItemsChanged();
    void systemItemsChanged();
    void scanningChanged();
    void scanFilesChanged();
    void selectedChanged();
    void inspectedChanged();
    void mapChanged();
    void mapRootChanged();
    void mapScanningChanged();
    void reviewItemsChanged();
    void cleaningChanged();
    void cleanResultsChanged();
    void cleanStopRequestedChanged();
    void cleanPlanChanged();
    void cleanInFlightChanged();
    void cleanFreedMeasuredChanged();
    void diskChanged();
    void hasFullDiskAccessChanged();
    void reduceMotionChanged();
    void careNotRunChanged();
    // A feature model was registered or replaced.
    void featuresChanged();
    // A feature model's job started or ended.
    void featureJobChanged();
    // The paths some feature model shows changed.
    void featurePathsChanged();
    // A feature model's Home card changed.
    void featureHomeChanged();

private:
    void setSelectedIds(std::unordered_set<std::string> ids);
    // What follows a scan or a clean: the disk figures and the access probe read afresh, then `done`.
    std::function<void()> afterChange(std::function<void()> done);
    static bool pruneMapChildren(FileNode& node);
    void remeasureReport(const std::unordered_set<std::string>& changed, std::function<void()> done);
    void remeasureMap(const std::unordered_set<std::string>& changed, std::function<void()> done);

    CoreServices services_;
    UserDefaults& defaults_;

    SectionList sections_;
    Section section_ = Section::home;
    std::optional<ScanReport> report_;
    std::vector<CleanItem> developerItems_;
    std::vector<CleanItem> systemItems_;
    std::unordered_set<std::string> selected_;
    std::optional<std::string> inspected_;
    FileNode::Ptr map_;
    std::optional<std::vector<CleanItem>> reviewItems_;
    DiskSpace disk_;
    std::string homeVolumeName_;
    bool hasFullDiskAccess_ = false;
    std::vector<std::string> careNotRun_;

    std::unique_ptr<LiveSync> live_;
    // Before the feature models, which sample on it, so it goes after them.
    LiveLoad liveLoad_;

    std::vector<std::unique_ptr<FeatureModel>> ownedFeatures_;
    std::vector<FeatureModel*> featureList_;

    // Last, so they go first: a removal under way finishes before anything else is torn down.
    StorageScanJob storageScan_;
    MapScanJob mapScan_;
    CleanRun cleanRun_;
};

}  // namespace quillmar::app
