#include "AppModel.h"

#include <pwd.h>

#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>

#include <algorithm>

#include "Background.h"
#include "DedupedSize.h"
#include "DiskSpace.h"
#include "LiveSync.h"
#include "Pruning.h"
#include "Text.h"

namespace quillmar::app {

namespace {
QPointer<AppModel> sharedModel;

std::vector<CleanItem> safeItems(const std::vector<CleanItem>& items) {
    std::vector<CleanItem> safe;
    std::copy_if(items.begin(), items.end(), std::back_inserter(safe),
                 [](const CleanItem& item) { return item.tier == Tier::safe; });
    return safe;
}

// "~" and "~/x" name the home folder, "~name/x" that user's home; anything else is kept.
std::string expandTilde(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    const size_t slash = path.find('/');
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string rest = slash == std::string::npos ? "" : path.substr(slash);
    if (user.empty()) return Paths::home() + rest;
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return path;
    return std::string(found->pw_dir) + rest;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

MenuBarState& MenuBarState::shared() {
    static MenuBarState* state = new MenuBarState();  // lives for the whole process
    return *state;
}

void MenuBarState::setReclaimable(uint64_t bytes) {
    if (reclaimable_ == bytes) return;
    reclaimable_ = bytes;
    emit reclaimableChanged();
}

// ---------------------------------------------------------------------------------------------

AppModel::AppModel(CoreServices services, UserDefaults& defaults, QObject* parent)
    : QObject(parent), services_(std::move(services)), defaults_(defaults), mapRoot_(Paths::home()) {
    disk_ = services_.diskSpace(Paths::home());
    if (services_.volumeName) homeVolumeName_ = services_.volumeName(Paths::home()).value_or("");
    if (homeVolumeName_.empty()) homeVolumeName_ = "Home volume";
    hasFullDiskAccess_ = services_.fullDiskAccess();

    cleanPool_.setMaxThreadCount(parallelRemovals);
    cleanPool_.setExpiryTimeout(-1);
    scanPoll_.setInterval(200);
    scanPoll_.setTimerType(Qt::PreciseTimer);
    connect(&scanPoll_, &QTimer::timeout, this, &AppModel::pollScanFiles);
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (UserDefaults::names(key, SettingKeys::reduceMotion)) emit reduceMotionChanged();
    });
}

AppModel::~AppModel() {
    if (sharedModel == this) sharedModel = nullptr;
    // Removals under way finish: nothing is left half-removed.
    cleanPool_.waitForDone();
    if (cleaning_) CleanGuard::active = false;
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
    featureList_.push_back(added);
    ownedFeatures_.push_back(std::move(feature));
    emit featuresChanged();
}

FeatureModel* AppModel::feature(Section section) const {
    for (FeatureModel* model : featureList_)
        if (model->section() == section) return model;
    return nullptr;
}

// --- Section ---------------------------------------------------------------------------------

void AppModel::setSection(Section section) {
    if (section_ == section) return;
    section_ = section;
    emit sectionChanged();
}

QString AppModel::sectionTitle() const { return QString::fromUtf8(SectionInfo::title(section_).data()); }

void AppModel::setSectionTitle(const QString& title) {
    if (auto section = SectionInfo::fromTitle(title.toStdString())) setSection(*section);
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

// --- Review and clean state --------------------------------------------------------------------

void AppModel::setReviewItems(std::optional<std::vector<CleanItem>> items) {
    if (reviewItems_ == items) return;
    reviewItems_ = std::move(items);
    emit reviewItemsChanged();
}

void AppModel::setCleanResults(std::vector<ActionResult> results) {
    cleanResults_ = std::move(results);
    emit cleanResultsChanged();
}

void AppModel::setCleanStopRequested(bool value) {
    if (cleanStopRequested_ == value) return;
    cleanStopRequested_ = value;
    emit cleanStopRequestedChanged();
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

// --- Storage scan ------------------------------------------------------------------------------

std::vector<std::string> AppModel::extraRoots(const std::string& text, const std::vector<std::string>& defaultRoots) {
    std::vector<std::string> roots;
    for (std::string_view line : Text::pieces(text, '\n')) {
        const std::string path = expandTilde(std::string(Text::trimmed(line, Text::blanks)));
        if (path.empty() || !Paths::isDir(path)) continue;
        if (std::find(defaultRoots.begin(), defaultRoots.end(), path) != defaultRoots.end()) continue;
        roots.push_back(path);
    }
    return roots;
}

void AppModel::setScanning(bool value) {
    if (scanning_ == value) return;
    scanning_ = value;
    emit scanningChanged();
}

void AppModel::pollScanFiles() {
    if (!scanProgress_) return;
    const int64_t files = scanProgress_->files();
    if (files == scanFiles_) return;
    scanFiles_ = files;
    emit scanFilesChanged();
}

void AppModel::scan(std::function<void()> done) {
    if (scanning_) {
        if (done) done();
        return;
    }
    setScanning(true);
    scanStarted_ = QDateTime::currentDateTimeUtc();
    emit scanStartedChanged();
    scanProgress_ = std::make_shared<WalkProgress>();
    emit scanProgressChanged();
    scanPoll_.start();

    Scan::Options options;
    options.developer = true;
    options.system = true;
    options.dormantDays = dormantDays();
    options.roots = services_.defaultRoots();
    for (std::string& root : extraRoots(extraRootsText(), options.roots)) options.roots.push_back(std::move(root));

    runInBackground(
        this, [scanner = services_.scan, options, progress = scanProgress_] { return scanner(options, progress.get()); },
        [this, progress = scanProgress_, done = std::move(done)](ScanReport report) {
            scanPoll_.stop();
            if (const int64_t files = progress->files(); files >= 1)
                defaults_.set(EstimateKeys::storage, files);
            setReport(std::move(report));
            std::unordered_set<std::string> safe;
            for (const CleanItem& item : report_->items)
                if (item.tier == Tier::safe) safe.insert(item.id);
            setSelectedIds(std::move(safe));
            setScanning(false);
            scanProgress_.reset();
            emit scanProgressChanged();
            refreshDiskOnly();
            setHasFullDiskAccess(services_.fullDiskAccess());
            MenuBarState::shared().setReclaimable(report_->total(Tier::safe));
            if (done) done();
        });
}

std::optional<uint64_t> AppModel::badge(Section section) const {
    if (!report_) return std::nullopt;
    if (section == Section::developer) return dedupedSize(safeItems(developerItems_));
    if (section == Section::cleanup) return dedupedSize(safeItems(systemItems_));
    return std::nullopt;
}

// --- Map scan --------------------------------------------------------------------------------

void AppModel::setMapRoot(std::string root) {
    if (mapRoot_ == root) return;
    mapRoot_ = std::move(root);
    emit mapRootChanged();
}

void AppModel::setMapScanning(bool value) {
    if (mapScanning_ == value) return;
    mapScanning_ = value;
    emit mapScanningChanged();
}

void AppModel::scanMap(std::optional<std::string> root, std::function<void()> done) {
    if (root) setMapRoot(std::move(*root));
    if (mapScanning_) {
        // The running scan maps the new root after its own, so the map ends up showing it.
        if (done) done();
        return;
    }
    setMapScanning(true);
    mapStarted_ = QDateTime::currentDateTimeUtc();
    emit mapStartedChanged();
    mapProgress_ = std::make_shared<WalkProgress>();
    emit mapProgressChanged();
    const std::string scannedRoot = mapRoot_;
    runInBackground(
        this,
        [scanner = services_.mapScan, scannedRoot, progress = mapProgress_] {
            return scanner(scannedRoot, mapKeepThreshold, progress.get());
        },
        [this, scannedRoot, progress = mapProgress_, done = std::move(done)](FileNode::Ptr tree) mutable {
            if (!progress->isCancelled() && progress->files() >= 1)
                defaults_.set(EstimateKeys::map(scannedRoot), progress->files());
            setMapScanning(false);
            mapProgress_.reset();
            emit mapProgressChanged();
            if (mapRoot_ != scannedRoot) {
                // Another root was asked for meanwhile: this tree would not match it.
                scanMap(std::nullopt, std::move(done));
                return;
            }
            map_ = std::move(tree);
            emit mapChanged();
            if (done) done();
        });
}

// --- Jobs ------------------------------------------------------------------------------------

namespace {
std::optional<int64_t> filesOf(const WalkProgress* progress) {
    if (!progress) return std::nullopt;
    return progress->files();
}
}  // namespace

bool AppModel::isBusy(Section section) const {
    switch (section) {
    case Section::home:
    case Section::developer:
    case Section::cleanup: return scanning_;
    case Section::map: return mapScanning_;
    case Section::activity: return false;
    default: break;
    }
    const FeatureModel* model = feature(section);
    return model && model->isBusy();
}

std::optional<BackgroundJob> AppModel::job(Section section) const {
    switch (section) {
    case Section::home:
    case Section::developer:
    case Section::cleanup:
        if (!scanning_) return std::nullopt;
        return BackgroundJob{"Scanning storage", filesOf(scanProgress_.get()),
                             defaults_.value(EstimateKeys::storage), scanStarted_};
    case Section::map:
        if (!mapScanning_) return std::nullopt;
        return BackgroundJob{"Mapping " + Paths::pretty(mapRoot_), filesOf(mapProgress_.get()),
                             defaults_.value(EstimateKeys::map(mapRoot_)), mapStarted_};
    case Section::activity: return std::nullopt;
    default: break;
    }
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

void AppModel::setCleaning(bool value) {
    if (cleaning_ == value) return;
    cleaning_ = value;
    emit cleaningChanged();
}

void AppModel::setCleanPlan(std::vector<CleanItem> plan) {
    if (cleanPlan_ == plan) return;
    cleanPlan_ = std::move(plan);
    emit cleanPlanChanged();
}

void AppModel::setCleanInFlight(std::vector<CleanItem> items) {
    if (cleanInFlight_ == items) return;
    cleanInFlight_ = std::move(items);
    emit cleanInFlightChanged();
}

double AppModel::cleanProgress() const {
    uint64_t total = 0;
    for (const CleanItem& item : cleanPlan_) total += item.size;
    if (total == 0) {
        if (cleanPlan_.empty()) return 0;
        return std::min(1.0, static_cast<double>(cleanResults_.size()) / static_cast<double>(cleanPlan_.size()));
    }
    std::unordered_set<std::string> finished;
    for (const ActionResult& result : cleanResults_) finished.insert(result.itemID);
    uint64_t done = 0;
    for (const CleanItem& item : cleanPlan_)
        if (finished.count(item.id)) done += item.size;
    return static_cast<double>(done) / static_cast<double>(total);
}

int64_t AppModel::cleanNotStarted() const {
    const auto left = static_cast<int64_t>(cleanPlan_.size()) - static_cast<int64_t>(cleanResults_.size()) -
                      static_cast<int64_t>(cleanInFlight_.size());
    return std::max<int64_t>(0, left);
}

void AppModel::clean(std::vector<CleanItem> items, std::function<void()> done) {
    // One clean at a time: a second one (a demo over a sheet's clean) would otherwise clear the
    // guard and the plan while the first one's removals still run.
    if (cleaning_) {
        if (done) done();
        return;
    }
    setCleaning(true);
    CleanGuard::active = true;
    setCleanResults({});
    setCleanInFlight({});
    setCleanStopRequested(false);

    auto run = std::make_unique<CleanRun>();
    run->done = std::move(done);
    run->freeBefore = services_.diskSpace(Paths::home()).free;
    run->kept = withoutNested(items);
    for (const CleanItem& item : run->kept)
        (item.action.runsTool() ? run->oneByOne : run->parallel).push_back(item);
    std::stable_sort(run->parallel.begin(), run->parallel.end(),
                     [](const CleanItem& a, const CleanItem& b) { return a.size > b.size; });
    std::vector<CleanItem> plan = run->parallel;
    plan.insert(plan.end(), run->oneByOne.begin(), run->oneByOne.end());
    cleanRun_ = std::move(run);
    setCleanPlan(std::move(plan));

    // The first window starts whatever the stop flag says.
    const size_t window = std::min<size_t>(cleanRun_->parallel.size(), parallelRemovals);
    for (size_t i = 0; i < window; ++i) startParallelRemoval();
    if (window == 0) runNextOneByOne();
}

void AppModel::startParallelRemoval() {
    CleanRun& run = *cleanRun_;
    const CleanItem item = run.parallel[run.nextParallel++];
    ++run.running;
    auto inFlight = cleanInFlight_;
    inFlight.push_back(item);
    setCleanInFlight(std::move(inFlight));
    runInBackground(
        this, [perform = services_.perform, item] { return perform(item); },
        [this, id = item.id](ActionResult result) {
            CleanRun& run = *cleanRun_;
            --run.running;
            auto inFlight = cleanInFlight_;
            std::erase_if(inFlight, [&](const CleanItem& running) { return running.id == id; });
            setCleanInFlight(std::move(inFlight));
            auto results = cleanResults_;
            results.push_back(std::move(result));
            setCleanResults(std::move(results));
            if (run.nextParallel < run.parallel.size() && !cleanStopRequested_) startParallelRemoval();
            else if (run.running == 0) runNextOneByOne();
        },
        &cleanPool_);
}

void AppModel::runNextOneByOne() {
    CleanRun& run = *cleanRun_;
    if (run.nextOneByOne >= run.oneByOne.size() || cleanStopRequested_) {
        finishClean();
        return;
    }
    const CleanItem item = run.oneByOne[run.nextOneByOne++];
    setCleanInFlight({item});
    runInBackground(
        this, [perform = services_.perform, item] { return perform(item); },
        [this](ActionResult result) {
            auto results = cleanResults_;
            results.push_back(std::move(result));
            setCleanResults(std::move(results));
            setCleanInFlight({});
            runNextOneByOne();
        },
        &cleanPool_);
}

void AppModel::finishClean() {
    std::unique_ptr<CleanRun> run = std::move(cleanRun_);

    const uint64_t freeAfter = services_.diskSpace(Paths::home()).free;
    const uint64_t freed = freeAfter > run->freeBefore ? freeAfter - run->freeBefore : 0;
    if (freed != cleanFreedMeasured_) {
        cleanFreedMeasured_ = freed;
        emit cleanFreedMeasuredChanged();
    }

    std::unordered_set<std::string> doneIds;
    for (const ActionResult& result : cleanResults_)
        if (result.ok) doneIds.insert(result.itemID);
    // Only paths the actions really removed: an emptied folder, a tool's files and evicted
    // cloud files stay on disk, so nothing below them is taken off any list.
    std::unordered_set<std::string> removedPaths;
    for (const CleanItem& item : run->kept)
        if (doneIds.count(item.id))
            for (std::string& path : Pruning::targetPaths(item.action)) removedPaths.insert(std::move(path));
    removed(removedPaths);

    if (report_) {
        ScanReport report = *report_;
        std::erase_if(report.items, [&](const CleanItem& item) {
            return doneIds.count(item.id) || (item.path && Paths::hasAncestor(*item.path, removedPaths));
        });
        setReport(std::move(report));
    }
    auto ticked = selected_;
    for (const std::string& id : doneIds) ticked.erase(id);
    setSelectedIds(std::move(ticked));

    uint64_t freedBySize = 0;
    for (const ActionResult& result : cleanResults_)
        if (result.ok) freedBySize += result.size;
    if (lastFreed_ != freedBySize) {
        lastFreed_ = freedBySize;
        emit lastFreedChanged();
    }
    setCleaning(false);
    refreshDiskOnly();
    setHasFullDiskAccess(services_.fullDiskAccess());
    MenuBarState::shared().setReclaimable(report_ ? report_->total(Tier::safe) : 0);
    // Map nodes of removed paths left with removed() above.
    CleanGuard::active = false;
    if (run->done) run->done();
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
            MenuBarState::shared().setReclaimable(report_->total(Tier::safe));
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
        if (map_ && Pruning::missing(mapRoot_)) {
            map_.reset();
            emit mapChanged();
            setMapRoot(Paths::home());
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
