/*
 * Holds the state the window shows and brings together what the long jobs find and what changes on
 * disk. A job's callback stores its result and signals the views; the end of a scan or a clean
 * also refreshes the disk figures. Tracked paths found gone go through removed(), which cuts one
 * set of paths from the report, the ticks, the inspector, the map and the feature models.
 * Overlapping work shares a countdown, and whichever part brings it to zero calls `done`.
 * Background work gets its own copy of the input, and its result is matched against the state
 * present when it returns.
 */
#include "AppModel.h"

#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>

#include <algorithm>

#include "Background.h"
#include "Bulk.h"
#include "DedupedSize.h"
#include "DiskSpace.h"
#include "Features.h"
#include "LiveSync.h"
#include "Pruning.h"
#include "Remeasure.h"

namespace quillmar::app {

namespace {
// A QPointer turns null when its object is destroyed, so shared() gives null after the model's
// end, not a dangling pointer.
QPointer<AppModel> sharedModel;

}  // namespace

// Members are initialised in the order the header declares them, so `services_` is filled first
// and the jobs read from it; the parameter has been moved from by then. Without a sampling service
// the live load gets one of its own.
AppModel::AppModel(CoreServices services, UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      defaults_(defaults),
      sections_(Features::standard()),
      liveLoad_(services_.sampling ? services_.sampling : std::make_shared<SharedSampling>()),
      storageScan_(services_.scan, services_.defaultRoots, defaults_),
      mapScan_(services_.mapScan, defaults_, Paths::home()),
      cleanRun_(services_.perform, services_.diskSpace) {
    // These are read at once so that the first screen has figures. The volume name may be missing
    // in three ways (no service, no answer, an empty answer), and each ends in the same fallback
    // name.
    disk_ = services_.diskSpace(Paths::home());
    if (services_.volumeName) homeVolumeName_ = services_.volumeName(Paths::home()).value_or("");
    if (homeVolumeName_.empty()) homeVolumeName_ = "Home volume";
    hasFullDiskAccess_ = services_.fullDiskAccess();

    // The jobs' state is shown as the model's own.
    connect(&storageScan_, &StorageScanJob::runningChanged, this, &AppModel::scanningChanged);
    connect(&storageScan_, &StorageScanJob::filesChanged, this, &AppModel::scanFilesChanged);
    connect(&mapScan_, &MapScanJob::runningChanged, this, &AppModel::mapScanningChanged);
    connect(&mapScan_, &MapScanJob::rootChanged, this, &AppModel::mapRootChanged);
    connect(&cleanRun_, &CleanRun::runningChanged, this, &AppModel::cleaningChanged);
    connect(&cleanRun_, &CleanRun::resultsChanged, this, &AppModel::cleanResultsChanged);
    connect(&cleanRun_, &CleanRun::stopRequestedChanged, this, &AppModel::cleanStopRequestedChanged);
    connect(&cleanRun_, &CleanRun::planChanged, this, &AppModel::cleanPlanChanged);
    connect(&cleanRun_, &CleanRun::inFlightChanged, this, &AppModel::cleanInFlightChanged);
    connect(&cleanRun_, &CleanRun::freedMeasuredChanged, this, &AppModel::cleanFreedMeasuredChanged);
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (UserDefaults::names(key, SettingKeys::reduceMotion)) emit reduceMotionChanged();
    });
}

AppModel::~AppModel() {
    // Clears the pointer only if it still names this model, so the end of an older model does not
    // unset a newer one.
    if (sharedModel == this) sharedModel = nullptr;
}

void AppModel::setShared(AppModel* model) { sharedModel = model; }
AppModel* AppModel::shared() { return sharedModel.data(); }

AppModel* AppModel::create(QQmlEngine*, QJSEngine*) {
    Q_ASSERT(sharedModel);
    // Without this the QML engine could take the singleton for its own and delete it, although C++
    // owns it.
    QJSEngine::setObjectOwnership(sharedModel.data(), QJSEngine::CppOwnership);
    return sharedModel.data();
}

// --- Feature models ----------------------------------------------------------------------------

