// The memory hogs of the Performance screen: every process of the machine, grouped by the
// application it belongs to, with memory and processor load summed per group. An application is
// the app bundle a process runs from; else the app the desktop started it as (the app's own scope,
// app-….scope or app-….service, at the end of its cgroup path), unless it runs on a terminal,
// where the user started it; else its program, together with the script for interpreters (two
// Python programs are two rows); else the kernel's name. Every member keeps its start time and
// executable, so a quit can tell it from a later process that was given its id. A ProcessSampler
// keeps the previous sample's processor times so that load comes out as a rate. Memory is each
// process's proportional set size, read within a budget per sample (largest processes first) and
// carried along the resident set between reads; see readFootprints().
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/ProcessSignal.h"

namespace quillmar {

namespace Platform {
class ProcessTable;
}

// The load of one app's processes. Identified by `key`.
struct AppUsage {
    // One member process as the sample saw it.
    struct Member {
        int32_t pid = 0;
        uint64_t startTicks = 0;  // when it started, in clock ticks after boot
        int32_t executable = -1;  // its index in `executables`; -1 when it could not be read
        bool operator==(const Member&) const = default;
    };

    // The bundle path; "app:" + the desktop's application id; the executable path, followed by a
    // blank and the script for an interpreter; or "proc:" + process name.
    std::string key;
    std::string name;                   // the name to show
    std::optional<std::string> bundlePath;
    // Sum of the members' footprints, bytes: each one's proportional set size, else (where that
    // cannot be read) its resident set.
    uint64_t memory = 0;
    double cpu = 0;                     // sum of the members' load; 1.0 is one core fully busy
    int64_t processCount = 0;
    std::vector<int32_t> pids;          // in listing order
    std::vector<Member> members;        // the same processes in the same order
    std::vector<std::string> executables;  // the members' distinct executables
    std::optional<std::string> mainProcess;  // short name of the member with the most memory
    uint64_t mainProcessMemory = 0;
    bool ownedByUser = true;            // every member whose owner could be read runs as this user

    bool operator==(const AppUsage&) const = default;

    // The members to signal, each named by id, start time and executable; a member whose
    // executable could not be read is left out, as it cannot be told from a later process.
    std::vector<Platform::ProcessIdentity> identities() const;
};

size_t hashValue(const AppUsage& usage);

// One per client; not safe for concurrent calls.
class ProcessSampler final {
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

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

    // The desktop's application id of a cgroup path whose last folder is an app's own unit,
    // app[-LAUNCHER]-ID-RANDOM.scope or app[-LAUNCHER]-ID[@RANDOM].service, with systemd's
    // escapes undone ("org.gnome.TextEditor"); empty for any other path.
    static std::string applicationID(std::string_view cgroupPath);
    // The script an interpreter runs, from its arguments (NUL-separated, program first): the first
    // argument after the program that does not begin with "-" ("-m http.server" gives
    // "http.server"). Empty when the program is no interpreter or names no script.
    static std::string script(std::string_view executable, std::string_view commandLine);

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
        uint64_t startTicks = 0;
        // The resident and proportional sets when the rollup was last read (the proportional one
        // is the resident one where it could not be read); 0 while it never was. Between reads the
        // footprint follows the resident set at that proportion.
        uint64_t rolledResident = 0;
        uint64_t rolledProportional = 0;
        uint32_t rolledAt = 0;  // the sample that read it
    };
    // A member of this sample, kept until every group's size is known.
    struct Placed {
        size_t group = 0;
        AppUsage::Member member;
        uint64_t resident = 0;
        uint64_t footprint = 0;
        size_t seen = 0;  // its index in nextCPU_
    };

    // Reads the rollups this sample can afford (see sample()) and sets the members' footprints.
    void readFootprints();

    // The name of an application id: its desktop entry's Name, else the id's last dotted part.
    const std::string& applicationName(std::string_view id);

    std::unique_ptr<Platform::ProcessTable> table_;
    std::vector<int32_t> ids_;
    std::vector<Seen> lastCPU_;  // the previous sample's processor times, by process id
    std::vector<Seen> nextCPU_;  // filled during a sample, then swapped with lastCPU_
    std::optional<std::chrono::steady_clock::time_point> lastDate_;
    std::string key_;            // scratch for keys made of more than a view
    std::string id_;             // scratch for an application id
    std::vector<Placed> placed_;
    std::vector<size_t> rollupOrder_;  // indexes into placed_ of the members whose rollup is due
    uint32_t sampleNumber_ = 0;
    std::unordered_map<std::string, std::string, NameHash, std::equal_to<>> applicationNames_;
    std::string root_;
};

}  // namespace quillmar

template <> struct std::hash<quillmar::AppUsage> {
    size_t operator()(const quillmar::AppUsage& v) const { return quillmar::hashValue(v); }
};
