/*
 * Turns the kernel's text files under /proc and /sys into plain numbers and structs. File contents
 * come in through readFile, directly or by way of readText and attribute, and are then cut into
 * lines and fields as views into a local string, which must outlive them. Nothing is kept between
 * calls: ticks and network bytes are running totals, so a rate takes two calls and a subtraction
 * by the caller.
 */
#include "Platform/KernelStats.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "Text.h"

namespace quillmar::Platform::Kernel {

namespace {

// Only the start of the text has to be a number; whatever follows it is ignored.
std::optional<double> decimalNumber(std::string_view text) {
    // from_chars for doubles honours no locale, unlike strtod.
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

bool readText(const std::string& path, std::string& into) { return readFile(AT_FDCWD, path.c_str(), into, 1 << 20); }

// Calls body(key, values) for every "KEY: VALUES" line of a kernel file, the key without blanks.
template <class Body>
void forEachKeyedLine(const std::string& path, Body&& body) {
    // The views given to `body` point into this string and die with it, so `body` must copy what
    // it wants to keep. The line is split at its first colon, and lines without one are skipped.
    std::string text;
    if (!readText(path, text)) return;
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos) body(Text::trimmed(line.substr(0, colon), Text::blanks), line.substr(colon + 1));
    }
}

// One small attribute file of a power supply, without its line end; absent when missing.
std::optional<std::string> attribute(const std::string& folder, const char* name) {
    // A file that exists but is empty gives an empty string, which is different from absent.
    std::string text;
    if (!readFile(AT_FDCWD, (folder + "/" + name).c_str(), text, 4096)) return std::nullopt;
    return std::string(Text::trimmed(text, " \t\n"));
}

std::optional<int64_t> numberAttribute(const std::string& folder, const char* name) {
    const auto text = attribute(folder, name);
    if (!text) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be the number, so "85%" is refused, where unsignedNumber() would accept
    // its leading digits.
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

// now × 100 / full when both are there and full is at least 1.
std::optional<int> scaledPercent(const std::string& folder, const char* now, const char* full) {
    const auto current = numberAttribute(folder, now);
    const auto capacity = numberAttribute(folder, full);
    if (!current || !capacity || *capacity < 1 || *current < 0) return std::nullopt;
    // Capping at the full value keeps the result at 100 or below even when the supply reports more
    // than full. The division rounds down: 2999 of 4000 gives 74.
    return static_cast<int>(std::min<int64_t>(*current, *capacity) * 100 / *capacity);
}

}  // namespace

std::string_view nextField(std::string_view& text) {
    // "  12 34" gives "12" and leaves " 34". An empty result means the text is used up, which is
    // what loops over fields stop on.
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t' || text[start] == '\n')) ++start;
    size_t end = start;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n') ++end;
    const std::string_view field = text.substr(start, end - start);
    text.remove_prefix(end);
    return field;
}

std::optional<uint64_t> unsignedNumber(std::string_view text) {
    uint64_t value = 0;
    // Stops at the first non-digit, so "2048kB" gives 2048. A minus sign or a value beyond 64 bits
    // gives nothing.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

bool readFile(int folder, const char* name, std::string& into, size_t maxBytes, bool onePiece) {
    into.clear();
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    if (into.capacity() < 4096) into.reserve(4096);
    while (true) {
        // A full buffer does not show whether the file has ended, so it is doubled, up to
        // maxBytes, and read again. Reaching maxBytes without having seen the end counts as
        // failure.
        if (into.size() == into.capacity()) {
            if (into.size() >= maxBytes) {
                ok = false;
                break;
            }
            into.reserve(std::min(maxBytes, into.capacity() * 2));
        }
        // Read into the spare capacity: open it up, read, and cut back to what arrived.
        const size_t filled = into.size();
        const size_t room = into.capacity() - filled;
        into.resize(into.capacity());
        const ssize_t got = ::read(fd, into.data() + filled, room);
        into.resize(filled + (got > 0 ? static_cast<size_t>(got) : 0));
        if (got < 0) {
            // The string has already been cut back to `filled`, so the repeated read continues at
            // the same place.
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (got == 0 || (onePiece && static_cast<size_t>(got) < room)) break;
    }
    ::close(fd);
    // A reused string may have more capacity than maxBytes, and one read can then go past the
    // limit without the check in the loop noticing; this test catches that. On false, `into` may
    // hold part of the file.
    return ok && into.size() <= maxBytes;
}

ProcessorTicks processorTicks(const std::string& root) {
    ProcessorTicks ticks;
    std::string text;
    if (!readText(root + "/proc/stat", text)) return ticks;
    std::string_view line(text);
    line = line.substr(0, line.find('\n'));
    // Only the summed line is named exactly "cpu"; the lines of single processors are "cpu0",
    // "cpu1" and so on.
    if (nextField(line) != "cpu") return ticks;
    // user nice system idle iowait irq softirq steal (guest and guest_nice follow, already in user).
    uint64_t values[8] = {};
    // Columns missing at the end of the line count as 0. "cpu 10 0 5 80 5 0 0 0" gives busy 15 and
    // total 100.
    for (auto& value : values) value = unsignedNumber(nextField(line)).value_or(0);
    const auto [user, nice, system, idle, iowait, irq, softirq, steal] = values;
    ticks.busy = user + nice + system + irq + softirq + steal;
    ticks.total = ticks.busy + idle + iowait;
    return ticks;
}

Memory memory(const std::string& root) {
    Memory memory;
    forEachKeyedLine(root + "/proc/meminfo", [&](std::string_view key, std::string_view values) {
        const auto kibibytes = unsignedNumber(nextField(values));
        if (!kibibytes) return;
        // The file states its sizes in units of 1024 bytes: 16384 becomes 16777216.
        const uint64_t bytes = *kibibytes * 1024;
        if (key == "MemTotal") {
            memory.total = bytes;
        } else if (key == "MemAvailable") {
            memory.available = bytes;
            // Tells a reported 0 from a field the file does not have, as both leave `available` at
            // 0.
            memory.hasAvailable = true;
        } else if (key == "SwapTotal") {
            memory.swapTotal = bytes;
        } else if (key == "SwapFree") {
            memory.swapFree = bytes;
        }
    });
    return memory;
}

std::optional<double> memoryStallPercent(const std::string& root) {
    std::string text;
    if (!readText(root + "/proc/pressure/memory", text)) return std::nullopt;
    std::string_view line(text);
    line = line.substr(0, line.find('\n'));
    if (nextField(line) != "some") return std::nullopt;
    // Walks the name=value fields of the "some" line; "avg10=1.25" gives 1.25 once its
    // six-character prefix is cut off.
    for (std::string_view field = nextField(line); !field.empty(); field = nextField(line)) {
        if (field.starts_with("avg10=")) return decimalNumber(field.substr(6));
    }
    return std::nullopt;
}

double uptime(const std::string& root) {
    std::string text;
    if (!readText(root + "/proc/uptime", text)) return 0;
    std::string_view rest(text);
    const auto seconds = decimalNumber(nextField(rest));
    // The comparison also turns a value that is not a number into 0, since it is false for NaN.
    return seconds && *seconds > 0 ? *seconds : 0;
}

bool isCountedInterface(std::string_view name) {
    // Only the beginning of the name counts, so "veth1a" is left out although it contains "eth".
    for (const std::string_view prefix : {"en", "eth", "wl", "ww"}) {
        if (name.starts_with(prefix)) return true;
    }
    return false;
}

NetworkBytes networkBytes(const std::string& root) {
    NetworkBytes bytes;
    // "  eth0: rx-bytes rx-packets … (8 receive fields) tx-bytes …"; the two header lines have no colon.
    forEachKeyedLine(root + "/proc/net/dev", [&](std::string_view name, std::string_view fields) {
        if (!isCountedInterface(name)) return;
        // Nine values reach just far enough: indexes 0 to 7 are the receive fields and 8 is the
        // first transmit field. The sums are touched only after all nine have parsed, so a line
        // adds both its figures or neither.
        uint64_t values[9] = {};
        for (auto& value : values) {
            const auto number = unsignedNumber(nextField(fields));
            if (!number) return;  // a cut-short line counts for nothing
            value = *number;
        }
        bytes.received += values[0];
        bytes.sent += values[8];
    });
    return bytes;
}

std::optional<Battery> battery(const std::string& root) {
    const std::string folder = root + "/sys/class/power_supply";
    std::vector<std::string> names;
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        }
        ::closedir(listing);
    }
    // readdir() promises no order; sorting makes the choice among several batteries the same on
    // every call.
    std::sort(names.begin(), names.end());

    std::optional<Battery> found;
    std::optional<bool> mainsOnline;  // absent while no "Mains" supply is listed
    std::optional<std::string> batteryStatus;
    for (const auto& name : names) {
        const std::string supply = folder + "/" + name;
        const auto type = attribute(supply, "type");
        if (type == "Mains") {
            // One online supply is enough. The assignment also makes the optional present, which
            // records that a mains supply is listed even when it is offline.
            mainsOnline = mainsOnline.value_or(false) || numberAttribute(supply, "online") == 1;
            continue;
        }
        // The loop goes on after a battery is found, because a mains supply may sort after it.
        if (type != "Battery" || found) continue;
        // A missing attribute compares unequal to both values, so a battery without "scope" or
        // "present" is accepted.
        if (attribute(supply, "scope") == "Device" || numberAttribute(supply, "present") == 0) continue;
        Battery reading;
        auto percent = scaledPercent(supply, "charge_now", "charge_full");
        if (!percent) percent = scaledPercent(supply, "energy_now", "energy_full");
        // The ready-made percentage is the last resort, used when neither pair of figures can be
        // read; without it too, the percentage is 0.
        if (!percent) {
            if (const auto capacity = numberAttribute(supply, "capacity"))
                percent = static_cast<int>(std::clamp<int64_t>(*capacity, 0, 100));
        }
        reading.percent = percent.value_or(0);
        batteryStatus = attribute(supply, "status");
        reading.charging = batteryStatus == "Charging";
        reading.cycleCount = numberAttribute(supply, "cycle_count");
        if (auto health = attribute(supply, "health"); health && !health->empty()) reading.health = std::move(health);
        found = std::move(reading);
    }
    // Decided after the loop, since it depends on whether any mains supply turned up in the whole
    // list.
    if (found) {
        // Without a mains supply in the list, a battery that is not discharging is on outside power.
        found->onMains = mainsOnline ? *mainsOnline
                                     : batteryStatus == "Charging" || batteryStatus == "Full" ||
                                           batteryStatus == "Not charging";
    }
    return found;
}

}  // namespace quillmar::Platform::Kernel
