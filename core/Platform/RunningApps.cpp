/*
 * Builds the list of the user's processes from one pass over the process table and gives each an
 * identifier. list() filters by owner, finds the enclosing bundle from the path's text alone and
 * reads its Info.plist; identifiers() reduces that list to distinct names. askToQuit() and
 * stillRuns() take an App from an earlier list() and pass on its pid, start time and executable,
 * so these must stay as listed.
 */
#include "Platform/RunningApps.h"

#include <signal.h>
#include <unistd.h>

#include <unordered_set>

#include "PathText.h"
#include "Platform/ProcessSignal.h"
#include "Platform/ProcessTable.h"
#include "Platform/PropertyList.h"

namespace quillmar::Platform::RunningApps {

std::optional<std::string> enclosingBundle(const std::string& executable) {
    // Innermost first: a helper app inside another app's bundle belongs to the helper.
    size_t end = executable.size();
    // For /A.app/Contents/MacOS/x, end goes 23, 21, 15, 6; at 6 the component is A.app and
    // Contents/ follows, so the result is /A.app.
    while (end > 0) {
        const size_t slash = executable.rfind('/', end - 1);
        if (slash == std::string::npos) break;
        const std::string_view component(executable.data() + slash + 1, end - slash - 1);
        // More than four characters rules out a folder named just .app; the test on end keeps
        // substr(end + 1) in range.
        if (component.size() > 4 && component.ends_with(".app") && end < executable.size() &&
            std::string_view(executable).substr(end + 1).starts_with("Contents/")) {
            return executable.substr(0, end);
        }
        end = slash;
    }
    return std::nullopt;
}

std::vector<App> list() {
    std::vector<App> apps;
    const uid_t user = ::getuid();
    ProcessTable table;
    std::vector<int32_t> ids;
    table.listIDs(ids);  // empty when /proc cannot be read
    ProcessReading reading;
    for (const int32_t pid : ids) {
        if (!table.read(pid, reading) || reading.owner != user) continue;
        if (reading.executable.empty()) continue;  // a kernel thread, or gone
        App app;
        app.pid = pid;
        // Copied because the view dies with the table's next read.
        app.executable = std::string(reading.executable);
        app.startTicks = reading.startTicks;
        app.bundlePath = enclosingBundle(app.executable);
        if (app.bundlePath) {
            if (auto info = PropertyList::read(*app.bundlePath + "/Contents/Info.plist")) {
                if (auto identifier = info->string("CFBundleIdentifier"); identifier && !identifier->empty())
                    app.identifier = *identifier;
            }
        }
        // Reached without a bundle, and also when the bundle's Info.plist is unreadable or names
        // no identifier.
        if (app.identifier.empty()) app.identifier = Paths::lastComponent(app.executable);
        if (app.identifier.empty()) continue;
        apps.push_back(std::move(app));
    }
    return apps;
}

std::vector<std::string> identifiers() {
    std::vector<std::string> result;
    std::unordered_set<std::string> seen;
    for (auto& app : list()) {
        // insert copies the identifier into the set, so the original can be moved out afterwards.
        if (seen.insert(app.identifier).second) result.push_back(std::move(app.identifier));
    }
    return result;
}

namespace {
ProcessIdentity identity(const App& app) { return {app.pid, app.startTicks, app.executable}; }
}  // namespace

bool askToQuit(const App& app) { return ProcessSignal::send(identity(app), SIGTERM); }

bool stillRuns(const App& app) { return ProcessSignal::stillRuns(identity(app)); }

}  // namespace quillmar::Platform::RunningApps
