/*
 * Holds the result of the last cloud folder scan together with the ticks and the focus that act on
 * it. A scan runs in the background with a shared progress object; its completion stores the
 * providers, clears the ticks and only then ends the progress. The views take pointers into the
 * stored providers, so they have to be fetched again after each providersChanged. Both prunes drop
 * files first and narrow the ticks afterwards.
 */
#include "CloudModel.h"

#include <sys/stat.h>

#include <algorithm>

#include "Background.h"
#include "CloudFeature.h"
#include "PathText.h"

namespace quillmar::app {

CloudServices CloudServices::standard() {
    return {
        .scan = [](uint64_t minSize, WalkProgress* progress) { return CloudFiles::scan(minSize, progress); },
        // This platform has no contents kept only in the cloud: a file with blocks is local.
        .downloaded =
            [](const std::string& path) {
                struct stat status {};
                // A failed lstat counts as not downloaded, and so does a file without blocks, such
                // as an empty one; prune() then drops both.
                return ::lstat(path.c_str(), &status) == 0 && status.st_blocks > 0;
            },
    };
}

CloudModel::CloudModel(CloudServices services, QObject* parent)
    : FeatureModel(CloudFeature::section, parent), services_(std::move(services)) {}

CloudModel::~CloudModel() {
    // The running scan holds its own reference to the progress, so this tells it to stop without
    // pulling the object from under the worker.
    if (progress_) progress_->cancel();
}

void CloudModel::setSelected(std::unordered_set<std::string> paths) {
    if (selected_ == paths) return;
    selected_ = std::move(paths);
    emit selectedChanged();
}

void CloudModel::toggle(const std::string& path) {
    // erase returns 0 for a path that was not ticked, and only then is it inserted.
    if (!selected_.erase(path)) selected_.insert(path);
    emit selectedChanged();
}

void CloudModel::setFocus(std::optional<std::string> root) {
    if (focus_ == root) return;
    focus_ = std::move(root);
    emit focusChanged();
}

std::vector<std::pair<const CloudProvider*, const ClutterWalk::File*>> CloudModel::visible() const {
    std::vector<std::pair<const CloudProvider*, const ClutterWalk::File*>> pairs;
    if (!providers_) return pairs;
    for (const auto& provider : *providers_) {
        if (focus_ && provider.root != *focus_) continue;
        // These pointers lead into providers_ and go stale once a scan replaces it or dropFiles
        // erases from it.
        for (const auto& file : provider.files) pairs.emplace_back(&provider, &file);
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.second->size > b.second->size; });
    return pairs;
}

std::vector<CleanItem> CloudModel::items() const {
    std::vector<CleanItem> items;
    if (!providers_) return items;
    for (const auto& provider : *providers_) {
        std::vector<ClutterWalk::File> ticked;
        for (const auto& file : provider.files)
            if (selected_.count(file.path)) ticked.push_back(file);
        if (ticked.empty()) continue;
        auto made = CloudFiles::itemsFor(provider, ticked);
        items.insert(items.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    }
    return items;
}

uint64_t CloudModel::itemsBytes() const {
    uint64_t bytes = 0;
    // Stops at the maximum instead of wrapping: with 10 left below UINT64_MAX, an item of 20 gives
    // UINT64_MAX, not 9.
    for (const auto& item : items()) bytes = item.size > UINT64_MAX - bytes ? UINT64_MAX : bytes + item.size;
    return bytes;
}

void CloudModel::setProgress(std::shared_ptr<WalkProgress> progress) {
    progress_ = std::move(progress);
    emit progressChanged();
    // job() is derived from progress_, so its listeners need a signal too.
    emit jobChanged();
}

void CloudModel::scan(std::function<void()> done) {
    if (progress_) {
        if (done) done();
        return;
    }
    auto progress = std::make_shared<WalkProgress>();
    setProgress(progress);
    runInBackground(
        this, [scan = services_.scan, progress] { return scan(minimumSize, progress.get()); },
        [this, progress, done = std::move(done)](std::vector<CloudProvider> providers) {
            // A cancelled scan also discards the previous results, which leaves the model as if it
            // had never scanned.
            if (progress->isCancelled()) providers_.reset();
            else providers_ = std::move(providers);
            emit providersChanged();
            emit trackedPathsChanged();
            setSelected({});
            setProgress(nullptr);
            if (done) done();
        });
}

void CloudModel::dropFiles(const std::function<bool(const std::string&)>& gone) {
    if (!providers_) return;
    // A provider that loses all its files stays in the list with none.
    for (auto& provider : *providers_)
        std::erase_if(provider.files, [&](const ClutterWalk::File& file) { return gone(file.path); });
    emit providersChanged();
    emit trackedPathsChanged();
}

void CloudModel::prune() {
    dropFiles([this](const std::string& path) { return !services_.downloaded(path); });
    std::unordered_set<std::string> listed;
    for (const auto& [provider, file] : visible()) listed.insert(file->path);
    std::unordered_set<std::string> kept;
    for (const auto& path : selected_)
        if (listed.count(path)) kept.insert(path);
    selected_ = std::move(kept);
    emit selectedChanged();
}

void CloudModel::prune(const std::unordered_set<std::string>& gone) {
    if (!providers_ || gone.empty()) return;
    // A removed folder takes its contents along: with /a/b in gone, /a/b/c is dropped too. The
    // disk is not asked here.
    auto isGone = [&gone](const std::string& path) { return gone.count(path) || Paths::hasAncestor(path, gone); };
    dropFiles(isGone);
    std::unordered_set<std::string> kept;
    for (const auto& path : selected_)
        if (!isGone(path)) kept.insert(path);
    setSelected(std::move(kept));
}

std::optional<BackgroundJob> CloudModel::job() const {
    if (!progress_) return std::nullopt;
    return BackgroundJob{.title = "Measuring cloud files", .files = progress_->files()};
}

std::vector<std::string> CloudModel::trackedPaths() const {
    std::vector<std::string> paths;
    if (providers_)
        for (const auto& provider : *providers_)
            for (const auto& file : provider.files) paths.push_back(file.path);
    return paths;
}

}  // namespace quillmar::app