void AppModel::registerFeature(std::unique_ptr<FeatureModel> feature) {
    FeatureModel* added = feature.get();
    // Serves both lists: `&*entry` yields the plain pointer from a raw pointer and from a
    // unique_ptr alike.
    const auto same = [&](const auto& entry) { return &*entry == added || entry->section() == added->section(); };
    // The raw list must be cleared first. Erasing from the owning list deletes the replaced model,
    // and the test would then call section() through a dangling pointer.
    std::erase_if(featureList_, [&](FeatureModel* entry) { return same(entry); });
    std::erase_if(ownedFeatures_, same);
    // The unique_ptr is to be the sole owner; a QObject parent left in place would delete the
    // model a second time.
    added->setParent(nullptr);
    connect(added, &FeatureModel::jobChanged, this, &AppModel::featureJobChanged);
    connect(added, &FeatureModel::trackedPathsChanged, this, &AppModel::featurePathsChanged);
    connect(added, &FeatureModel::homeChanged, this, &AppModel::featureHomeChanged);
    connect(added, &FeatureModel::changedOnDisk, this, [this](const PathChanges& changes) { pathsChanged(changes); });
    // A replacement joins at the end and does not take the old model's place, which matters
    // wherever the order shows, as in the sentences of Run Care.
    featureList_.push_back(added);
    ownedFeatures_.push_back(std::move(feature));
    emit featuresChanged();
}

void AppModel::registerFeatures(const ModelMaker& make) {
    for (const SectionDescriptor* row : Sections::features(sections_)) {
        std::unique_ptr<FeatureModel> made = make ? make(*row, *this) : nullptr;
        // A null from `make` falls back to the row's own factory. That factory has to return a
        // model, since registerFeature() uses it unchecked.
        registerFeature(made ? std::move(made) : row->makeModel(*this));
    }
}

FeatureModel* AppModel::feature(Section section) const {
    for (FeatureModel* model : featureList_)
        if (model->section() == section) return model;
    return nullptr;
}

// --- Section ---------------------------------------------------------------------------------

void AppModel::setSections(SectionList sections) {
    sections_ = std::move(sections);
    // The shown section must be one the list holds. setSection() applies the same test to Home, so
    // the new list needs Home for this fallback to take effect.
    if (!Sections::find(sections_, section_)) setSection(Section::home);
}

const SectionDescriptor& AppModel::descriptor(Section section) const {
    const SectionDescriptor* row = Sections::find(sections_, section);
    return row ? *row : Sections::home();
}

void AppModel::setSection(Section section) {
    if (section_ == section || !Sections::find(sections_, section)) return;
    section_ = section;
    emit sectionChanged();
}

QString AppModel::sectionTitle() const {
    return QString::fromUtf8(section_.title().data(), qsizetype(section_.title().size()));
}

void AppModel::setSectionTitle(const QString& title) {
    if (auto section = Sections::fromTitle(sections_, title.toStdString())) setSection(*section);
}

// --- Report and selection ----------------------------------------------------------------------

void AppModel::setReport(std::optional<ScanReport> report) {
    // Every write of `report_` comes through here, which keeps the two split lists in step with
    // it. An absent report empties both.
    report_ = std::move(report);
    std::vector<CleanItem> developer;
    std::vector<CleanItem> system;
    if (report_) {
        for (const CleanItem& item : report_->items)
            (CategoryInfo::isDeveloper(item.category) ? developer : system).push_back(item);
    }
    // Goes out before the two lists are replaced, so a direct listener still finds the old
    // developer and system items here; views of those lists should follow the lists' own signals.
    emit reportChanged();
    if (developer != developerItems_) {
        developerItems_ = std::move(developer);
        emit developerItemsChanged();
    }
    if (system != systemItems_) {
        systemItems_ = std::move(system);
        emit systemItemsChanged();
    }
}

void AppModel::setSelectedIds(std::unordered_set<std::string> ids) {
    if (ids == selected_) return;
    selected_ = std::move(ids);
    emit selectedChanged();
}

