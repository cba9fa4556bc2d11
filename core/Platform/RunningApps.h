// The applications the user is running now. Linux has no workspace of running apps, so this
// reads /proc: every process of the current user that has an executable, named by the bundle
// identifier of the ".app" bundle it runs from (Contents/Info.plist, CFBundleIdentifier) when it
// runs from one, and by its executable's file name otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmar::Platform::RunningApps {

struct App {
    int pid = 0;
    std::string executable;                  // the resolved executable path
    std::optional<std::string> bundlePath;   // the innermost enclosing ".app" folder, when any
    std::string identifier;                  // bundle identifier, else the executable's file name
    uint64_t startTicks = 0;                 // when it started (see ProcessSignal.h)
};

// The user's running processes, in process-id order. Kernel threads and processes of other
// users are left out; a process that ends while being read is skipped.
std::vector<App> list();

// The distinct identifiers of list(), in its order.
std::vector<std::string> identifiers();

// The ".app" folder a path runs from: the innermost component ending in ".app" with a
// "Contents" folder after it. Split out so tests can feed their own paths.
std::optional<std::string> enclosingBundle(const std::string& executable);

// Asks the process to quit (SIGTERM; never a forced kill) while it is still the process listed.
// False when it could not be asked, for instance because it has already ended.
bool askToQuit(const App& app);

// True while the process still runs the executable it was listed with, started at the same
// moment: an ended process (also one not yet reaped) or a process id reused by another process,
// even of the same program, counts as gone.
bool stillRuns(const App& app);

}  // namespace quillmar::Platform::RunningApps
