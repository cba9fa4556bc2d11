// The app's one central model: the section shown, the last storage scan and its split into
// developer and system items, the ticks, the storage map, the review-and-clean state, the home
// volume's figures and the registry of feature models. It runs the storage scan, the map scan
// and Run Care. Main thread only; each property signals only on a real change, except `report`,
// `cleanResults` and `disk`, which signal on every write.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ActivityLog.h"
#include "BackgroundJobs.h"
#include "CoreServices.h"
#include "DiskSpace.h"
#include "FeatureModel.h"
#include "Section.h"
#include "UserDefaults.h"

class QQmlEngine;
class QJSEngine;

namespace quillmar::app {

class LiveSync;

// True from the first to the last step of a clean; quitting asks first while it is set.
namespace CleanGuard {
inline std::atomic<bool> active{false};
}

// The Safe total of the current report, shown by the menu-bar popover.
class MenuBarState final : public QObject {
    Q_OBJECT
public:
    static MenuBarState& shared();
    uint64_t reclaimable() const { return reclaimable_; }
    void setReclaimable(uint64_t bytes);

signals:
    void reclaimableChanged();

private:
    MenuBarState() = default;
    uint64_t reclaimable_ = 0;
};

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
    static constexpr uint64_t mapKeepThreshold = 4194304;

    Section section() const { return section_; }
    void setSection(Section section);
    QString sectionTitle() const;
    void setSectionTitle(const QString& title);  // anything but a section title is ignored

    const std::optional<ScanReport>& report() const { return report_; }
    bool hasReport() const { return report_.has_value(); }
    void setReport(std::optional<ScanReport> report);  // signals on every write
    const std::vector<CleanItem>& developerItems() const { return developerItems_; }
    const std::vector<CleanItem>& systemItems() const { return systemItems_; }

    bool scanning() const { return scanning_; }
    WalkProgress* scanProgress() const { return scanProgress_.get(); }
    int64_t scanFiles() const { return scanFiles_; }
    const std::optional<QDateTime>& scanStarted() const { return scanStarted_; }
    const std::optional<QDateTime>& mapStarted() const { return mapStarted_; }

    const std::unordered_set<std::string>& selected() const { return selected_; }
    void toggle(const CleanItem& item);
    void setSelected(const std::vector<CleanItem>& items, bool ticked);
    const std::optional<std::string>& inspected() const { return inspected_; }
    void setInspected(std::optional<std::string> id);

    const FileNode::Ptr& map() const { return map_; }
    QString mapRoot() const { return QString::fromStdString(mapRoot_); }
    const std::string& mapRootPath() const { return mapRoot_; }
    bool mapScanning() const { return mapScanning_; }
    WalkProgress* mapProgress() const { return mapProgress_.get(); }

    // The review hand-off: screens empty cleanResults, then set reviewItems; the window shell
    // shows the review sheet while they are present.
    const std::optional<std::vector<CleanItem>>& reviewItems() const { return reviewItems_; }
    void setReviewItems(std::optional<std::vector<CleanItem>> items);
    bool cleaning() const { return cleaning_; }
    const std::vector<ActionResult>& cleanResults() const { return cleanResults_; }
    void setCleanResults(std::vector<ActionResult> results);  // signals on every write
    uint64_t cleanFreedMeasured() const { return cleanFreedMeasured_; }
    const std::optional<uint64_t>& lastFreed() const { return lastFreed_; }
    const std::vector<CleanItem>& cleanPlan() const { return cleanPlan_; }
    const std::vector<CleanItem>& cleanInFlight() const { return cleanInFlight_; }
    bool cleanStopRequested() const { return cleanStopRequested_; }
    void setCleanStopRequested(bool value);

    // The clean: drops items nested in another item's folder, removes the rest through the
    // executor, four at a time and largest first, refilling as each one ends unless a stop was
    // asked for, then runs the tool and worktree items one by one; measures the space freed and
    // prunes what went from every list. Returns at once; `done` runs on the main thread when all
    // is stored. A clean asked for while one runs does nothing (`done` runs at once).
    void clean(std::vector<CleanItem> items, std::function<void()> done = {});
    static constexpr int parallelRemovals = 4;
    // The share of the plan handled so far: by bytes, or by item count when the plan has none.
    double cleanProgress() const;
    // Plan items that neither finished nor run now; after a stop, those that never ran.
    int64_t cleanNotStarted() const;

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

