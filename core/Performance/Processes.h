// The memory hogs of the Performance screen: every process of the machine, grouped by the app
// bundle it runs from (or by its executable when it belongs to no app), with memory and processor
// load summed per group. A ProcessSampler keeps the previous sample's processor times so that
// load comes out as a rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmar {

namespace Platform {
class ProcessTable;
}

// The load of one app's processes. Identified by `key`.
struct AppUsage {
    std::string key;                    // the bundle path, the executable path, or "proc:" + process name
    std::string name;                   // the name to show
    std::optional<std::string> bundlePath;
    uint64_t memory = 0;                // sum of the members' resident memory, bytes
    double cpu = 0;                     // sum of the members' load; 1.0 is one core fully busy
    int64_t processCount = 0;
    std::vector<int32_t> pids;          // in listing order
    std::optional<std::string> mainProcess;  // short name of the member with the most memory
    uint64_t mainProcessMemory = 0;
    bool ownedByUser = true;            // every member whose owner could be read runs as this user

    bool operator==(const AppUsage&) const = default;
};

size_t hashValue(const AppUsage& usage);

// One per client; not safe for concurrent calls.
class ProcessSampler final {
public:
    // `root` stands for "/" (empty for the real system): the sampler reads ROOT/proc.
    explicit ProcessSampler(std::string root = {});
    ~ProcessSampler();
    ProcessSampler(const ProcessSampler&) = delete;
    ProcessSampler& operator=(const ProcessSampler&) = delete;

    // One AppUsage per group, in no particular order. Empty when the process list cannot be read
    // (the previous sample is then kept for the next one).
    std::vector<AppUsage> sample();
    // The same at a given moment, so loads can be checked against known intervals.
    std::vector<AppUsage> sample(std::chrono::steady_clock::time_point now);

    // The name to show for a tool outside any app: the last part of the path that is neither
    // version-like ("2.0.1", "v2.3", "v") nor one of "versions", "bin", "current", "libexec",
    // "sbin" (exact case); the last part when all are; the path itself when it has no parts.
    static std::string displayName(std::string_view executable);
    // A short form of an executable's file name: a name with "." and no space is cut to its last
    // "."-separated part (com.example.Agent gives Agent); any other name is returned unchanged.
    static std::string friendlyProcessName(std::string_view name);

private:
    struct Seen {
        int32_t pid = 0;
        uint64_t cpuNanoseconds = 0;
    };

    std::unique_ptr<Platform::ProcessTable> table_;
    std::vector<int32_t> ids_;
    std::vector<Seen> lastCPU_;  // the previous sample's processor times, by process id
    std::vector<Seen> nextCPU_;  // filled during a sample, then swapped with lastCPU_
    std::optional<std::chrono::steady_clock::time_point> lastDate_;
    std::string key_;            // scratch for keys made of more than a view
};

}  // namespace quillmar

template <> struct std::hash<quillmar::AppUsage> {
    size_t operator()(const quillmar::AppUsage& v) const { return quillmar::hashValue(v); }
};
