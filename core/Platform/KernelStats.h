// Whole-system figures from the kernel's own files: processor ticks (/proc/stat), memory and swap
// (/proc/meminfo), memory pressure (/proc/pressure/memory), uptime (/proc/uptime), network bytes
// (/proc/net/dev) and the battery (/sys/class/power_supply). Every reader takes the folder that
// stands for "/" (empty for the real system) so tests can point it at a fake tree, and every one
// degrades to zeros or absence when its file is missing or unreadable, never failing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar::Platform::Kernel {

// Reads a whole kernel file into `into`, reusing its capacity. Kernel files report a size of 0,
// so this reads until end of file (at most maxBytes). False when it cannot be opened or read.
// `folder` is a descriptor the name is relative to, or AT_FDCWD for a full path. With onePiece,
// a read that leaves room in the buffer ends the file: right for files the kernel writes out whole
// on the first read (a process's stat and status), saving the read that would return nothing;
// wrong for files of many records, which may arrive in parts.
bool readFile(int folder, const char* name, std::string& into, size_t maxBytes = 1 << 20, bool onePiece = false);

// The next run of characters other than blanks and line ends in `text`, which is advanced past it.
std::string_view nextField(std::string_view& text);
// A decimal number at the start of the text; absent when it does not start with one.
std::optional<uint64_t> unsignedNumber(std::string_view text);

// The processor ticks summed over all processors, from the "cpu" line of /proc/stat:
// busy = user + nice + system + irq + softirq + steal; total = busy + idle + iowait.
// (Guest time is already counted in user and nice.) Both 0 when unreadable.
struct ProcessorTicks {
    uint64_t busy = 0;
    uint64_t total = 0;
};
ProcessorTicks processorTicks(const std::string& root);

// /proc/meminfo in bytes; a field the file does not have stays 0.
struct Memory {
    uint64_t total = 0;      // MemTotal
    uint64_t available = 0;  // MemAvailable
    uint64_t swapTotal = 0;  // SwapTotal
    uint64_t swapFree = 0;   // SwapFree
    bool hasAvailable = false;
};
Memory memory(const std::string& root);

// The share of the last 10 seconds, in percent, in which at least one task waited for memory
// ("some avg10" of /proc/pressure/memory). Absent when the kernel keeps no pressure figures.
std::optional<double> memoryStallPercent(const std::string& root);

// Seconds since the system started (first figure of /proc/uptime); 0 when unreadable.
double uptime(const std::string& root);

// Bytes received and sent since the system started over the counted interfaces (/proc/net/dev).
struct NetworkBytes {
    uint64_t received = 0;
    uint64_t sent = 0;
};
NetworkBytes networkBytes(const std::string& root);

// The interfaces that reach a network of the machine's own: wired ("en…" as systemd names them,
// and the older "eth…"), wireless ("wl…") and mobile broadband ("ww…"). Loopback, bridges,
// container and virtual-machine links, tunnels and everything else are left out.
bool isCountedInterface(std::string_view name);

// The machine's own battery: the first entry of /sys/class/power_supply (by name) whose type is
// "Battery", leaving out batteries of attached devices (scope "Device") and empty battery bays
// (present 0). Absent when there is none.
struct Battery {
    int percent = 0;                   // charge_now/charge_full, else energy_now/energy_full, else capacity
    bool charging = false;             // status "Charging"
    bool onMains = false;              // a "Mains" supply is online (or, with none listed, not discharging)
    std::optional<int64_t> cycleCount;  // cycle_count, when the battery reports it
    std::optional<std::string> health;  // health, when the battery reports it ("Good", "Dead", …)
};
std::optional<Battery> battery(const std::string& root);

}  // namespace quillmar::Platform::Kernel
