// The texts and small rules of the Performance screen and the tray popover, as pure functions so
// that they are pinned by tests: gauge figures, uptime and rates, the memory hogs' quit rules and
// subtitles, the start-up and maintenance lines, and the Home summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Date.h"
#include "Performance/Maintenance.h"
#include "Performance/Processes.h"
#include "Performance/Startup.h"
#include "Performance/SystemStats.h"
#include "ChildProcess.h"

namespace quillmar::app::PerformanceText {

// "–": a live figure without a sample.
inline constexpr const char* dash = "\u2013";

// "<h>h <m>m" below a day, else "<d>d <h>h".
std::string uptimeText(double seconds);
// Bytes per second as "<bytes>/s"; below 0 counts as 0.
std::string rate(double bytesPerSecond);
// The gauge's processor figure: the share times 100, halves away from zero ("100%" for 0.996).
std::string cpuGauge(double share);
// The popover's processor figure: cut toward zero ("99%" for 0.999).
std::string cpuPopover(double share);

// Whether a memory hog's row offers Quit. `runningPid`: the process of the running app the row
// stands for, when there is one; `ownPid`: this program's.
bool canQuit(const AppUsage& usage, std::optional<int32_t> runningPid, int32_t ownPid);
// The second line of a hog's row.
std::string hogSubtitle(const AppUsage& usage, bool running);
// The processes a quit or force quit signals, each named by id, start time and executable: none
// unless the entry is the user's own and has a program path outside /System/, and never this
// program's own process.
std::vector<Platform::ProcessIdentity> signalTargets(const AppUsage& usage, int32_t ownPid);
// The path the quit rules look at: the app bundle, else the program an entry runs (for an app the
// desktop started, its first program), absent for processes known only by name.
std::optional<std::string> quitPath(const AppUsage& usage);

// A maintenance routine's outcome from its tool's result: (true, "Done.") or (false, why).
std::pair<bool, std::string> outcome(const ChildResult& result);
// The second line of a maintenance row.
std::string statusLine(const MaintenanceTask& task, const std::optional<std::pair<bool, std::string>>& result,
                       int snapshotCount, const std::optional<Date>& lastRun, Date now);

// The Home card's line: start-up items, local snapshots and a memory pressure that is not normal.
std::string homeSummary(const std::vector<LaunchItem>& launchItems, size_t loginItemCount, int snapshotCount,
                        MemoryPressure pressure);

// "<n> word" or "<n> words".
std::string counted(int64_t n, const std::string& word);

}  // namespace quillmar::app::PerformanceText
