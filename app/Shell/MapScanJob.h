// The map scan as one job: it maps the folder asked for, keeps the count of files read as the
// next estimate for that very folder, and when another folder is asked for while it runs, maps
// that one after its own, so the tree handed on always matches the folder asked for last. One
// scan at a time; main thread only.
#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "BackgroundJobs.h"
#include "Map/MapScanner.h"
#include "UserDefaults.h"

namespace quillmar::app {

class MapScanJob final : public QObject {
    Q_OBJECT
public:
    using Scanner = std::function<FileNode::Ptr(const std::string& root, uint64_t keepThreshold, WalkProgress*)>;
    // Files smaller than this are summed into their folder rather than kept as nodes.
    static constexpr uint64_t keepThreshold = 4194304;

    // `scanner` runs on a pool thread.
    MapScanJob(Scanner scanner, UserDefaults& defaults, std::string root);

    // The folder to map: the one asked for last.
    const std::string& root() const { return root_; }
    // A running scan maps the new folder once its own ends.
    void setRoot(std::string root);
    bool running() const { return running_; }
    // The walk's own counter while a scan runs; null otherwise.
    WalkProgress* progress() const { return progress_.get(); }
    // "Mapping ~/x" with its count and that folder's estimate while a scan runs.
    std::optional<BackgroundJob> job() const;

    // Maps the root unless a scan runs, in which case it starts nothing and returns false. Once
    // the job has ended, `finished` gets the tree of the folder asked for last.
    bool start(std::function<void(FileNode::Ptr)> finished);

signals:
    void runningChanged();
    void rootChanged();

private:
    void setRunning(bool value);

    Scanner scanner_;
    UserDefaults& defaults_;
    std::string root_;
    bool running_ = false;
    std::shared_ptr<WalkProgress> progress_;
    std::optional<QDateTime> started_;
};

}  // namespace quillmar::app
