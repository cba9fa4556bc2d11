// The samplers that several live views share (the Performance screen and the tray popover): the
// first client creates them, the last one to leave drops them, and a later first client starts
// afresh. Samples are taken one at a time, since a sampler keeps its previous reading without a
// lock; joining and leaving never wait for a sample under way.
#pragma once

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
    explicit SharedSampling(std::string root = {});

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
    std::shared_ptr<ProcessSampler> processes_;
};

}  // namespace quillmar
