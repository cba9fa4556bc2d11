// The five maintenance routines the Performance screen offers, each with its explanation, and the
// count of local snapshots the first one removes. Running a routine starts a system tool, as the
// user or through the administrator prompt, and returns what the tool reported; confirmation and
// the wording of the outcome belong to the screen.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Shell.h"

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

    // The five routines in the order the screen lists them.
    static const std::vector<MaintenanceTask>& all();
    // The routine of that id; absent for any other text.
    static std::optional<MaintenanceTask> named(const std::string& id);

    // Starts the routine's command and blocks until it ends (up to 600 s). An id outside the
    // table starts nothing: status 1 and "Unknown task". A cancelled administrator prompt comes
    // back with "-128" in standard error.
    ShellResult run() const;

    // Local Time Machine snapshots of the startup disk; 0 when they cannot be listed.
    static int localSnapshotCount();
};

}  // namespace quillmar
