// Live whole-system load for the Performance screen and the menu-bar popover: processor load,
// memory in use and the memory pressure, swap, free disk space, battery, network throughput and
// uptime. SystemStats reads the kernel's counters and keeps nothing; a StatsSampler turns
// successive readings into rates and returns one SystemSnapshot per call. Each reader takes the
// folder that stands for "/" (empty for the real system), so tests can use a fake /proc and /sys.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Paths.h"

namespace quillmar {

enum class MemoryPressure : int { normal = 1, warning = 2, critical = 4 };

namespace MemoryPressureInfo {
std::string_view label(MemoryPressure pressure);  // "Normal", "Elevated", "Critical"
std::optional<MemoryPressure> fromRaw(int64_t raw);  // 1, 2 or 4; anything else is absent
}  // namespace MemoryPressureInfo

// The machine's own battery.
struct Battery {
    int percent = 0;
    bool charging = false;
    bool onAC = false;                    // running on outside power
    std::optional<int64_t> cycleCount;
    std::optional<std::string> condition;  // the kernel's health word ("Good", "Overheat", …)

    bool operator==(const Battery&) const = default;
};

// One sample of system load.
struct SystemSnapshot {
    double cpu = 0;               // busy share of all processor time since the previous sample, 0 to 1
    uint64_t memoryUsed = 0;      // bytes in use: MemTotal − MemAvailable
    uint64_t memoryTotal = 0;     // bytes of physical memory
    MemoryPressure pressure = MemoryPressure::normal;
    uint64_t swapUsed = 0;        // bytes: SwapTotal − SwapFree
    DiskSpace disk;               // the home folder's volume, refreshed every tenth sample
    std::optional<Battery> battery;  // refreshed every tenth sample; absent without a battery
    double netIn = 0;             // bytes per second received since the previous sample
    double netOut = 0;            // bytes per second sent since the previous sample
    double uptime = 0;            // seconds since the system started
};

namespace SystemStats {

// Processor ticks summed over all processors.
struct CPUTicks {
    uint64_t busy = 0;
    uint64_t total = 0;

    bool operator==(const CPUTicks&) const = default;
};

// Memory pressure comes from the kernel's stall figures: the share of the last 10 seconds in which
// some task waited for memory. From 10 % on that is Elevated (reclaim is slowing work down), from
// 40 % on Critical (the machine spends much of its time waiting for memory).
inline constexpr double elevatedStallPercent = 10;
inline constexpr double criticalStallPercent = 40;
MemoryPressure pressureForStall(std::optional<double> stallPercent);

CPUTicks cpuTicks(const std::string& root = {});          // both 0 when unreadable
uint64_t physicalMemory(const std::string& root = {});    // MemTotal in bytes; 0 when unreadable
uint64_t memoryUsed(const std::string& root = {});        // 0 when unreadable
MemoryPressure pressure(const std::string& root = {});    // normal when the kernel keeps no figures
uint64_t swapUsed(const std::string& root = {});          // 0 when unreadable
double uptime(const std::string& root = {});              // 0 when unreadable
std::optional<Battery> battery(const std::string& root = {});
// Bytes received and sent since the system started over the counted interfaces.
std::pair<uint64_t, uint64_t> networkBytes(const std::string& root = {});

}  // namespace SystemStats

// Turns successive readings into rates. One per sampling client; not safe for concurrent calls.
class StatsSampler final {
public:
    explicit StatsSampler(std::string root = {});

    SystemSnapshot sample();
    // The same at a given moment, so rates can be checked against known intervals.
    SystemSnapshot sample(std::chrono::steady_clock::time_point now);

private:
    struct NetReading {
        uint64_t received = 0;
        uint64_t sent = 0;
        std::chrono::steady_clock::time_point at;
    };

    std::string root_;
    std::optional<SystemStats::CPUTicks> lastCPU_;
    std::optional<NetReading> lastNet_;
    int64_t tick_ = 0;
    DiskSpace cachedDisk_;
    std::optional<Battery> cachedBattery_;
};

}  // namespace quillmar
