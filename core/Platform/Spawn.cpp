/*
 * Starts programs in a process group of their own, with an empty signal mask and the listed
 * signals back at their defaults. initFreshProgram() puts this into attributes for a caller's own
 * posix_spawn. startFreshProgram() forks and does it by hand, also ties the child to its parent's
 * death, and learns through a pipe whether the exec worked.
 */
#include "Platform/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace quillmar::Platform::Spawn {
namespace {

// Exec resets caught signals by itself, but ignored ones stay ignored, so those listed here are
// reset explicitly.
constexpr std::initializer_list<int> resetSignals = {SIGPIPE, SIGINT,  SIGQUIT, SIGTERM, SIGHUP,  SIGCHLD,
                                                     SIGUSR1, SIGUSR2, SIGALRM, SIGTSTP, SIGTTIN, SIGTTOU};

}  // namespace

void initFreshProgram(posix_spawnattr_t& attributes) {
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&attributes, &mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : resetSignals) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
}

Started startFreshProgram(const char* program, char* const argv[], char* const envp[], int input, int output,
                          int errors, const char* folder) {
    // The child reports why it could not start through this pipe; a successful exec closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return {-1, errno};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        return {-1, error};
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to the exec: other threads may hold locks.
        auto fail = [&](int error) {
            ssize_t ignored = write(report[1], &error, sizeof error);
            (void)ignored;
            _exit(127);
        };
        // If the parent died before this call, no death signal would come; the getppid check after
        // it catches that case.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
        if (getppid() != parent) _exit(127);  // the starting process is already gone
        setpgid(0, 0);
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigemptyset(&defaults.sa_mask);
        // Handlers go before the mask is cleared, or a pending signal could run this process's
        // handler in the child.
        for (int signal : resetSignals) sigaction(signal, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(errors, 2) < 0) fail(errno);
        if (chdir(folder) != 0) fail(errno);
        execve(program, argv, envp);
        fail(errno);
    }
    // With this copy open, the read below would never see the end of file that a successful exec
    // causes.
    close(report[1]);
    int error = 0;
    ssize_t got;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    // A whole int means failure: a missing program sends ENOENT, the child is reaped here and the
    // caller gets {-1, ENOENT}. No bytes mean that the exec went through.
    if (got == static_cast<ssize_t>(sizeof error)) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return {-1, error};
    }
    return {pid, 0};
}

}  // namespace quillmar::Platform::Spawn
