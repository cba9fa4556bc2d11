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
#include "Storage/SystemJunk.h"

namespace quillmar::app {

namespace {
QPointer<AppModel> sharedModel;

}  // namespace

AppModel::AppModel(CoreServices services, UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      defaults_(defaults),
      sections_(Features::standard()),
      liveLoad_(services_.sampling ? services_.sampling : std::make_shared<SharedSampling>()),
      storageScan_(services_.scan, services_.defaultRoots, defaults_),
      mapScan_(services_.mapScan, defaults_, Paths::home()),
      cleanRun_(services_.perform, services_.diskSpace) {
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
    if (sharedModel == this) sharedModel = nullptr;
}

void AppModel::setShared(AppModel* model) { sharedModel = model; }
AppModel* AppModel::shared() { return sharedModel.data(); }

AppModel* AppModel::create(QQmlEngine*, QJSEngine*) {
    Q_ASSERT(sharedModel);
    QJSEngine::setObjectOwnership(sharedModel.data(), QJSEngine::CppOwnership);
    return sharedModel.data();
}

// --- Feature models ----------------------------------------------------------------------------

void AppModel::registerFeature(std::unique_ptr<FeatureModel> feature) {
    FeatureModel* added = feature.get();
    const auto same = [&](const auto& entry) { return &*entry == added || entry->section() == added->section(); };
    std::erase_if(featureList_, [&](FeatureModel* entry) { return same(entry); });
    std::erase_if(ownedFeatures_, same);
    added->setParent(nullptr);
    connect(added, &FeatureModel::jobChanged, this, &AppModel::featureJobChanged);
    connect(added, &FeatureModel::trackedPathsChanged, this, &AppModel::featurePathsChanged);
    connect(added, &FeatureModel::homeChanged, this, &AppModel::featureHomeChanged);
    connect(added, &FeatureModel::changedOnDisk, this, [this](const PathChanges& changes) { pathsChanged(changes); });
    featureList_.push_back(added);
    ownedFeatures_.push_back(std::move(feature));
    emit featuresChanged();
}

void AppModel::registerFeatures(const ModelMaker& make) {
    for (const SectionDescriptor* row : Sections::features(sections_)) {
        std::unique_ptr<FeatureModel> made = make ? make(*row, *this) : nullptr;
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
    report_ = std::move(report);
    std::vector<CleanItem> developer;
    std::vector<CleanItem> system;
    if (report_) {
        for (const CleanItem& item : report_->items)
            (CategoryInfo::isDeveloper(item.category) ? developer : system).push_back(item);
    }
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
    auto ids = selected_;
    if (!ids.erase(item.id)) ids.insert(item.id);
    setSelectedIds(std::move(ids));
}

void AppModel::setSelected(const std::vector<CleanItem>& items, bool ticked) {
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
            setReport(std::move(report));
            std::unordered_set<std::string> safe;
            for (const CleanItem& item : report_->items)
                if (item.tier == Tier::safe) safe.insert(item.id);
            setSelectedIds(std::move(safe));
        },
        afterChange(done));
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
    if (!careNotRun_.empty()) {
        careNotRun_.clear();
        emit careNotRunChanged();
    }
    // What could not run is told in the features' order, whichever answers first.
    auto notRun = std::make_shared<std::vector<std::optional<std::string>>>(parts.size());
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
            pathsChanged({outcome.removedPaths, outcome.changedFolders});
            if (report_) {
                ScanReport report = *report_;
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
    removed(changes.gone);
    if (changes.changed.empty()) {
        if (done) done();
        return;
    }
    for (FeatureModel* feature : featureList_) feature->recheck(changes.changed);
    // Both measurements run at once; the later one to finish reports for both.
    auto remaining = std::make_shared<int>(2);
    auto finishOne = [remaining, done = std::move(done)] {
        if (--*remaining == 0 && done) done();
    };
    remeasureReport(changes.changed, finishOne);
    remeasureMap(changes.changed, finishOne);
}

namespace {
// A path inside the folder, not the folder itself.
bool inside(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path[folder.size()] == '/' || folder == "/");
}

bool isTrashItem(const CleanItem& item) {
    return item.category == Category::trash && item.path && *item.path == Pruning::trashFolder();
}

struct Remeasured {
    std::vector<CleanItem> updated;         // items measured again, with their new figures
    std::unordered_set<std::string> empty;  // ids of items with nothing left in them
    std::optional<CleanItem> newTrash;      // the Trash, when it holds enough to be listed now
};
}  // namespace

void AppModel::remeasureReport(const std::unordered_set<std::string>& changed, std::function<void()> done) {
    // Items that hold a changed folder are measured again; items inside one are checked for
    // being there at all (an emptied folder takes them along without naming them).
    std::vector<CleanItem> holders;
    std::vector<CleanItem> within;
    if (report_) {
        for (const CleanItem& item : report_->items) {
            if (!item.path) continue;
            const bool holds = std::any_of(changed.begin(), changed.end(), [&](const std::string& folder) {
                return *item.path == folder || inside(folder, *item.path);
            });
            if (holds) holders.push_back(item);
            else if (std::any_of(changed.begin(), changed.end(),
                                 [&](const std::string& folder) { return inside(*item.path, folder); }))
                within.push_back(item);
        }
    }
    // What was moved to the Trash shows there, even when the scan found the Trash empty.
    const bool trashListed = report_ && std::any_of(report_->items.begin(), report_->items.end(), isTrashItem);
    const bool addTrash = report_ && !trashListed && changed.count(Pruning::trashFolder()) != 0;
    if (holders.empty() && within.empty() && !addTrash) {
        if (done) done();
        return;
    }
    runInBackground(
        this,
        [holders = std::move(holders), within = std::move(within), addTrash] {
            Remeasured result;
            if (addTrash) result.newTrash = SystemJunk::trashItem();
            for (const CleanItem& item : holders) {
                if (isTrashItem(item)) {
                    if (auto fresh = SystemJunk::trashItem()) result.updated.push_back(std::move(*fresh));
                    else result.empty.insert(item.id);
                    continue;
                }
                if (Pruning::missing(*item.path)) {
                    result.empty.insert(item.id);
                    continue;
                }
                CleanItem fresh = item;
                fresh.size = Sizer::size(*item.path).bytes;
                fresh.sizeIsEstimate = false;
                if (fresh.size == 0) result.empty.insert(item.id);
                else if (fresh.size != item.size) result.updated.push_back(std::move(fresh));
            }
            for (const CleanItem& item : within)
                if (Pruning::missing(*item.path)) result.empty.insert(item.id);
            return result;
        },
        [this, done = std::move(done)](const Remeasured& result) {
            if (report_ && (!result.updated.empty() || !result.empty.empty() || result.newTrash)) {
                ScanReport report = *report_;
                if (result.newTrash && std::none_of(report.items.begin(), report.items.end(), isTrashItem))
                    report.items.push_back(*result.newTrash);
                std::erase_if(report.items, [&](const CleanItem& item) { return result.empty.count(item.id) != 0; });
                for (CleanItem& item : report.items)
                    for (const CleanItem& fresh : result.updated)
                        if (fresh.id == item.id) {
                            // A tier that changed (the Trash asking for a look) takes its tick away.
                            if (fresh.tier != item.tier && fresh.tier != Tier::safe && selected_.count(item.id)) {
                                auto ticked = selected_;
                                ticked.erase(item.id);
                                setSelectedIds(std::move(ticked));
                            }
                            item = fresh;
                        }
                setReport(std::move(report));
                auto ticked = selected_;
                for (const std::string& id : result.empty) ticked.erase(id);
                setSelectedIds(std::move(ticked));
                if (inspected_ && result.empty.count(*inspected_)) setInspected(std::nullopt);
            }
            if (done) done();
        });
}

void AppModel::remeasureMap(const std::unordered_set<std::string>& changed, std::function<void()> done) {
    // For each changed folder inside the map: the node at it, or else the folder just below the
    // deepest node above it (too small to have had a node of its own), is walked again.
    std::unordered_set<std::string> targets;
    if (map_) {
        const std::string rootPath = map_->path();
        for (const std::string& folder : changed) {
            if (folder != rootPath && !inside(folder, rootPath)) continue;
            std::string above = folder;
            FileNode::Ptr node = map_->descendant(above);
            std::string below = folder;
            while (!node && above != rootPath) {
                below = above;
                above = Paths::parent(above);
                node = map_->descendant(above);
            }
            // The root is never walked again here: that would be a rescan. A change directly in
            // it is one of an entry too small for a node, which the map does not show.
            if (!node || (node == map_ && folder == rootPath)) continue;
            targets.insert(node->path() == folder ? folder : below);
        }
    }
    if (targets.empty()) {
        if (done) done();
        return;
    }
    using Walked = std::vector<std::pair<std::string, FileNode::Ptr>>;
    runInBackground(
        this,
        [targets = std::move(targets)] {
            Walked walked;
            for (const std::string& target : targets) {
                HardLinks links;
                walked.emplace_back(target, Pruning::missing(target)
                                                ? nullptr
                                                : MapScanner::walkSync(target, Paths::lastComponent(target), links,
                                                                       MapScanJob::keepThreshold, nullptr));
            }
            return walked;
        },
        [this, done = std::move(done)](const Walked& walked) {
            bool touched = false;
            for (const auto& [target, fresh] : walked) {
                if (!map_) break;
                if (FileNode::Ptr node = map_->descendant(target); node && node != map_) {
                    if (!fresh) {
                        node->detach();
                        touched = true;
                        continue;
                    }
                    // The node takes the fresh figures; its ancestors take the difference.
                    const uint64_t before = node->size;
                    node->children = fresh->children;
                    for (const FileNode::Ptr& child : node->children) child->parent = node;
                    node->size = fresh->size;
                    node->fileCount = fresh->fileCount;
                    for (FileNode::Ptr up = node->parent.lock(); up; up = up->parent.lock())
                        up->size = up->size - std::min(up->size, before) + fresh->size;
                    touched = true;
                } else if (fresh && fresh->size >= MapScanJob::keepThreshold) {
                    // A folder that was too small for a node of its own grew into one.
                    FileNode::Ptr holder = map_->descendant(Paths::parent(target));
                    if (!holder) continue;
                    fresh->parent = holder;
                    auto& siblings = holder->children;
                    const auto place = std::find_if(siblings.begin(), siblings.end(),
                                                    [&](const FileNode::Ptr& c) { return c->size < fresh->size; });
                    siblings.insert(place, fresh);
                    for (FileNode::Ptr up = holder; up; up = up->parent.lock()) up->size += fresh->size;
                    touched = true;
                }
            }
            if (touched) emit mapChanged();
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
        if (report.items.size() != before) {
            setReport(std::move(report));
            std::unordered_set<std::string> ids;
            for (const CleanItem& item : report_->items) ids.insert(item.id);
            auto ticked = selected_;
            std::erase_if(ticked, [&](const std::string& id) { return !ids.count(id); });
            setSelectedIds(std::move(ticked));
            if (inspected_ && !ids.count(*inspected_)) setInspected(std::nullopt);
        }
    }
    if (map_) {
        // Nodes below a gone path leave with the detached subtree.
        std::vector<FileNode::Ptr> nodes;
        for (const std::string& path : gone)
            if (auto node = map_->descendant(path); node && node != map_) nodes.push_back(std::move(node));
        for (const FileNode::Ptr& node : nodes) node->detach();
        if (!nodes.empty()) emit mapChanged();
    }
    for (FeatureModel* feature : featureList_) feature->prune(gone);
    refreshDiskOnly();
}

std::vector<std::string> AppModel::trackedPaths() const {
    std::vector<std::string> paths;
    if (report_)
        for (const CleanItem& item : report_->items)
            for (std::string& path : Pruning::targetPaths(item.action)) paths.push_back(std::move(path));
    for (const FeatureModel* feature : featureList_)
        for (std::string& path : feature->trackedPaths()) paths.push_back(std::move(path));
    return paths;
}

bool AppModel::pruneMapChildren(FileNode& node) {
    std::vector<FileNode::Ptr> gone;
    for (const FileNode::Ptr& child : node.children)
        if (Pruning::missing(child->path())) gone.push_back(child);
    for (const FileNode::Ptr& child : gone) child->detach();
    return !gone.empty();
}

void AppModel::revalidate(std::optional<std::unordered_set<std::string>> touched, std::function<void()> done) {
    std::vector<std::string> candidates;
    for (std::string& path : trackedPaths()) {
        const bool isRelated = !touched || std::any_of(touched->begin(), touched->end(), [&](const std::string& t) {
                                   return Pruning::related(path, t);
                               });
        if (isRelated) candidates.push_back(std::move(path));
    }
    auto checkMap = [this, touched = std::move(touched), done = std::move(done)] {
        if (map_ && Pruning::missing(mapScan_.root())) {
            map_.reset();
            emit mapChanged();
            mapScan_.setRoot(Paths::home());
        }
        if (map_ && touched) {
            // An event names the entry that changed; the folder whose entries changed is its parent.
            bool detached = false;
            for (const std::string& path : *touched)
                if (auto node = map_->descendant(Paths::parent(path))) detached = pruneMapChildren(*node) || detached;
            if (detached) emit mapChanged();
        }
        // Each feature model re-reads what depends on its watched folders; the last to finish
        // reports for all.
        std::vector<std::pair<FeatureModel*, std::vector<std::string>>> changes;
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
    runInBackground(
        this,
        [candidates = std::move(candidates)] {
            std::unordered_set<std::string> gone;
            for (const std::string& path : candidates)
                if (Pruning::missing(path)) gone.insert(path);
            return gone;
        },
        [this, checkMap = std::move(checkMap)](const std::unordered_set<std::string>& gone) {
            removed(gone);
            checkMap();
        });
}

void AppModel::startLiveSync() {
    if (!live_) {
        live_ = std::make_unique<LiveSync>(*this);
        for (auto signal : {&AppModel::reportChanged, &AppModel::featurePathsChanged, &AppModel::featuresChanged})
            connect(this, signal, live_.get(), &LiveSync::refreshWatches);
    }
    live_->start();
}

}  // namespace quillmar::app
