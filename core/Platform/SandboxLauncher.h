// Starts an outside engine inside a bubblewrap sandbox: the whole file system read-only, a fresh
// /dev and /proc, no network, no capabilities, a session of its own, and only one scratch folder
// writable. The engine dies with its sandbox, and the sandbox with this process. An engine is
// never started any other way: when bubblewrap is missing or cannot build the sandbox, the
// engine does not run.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/FileDescriptor.h"

namespace quillmar::Platform {

// What an engine may change besides reading: nothing, or everything below one folder.
struct SandboxPolicy {
    std::optional<std::string> writableFolder;
};

// One engine started inside its sandbox. Safe to use from several threads: a terminate that
// races the exit never signals a process id that was already reused.
class SandboxedProcess final {
public:
    // pid is bubblewrap's; statusFd reads its status reports. Waits until bubblewrap has created
    // the sandbox (or given up), so that terminate() can always reach the sandbox itself.
    SandboxedProcess(pid_t pid, int statusFd);
    ~SandboxedProcess();  // kills and reaps a sandbox that still runs
    SandboxedProcess(const SandboxedProcess&) = delete;
    SandboxedProcess& operator=(const SandboxedProcess&) = delete;

    bool isRunning();
    // Asks the sandbox to end; its engine is killed with it. Does nothing once it has exited.
    void terminate();
    // Blocks until the sandbox has exited; the engine's exit status (the signal number when a
    // signal ended it). Later calls return the same.
    int wait();
    // After wait(): false when the sandbox never got as far as running the engine (it could not be
    // built, or the engine could not be executed inside it), unless terminate() ended it.
    bool engineRan() const;
    bool wasTerminated() const;

private:
    void killSandboxLocked();

    const pid_t pid_;
    FileDescriptor statusFd_;
    FileDescriptor sandboxFd_;  // a process descriptor of the sandbox's first process, when known
    pid_t sandboxPid_ = 0;
    std::string report_;  // what bubblewrap reported so far
    mutable std::mutex lock_;
    bool reaped_ = false;
    bool terminated_ = false;
    bool engineRan_ = false;
    int status_ = -1;
};

// A started engine and the ends of its pipes that the caller reads or writes (and closes).
struct SandboxStart {
    std::shared_ptr<SandboxedProcess> process;  // null when nothing was started
    std::string error;                          // a full sentence when process is null
    int input = -1;                             // the engine's standard input, when asked for
    int output = -1;                            // its standard output
    int errors = -1;                            // its standard error (bubblewrap's own messages too)
};

namespace SandboxLauncher {

// The sandbox's own words start with this, on the engine's standard error.
inline constexpr std::string_view messagePrefix = "bwrap: ";

// The bubblewrap command line for an engine, after bubblewrap itself: statusFd is the descriptor
// on which bubblewrap reports the engine's start and exit.
std::vector<std::string> arguments(const SandboxPolicy& policy, int statusFd, const std::string& engine,
                                   const std::vector<std::string>& engineArguments);

// Starts the engine in its sandbox with this process's environment. With withInput the engine
// reads a pipe, else the null device.
SandboxStart start(const std::string& engine, const std::vector<std::string>& engineArguments,
                   const SandboxPolicy& policy, bool withInput);

}  // namespace SandboxLauncher
}  // namespace quillmar::Platform
