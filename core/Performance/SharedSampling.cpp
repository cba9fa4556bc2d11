#include "Performance/SharedSampling.h"

namespace quillmar {

SharedSampling::SharedSampling(std::string root) : root_(std::move(root)) {}

void SharedSampling::join(bool processes) {
    std::lock_guard lock(stateMutex_);
    ++clients_;
    if (!stats_) stats_ = std::make_shared<StatsSampler>(root_);
    if (processes && !processes_) processes_ = std::make_shared<ProcessSampler>(root_);
}

void SharedSampling::leave() {
    std::lock_guard lock(stateMutex_);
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
    {
        std::lock_guard lock(stateMutex_);
        stats = stats_;
        if (processes) perApp = processes_;
    }
    if (!stats) return std::nullopt;
    // A sampler dropped meanwhile stays alive through these copies until this sample is done.
    std::lock_guard sampling(sampleMutex_);
    Sample result{stats->sample(), std::nullopt};
    if (perApp) result.apps = perApp->sample();
    return result;
}

}  // namespace quillmar