void AppModel::toggle(const CleanItem& item) {
    // Edits a copy, because setSelectedIds() tells a real change by comparing the new set with
    // `selected_`.
    auto ids = selected_;
    // erase() returns how many ids it removed: 1 means the item was ticked and now is not, 0 means
    // it was not ticked and gets inserted.
    if (!ids.erase(item.id)) ids.insert(item.id);
    setSelectedIds(std::move(ids));
}

void AppModel::setSelected(const std::vector<CleanItem>& items, bool ticked) {
    // All items go into one copy, so ticking fifty of them sends one signal, and ticking those
    // already ticked sends none.
    auto ids = selected_;
    for (const CleanItem& item : items) {
        if (ticked) ids.insert(item.id);
        else ids.erase(item.id);
    }
    setSelectedIds(std::move(ids));
}

void AppModel::setInspected(std::optional<std::string> id) {
    if (inspected_ == id) return;
    inspected_ = std::move(id);
    emit inspectedChanged();
}

// --- Review hand-off ---------------------------------------------------------------------------

void AppModel::setReviewItems(std::optional<std::vector<CleanItem>> items) {
    if (reviewItems_ == items) return;
    reviewItems_ = std::move(items);
    emit reviewItemsChanged();
}

// --- Disk and access -----------------------------------------------------------------------------

void AppModel::refreshDiskOnly() {
    const DiskSpace current = services_.diskSpace(Paths::home());
    if (current.total == disk_.total && current.free == disk_.free) return;
    disk_ = current;
    emit diskChanged();
}

void AppModel::setHasFullDiskAccess(bool value) {
    if (hasFullDiskAccess_ == value) return;
    hasFullDiskAccess_ = value;
    emit hasFullDiskAccessChanged();
}

bool AppModel::reduceMotion() const { return defaults_.value(SettingKeys::reduceMotion); }

std::function<void()> AppModel::afterChange(std::function<void()> done) {
    // The figures are refreshed before `done`, so the caller already sees the disk space and
    // access as they are after the job.
    return [this, done = std::move(done)] {
        refreshDiskOnly();
        setHasFullDiskAccess(services_.fullDiskAccess());
        if (done) done();
    };
}

// --- Storage scan ------------------------------------------------------------------------------

void AppModel::scan(std::function<void()> done) {
    const bool started = storageScan_.start(
        [this](ScanReport report) {
            // The report is moved into the model here, so the loop below must read `report_` and
            // not the parameter.
            setReport(std::move(report));
            std::unordered_set<std::string> safe;
            for (const CleanItem& item : report_->items)
                if (item.tier == Tier::safe) safe.insert(item.id);
            // Replaces the whole selection: ticks set by hand before the scan are lost, and
            // exactly the items of the safe tier end up ticked.
            setSelectedIds(std::move(safe));
        },
        afterChange(done));
    // start() refuses while a scan runs and the callbacks above are then not used, so `done` is
    // called here. That is why it was copied into them and not moved.
    if (!started && done) done();
}

std::optional<uint64_t> AppModel::badge(Section section) const {
    if (!report_) return std::nullopt;
    if (section == Section::developer) return dedupedSize(developerItems_);
    if (section == Section::cleanup) return dedupedSize(systemItems_);
    return std::nullopt;
}

// --- Map scan --------------------------------------------------------------------------------

void AppModel::scanMap(std::optional<std::string> root, std::function<void()> done) {
    // Set before the start so that the new walk uses it; without a root the last one is mapped
    // again.
    if (root) mapScan_.setRoot(std::move(*root));
    const bool started = mapScan_.start([this, done](FileNode::Ptr tree) {
        map_ = std::move(tree);
        emit mapChanged();
        if (done) done();
    });
    // A running scan maps the new root after its own, so the map ends up showing it.
    if (!started && done) done();
}

// --- Jobs ------------------------------------------------------------------------------------

bool AppModel::isBusy(Section section) const {
    // These three sections are views of the one storage scan, so they are busy together. job()
    // below must group the sections in the same way.
    if (section == Section::home || section == Section::developer || section == Section::cleanup)
        return storageScan_.running();
    if (section == Section::map) return mapScan_.running();
    const FeatureModel* model = feature(section);
    return model && model->isBusy();
}

