// The maintenance routines the Performance screen offers, each with its explanation, and the
// count of local snapshots the first one removes. The table holds the routines of both desktop
// systems; the screen lists only those whose tools this machine has. Running a routine starts a
// system tool, as the user or through the administrator prompt, and returns what the tool
// reported; confirmation and the wording of the outcome belong to the screen.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace quillmar {

struct MaintenanceTask {
    std::string id;  // stable key; also the only thing that selects the command run() starts
    std::string title;
    std::string what;
    std::string whenItHelps;
    bool needsAdmin = false;
    std::optional<std::string> warning;
    std::string symbol;  // name of the symbol shown with the routine

    bool operator==(const MaintenanceTask&) const = default;

    // Every routine in the order the screen lists them: the other desktop system's five, then
    // this one's (DNS cache, font caches, app and file type lists, thumbnails, log history).
    static const std::vector<MaintenanceTask>& all();
    // The routines of all() whose tools are here, in the same order: the other system's by their
    // absolute places, this one's on the search path; clearing thumbnails needs only the Trash.
    static std::vector<MaintenanceTask> available();
    // Whether every tool this routine starts is here; false for an id outside the table.
    bool toolsPresent() const;
    // The routine of that id; absent for any other text.
    static std::optional<MaintenanceTask> named(const std::string& id);

    // Starts the routine's command and blocks until it ends (up to 600 s). An id outside the
    // table starts nothing: status 1 and "Unknown task". A missing tool is status 127. A cancelled
    // administrator prompt comes back with "-128" in standard error. Clearing thumbnails runs no
    // tool: the folder goes to the Trash, and a refusal comes back as status 1 with the reason.
    ChildResult run() const;

    // Local Time Machine snapshots of the startup disk; 0 when they cannot be listed.
    static int localSnapshotCount();
};

}  // namespace quillmar
