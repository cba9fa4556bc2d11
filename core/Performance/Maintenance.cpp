/*
 * Lists, checks and starts a fixed set of upkeep routines for two desktop systems. One table
 * supplies the records, and a record's id ties the steps together: toolsPresent() uses it to look
 * for the needed programs, and run() uses it to choose the command. available() filters the table
 * through toolsPresent(), while run() does not repeat that check. Commands go out through
 * ChildProcess, either directly or through the administrator prompt; only the thumbnails routine
 * works without one and hands its folder to Executor. run() reports every outcome as a
 * ChildResult.
 */
#include "Performance/Maintenance.h"

#include <algorithm>

#include "Cleaning/Executor.h"
#include "Paths.h"
#include "Platform/SystemRoot.h"
#include "ChildProcess.h"
#include "Text.h"

namespace quillmar {
namespace {

constexpr double longRunTimeout = 600;  // also the administrator prompt's own limit
constexpr double snapshotListTimeout = 20;

// Both the presence check and run() resolve a tool's location here, so the path that was tested is
// the path that is started.
std::string tool(std::string_view location) { return SystemRoot::path(location); }

// Takes all commands of a routine in one call, so a routine with two steps, such as the DNS flush,
// makes a single administrator request.
ChildResult asAdmin(std::vector<ChildProcess::AdminCommand> commands) {
    return ChildProcess::runAsAdmin(commands, ChildProcess::AdminJoin::each);
}

// This system's tools are found on the search path, wherever the distribution put them. The
// administrator prompt starts programs with a search path of its own, so it is handed the full
// path found here.
std::string onSearchPath(const std::string& name) { return ChildProcess::which(name).value_or(name); }

bool present(std::string_view absoluteTool) { return ChildProcess::which(tool(absoluteTool)).has_value(); }
bool presentOnSearchPath(const std::string& name) { return ChildProcess::which(name).has_value(); }

// Log entries older than this go when the log history is trimmed.
constexpr const char* journalAge = "4weeks";

// The user's own desktop entries and file types: the system's lists belong to its packages.
std::string ownApplications() { return Paths::inUserFolder(Paths::UserFolder::data, "applications"); }
std::string ownFileTypes() { return Paths::inUserFolder(Paths::UserFolder::data, "mime"); }
std::string thumbnails() { return Paths::inUserFolder(Paths::UserFolder::cache, "thumbnails"); }

// Each list is rebuilt where its folder exists (a user who never installed an app of their own has
// none); both are tried whatever the first one's outcome, and every complaint is kept.
ChildResult rebuildDesktopLists() {
    // Starts out as a success, so a user who has neither folder gets status 0 and no output.
    ChildResult combined{0, "", ""};
    const std::pair<std::string, std::string> steps[] = {{"update-desktop-database", ownApplications()},
                                                         {"update-mime-database", ownFileTypes()}};
    for (const auto& [name, folder] : steps) {
        // isDir does not follow links, so a folder that is itself a symbolic link is passed over
        // too.
        if (!Paths::isDir(folder)) continue;
        const ChildResult step = ChildProcess::run(name, {folder}, std::nullopt, longRunTimeout);
        combined.stdout += step.stdout;
        if (!step.stderr.empty()) {
            // Keeps the two tools' messages on separate lines when the first one did not end its
            // text with a line break.
            if (!combined.stderr.empty() && combined.stderr.back() != '\n') combined.stderr.push_back('\n');
            combined.stderr += step.stderr;
        }
        // The first failure wins: statuses 3 and 5 give 3, while 0 and 5 give 5. A later success
        // cannot hide an earlier failure.
        if (combined.status == 0) combined.status = step.status;
        // The combined output counts as complete only if that of each step that ran was.
        combined.complete = combined.complete && step.complete;
    }
    return combined;
}

ChildResult trashThumbnails() {
    const std::string folder = thumbnails();
    if (!Paths::exists(folder)) return ChildResult{0, "", ""};  // nothing kept yet
    // moveToTrash returns a text only when it fails. That text takes the place of a tool's
    // standard error, so the caller handles this routine like the ones that start a program.
    if (const auto failure = Executor::moveToTrash(folder)) return ChildResult{1, "", *failure};
    return ChildResult{0, "", ""};
}

}  // namespace

// Built on the first call and shared from then on, so references to the table stay valid for the
// life of the process. The rows are filled by position and must follow the order of the fields in
// the struct. A new row also needs its id in toolsPresent(), or available() leaves it out, and in
// run(), or starting it ends in "Unknown task".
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
        {"resolved-dns", "Flush DNS cache", "Clears the list of website addresses this computer remembers.",
         "When a site moved servers, or a local dev domain still points at the old address.", true, std::nullopt,
         "network"},
        {"fontconfig", "Rebuild font caches",
         "Deletes your font caches and builds them again from the fonts installed now.",
         "When text renders garbled or a font won't show up in apps.", false,
         "Apps that are open keep their old list of fonts until you quit and reopen them.", "textformat"},
        {"desktop-databases", "Rebuild app and file type lists",
         "Rebuilds the lists of your own apps and file types that decide which app opens which file, and the Open "
         "With menu.",
         "When Open With shows duplicate or deleted apps, or files open in the wrong app.", false, std::nullopt,
         "arrow.up.forward.app"},
        {"thumbnails", "Clear thumbnail cache",
         "Moves the small pictures of your files that file managers keep to the Trash. They are drawn again when "
         "needed.",
         "When folders show old or broken pictures of files you changed.", false,
         "Folders with many pictures open slowly until their thumbnails are drawn again.", "photo"},
        {"user-journal", "Trim your log history", "Deletes entries of your own system log older than four weeks.",
         "When your log takes up a lot of disk space, or you want old entries gone.", false,
         "Log entries older than four weeks can no longer be read.", "doc.plaintext"},
    };
    return tasks;
}

