/*
 * Turns performance figures and tool results into the short texts shown on screen, and decides
 * which processes may be told to quit. Each function works from its arguments alone, so nothing is
 * kept between calls. The quit rules meet in quitPath: canQuit uses it to offer the button and
 * signalTargets uses it to choose the processes, so a changed condition in one usually belongs in
 * the other too.
 */
#include "PerformanceText.h"

#include <cmath>

#include "Format.h"
#include "Text.h"

namespace quillmar::app::PerformanceText {

// Minutes are dropped from one day on: 90000 seconds is one day and 3600 left over, giving "1d
// 1h". Infinite, NaN and negative input becomes "0h 0m", since converting a non-finite value to an
// integer is undefined.
std::string uptimeText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const auto days = static_cast<int64_t>(seconds / 86400);
    const auto hours = static_cast<int64_t>(std::fmod(seconds, 86400) / 3600);
    const auto minutes = static_cast<int64_t>(std::fmod(seconds, 3600) / 60);
    if (days < 1) return std::to_string(hours) + "h " + std::to_string(minutes) + "m";
    return std::to_string(days) + "d " + std::to_string(hours) + "h";
}

std::string rate(double bytesPerSecond) {
    if (!(bytesPerSecond > 0)) bytesPerSecond = 0;  // also NaN
    // The limit lies just under 2^64, beyond which the conversion to uint64_t would be undefined.
    const uint64_t bytes = bytesPerSecond >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(bytesPerSecond);
    return Format::bytes(bytes) + "/s";
}

std::string cpuGauge(double share) { return std::to_string(static_cast<int64_t>(std::round(share * 100))) + "%"; }

std::string cpuPopover(double share) { return std::to_string(static_cast<int64_t>(std::trunc(share * 100))) + "%"; }

// The key counts as a path only when it starts with a slash; otherwise it is just a name and the
// first executable is used.
std::optional<std::string> quitPath(const AppUsage& usage) {
    if (usage.bundlePath) return usage.bundlePath;
    if (!usage.key.empty() && usage.key.front() == '/') return usage.key;
    if (!usage.executables.empty()) return usage.executables.front();
    return std::nullopt;
}

bool canQuit(const AppUsage& usage, std::optional<int32_t> runningPid, int32_t ownPid) {
    // A known running process settles the answer alone; path and owner are not looked at.
    if (runningPid) return *runningPid != ownPid;
    const auto path = quitPath(usage);
    if (!path || path->starts_with("/System/") || !usage.ownedByUser) return false;
    // One match with this program refuses the whole row, while signalTargets only leaves that
    // process out.
    for (const int32_t pid : usage.pids)
        if (pid == ownPid) return false;
    return true;
}

std::vector<Platform::ProcessIdentity> signalTargets(const AppUsage& usage, int32_t ownPid) {
    const auto path = quitPath(usage);
    if (!usage.ownedByUser || !path || path->starts_with("/System/")) return {};
    std::vector<Platform::ProcessIdentity> targets = usage.identities();
    // Ids of zero and below must go, because kill() takes them to mean groups of processes.
    std::erase_if(targets, [&](const Platform::ProcessIdentity& process) { return process.pid == ownPid || process.pid <= 0; });
    return targets;
}

std::string counted(int64_t n, const std::string& word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

std::string hogSubtitle(const AppUsage& usage, bool running) {
    const std::string cpu = "CPU " + std::to_string(static_cast<int64_t>(std::trunc(usage.cpu * 100))) + "%";
    if (!usage.bundlePath || running)
        return std::to_string(usage.processCount) + (usage.processCount == 1 ? " process" : " processes") + " \u00b7 " + cpu;
    const std::string helper = usage.mainProcess ? *usage.mainProcess + ", a background helper" : "Background helper";
    return helper + "; the app isn't open \u00b7 " + cpu;
}

std::pair<bool, std::string> outcome(const ChildResult& result) {
    if (result.status == 0) return {true, "Done."};
    const std::string lowered = Text::lowercasedASCII(result.stderr);
    // Checked before the general failure text, so a cancelled run does not show the tool's raw
    // message.
    if (result.stderr.find("-128") != std::string::npos || lowered.find("cancel") != std::string::npos)
        return {false, "Cancelled."};
    const std::string_view trimmed = Text::trimmed(result.stderr);
    return {false, trimmed.empty() ? std::string("Failed.") : std::string(trimmed)};
}

std::string statusLine(const MaintenanceTask& task, const std::optional<std::pair<bool, std::string>>& result,
                       int snapshotCount, const std::optional<Date>& lastRun, Date now) {
    // An outcome in hand hides the snapshot count and the last run alike.
    if (result) return result->second;
    if (task.id == "purgeable") {
        if (snapshotCount == 0) return "No local snapshots right now";
        return counted(snapshotCount, "local snapshot") + " on this disk";
    }
    if (lastRun) return task.what + " Last run " + Format::ago(lastRun, now) + ".";
    return task.what;
}

std::string homeSummary(const std::vector<LaunchItem>& launchItems, size_t loginItemCount, int snapshotCount,
                        MemoryPressure pressure) {
    int64_t startup = static_cast<int64_t>(loginItemCount);
    // Daemons are not counted: two login items and three launch items, one of them a daemon, give
    // "4 startup items".
    for (const auto& item : launchItems)
        if (item.scope != LaunchItem::Scope::daemon) ++startup;
    std::string summary = counted(startup, "startup item");
    if (snapshotCount > 0) summary += " \u00b7 " + counted(snapshotCount, "local snapshot");
    if (pressure != MemoryPressure::normal)
        summary += " \u00b7 memory pressure " + Text::lowercasedASCII(MemoryPressureInfo::label(pressure));
    return summary;
}

}  // namespace quillmar::app::PerformanceText