std::optional<BackgroundJob> AppModel::job(Section section) const {
    if (section == Section::home || section == Section::developer || section == Section::cleanup)
        return storageScan_.job();
    if (section == Section::map) return mapScan_.job();
    const FeatureModel* model = feature(section);
    return model ? model->job() : std::nullopt;
}

// --- Run Care --------------------------------------------------------------------------------

void AppModel::care(std::function<void()> done) {
    // The jobs overlap; the last one to finish reports for all.
    std::vector<FeatureModel*> parts;
    for (FeatureModel* feature : featureList_)
        if (feature->takesPartInCare()) parts.push_back(feature);
    // Sentences from the previous run go before anything starts, so none of them can be taken for
    // an answer of this run.
    if (!careNotRun_.empty()) {
        careNotRun_.clear();
        emit careNotRunChanged();
    }
    // What could not run is told in the features' order, whichever answers first.
    auto notRun = std::make_shared<std::vector<std::optional<std::string>>>(parts.size());
    // One count for each feature and one for the scan: with three features it starts at 4, and the
    // fourth call reports. It is shared because each callback holds its own copy of finishOne. All
    // calls come on the main thread, so a plain number will do.
    auto remaining = std::make_shared<size_t>(parts.size() + 1);
    auto finishOne = [this, notRun, remaining, done = std::move(done)] {
        if (--*remaining != 0) return;
        std::vector<std::string> sentences;
        for (const auto& sentence : *notRun)
            if (sentence) sentences.push_back(*sentence);
        if (!sentences.empty()) {
            careNotRun_ = std::move(sentences);
            emit careNotRunChanged();
        }
        if (done) done();
    };
    // If a scan already runs this answers at once, without waiting for that scan. The count was
    // set in full beforehand, so an early answer cannot end the run while features are still due.
    scan(finishOne);
    for (size_t i = 0; i < parts.size(); ++i)
        parts[i]->care([notRun, i, finishOne](std::optional<std::string> sentence) {
            (*notRun)[i] = std::move(sentence);
            finishOne();
        });
}

// --- Clean ----------------------------------------------------------------------------------

void AppModel::clean(std::vector<CleanItem> items, std::function<void()> done) {
    const bool started = cleanRun_.start(
        std::move(items),
        [this](const CleanRun::Outcome& outcome) {
            // Prunes the removed paths first and starts measuring the changed folders. That
            // measuring ends later by itself; this clean's `done` does not wait for it.
            pathsChanged({outcome.removedPaths, outcome.changedFolders});
            if (report_) {
                ScanReport report = *report_;
                // Finished items also leave by id, since an item need not have a path to be
                // matched by.
                std::erase_if(report.items, [&](const CleanItem& item) {
                    return outcome.doneIds.count(item.id) ||
                           (item.path && Paths::hasAncestor(*item.path, outcome.removedPaths));
                });
                setReport(std::move(report));
            }
            auto ticked = selected_;
            for (const std::string& id : outcome.doneIds) ticked.erase(id);
            setSelectedIds(std::move(ticked));
            // Map nodes of removed paths left with removed() above.
        },
        afterChange(done));
    if (!started && done) done();
}

// --- The broadcast of changed paths -----------------------------------------------------------------

void AppModel::pathsChanged(const PathChanges& changes, std::function<void()> done) {
    // Goes first, so that the rechecks and measurements below no longer meet items that are gone.
    removed(changes.gone);
    if (changes.changed.empty()) {
        if (done) done();
        return;
    }
    // recheck() takes no callback, so `done` below waits for the two measurements only.
    for (FeatureModel* feature : featureList_) feature->recheck(changes.changed);
    // Both measurements run at once; the later one to finish reports for both.
    auto remaining = std::make_shared<int>(2);
    auto finishOne = [remaining, done = std::move(done)] {
        if (--*remaining == 0 && done) done();
    };
    remeasureReport(changes.changed, finishOne);
    remeasureMap(changes.changed, finishOne);
}

