/*
 * Turns kernel readings taken under a given root into the figures of a system snapshot. The
 * functions in SystemStats keep nothing between calls, while StatsSampler remembers its previous
 * processor and network readings and works out load and rates from the difference. Its first
 * sample therefore has no load or rates to report and only sets the starting point. The sampler
 * takes no lock, so calls on one object must not overlap.
 */
#include "Performance/SystemStats.h"

#include "Platform/KernelStats.h"

namespace quillmar {

namespace MemoryPressureInfo {

std::string_view label(MemoryPressure pressure) {
    switch (pressure) {
    case MemoryPressure::warning: return "Elevated";
    case MemoryPressure::critical: return "Critical";
    case MemoryPressure::normal: break;
    }
    return "Normal";
}

// Only 1, 2 and 4 are known levels; 3, like any other number, gives no value rather than the
// nearest level.
std::optional<MemoryPressure> fromRaw(int64_t raw) {
    switch (raw) {
    case 1: return MemoryPressure::normal;
    case 2: return MemoryPressure::warning;
    case 4: return MemoryPressure::critical;
    default: return std::nullopt;
    }
}

}  // namespace MemoryPressureInfo

namespace SystemStats {

namespace {

// The values are unsigned, so an available figure above the total would wrap to a huge number;
// that case, and a missing available figure, give 0.
uint64_t usedMemory(const Platform::Kernel::Memory& memory) {
    if (!memory.hasAvailable || memory.available > memory.total) return 0;
    return memory.total - memory.available;
}

uint64_t usedSwap(const Platform::Kernel::Memory& memory) {
    return memory.swapFree > memory.swapTotal ? 0 : memory.swapTotal - memory.swapFree;
}

}  // namespace

// The higher threshold is tested first, since a stall that reaches it would normally pass the
// lower one too. A value equal to a threshold counts as reaching it, and no reading counts as
// normal.
MemoryPressure pressureForStall(std::optional<double> stallPercent) {
    if (!stallPercent) return MemoryPressure::normal;
    if (*stallPercent >= criticalStallPercent) return MemoryPressure::critical;
    if (*stallPercent >= elevatedStallPercent) return MemoryPressure::warning;
    return MemoryPressure::normal;
}

CPUTicks cpuTicks(const std::string& root) {
    const auto ticks = Platform::Kernel::processorTicks(root);
    return {ticks.busy, ticks.total};
}

// This and the other memory functions each take their own reading, so figures from separate calls
// can belong to different moments.
uint64_t physicalMemory(const std::string& root) { return Platform::Kernel::memory(root).total; }

uint64_t memoryUsed(const std::string& root) { return usedMemory(Platform::Kernel::memory(root)); }

MemoryPressure pressure(const std::string& root) {
    return pressureForStall(Platform::Kernel::memoryStallPercent(root));
}

uint64_t swapUsed(const std::string& root) { return usedSwap(Platform::Kernel::memory(root)); }

double uptime(const std::string& root) { return Platform::Kernel::uptime(root); }

std::optional<Battery> battery(const std::string& root) {
    auto reading = Platform::Kernel::battery(root);
    if (!reading) return std::nullopt;
    return Battery{reading->percent, reading->charging, reading->onMains, reading->cycleCount,
                   std::move(reading->health)};
}

std::pair<uint64_t, uint64_t> networkBytes(const std::string& root) {
    const auto bytes = Platform::Kernel::networkBytes(root);
    return {bytes.received, bytes.sent};
}

}  // namespace SystemStats

StatsSampler::StatsSampler(std::string root) : root_(std::move(root)) {}

// The time is taken before the readings start, and network rates are measured between these times.
SystemSnapshot StatsSampler::sample() { return sample(std::chrono::steady_clock::now()); }

SystemSnapshot StatsSampler::sample(std::chrono::steady_clock::time_point now) {
    SystemSnapshot snapshot;

    const auto ticks = SystemStats::cpuTicks(root_);
    // The total must have grown, which also rules out dividing by zero, and busy must not have
    // shrunk, as the unsigned difference would wrap. Busy going from 100 to 150 while the total
    // goes from 1000 to 1200 gives 50 / 200 = 0.25.
    if (lastCPU_ && ticks.total > lastCPU_->total && ticks.busy >= lastCPU_->busy) {
        const double busy = static_cast<double>(ticks.busy - lastCPU_->busy);
        const double total = static_cast<double>(ticks.total - lastCPU_->total);
        snapshot.cpu = busy > total ? 1.0 : busy / total;
    }
    // Stored even when no load could be worked out, so after a counter reset the next sample
    // measures from the new values.
    lastCPU_ = ticks;

    // One read of /proc/meminfo serves memory, its total and swap.
    const auto memory = Platform::Kernel::memory(root_);
    snapshot.memoryUsed = SystemStats::usedMemory(memory);
    snapshot.memoryTotal = memory.total;
    snapshot.pressure = SystemStats::pressure(root_);
    snapshot.swapUsed = SystemStats::usedSwap(memory);

    // Disk and battery are the slower reads: the first and every tenth sample, cached in between.
    if (tick_ % 10 == 0) {
        cachedDisk_ = DiskSpace::current(Paths::home());
        cachedBattery_ = SystemStats::battery(root_);
    }
    ++tick_;
    snapshot.disk = cachedDisk_;
    snapshot.battery = cachedBattery_;

    const auto [received, sent] = SystemStats::networkBytes(root_);
    if (lastNet_) {
        const double elapsed = std::chrono::duration<double>(now - lastNet_->at).count();
        // Two samples given the same time would divide by zero, so they leave both rates unset.
        // Otherwise 3000 bytes over 1.5 s gives 2000 per second.
        if (elapsed > 0) {
            // A counter that went backwards (an interface went away, a counter restarted) gives 0.
            if (received >= lastNet_->received) snapshot.netIn = static_cast<double>(received - lastNet_->received) / elapsed;
            if (sent >= lastNet_->sent) snapshot.netOut = static_cast<double>(sent - lastNet_->sent) / elapsed;
        }
    }
    lastNet_ = NetReading{received, sent, now};

    snapshot.uptime = SystemStats::uptime(root_);
    return snapshot;
}

}  // namespace quillmar
