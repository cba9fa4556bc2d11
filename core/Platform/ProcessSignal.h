// Signals that reach only the process the caller saw. A process id alone names whatever runs
// under it now: once a process ends the kernel hands its id to a later one, so a signal sent by
// id after a pause (a confirmation, a poll) can end an unrelated program. A process is therefore
// named by its id, its start time and its executable, and is signalled only while all three still
// hold, through a pidfd that pins the process between that check and the signal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillmar::Platform {

struct ProcessIdentity {
    int32_t pid = 0;
    uint64_t startTicks = 0;  // when it started, in clock ticks after boot (/proc/PID/stat)
    std::string executable;   // the resolved executable path

    bool operator==(const ProcessIdentity&) const = default;
};

namespace ProcessSignal {

// The identity of the process running under the id now; absent when none runs there, for a
// kernel thread, and for a process whose executable cannot be read (another user's, or one that
// has ended but is not yet reaped).
std::optional<ProcessIdentity> identify(int32_t pid);

// True while a process with this id runs, started at that tick and runs that executable.
bool stillRuns(const ProcessIdentity& process);

// Sends the signal when the process is still the one identified; false (nothing sent) when it
// has ended, its id now belongs to another process, it has no executable to compare, or the
// signal could not be delivered.
bool send(const ProcessIdentity& process, int signal);

}  // namespace ProcessSignal
}  // namespace quillmar::Platform