void AppModel::remeasureReport(const std::unordered_set<std::string>& changed, std::function<void()> done) {
    Remeasure::ReportWork work = report_ ? Remeasure::reportWork(report_->items, changed) : Remeasure::ReportWork{};
    if (work.isEmpty()) {
        if (done) done();
        return;
    }
    // The worker gets the list of work and not the model, whose state belongs to the main thread.
    runInBackground(
        this, [work = std::move(work)] { return Remeasure::measure(work); },
        [this, done = std::move(done)](const Remeasure::ReportResult& result) {
            // A scan, a clean or a prune may have replaced the report during the measuring, so the
            // result is applied to the current one and not to a copy from the start.
            if (report_) {
                ScanReport report = *report_;
                std::unordered_set<std::string> untick;
                // Nothing is stored unless apply() reports a change, as setReport() signals on
                // every write. The ids it collects in `untick` lose their ticks.
                if (Remeasure::apply(report, result, untick)) {
                    setReport(std::move(report));
                    auto ticked = selected_;
                    for (const std::string& id : untick) ticked.erase(id);
                    setSelectedIds(std::move(ticked));
                    if (inspected_ && result.empty.count(*inspected_)) setInspected(std::nullopt);
                }
            }
            if (done) done();
        });
}

void AppModel::remeasureMap(const std::unordered_set<std::string>& changed, std::function<void()> done) {
    std::unordered_set<std::string> targets = map_ ? Remeasure::mapTargets(*map_, changed) : std::unordered_set<std::string>{};
    if (targets.empty()) {
        if (done) done();
        return;
    }
    runInBackground(
        this, [targets = std::move(targets)] { return Remeasure::walk(targets); },
        [this, done = std::move(done)](const Remeasure::Walked& walked) {
            // The map can be reset or replaced during the walk, hence the second look at `map_`.
            if (map_ && Remeasure::graft(map_, walked)) emit mapChanged();
            if (done) done();
        });
}

// --- The prune point and revalidation -------------------------------------------------------------

void AppModel::removed(const std::unordered_set<std::string>& gone) {
    if (gone.empty()) return;
    if (report_) {
        ScanReport report = *report_;
        const size_t before = report.items.size();
        std::erase_if(report.items, [&](const CleanItem& item) { return Pruning::isGone(item, gone); });
        // The size tells whether anything left; without this test each prune would signal a new
        // report, even for paths the report never held.
        if (report.items.size() != before) {
            setReport(std::move(report));
            std::unordered_set<std::string> ids;
            for (const CleanItem& item : report_->items) ids.insert(item.id);
            auto ticked = selected_;
            // Ticks and the inspected id must name items that are in the report, so both are
            // checked against the ids that remain.
            std::erase_if(ticked, [&](const std::string& id) { return !ids.count(id); });
            setSelectedIds(std::move(ticked));
            if (inspected_ && !ids.count(*inspected_)) setInspected(std::nullopt);
        }
    }
    if (map_) {
        // Nodes below a gone path leave with the detached subtree.
        std::vector<FileNode::Ptr> nodes;
        // Nodes are looked up before any is detached: with /a and /a/b both gone, /a/b could no
        // longer be found once /a had left the tree. The root is passed over, as revalidate()
        // deals with a root that is gone.
        for (const std::string& path : gone)
            if (auto node = map_->descendant(path); node && node != map_) nodes.push_back(std::move(node));
        for (const FileNode::Ptr& node : nodes) node->detach();
        if (!nodes.empty()) emit mapChanged();
    }
    // The models get the set even when the report and the map held none of it, since they may show
    // other paths.
    for (FeatureModel* feature : featureList_) feature->prune(gone);
    refreshDiskOnly();
}

std::vector<std::string> AppModel::trackedPaths() const {
    std::vector<std::string> paths;
    // An item can yield several paths, and the same path may appear more than once; revalidate()
    // gathers the missing ones in a set, which folds the repeats.
    if (report_)
        for (const CleanItem& item : report_->items)
            for (std::string& path : Pruning::targetPaths(item.action)) paths.push_back(std::move(path));
    for (const FeatureModel* feature : featureList_)
        for (std::string& path : feature->trackedPaths()) paths.push_back(std::move(path));
    return paths;
}

