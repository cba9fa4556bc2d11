/*
 * Runs the three finders (large files, duplicate sets, look-alike photos) and holds their results
 * beside what the user has chosen in them. Each scan publishes a progress object, works in the
 * background on copies of its inputs, then stores the result, resets the choices tied to it and
 * clears the progress last. An empty optional means no finished scan, while an empty list means
 * the scan found nothing. The item builders turn results and choices into clean items when asked,
 * and pruning later takes vanished paths out of both. All contact with disk and clock during a
 * scan goes through the injected services.
 */
#include "ClutterModel.h"

#include <algorithm>
#include <chrono>

#include "Background.h"
#include "ClutterFeature.h"
#include "PathText.h"
#include "Paths.h"
#include "ThumbnailCache.h"

namespace quillmar::app {

// Binds the services to the real finders, disk, clock and thumbnail cache. The lambdas capture
// nothing, so the scan methods can copy a finder into a background job without tying it to this
// object's lifetime.
ClutterServices ClutterServices::standard() {
    return {
        .findLarge = [](uint64_t minSize, const std::string& root,
                        WalkProgress* progress) { return LargeFiles::find(minSize, root, progress); },
        .duplicateRoots = [] { return Duplicates::defaultRoots(); },
        .findDuplicates = [](const std::vector<std::string>& roots, uint64_t minSize,
                             WalkProgress* progress) { return Duplicates::find(roots, minSize, progress); },
        .similarRoots = [] { return SimilarImages::defaultRoots(); },
        .findSimilar = [](const std::vector<std::string>& roots, float threshold, int64_t cap,
                          WalkProgress* progress) { return SimilarImages::find(roots, threshold, cap, progress); },
        .home = [] { return Paths::home(); },
        .exists = [](const std::string& path) { return Paths::exists(path); },
        .now = [] { return std::chrono::system_clock::now(); },
        .clearThumbnails = [] { ThumbnailCache::shared().clear(); },
    };
}

// These titles are also the keys tabFromTitle() compares with, so rewording one changes which
// strings are accepted as a tab.
std::string ClutterModel::tabTitle(Tab tab) {
    switch (tab) {
        case Tab::large: return "Large & old";
        case Tab::duplicates: return "Duplicates";
        case Tab::similar: return "Similar photos";
    }
    return {};
}

// The match is exact and case-sensitive: "Duplicates" finds its tab, "duplicates" gives nullopt.
std::optional<ClutterModel::Tab> ClutterModel::tabFromTitle(std::string_view title) {
    for (Tab tab : allTabs)
        if (tabTitle(tab) == title) return tab;
    return std::nullopt;
}

ClutterModel::ClutterModel(ClutterServices services, QObject* parent)
    : FeatureModel(ClutterFeature::section, parent), services_(std::move(services)) {}

ClutterModel::~ClutterModel() {
    // A finder still running stops at its next check; its result is dropped with this model.
    for (const auto& progress : {largeProgress_, dupProgress_, similarProgress_})
        if (progress) progress->cancel();
}

void ClutterModel::setTab(Tab tab) {
    if (tab_ == tab) return;
    tab_ = tab;
    emit tabChanged();
}

// --- Large and old files ---------------------------------------------------------------------

void ClutterModel::setLargeMinMB(int64_t megabytes) {
    // Clamped before the comparison, so -5 counts as 0 and sends no signal when the value is 0
    // already. A negative value must not get through, because visibleLarge() casts it to unsigned
    // and would turn it into a huge threshold.
    megabytes = std::max<int64_t>(megabytes, 0);
    if (largeMinMB_ == megabytes) return;
    largeMinMB_ = megabytes;
    emit largeMinMBChanged();
}

void ClutterModel::setLargeAge(int64_t days) {
    // A negative age becomes 0, which visibleLarge() reads as no age filter.
    days = std::max<int64_t>(days, 0);
    if (largeAge_ == days) return;
    largeAge_ = days;
    emit largeAgeChanged();
}

void ClutterModel::setLargeSelected(std::unordered_set<std::string> paths) {
    if (largeSelected_ == paths) return;
    largeSelected_ = std::move(paths);
    emit largeSelectedChanged();
}

void ClutterModel::toggleLarge(const std::string& path) {
    // erase() returns 0 when the path was not ticked, and only then is it inserted, so one call
    // flips the tick either way.
    if (!largeSelected_.erase(path)) largeSelected_.insert(path);
    emit largeSelectedChanged();
}

std::vector<ClutterWalk::File> ClutterModel::visibleLarge() const {
    std::vector<ClutterWalk::File> visible;
    if (!large_) return visible;
    // Far beyond any file: a threshold that does not fit stays unreachable instead of wrapping.
    const uint64_t minimum = largeMinMB_ >= (int64_t{1} << 43) ? UINT64_MAX : uint64_t(largeMinMB_) << 20;
    // The newest moment that still counts as too recent, in seconds since the epoch. An age of 30
    // days puts it 30 * 86,400 = 2,592,000 seconds before now.
    const int64_t cutoff =
        std::chrono::duration_cast<std::chrono::seconds>(services_.now().time_since_epoch()).count() -
        largeAge_ * 86'400;
    for (const auto& file : *large_) {
        // The size limit is inclusive: at 100 MB the minimum is 100 << 20 = 104,857,600 bytes, and
        // a file of exactly that size stays.
        if (file.size < minimum) continue;
        // The age limit is strict, so a file modified exactly at the cutoff is left out. Age 0 has
        // to skip the test, since the cutoff would then be now and a file dated in the future
        // would disappear from the list.
        if (largeAge_ > 0 && !(file.modTime < cutoff)) continue;
        visible.push_back(file);
    }
    return visible;
}

// Goes through the whole result and not visibleLarge(), so a ticked file that the filters
// currently hide is still handed over. A ticked path that is not in the result yields nothing.
std::vector<CleanItem> ClutterModel::largeItems() const {
    std::vector<ClutterWalk::File> ticked;
    if (large_)
        for (const auto& file : *large_)
            if (largeSelected_.count(file.path)) ticked.push_back(file);
    return LargeFiles::items(ticked);
}

uint64_t ClutterModel::largeSelectedBytes() const {
    uint64_t bytes = 0;
    // The sum stops at UINT64_MAX instead of wrapping. With 5 bytes of room left, a file of 10 is
    // greater than 5, so the total becomes the maximum.
    if (large_)
        for (const auto& file : *large_)
            if (largeSelected_.count(file.path)) bytes = file.size > UINT64_MAX - bytes ? UINT64_MAX : bytes + file.size;
    return bytes;
}

// --- Duplicates ------------------------------------------------------------------------------

void ClutterModel::setKeep(const std::string& hash, const std::string& path) {
    auto found = keep_.find(hash);
    if (found != keep_.end() && found->second == path) return;
    keep_[hash] = path;
    emit keepChanged();
}

void ClutterModel::toggleIncluded(const std::string& hash) {
    if (!dupIncluded_.erase(hash)) dupIncluded_.insert(hash);
    emit dupIncludedChanged();
}

void ClutterModel::setDupExtraRoot(std::optional<std::string> folder) {
    if (dupExtraRoot_ == folder) return;
    dupExtraRoot_ = std::move(folder);
    emit dupExtraRootChanged();
}

// Falls back to the group's own suggestion when no choice is stored for its hash.
std::string ClutterModel::keptPath(const DuplicateGroup& group) const {
    auto found = keep_.find(group.hash);
    return found != keep_.end() ? found->second : group.suggestedKeep();
}

std::vector<std::string> ClutterModel::duplicateRoots() const {
    std::vector<std::string> roots = services_.duplicateRoots();
    // The extra folder is added only when no default root is the same string, so an identical root
    // is not searched twice. The comparison is textual and does not notice a folder nested inside
    // another root.
    if (dupExtraRoot_ && std::find(roots.begin(), roots.end(), *dupExtraRoot_) == roots.end())
        roots.push_back(*dupExtraRoot_);
    return roots;
}

std::vector<CleanItem> ClutterModel::dupItems() const {
    if (!duplicates_) return {};
    // Only included sets pass their kept copy on. scanDuplicates() stores a choice for each set it
    // found, so a set the user never touched is covered here too.
    std::unordered_map<std::string, std::string> keeping;
    for (const auto& [hash, path] : keep_)
        if (dupIncluded_.count(hash)) keeping.emplace(hash, path);
    return Duplicates::items(keeping, *duplicates_);
}

// --- Look-alike photos -----------------------------------------------------------------------

void ClutterModel::toggleSimilar(const std::string& path) {
    if (!similarRemove_.erase(path)) similarRemove_.insert(path);
    emit similarRemoveChanged();
}

void ClutterModel::setSimilarRemove(std::unordered_set<std::string> paths) {
    if (similarRemove_ == paths) return;
    similarRemove_ = std::move(paths);
    emit similarRemoveChanged();
}

// Builds the items for the marked photos, or refuses the whole plan with a message if a group with
// marks would be left with no photo.
ClutterModel::SimilarPlan ClutterModel::similarPlan() const {
    if (!similar_) return {};
    for (const auto& group : *similar_) {
        // A survivor must be both unmarked and still on disk. In a group of A, B and C with A and
        // B marked, C saves the group, but if C was deleted meanwhile nothing would remain and the
        // plan is refused.
        const bool oneStays = std::any_of(group.images.begin(), group.images.end(), [&](const SimilarImage& image) {
            return !similarRemove_.count(image.path) && services_.exists(image.path);
        });
        if (oneStays) continue;
        const bool anyMarked = std::any_of(group.images.begin(), group.images.end(), [&](const SimilarImage& image) {
            return similarRemove_.count(image.path) != 0;
        });
        // A group without marks loses nothing through this plan, so it does not block it even when
        // its files are already gone.
        if (!anyMarked) continue;
        return {{},
                "Every photo of a look-alike group is marked, so none of it would be left. Unmark the photo to keep "
                "in each group, then review again."};
    }
    return {SimilarImages::items(similarRemove_, *similar_), std::nullopt};
}

// --- The finders -----------------------------------------------------------------------------

void ClutterModel::setLargeProgress(std::shared_ptr<WalkProgress> progress) {
    largeProgress_ = std::move(progress);
    emit largeProgressChanged();
    emit jobChanged();
}

void ClutterModel::setDupProgress(std::shared_ptr<WalkProgress> progress) {
    dupProgress_ = std::move(progress);
    emit dupProgressChanged();
    emit jobChanged();
}

void ClutterModel::setSimilarProgress(std::shared_ptr<WalkProgress> progress) {
    similarProgress_ = std::move(progress);
    emit similarProgressChanged();
    emit jobChanged();
}

void ClutterModel::scanLarge(std::function<void()> done) {
    // One large-file scan at a time. A second call runs its callback at once and does not wait for
    // the scan under way.
    if (largeProgress_) {
        if (done) done();
        return;
    }
    auto progress = std::make_shared<WalkProgress>();
    setLargeProgress(progress);
    // The job gets its own copies of the finder and root, so it reads no member of this model
    // while it works. Sharing ownership of the progress keeps that object alive even if the model
    // is destroyed first.
    runInBackground(
        this,
        [find = services_.findLarge, root = services_.home(), progress] {
            return find(largeMinimum, root, progress.get());
        },
        [this, progress, done = std::move(done)](std::vector<ClutterWalk::File> files) {
            // A cancelled scan discards the partial list and any earlier result, which puts the
            // pane back to never scanned rather than to found nothing.
            if (progress->isCancelled()) large_.reset();
            else large_ = std::move(files);
            emit largeChanged();
            emit trackedPathsChanged();
            setLargeSelected({});
            // Cleared only after the result and ticks are in place, so listeners to the progress
            // signal already see the final state.
            setLargeProgress(nullptr);
            if (done) done();
        });
}

void ClutterModel::scanDuplicates(std::function<void()> done) {
    if (dupProgress_) {
        if (done) done();
        return;
    }
    auto progress = std::make_shared<WalkProgress>();
    setDupProgress(progress);
    runInBackground(
        this,
        [find = services_.findDuplicates, roots = duplicateRoots(), progress] {
            return find(roots, duplicateMinimum, progress.get());
        },
        [this, progress, done = std::move(done)](std::vector<DuplicateGroup> groups) {
            // The choices start again from what the finder returned, also after a cancel.
            std::unordered_map<std::string, std::string> keep;
            std::unordered_set<std::string> included;
            // The choices must be gathered before the groups are moved into duplicates_ below. By
            // default each set keeps its suggested copy and is included.
            for (const auto& group : groups) {
                keep[group.hash] = group.suggestedKeep();
                included.insert(group.hash);
            }
            if (progress->isCancelled()) duplicates_.reset();
            else duplicates_ = std::move(groups);
            emit duplicatesChanged();
            emit trackedPathsChanged();
            if (keep_ != keep) {
                keep_ = std::move(keep);
                emit keepChanged();
            }
            if (dupIncluded_ != included) {
                dupIncluded_ = std::move(included);
                emit dupIncludedChanged();
            }
            setDupProgress(nullptr);
            if (done) done();
        });
}

void ClutterModel::scanSimilar(std::function<void()> done) {
    if (similarProgress_) {
        if (done) done();
        return;
    }
    auto progress = std::make_shared<WalkProgress>();
    setSimilarProgress(progress);
    runInBackground(
        this,
        [find = services_.findSimilar, roots = services_.similarRoots(), progress] {
            return find(roots, similarThreshold, similarCap, progress.get());
        },
        [this, progress, done = std::move(done)](std::vector<SimilarGroup> groups) {
            if (progress->isCancelled()) similar_.reset();
            else similar_ = std::move(groups);
            emit similarChanged();
            emit trackedPathsChanged();
            setSimilarRemove({});
            setSimilarProgress(nullptr);
            // The function may be left unset in the services, hence the check before the call.
            if (services_.clearThumbnails) services_.clearThumbnails();
            if (done) done();
        });
}

// --- Pruning ---------------------------------------------------------------------------------

void ClutterModel::prune() {
    // Asks the disk about the paths held here, for when it is not known what went away.
    pruneWith([this](const std::string& path) { return !services_.exists(path); });
}

// Takes the removed paths as given without touching the disk. A removed folder also takes along
// everything held beneath it.
void ClutterModel::prune(const std::unordered_set<std::string>& gone) {
    if (gone.empty()) return;
    pruneWith([&gone](const std::string& path) { return gone.count(path) || Paths::hasAncestor(path, gone); });
}

void ClutterModel::pruneWith(const std::function<bool(const std::string&)>& gone) {
    // Each path is asked once, however many lists hold it.
    std::unordered_map<std::string, bool> answers;
    auto isGone = [&](const std::string& path) {
        auto [found, added] = answers.try_emplace(path, false);
        // try_emplace puts in a placeholder, and the real question is asked only when the path is
        // new, which saves repeated disk lookups.
        if (added) found->second = gone(path);
        return found->second;
    };
    bool listsChanged = false;
    if (large_) {
        const size_t before = large_->size();
        std::erase_if(*large_, [&](const ClutterWalk::File& file) { return isGone(file.path); });
        emit largeChanged();
        listsChanged |= large_->size() != before;
    }
    std::unordered_set<std::string> ticked;
    for (const auto& path : largeSelected_)
        if (!isGone(path)) ticked.insert(path);
    setLargeSelected(std::move(ticked));

    if (duplicates_) {
        std::vector<DuplicateGroup> kept;
        // Each group is copied and trimmed, so the stored list stays whole until the replacement
        // is ready.
        for (auto group : *duplicates_) {
            const size_t before = group.files.size();
            std::erase_if(group.files, [&](const DuplicateFile& file) { return isGone(file.path); });
            listsChanged |= group.files.size() != before;
            // A set needs two copies to mean anything: three copies losing one remain as a pair,
            // while losing two drops the whole set. The same rule applies to the look-alike groups
            // below.
            if (group.files.size() >= 2) kept.push_back(std::move(group));
        }
        duplicates_ = std::move(kept);
        emit duplicatesChanged();
    }
    if (similar_) {
        std::vector<SimilarGroup> kept;
        for (auto group : *similar_) {
            const size_t before = group.images.size();
            std::erase_if(group.images, [&](const SimilarImage& image) { return isGone(image.path); });
            listsChanged |= group.images.size() != before;
            if (group.images.size() >= 2) kept.push_back(std::move(group));
        }
        similar_ = std::move(kept);
        emit similarChanged();
        std::unordered_set<std::string> marked;
        for (const auto& path : similarRemove_)
            if (!isGone(path)) marked.insert(path);
        setSimilarRemove(std::move(marked));
    }
    // Sent once after all lists are updated, and only if a list lost a path, so a listener calling
    // trackedPaths() gets the finished state.
    if (listsChanged) emit trackedPathsChanged();
}

// --- The shell's side --------------------------------------------------------------------------

std::optional<BackgroundJob> ClutterModel::job() const {
    for (const auto* progress : {largeProgress_.get(), dupProgress_.get(), similarProgress_.get()})
        if (progress) return BackgroundJob{.title = "Looking for clutter", .files = progress->files()};
    return std::nullopt;
}

QVariantMap ClutterModel::debugState() const {
    // A finder's result count, or -1 while it has none.
    const auto count = [](const auto& result) { return result ? static_cast<qint64>(result->size()) : qint64(-1); };
    const ThumbnailCache::Counts& thumbnails = ThumbnailCache::shared().counts();
    return {
        {"largeScanning", largeProgress_ != nullptr},
        {"duplicatesScanning", dupProgress_ != nullptr},
        {"similarScanning", similarProgress_ != nullptr},
        {"large", count(large_)},
        {"duplicates", count(duplicates_)},
        {"similar", count(similar_)},
        {"thumbnailsAsked", thumbnails.asked},
        {"thumbnailsAnswered", thumbnails.answered},
        {"thumbnailsShown", thumbnails.shown},
        {"firstThumbnailShownAt", thumbnails.firstShownAt},
        {"lastThumbnailMadeAt", thumbnails.lastAnsweredAt},
    };
}

// Joins the paths of all three results. A file found by more than one finder appears more than
// once.
std::vector<std::string> ClutterModel::trackedPaths() const {
    std::vector<std::string> paths;
    if (large_)
        for (const auto& file : *large_) paths.push_back(file.path);
    if (duplicates_)
        for (const auto& group : *duplicates_)
            for (const auto& file : group.files) paths.push_back(file.path);
    if (similar_)
        for (const auto& group : *similar_)
            for (const auto& image : group.images) paths.push_back(image.path);
    return paths;
}

}  // namespace quillmar::app
