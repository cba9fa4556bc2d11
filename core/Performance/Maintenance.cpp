#include "Performance/Maintenance.h"

#include <algorithm>

#include "Platform/SystemRoot.h"
#include "Text.h"

namespace quillmar {
namespace {

constexpr double longRunTimeout = 600;  // also the administrator prompt's own limit
constexpr double snapshotListTimeout = 20;

std::string tool(std::string_view location) { return SystemRoot::path(location); }

ShellResult asAdmin(std::vector<Shell::AdminCommand> commands) {
    return Shell::runAsAdmin(commands, Shell::AdminJoin::each);
}

}  // namespace

const std::vector<MaintenanceTask>& MaintenanceTask::all() {
    static const std::vector<MaintenanceTask> tasks = {
        {"purgeable", "Free up purgeable space",
         "Removes local Time Machine snapshots that macOS keeps on this disk. Your Time Machine backups on other "
         "disks are not touched.",
         "When Finder shows lots of \"purgeable\" space but apps still complain the disk is full.", true, std::nullopt,
         "externaldrive.badge.minus"},
        {"dns", "Flush DNS cache", "Clears the list of website addresses macOS remembers.",
         "When a site moved servers, or a local dev domain still points at the old address.", true, std::nullopt,
         "network"},
        {"launchservices", "Rebuild Launch Services database",
         "Rebuilds the list macOS uses to decide which app opens which file, and the Open With menu.",
         "When Open With shows duplicate or deleted apps, or files open in the wrong app.", false,
         "File associations you set by hand may reset.", "arrow.up.forward.app"},
        {"fonts", "Clear font caches", "Removes your user font caches. macOS rebuilds them on the next login.",
         "When text renders garbled or a font won't show up in apps.", false, "Log out and back in afterwards.",
         "textformat"},
        {"spotlight", "Reindex Spotlight", "Deletes and rebuilds the Spotlight index for the startup disk.",
         "When Spotlight can't find files you know are there.", true,
         "Search is incomplete and the Mac runs warm for a few hours while it rebuilds.", "magnifyingglass"},
    };
    return tasks;
}

std::optional<MaintenanceTask> MaintenanceTask::named(const std::string& id) {
    const auto& tasks = all();
    const auto found = std::find_if(tasks.begin(), tasks.end(), [&](const MaintenanceTask& task) { return task.id == id; });
    if (found == tasks.end()) return std::nullopt;
    return *found;
}

ShellResult MaintenanceTask::run() const {
    namespace Tool = SystemRoot::Tool;
    // The id alone picks the command, whatever else a caller put into the record. The "/" operands
    // are fixed texts, never outside input, so they need no "--".
    if (id == "purgeable")
        return asAdmin({{{tool(Tool::tmutil), "thinlocalsnapshots", "/", "999999999999", "4"}}});
    if (id == "dns")
        return asAdmin({{{tool(Tool::dscacheutil), "-flushcache"}}, {{tool(Tool::killall), "-HUP", "mDNSResponder"}}});
    if (id == "spotlight") return asAdmin({{{tool(Tool::mdutil), "-E", "/"}}});
    if (id == "launchservices") {
        return Shell::run(tool(Tool::lsregister),
                          {"-kill", "-r", "-domain", "local", "-domain", "system", "-domain", "user"}, std::nullopt,
                          longRunTimeout);
    }
    if (id == "fonts") return Shell::run(tool(Tool::atsutil), {"databases", "-removeUser"}, std::nullopt, 120);
    return ShellResult{1, "", "Unknown task"};
}

int MaintenanceTask::localSnapshotCount() {
    const ShellResult result =
        Shell::run(tool(SystemRoot::Tool::tmutil), {"listlocalsnapshots", "/"}, std::nullopt, snapshotListTimeout);
    int count = 0;
    for (const std::string_view line : Text::pieces(result.stdout, '\n')) {
        if (line.find("com.apple.TimeMachine") != std::string_view::npos) ++count;
    }
    return count;
}

}  // namespace quillmar