    // The feature models, one per section at most, in the order they were registered. The
    // model takes ownership; registering a second model for a section replaces the first.
    void registerFeature(std::unique_ptr<FeatureModel> feature);
    const std::vector<FeatureModel*>& features() const { return featureList_; }
    FeatureModel* feature(Section section) const;
    // The registered model of that type; null when none is.
    template <class Model>
    Model* feature() const {
        for (FeatureModel* model : featureList_)
            if (auto* typed = qobject_cast<Model*>(model)) return typed;
        return nullptr;
    }

    // Settings, read from the defaults store on each access.
    int64_t dormantDays() const { return defaults_.value(SettingKeys::dormantDays); }
    std::string extraRootsText() const { return defaults_.value(SettingKeys::extraRoots); }

    // The extra folders to scan: one per line, trimmed of spaces and tabs, "~" expanded; only
    // folders that are not links and not already a default root, in line order.
    static std::vector<std::string> extraRoots(const std::string& text, const std::vector<std::string>& defaultRoots);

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

    // The sidebar badge of a section: the Safe total of its items, nested items counted once;
    // absent for sections without a badge and before the first scan.
    std::optional<uint64_t> badge(Section section) const;

signals:
    void sectionChanged();
    void reportChanged();
    void developerItemsChanged();
    void systemItemsChanged();
    void scanningChanged();
    void scanProgressChanged();
    void scanFilesChanged();
    void scanStartedChanged();
    void mapStartedChanged();
    void selectedChanged();
    void inspectedChanged();
    void mapChanged();
    void mapRootChanged();
    void mapScanningChanged();
    void mapProgressChanged();
    void reviewItemsChanged();
    void cleaningChanged();
    void cleanResultsChanged();
    void cleanStopRequestedChanged();
    void cleanPlanChanged();
    void cleanInFlightChanged();
    void cleanFreedMeasuredChanged();
    void lastFreedChanged();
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
    void setScanning(bool value);
    void setMapScanning(bool value);
    void setMapRoot(std::string root);
    void setSelectedIds(std::unordered_set<std::string> ids);
    void pollScanFiles();
    void setCleaning(bool value);
    void setCleanPlan(std::vector<CleanItem> plan);
    void setCleanInFlight(std::vector<CleanItem> items);
    void startParallelRemoval();
    void runNextOneByOne();
    void finishClean();
    static bool pruneMapChildren(FileNode& node);

    CoreServices services_;
    UserDefaults& defaults_;

    Section section_ = Section::home;
    std::optional<ScanReport> report_;
    std::vector<CleanItem> developerItems_;
    std::vector<CleanItem> systemItems_;
    bool scanning_ = false;
    std::shared_ptr<WalkProgress> scanProgress_;
    int64_t scanFiles_ = 0;
    std::optional<QDateTime> scanStarted_;
    std::optional<QDateTime> mapStarted_;
    std::unordered_set<std::string> selected_;
    std::optional<std::string> inspected_;
    FileNode::Ptr map_;
    std::string mapRoot_;
    bool mapScanning_ = false;
    std::shared_ptr<WalkProgress> mapProgress_;
    std::optional<std::vector<CleanItem>> reviewItems_;
    bool cleaning_ = false;
    std::vector<ActionResult> cleanResults_;
    uint64_t cleanFreedMeasured_ = 0;
    std::optional<uint64_t> lastFreed_;
    std::vector<CleanItem> cleanPlan_;
    std::vector<CleanItem> cleanInFlight_;
    bool cleanStopRequested_ = false;
    DiskSpace disk_;
    std::string homeVolumeName_;
    bool hasFullDiskAccess_ = false;
    std::vector<std::string> careNotRun_;

    QTimer scanPoll_;

    // The running clean: what is left to start, and what it needs at its end.
    struct CleanRun {
        std::vector<CleanItem> kept;
        std::vector<CleanItem> parallel;
        std::vector<CleanItem> oneByOne;
        size_t nextParallel = 0;
        size_t nextOneByOne = 0;
        int running = 0;
        uint64_t freeBefore = 0;
        std::function<void()> done;
    };
    std::unique_ptr<CleanRun> cleanRun_;
    // Removals run on threads of their own, so a slow one never waits behind a scan.
    QThreadPool cleanPool_;
    std::unique_ptr<LiveSync> live_;

    std::vector<std::unique_ptr<FeatureModel>> ownedFeatures_;
    std::vector<FeatureModel*> featureList_;
};

}  // namespace quillmar::app
