/*
 * Runs one folder scan at a time on the pool and hands the resulting tree to the caller on the
 * main thread. The completion step stores the file count as that folder's estimate, which job()
 * reads back, then either delivers the tree or scans again because the root changed.
 */
#include "MapScanJob.h"

#include "Background.h"
#include "Paths.h"
#include "SettingKeys.h"

namespace quillmar::app {

MapScanJob::MapScanJob(Scanner scanner, UserDefaults& defaults, std::string root)
    : scanner_(std::move(scanner)), defaults_(defaults), root_(std::move(root)) {}

void MapScanJob::setRoot(std::string root) {
    if (root_ == root) return;
    root_ = std::move(root);
    emit rootChanged();
}

void MapScanJob::setRunning(bool value) {
    if (running_ == value) return;
    running_ = value;
    emit runningChanged();
}

std::optional<BackgroundJob> MapScanJob::job() const {
    if (!running_) return std::nullopt;
    return BackgroundJob{"Mapping " + Paths::pretty(root_), progress_ ? std::optional(progress_->files()) : std::nullopt,
                         defaults_.value(EstimateKeys::map(root_)), started_};
}

bool MapScanJob::start(std::function<void(FileNode::Ptr)> finished) {
    if (running_) return false;
    setRunning(true);
    started_ = QDateTime::currentDateTimeUtc();
    progress_ = std::make_shared<WalkProgress>();
    // setRoot() may change root_ during the walk; this copy tells the completion step which folder
    // the tree and count belong to.
    const std::string scannedRoot = root_;
    runInBackground(
        this,
        [scanner = scanner_, scannedRoot, progress = progress_] {
            return scanner(scannedRoot, keepThreshold, progress.get());
        },
        [this, scannedRoot, progress = progress_, finished = std::move(finished)](FileNode::Ptr tree) mutable {
            // A cancelled walk stopped short: its count would make the next estimate too low.
            if (!progress->isCancelled() && progress->files() >= 1)
                defaults_.set(EstimateKeys::map(scannedRoot), progress->files());
            // Must come before the restart below, as start() refuses while running_ is set. If B
            // is asked for while A is scanned, A's count is stored, B is scanned, and `finished`
            // gets only B's tree.
            setRunning(false);
            progress_.reset();
            if (root_ != scannedRoot) {
                // Another folder was asked for meanwhile: this tree would not match it.
                start(std::move(finished));
                return;
            }
            if (finished) finished(std::move(tree));
        });
    return true;
}

}  // namespace quillmar::app
