/*
 * Runs a storage scan on a pool thread and carries its outcome back to the main thread. Starting a
 * scan gathers the roots and settings, then gives the scanner a counter that both threads share; a
 * timer copies that counter into the polled count while the scan runs. On completion the timer
 * stops, the next estimate is saved, the report is delivered and only then is the job marked idle.
 */
#include "StorageScanJob.h"

#include <pwd.h>

#include <algorithm>

#include "Background.h"
#include "Paths.h"
#include "SettingKeys.h"
#include "Text.h"

namespace quillmar::app {

namespace {

// "~" and "~/x" name the home folder, "~name/x" that user's home; anything else is kept.
std::string expandTilde(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    const size_t slash = path.find('/');
    // For "~bob/x" the slash is at 4, so the name is the 3 characters after the tilde and the rest
    // is "/x". For "~/x" the length is 0, and the empty name selects the home folder.
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string rest = slash == std::string::npos ? "" : path.substr(slash);
    if (user.empty()) return Paths::home() + rest;
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // An unknown user gives a zero result with a null entry, so both are tested. The entry's
    // strings live in the buffer, hence the copy on return.
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return path;
    return std::string(found->pw_dir) + rest;
}

}  // namespace

StorageScanJob::StorageScanJob(Scanner scanner, std::function<std::vector<std::string>()> defaultRoots,
                               UserDefaults& defaults)
    : scanner_(std::move(scanner)), defaultRoots_(std::move(defaultRoots)), defaults_(defaults) {
    poll_.setInterval(200);
    poll_.setTimerType(Qt::PreciseTimer);
    connect(&poll_, &QTimer::timeout, this, &StorageScanJob::pollFiles);
}

std::vector<std::string> StorageScanJob::extraRoots(const std::string& text, const std::vector<std::string>& defaultRoots) {
    std::vector<std::string> roots;
    for (std::string_view line : Text::pieces(text, '\n')) {
        const std::string path = expandTilde(std::string(Text::trimmed(line, Text::blanks)));
        if (path.empty() || !Paths::isDir(path)) continue;
        if (std::find(defaultRoots.begin(), defaultRoots.end(), path) != defaultRoots.end()) continue;
        roots.push_back(path);
    }
    return roots;
}

Scan::Options StorageScanJob::options() const {
    Scan::Options options;
    options.developer = true;
    options.system = true;
    options.dormantDays = defaults_.value(SettingKeys::dormantDays);
    options.roots = defaultRoots_();
    // The extra roots are complete before the first one is appended, so growing the list they were
    // compared with doesn't disturb the loop.
    for (std::string& root : extraRoots(defaults_.value(SettingKeys::extraRoots), options.roots))
        options.roots.push_back(std::move(root));
    return options;
}

void StorageScanJob::setRunning(bool value) {
    if (running_ == value) return;
    running_ = value;
    emit runningChanged();
}

void StorageScanJob::pollFiles() {
    if (!progress_) return;
    const int64_t files = progress_->files();
    if (files == files_) return;
    files_ = files;
    emit filesChanged();
}

std::optional<BackgroundJob> StorageScanJob::job() const {
    if (!running_) return std::nullopt;
    // While runningChanged is being emitted for a new scan the counter doesn't exist yet, so the
    // job has no count.
    return BackgroundJob{"Scanning storage", progress_ ? std::optional(progress_->files()) : std::nullopt,
                         defaults_.value(EstimateKeys::storage), started_};
}

bool StorageScanJob::start(std::function<void(ScanReport)> store, std::function<void()> ended) {
    if (running_) return false;
    setRunning(true);
    started_ = QDateTime::currentDateTimeUtc();
    progress_ = std::make_shared<WalkProgress>();
    poll_.start();

    // The options are built here, on the calling thread, so the worker never reads the settings.
    // Both callbacks hold the counter, which therefore outlives the walk.
    runInBackground(
        this, [scanner = scanner_, options = options(), progress = progress_] { return scanner(options, progress.get()); },
        [this, progress = progress_, store = std::move(store), ended = std::move(ended)](ScanReport report) {
            // The estimate uses the counter itself, since the polled count can lag by one
            // interval.
            poll_.stop();
            // A scan that read nothing says nothing about the next one.
            if (const int64_t files = progress->files(); files >= 1) defaults_.set(EstimateKeys::storage, files);
            if (store) store(std::move(report));
            setRunning(false);
            // Cleared before `ended` runs: that callback may start another scan, whose counter a
            // later reset would drop.
            progress_.reset();
            if (ended) ended();
        });
    return true;
}

}  // namespace quillmar::app
