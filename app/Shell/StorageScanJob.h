// The storage scan as one job: it starts the scan of the default roots and the user's extra
// folders with the user's settings, counts the files read while it runs, and keeps that count
// as the next scan's estimate. One scan at a time; main thread only.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BackgroundJobs.h"
#include "Storage/Scan.h"
#include "UserDefaults.h"

namespace quillmar::app {

class StorageScanJob final : public QObject {
    Q_OBJECT
public:
    using Scanner = std::function<ScanReport(const Scan::Options&, WalkProgress*)>;
    // `scanner` runs on a pool thread; `defaultRoots` on the main thread, at each start.
    StorageScanJob(Scanner scanner, std::function<std::vector<std::string>()> defaultRoots, UserDefaults& defaults);

    bool running() const { return running_; }
    // The walk's own counter while a scan runs; null otherwise.
    WalkProgress* progress() const { return progress_.get(); }
    // The files read, as last polled (five times a second while a scan runs); kept after it ends.
    int64_t files() const { return files_; }
    // "Scanning storage" with its count and estimate while a scan runs.
    std::optional<BackgroundJob> job() const;

    // Starts a scan unless one runs, in which case it starts nothing and returns false. When the
    // scan ends, `store` gets the report while the job still counts as running (so whoever
    // watches `runningChanged` finds the report in place); then the job ends and `ended` runs.
    bool start(std::function<void(ScanReport)> store, std::function<void()> ended);

    // The extra folders to scan: one per line, trimmed of spaces and tabs, "~" expanded; only
    // folders that are not links and not already a default root, in line order.
    static std::vector<std::string> extraRoots(const std::string& text, const std::vector<std::string>& defaultRoots);

signals:
    void runningChanged();
    void filesChanged();

private:
    void setRunning(bool value);
    void pollFiles();
    Scan::Options options() const;

    Scanner scanner_;
    std::function<std::vector<std::string>()> defaultRoots_;
    UserDefaults& defaults_;
    bool running_ = false;
    std::shared_ptr<WalkProgress> progress_;
    int64_t files_ = 0;
    std::optional<QDateTime> started_;
    QTimer poll_;
};

}  // namespace quillmar::app
