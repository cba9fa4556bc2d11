// The samplers that several live views share (the Performance screen and the tray popover): the
// first client creates them, the last one to leave drops them, and a later first client starts
// afresh. Samples are taken one at a time, since a sampler keeps its previous reading without a
// lock; joining and leaving never wait for a sample under way.
//
// Processor load and network rates are differences between two readings, so every figure
// handed out spans at least `window`: the samplers take their first reading when created, the
// first sample waits out the rest of the window, and a client asking again sooner (another view
// on its own timer) gets the last sample instead of a difference over a few milliseconds, which
// reads as 0% on a busy machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Performance/Processes.h"
#include "Performance/SystemStats.h"

namespace quillmar {

class SharedSampling final {
public:
    // `root` stands for "/" (empty for the real system), as for the samplers themselves.
    explicit SharedSampling(std::string root = {}, std::chrono::milliseconds window = std::chrono::milliseconds(1000));

    struct Sample {
        SystemSnapshot snapshot;
        std::optional<std::vector<AppUsage>> apps;  // only for a client that asked for apps
    };

    // A client starts sampling; `processes`: it wants per-app figures as well.
    void join(bool processes);
    // A client stops; the last one drops both samplers.
    void leave();

    int clients() const;
    bool hasStatsSampler() const;
    bool hasProcessSampler() const;

    // One sample with the shared samplers, waiting for any other sample under way; absent when no
    // client is left. Safe from any thread.
    std::optional<Sample> sample(bool processes);

private:
    std::string root_;
    mutable std::mutex stateMutex_;
    std::mutex sampleMutex_;
    int clients_ = 0;
    std::shared_ptr<StatsSampler> stats_;
    std::chrono::steady_clock::time_point statsCreated_{};  // when stats_ took its first reading
    std::shared_ptr<ProcessSampler> processes_;
    // Count the samplers made, so a sample knows a new one.
    uint64_t statsGeneration_ = 0;
    uint64_t appsGeneration_ = 0;
    // Guarded by sampleMutex_: the last sample and when the readings behind it were taken.
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds window_;
    uint64_t readFrom_ = 0;  // the generation of the last reading; 0 before any
    Clock::time_point statsAt_{};
    std::optional<SystemSnapshot> lastSnapshot_;
    uint64_t appsFrom_ = 0;
    Clock::time_point appsAt_{};
    std::optional<std::vector<AppUsage>> lastApps_;
};

}  // namespace quillmar