bool AppModel::pruneMapChildren(FileNode& node) {
    // Collected first, because detaching a child while looping over `children` would change the
    // list under the loop.
    std::vector<FileNode::Ptr> gone;
    for (const FileNode::Ptr& child : node.children)
        if (Pruning::missing(child->path())) gone.push_back(child);
    for (const FileNode::Ptr& child : gone) child->detach();
    return !gone.empty();
}

void AppModel::revalidate(std::optional<std::unordered_set<std::string>> touched, std::function<void()> done) {
    std::vector<std::string> candidates;
    for (std::string& path : trackedPaths()) {
        // No touched set means a full check, in which every tracked path counts as related.
        const bool isRelated = !touched || std::any_of(touched->begin(), touched->end(), [&](const std::string& t) {
                                   return Pruning::related(path, t);
                               });
        if (isRelated) candidates.push_back(std::move(path));
    }
    // Moves `touched` away, so it has to come after the loop above, which still reads it.
    auto checkMap = [this, touched = std::move(touched), done = std::move(done)] {
        // With the root gone the whole map is dropped and the root goes back to home. No scan is
        // started here.
        if (map_ && Pruning::missing(mapScan_.root())) {
            map_.reset();
            emit mapChanged();
            mapScan_.setRoot(Paths::home());
        }
        if (map_ && touched) {
            // An event names the entry that changed; the folder whose entries changed is its parent.
            bool detached = false;
            // For a touched /a/b/c.txt this checks the children of /a/b. The prune stands left of
            // `||`, so it runs for each path even after an earlier one has detached something.
            for (const std::string& path : *touched)
                if (auto node = map_->descendant(Paths::parent(path))) detached = pruneMapChildren(*node) || detached;
            if (detached) emit mapChanged();
        }
        // Each feature model re-reads what depends on its watched folders; the last to finish
        // reports for all.
        std::vector<std::pair<FeatureModel*, std::vector<std::string>>> changes;
        // Only named paths are passed on: a full check without a touched set does not call
        // foldersChanged().
        if (touched) {
            for (FeatureModel* feature : featureList_) {
                std::vector<std::string> changed;
                const std::vector<std::string> folders = feature->watchedFolders();
                for (const std::string& path : *touched)
                    if (std::any_of(folders.begin(), folders.end(),
                                    [&](const std::string& folder) { return Pruning::related(path, folder); }))
                        changed.push_back(path);
                if (!changed.empty()) changes.emplace_back(feature, std::move(changed));
            }
        }
        // The extra count belongs to this function and is released by the last call below. With
        // two features it starts at 3, so a feature that answers at once cannot end the count
        // early, and with none `done` still runs.
        auto remaining = std::make_shared<size_t>(changes.size() + 1);
        auto finishOne = [remaining, done] {
            if (--*remaining == 0 && done) done();
        };
        for (auto& [feature, changed] : changes) feature->foldersChanged(changed, finishOne);
        finishOne();
    };
    if (candidates.empty()) {
        checkMap();
        return;
    }
    // Testing many paths on disk can be slow, so it runs off the main thread; only the set of
    // missing paths comes back.
    runInBackground(
        this,
        [candidates = std::move(candidates)] {
            std::unordered_set<std::string> gone;
            for (const std::string& path : candidates)
                if (Pruning::missing(path)) gone.insert(path);
            return gone;
        },
        [this, checkMap = std::move(checkMap)](const std::unordered_set<std::string>& gone) {
            // Prunes before the map check, so the feature models have dropped what is gone by the
            // time they are told of their folders.
            removed(gone);
            checkMap();
        });
}

void AppModel::startLiveSync() {
    // The connections are made only along with the object, so a second call cannot double them.
    // The three signals mark changes to what trackedPaths() returns, after which the watches must
    // be renewed.
    if (!live_) {
        live_ = std::make_unique<LiveSync>(*this);
        for (auto signal : {&AppModel::reportChanged, &AppModel::featurePathsChanged, &AppModel::featuresChanged})
            connect(this, signal, live_.get(), &LiveSync::refreshWatches);
    }
    // Comes after the connections, so no change of paths is missed once live sync runs.
    live_->start();
}

}  // namespace quillmar::app