// Compares the id exactly, including upper and lower case, and returns a copy, so changing the
// result leaves the table as it is.
std::optional<MaintenanceTask> MaintenanceTask::named(const std::string& id) {
    const auto& tasks = all();
    const auto found = std::find_if(tasks.begin(), tasks.end(), [&](const MaintenanceTask& task) { return task.id == id; });
    if (found == tasks.end()) return std::nullopt;
    return *found;
}

// Keeps no result of its own: each call asks toolsPresent() again for every row and copies the
// rows that pass.
std::vector<MaintenanceTask> MaintenanceTask::available() {
    std::vector<MaintenanceTask> tasks;
    for (const auto& task : all())
        if (task.toolsPresent()) tasks.push_back(task);
    return tasks;
}

bool MaintenanceTask::toolsPresent() const {
    namespace Tool = SystemRoot::Tool;
    if (id == "purgeable") return present(Tool::tmutil);
    // The flush needs both programs, so having just one of them hides the routine.
    if (id == "dns") return present(Tool::dscacheutil) && present(Tool::killall);
    if (id == "spotlight") return present(Tool::mdutil);
    if (id == "launchservices") return present(Tool::lsregister);
    if (id == "fonts") return present(Tool::atsutil);
    if (id == "resolved-dns") return presentOnSearchPath("resolvectl");
    if (id == "fontconfig") return presentOnSearchPath("fc-cache");
    if (id == "desktop-databases")
        return presentOnSearchPath("update-desktop-database") && presentOnSearchPath("update-mime-database");
    // No program is needed, because the folder is moved by Executor and not by a tool.
    if (id == "thumbnails") return true;
    if (id == "user-journal") return presentOnSearchPath("journalctl");
    return false;
}

ChildResult MaintenanceTask::run() const {
    namespace Tool = SystemRoot::Tool;
    // The id alone picks the command, whatever else a caller put into the record. The "/" operands
    // are fixed texts, never outside input, so they need no "--".
    if (id == "purgeable")
        return asAdmin({{{tool(Tool::tmutil), "thinlocalsnapshots", "/", "999999999999", "4"}}});
    // Two steps in this order: dscacheutil empties the directory service cache, then the hang-up
    // signal makes mDNSResponder drop the answers it holds itself.
    if (id == "dns")
        return asAdmin({{{tool(Tool::dscacheutil), "-flushcache"}}, {{tool(Tool::killall), "-HUP", "mDNSResponder"}}});
    // -E erases the index of the startup volume, and the system then builds it anew in the
    // background, so the command can end long before search is complete again.
    if (id == "spotlight") return asAdmin({{{tool(Tool::mdutil), "-E", "/"}}});
    if (id == "launchservices") {
        // Runs as the user, without the password prompt. The three -domain pairs name the local,
        // system and user domains for the rebuild.
        return ChildProcess::run(tool(Tool::lsregister),
                          {"-kill", "-r", "-domain", "local", "-domain", "system", "-domain", "user"}, std::nullopt,
                          longRunTimeout);
    }
    if (id == "fonts") return ChildProcess::run(tool(Tool::atsutil), {"databases", "-removeUser"}, std::nullopt, 120);
    // The resolver's cache belongs to the system service, so flushing it asks for the password.
    if (id == "resolved-dns") return asAdmin({{{onSearchPath("resolvectl"), "flush-caches"}}});
    // The bare name is enough here, since this runs as the user and not through the administrator
    // prompt, which has a search path of its own.
    if (id == "fontconfig") return ChildProcess::run("fc-cache", {"-r"}, std::nullopt, longRunTimeout);
    if (id == "desktop-databases") return rebuildDesktopLists();
    if (id == "thumbnails") return trashThumbnails();
    // --user limits the trimming to the user's own journal. The argument is joined to
    // "--vacuum-time=4weeks"; the std::string is needed because two plain character pointers
    // cannot be added.
    if (id == "user-journal")
        return ChildProcess::run("journalctl", {"--user", std::string("--vacuum-time=") + journalAge}, std::nullopt, 120);
    // Reached only by a record whose id matches none of the above, for example one a caller filled
    // in by hand.
    return ChildResult{1, "", "Unknown task"};
}

// The exit status is not looked at: a run that fails without printing any snapshot names simply
// counts as 0.
int MaintenanceTask::localSnapshotCount() {
    const ChildResult result =
        ChildProcess::run(tool(SystemRoot::Tool::tmutil), {"listlocalsnapshots", "/"}, std::nullopt, snapshotListTimeout);
    int count = 0;
    for (const std::string_view line : Text::pieces(result.stdout, '\n')) {
        // Only lines carrying the Time Machine name count, so a heading or an empty line adds
        // nothing: a heading followed by two snapshot names gives 2.
        if (line.find("com.apple.TimeMachine") != std::string_view::npos) ++count;
    }
    return count;
}

}  // namespace quillmar
