#include "Platform/ProcessSignal.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/FileDescriptor.h"
#include "Platform/ProcessTable.h"

namespace quillmar::Platform::ProcessSignal {

namespace {

// A descriptor of the process itself rather than of its id. -1 with errno ENOSYS on kernels
// before 5.3, which have no such descriptors.
int openProcess(int32_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

bool signalProcess(int processFd, int signal) {
#ifdef SYS_pidfd_send_signal
    return ::syscall(SYS_pidfd_send_signal, processFd, signal, nullptr, 0) == 0;
#else
    (void)processFd;
    (void)signal;
    return false;
#endif
}

}  // namespace

std::optional<ProcessIdentity> identify(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    ProcessTable table;
    ProcessReading reading;
    if (!table.read(pid, reading) || reading.executable.empty()) return std::nullopt;
    return ProcessIdentity{pid, reading.startTicks, std::string(reading.executable)};
}

bool stillRuns(const ProcessIdentity& process) {
    if (process.pid <= 0 || process.executable.empty()) return false;
    const auto now = identify(process.pid);
    return now && *now == process;
}

bool send(const ProcessIdentity& process, int signal) {
    if (process.pid <= 0 || process.executable.empty()) return false;
    const int fd = openProcess(process.pid);
    if (fd < 0) {
        // Without process descriptors the check and the signal stay as close as they can be.
        if (errno == ENOSYS) return stillRuns(process) && ::kill(process.pid, signal) == 0;
        return false;  // nothing runs under the id
    }
    // Checked after the descriptor is open: if the id is handed on from here, the descriptor
    // still names the process that was checked, and the signal goes nowhere.
    const FileDescriptor pinned(fd);
    return stillRuns(process) && signalProcess(pinned.get(), signal);
}

}  // namespace quillmar::Platform::ProcessSignal
