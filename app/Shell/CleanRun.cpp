/*
 * Carries out a clean as a chain of background jobs whose results come back on the main thread.
 * start() splits the items into two queues and fills up to four slots. Each completion refills its
 * slot or, once the last removal has ended, hands over to the one-by-one queue, where each step
 * starts the next. Both routes end in finish(), which measures, reports and releases the run. Only
 * the perform function runs off the main thread, so the queues and counters need no lock.
 */
#include "CleanRun.h"

#include <algorithm>

#include "Background.h"
#include "DedupedSize.h"
#include "Paths.h"
#include "Pruning.h"

namespace quillmar::app {

// Lives from start() to finish(). The two indexes point at the first item of each queue not yet
// started; `running` counts parallel removals only.
struct CleanRun::Pending {
    std::vector<CleanItem> kept;
    std::vector<CleanItem> parallel;
    std::vector<CleanItem> oneByOne;
    size_t nextParallel = 0;
    size_t nextOneByOne = 0;
    int running = 0;
    uint64_t freeBefore = 0;
    std::function<void(const Outcome&)> prune;
    std::function<void()> ended;
};

CleanRun::CleanRun(Perform perform, DiskSpaceOf diskSpace)
    : perform_(std::move(perform)), diskSpace_(std::move(diskSpace)) {
    pool_.setMaxThreadCount(parallelRemovals);
    // A negative timeout keeps idle threads alive for the next removal.
    pool_.setExpiryTimeout(-1);
}

CleanRun::~CleanRun() {
    // Blocks until the workers return. Their results are not delivered any more, so finish() does
    // not run and the guard has to be cleared here.
    pool_.waitForDone();
    if (running_) CleanGuard::active = false;
}

// This setter and the next three signal only on a real change, so the resets in start() are silent
// when nothing differs.
void CleanRun::setRunning(bool value) {
    if (running_ == value) return;
    running_ = value;
    emit runningChanged();
}

void CleanRun::setStopRequested(bool value) {
    if (stopRequested_ == value) return;
    stopRequested_ = value;
    emit stopRequestedChanged();
}

void CleanRun::setPlan(std::vector<CleanItem> plan) {
    if (plan_ == plan) return;
    plan_ = std::move(plan);
    emit planChanged();
}

void CleanRun::setInFlight(std::vector<CleanItem> items) {
    if (inFlight_ == items) return;
    inFlight_ = std::move(items);
    emit inFlightChanged();
}

void CleanRun::setResults(std::vector<ActionResult> results) {
    results_ = std::move(results);
    emit resultsChanged();
}

void CleanRun::addResult(ActionResult result) {
    auto results = results_;
    results.push_back(std::move(result));
    setResults(std::move(results));
}

double CleanRun::progress() const {
    uint64_t total = 0;
    for (const CleanItem& item : plan_) total += item.size;
    if (total == 0) {
        if (plan_.empty()) return 0;
        // Without sizes, one result out of four items gives 0.25. The cap covers a result list
        // longer than the plan, as setResults() is public.
        return std::min(1.0, static_cast<double>(results_.size()) / static_cast<double>(plan_.size()));
    }
    // Failed items count as handled too. With sizes 300 and 100, progress jumps to 0.75 when the
    // larger one ends; running items add nothing.
    std::unordered_set<std::string> finished;
    for (const ActionResult& result : results_) finished.insert(result.itemID);
    uint64_t done = 0;
    for (const CleanItem& item : plan_)
        if (finished.count(item.id)) done += item.size;
    return static_cast<double>(done) / static_cast<double>(total);
}

int64_t CleanRun::notStarted() const {
    const auto left = static_cast<int64_t>(plan_.size()) - static_cast<int64_t>(results_.size()) -
                      static_cast<int64_t>(inFlight_.size());
    // A one-by-one result is added before the in-flight list is cleared, so the last item briefly
    // counts twice: 5 - 5 - 1 = -1, held at 0.
    return std::max<int64_t>(0, left);
}

bool CleanRun::start(std::vector<CleanItem> items, std::function<void(const Outcome&)> prune,
                     std::function<void()> ended) {
    // One clean at a time: a second one (a demo over a sheet's clean) would otherwise clear the
    // guard and the plan while the first one's removals still run.
    if (running_) return false;
    setRunning(true);
    CleanGuard::active = true;
    setResults({});
    setInFlight({});
    setStopRequested(false);

    auto pending = std::make_unique<Pending>();
    pending->prune = std::move(prune);
    pending->ended = std::move(ended);
    pending->freeBefore = diskSpace_(Paths::home()).free;
    pending->kept = withoutNested(items);
    for (const CleanItem& item : pending->kept)
        (item.action.runsTool() ? pending->oneByOne : pending->parallel).push_back(item);
    // Stable, so items of equal size keep the order they were given in.
    std::stable_sort(pending->parallel.begin(), pending->parallel.end(),
                     [](const CleanItem& a, const CleanItem& b) { return a.size > b.size; });
    std::vector<CleanItem> plan = pending->parallel;
    plan.insert(plan.end(), pending->oneByOne.begin(), pending->oneByOne.end());
    pending_ = std::move(pending);
    setPlan(std::move(plan));

    // The first window starts whatever the stop flag says.
    const size_t window = std::min<size_t>(pending_->parallel.size(), parallelRemovals);
    for (size_t i = 0; i < window; ++i) startParallelRemoval();
    // With no removals, no completion would start the second queue. If that is empty too, finish()
    // runs right here and `ended` is called before start() returns.
    if (window == 0) runNextOneByOne();
    return true;
}

void CleanRun::startParallelRemoval() {
    Pending& pending = *pending_;
    const CleanItem item = pending.parallel[pending.nextParallel++];
    ++pending.running;
    auto inFlight = inFlight_;
    inFlight.push_back(item);
    setInFlight(std::move(inFlight));
    runInBackground(
        this, [perform = perform_, item] { return perform(item); },
        [this, id = item.id](ActionResult result) {
            Pending& pending = *pending_;
            --pending.running;
            auto inFlight = inFlight_;
            std::erase_if(inFlight, [&](const CleanItem& running) { return running.id == id; });
            setInFlight(std::move(inFlight));
            addResult(std::move(result));
            // After a stop no slot is refilled, but the other removals still run; only the last to
            // end moves on, and runNextOneByOne() then goes straight to finish().
            if (pending.nextParallel < pending.parallel.size() && !stopRequested_) startParallelRemoval();
            else if (pending.running == 0) runNextOneByOne();
        },
        &pool_);
}

void CleanRun::runNextOneByOne() {
    Pending& pending = *pending_;
    if (pending.nextOneByOne >= pending.oneByOne.size() || stopRequested_) {
        finish();
        return;
    }
    // One at a time because the next step starts only from this one's completion; the pool itself
    // would allow four.
    const CleanItem item = pending.oneByOne[pending.nextOneByOne++];
    setInFlight({item});
    runInBackground(
        this, [perform = perform_, item] { return perform(item); },
        [this](ActionResult result) {
            addResult(std::move(result));
            setInFlight({});
            runNextOneByOne();
        },
        &pool_);
}

void CleanRun::finish() {
    // Taken out of the member so that the state outlives the callbacks below, while `ended` can
    // already start another clean with a fresh one.
    std::unique_ptr<Pending> pending = std::move(pending_);

    const uint64_t freeAfter = diskSpace_(Paths::home()).free;
    // Both figures are unsigned: without the comparison, a disk that filled up meanwhile would
    // wrap to a huge number.
    const uint64_t freed = freeAfter > pending->freeBefore ? freeAfter - pending->freeBefore : 0;
    if (freed != freedMeasured_) {
        freedMeasured_ = freed;
        emit freedMeasuredChanged();
    }

    Outcome outcome;
    for (const ActionResult& result : results_)
        if (result.ok) outcome.doneIds.insert(result.itemID);
    bool movedToTrash = false;
    for (const ActionResult& result : results_) movedToTrash = movedToTrash || result.movedToTrash();
    for (const CleanItem& item : pending->kept) {
        if (!outcome.doneIds.count(item.id)) continue;
        for (std::string& path : Pruning::targetPaths(item.action)) {
            // The parent is read first, because the next line moves the path away.
            outcome.changedFolders.insert(Paths::parent(path));
            outcome.removedPaths.insert(std::move(path));
        }
        if (const auto* emptied = item.action.as<CleanAction::DeleteContents>()) outcome.changedFolders.insert(emptied->path);
        if (item.action.runsTool() && item.path) outcome.changedFolders.insert(*item.path);
    }
    if (movedToTrash) outcome.changedFolders.insert(Pruning::trashFolder());
    if (pending->prune) pending->prune(outcome);

    uint64_t freedBySize = 0;
    uint64_t trashedBySize = 0;
    for (const ActionResult& result : results_) {
        freedBySize += result.freedBytes();
        trashedBySize += result.trashedBytes();
    }
    // These totals have no signal of their own, so they are set before runningChanged tells
    // listeners to look.
    lastFreed_ = freedBySize;
    lastTrashed_ = trashedBySize;
    setRunning(false);
    CleanGuard::active = false;
    if (pending->ended) pending->ended();
}

}  // namespace quillmar::app

