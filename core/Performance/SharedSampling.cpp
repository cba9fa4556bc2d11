/*
 * Gives several clients one shared stats sampler and one shared process sampler, kept alive by a
 * client count. stateMutex_ covers the count, the sampler pointers and their generation numbers,
 * while sampleMutex_ covers the cached readings and is held through the wait and the reads. A
 * sample copies what it needs under the first lock and releases it before taking the second, so
 * the two are never held together.
 */
#include "Performance/SharedSampling.h"

#include <thread>

namespace quillmar {

SharedSampling::SharedSampling(std::string root, std::chrono::milliseconds window)
    : root_(std::move(root)), window_(window) {}

void SharedSampling::join(bool processes) {
    std::lock_guard lock(stateMutex_);
    ++clients_;
    if (!stats_) {
        stats_ = std::make_shared<StatsSampler>(root_);
        stats_->sample();  // the first reading, which the first figures are measured from
        statsCreated_ = Clock::now();
        ++statsGeneration_;
    }
    // Made when a client first asks for per-app figures, then kept until the last client leaves,
    // even if the one that asked leaves sooner.
    if (processes && !processes_) {
        processes_ = std::make_shared<ProcessSampler>(root_);
        ++appsGeneration_;
    }
}

void SharedSampling::leave() {
    std::lock_guard lock(stateMutex_);
    // A leave without a join stops at zero; a negative count would make later joins miscount.
    if (clients_ > 0) --clients_;
    if (clients_ > 0) return;
    stats_.reset();
    processes_.reset();
}

int SharedSampling::clients() const {
    std::lock_guard lock(stateMutex_);
    return clients_;
}

bool SharedSampling::hasStatsSampler() const {
    std::lock_guard lock(stateMutex_);
    return stats_ != nullptr;
}

bool SharedSampling::hasProcessSampler() const {
    std::lock_guard lock(stateMutex_);
    return processes_ != nullptr;
}

std::optional<SharedSampling::Sample> SharedSampling::sample(bool processes) {
    std::shared_ptr<StatsSampler> stats;
    std::shared_ptr<ProcessSampler> perApp;
    Clock::time_point created;
    uint64_t statsGeneration = 0;
    uint64_t appsGeneration = 0;
    {
        std::lock_guard lock(stateMutex_);
        stats = stats_;
        created = statsCreated_;
        statsGeneration = statsGeneration_;
        appsGeneration = appsGeneration_;
        if (processes) perApp = processes_;
    }
    if (!stats) return std::nullopt;
    // A sampler dropped meanwhile stays alive through these copies until this sample is done.
    std::lock_guard sampling(sampleMutex_);
    // True once a reading is at least a window old and so due for replacement, not while it is
    // still usable.
    const auto fresh = [&](Clock::time_point at) { return Clock::now() - at >= window_; };
    if (readFrom_ != statsGeneration) {
        // A new sampler: its first reading, taken when it was made, starts the window the first
        // figures span.
        readFrom_ = statsGeneration;
        statsAt_ = created;
        lastSnapshot_.reset();
    }
    if (!lastSnapshot_ || fresh(statsAt_)) {
        // With a 1000 ms window and a sampler made 300 ms ago, this sleeps about 700 ms. Clients
        // queued on sampleMutex_ meanwhile can then use the snapshot taken here.
        if (const auto waited = statsAt_ + window_ - Clock::now(); waited > Clock::duration::zero())
            std::this_thread::sleep_for(waited);
        lastSnapshot_ = stats->sample();
        statsAt_ = Clock::now();
    }
    Sample result{*lastSnapshot_, std::nullopt};
    if (perApp) {
        // The generation check keeps figures cached from a dropped process sampler from being
        // handed out as the new one's.
        if (appsFrom_ != appsGeneration || !lastApps_ || fresh(appsAt_)) {
            lastApps_ = perApp->sample();
            appsFrom_ = appsGeneration;
            appsAt_ = Clock::now();
        }
        result.apps = lastApps_;
    }
    return result;
}

}  // namespace quillmar
