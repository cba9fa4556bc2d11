// The clean as one job: it drops items nested in another item's folder, removes the rest four at
// a time and largest first, refilling as each one ends unless a stop was asked for, then runs
// the tool and worktree items one by one; it keeps the plan, what runs now and every result for
// the review sheet, and measures the space freed. One clean at a time; main thread only.
#pragma once

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ActivityLog.h"
#include "DiskSpace.h"
#include "Model.h"

namespace quillmar::app {

// True from the first to the last step of a clean; quitting asks first while it is set.
namespace CleanGuard {
inline std::atomic<bool> active{false};
}

class CleanRun final : public QObject {
    Q_OBJECT
public:
    using Perform = std::function<ActionResult(const CleanItem&)>;
    using DiskSpaceOf = std::function<DiskSpace(const std::string& path)>;
    static constexpr int parallelRemovals = 4;

    // `perform` runs on threads of the run's own; `diskSpace` on the main thread, at the start
    // and at the end of each clean.
    CleanRun(Perform perform, DiskSpaceOf diskSpace);
    // Removals under way finish first: nothing is left half-removed.
    ~CleanRun() override;

    // What a finished clean took away: the items whose action succeeded, and the paths those
    // actions really removed (an emptied folder, a tool's files and evicted cloud files stay).
    struct Outcome {
        std::unordered_set<std::string> doneIds;
        std::unordered_set<std::string> removedPaths;
        // Folders whose contents changed without going: emptied folders, a tool's folder, the
        // Trash that received what was moved, and the folders that held removed paths.
        std::unordered_set<std::string> changedFolders;
    };

    // Starts a clean unless one runs, in which case it changes nothing and returns false. When
    // the last item has ended, `prune` gets the outcome while the clean still counts as running;
    // then the clean ends and `ended` runs.
    bool start(std::vector<CleanItem> items, std::function<void(const Outcome&)> prune, std::function<void()> ended);
    // Asks the running clean to start nothing more; what runs finishes. Cleared by the next start.
    void setStopRequested(bool value);

    bool running() const { return running_; }
    bool stopRequested() const { return stopRequested_; }
    // The kept items in the order they start: the parallel ones largest first, then the tools.
    const std::vector<CleanItem>& plan() const { return plan_; }
    const std::vector<CleanItem>& inFlight() const { return inFlight_; }
    const std::vector<ActionResult>& results() const { return results_; }
    void setResults(std::vector<ActionResult> results);  // signals on every write
    // The growth of free space on the home volume over the last clean; 0 when it shrank.
    uint64_t freedMeasured() const { return freedMeasured_; }
    // The sizes of the items the last clean deleted for good; absent before the first clean ends.
    const std::optional<uint64_t>& lastFreed() const { return lastFreed_; }
    // The sizes of the items the last clean moved to the Trash, which still take their space.
    uint64_t lastTrashed() const { return lastTrashed_; }
    // The share of the plan handled so far: by bytes, or by item count when the plan has none.
    double progress() const;
    // Plan items that neither finished nor run now; after a stop, those that never ran.
    int64_t notStarted() const;

signals:
    void runningChanged();
    void stopRequestedChanged();
    void planChanged();
    void inFlightChanged();
    void resultsChanged();
    void freedMeasuredChanged();

private:
    struct Pending;
    void setRunning(bool value);
    void setPlan(std::vector<CleanItem> plan);
    void setInFlight(std::vector<CleanItem> items);
    void addResult(ActionResult result);
    void startParallelRemoval();
    void runNextOneByOne();
    void finish();

    Perform perform_;
    DiskSpaceOf diskSpace_;
    bool running_ = false;
    bool stopRequested_ = false;
    std::vector<CleanItem> plan_;
    std::vector<CleanItem> inFlight_;
    std::vector<ActionResult> results_;
    uint64_t freedMeasured_ = 0;
    std::optional<uint64_t> lastFreed_;
    uint64_t lastTrashed_ = 0;
    // What the running clean has left to start, and what it needs at its end.
    std::unique_ptr<Pending> pending_;
    // Removals run on threads of their own, so a slow one never waits behind a scan.
    QThreadPool pool_;
};

}  // namespace quillmar::app
