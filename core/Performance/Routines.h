// The scheduled background scan and its saved result. The user's service manager runs
// `quillmar scan --json --save` every Sunday at 11:00 through a user timer (catching up a run the
// machine was off for); the scan stores its items in last-scan.json in the application data
// folder, and the app summarises that file. The saved items are only ever summarised, never
// cleaned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Model.h"
#include "Performance/UserTimer.h"
#include "ChildProcess.h"

namespace quillmar::ScheduledScan {

inline constexpr const char* label = "com.vostrel.quillmar.scan";
inline constexpr const char* plistName = "com.vostrel.quillmar.scan.plist";
// The user timer and service units: quillmar-scan.timer and quillmar-scan.service.
inline constexpr const char* unitName = "quillmar-scan";
inline constexpr const char* calendar = "Sun *-*-* 11:00:00";

enum class State { off, on, needsApproval };

// On while the user timer is enabled. This platform never waits for an approval.
State state();

// Absent when the scheduled scan can be switched on with the command-line tool at `tool`, else
// the text shown in its place (no user service manager, or no tool there).
std::optional<std::string> unavailableReason(const std::string& tool);

// The timer's job: `tool scan --json --save` on the weekly calendar.
UserTimer::Job job(const std::string& tool);

// Switching the timer on or off, reported like a command: status 0 or 1, the reason in stderr.
ChildResult enable(const std::string& tool);
ChildResult disable();
// Opens the system's page for approving background items; nothing needs approving here.
void openLoginItemsSettings();

// The older per-user agent file: ~/Library/LaunchAgents/com.vostrel.quillmar.scan.plist.
std::string legacyPlistPath();
// Switches the older agent over to the current one when the scheduled scan is available.
void migrateLegacyAgent(const std::string& tool);
// Stops and deletes the older per-user agent, when its file exists.
void removeLegacyAgent();

// The saved result: Paths::dataFolder() + "/last-scan.json".
std::string outputPath();

// Writes the items as one compact JSON array, replacing the file atomically. Absent on success,
// else a sentence saying what went wrong.
std::optional<std::string> save(const std::vector<CleanItem>& items);

struct Summary {
    Date date;           // the file's modification time, whole seconds
    uint64_t safe = 0;   // deduplicated size of the Safe items
    uint64_t total = 0;  // deduplicated size of all items
};
// The summary of the saved result; absent when the file is missing, empty or unreadable.
std::optional<Summary> lastResult();

}  // namespace quillmar::ScheduledScan
