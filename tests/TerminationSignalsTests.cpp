// Termination signals caught instead of ending the process where it stands. Each case runs in a
// child process of its own, so this program keeps the signals' usual meaning.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include <gtest/gtest.h>

#include "Platform/TerminationSignals.h"

using namespace quillmar::Platform;

namespace {

// Runs fn in a child process and returns its wait status.
int inChild(const std::function<int()>& fn) {
    const pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

bool readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

}  // namespace

TEST(TerminationSignals, ACaughtSignalIsNotedAndWakesTheLoopInsteadOfEndingTheProcess) {
    const int status = inChild([] {
        if (TerminationSignals::wakeDescriptor() != -1 || TerminationSignals::received() != 0) return 10;
        if (!TerminationSignals::catchAll() || !TerminationSignals::catchAll()) return 11;
        if (readable(TerminationSignals::wakeDescriptor())) return 12;
        std::raise(SIGHUP);
        std::raise(SIGTERM);
        std::raise(SIGINT);
        // Still running: the first is what was asked, and each one woke the descriptor.
        if (TerminationSignals::received() != SIGHUP) return 13;
        if (!readable(TerminationSignals::wakeDescriptor())) return 14;
        if (TerminationSignals::drain() != SIGHUP) return 15;
        if (readable(TerminationSignals::wakeDescriptor()) || TerminationSignals::drain() != 0) return 16;
        std::raise(SIGTERM);
        if (TerminationSignals::drain() != SIGTERM || TerminationSignals::received() != SIGHUP) return 17;
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "a signal ended the child";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TerminationSignals, EndingAsAskedEndsTheProcessByThatSignal) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const int status = inChild([signal]() -> int {
            TerminationSignals::catchAll();
            TerminationSignals::endAsAsked(signal);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << TerminationSignals::name(signal);
        EXPECT_EQ(WTERMSIG(status), signal);
    }
}

TEST(TerminationSignals, NamesTheSignals) {
    EXPECT_EQ(TerminationSignals::name(SIGTERM), "SIGTERM");
    EXPECT_EQ(TerminationSignals::name(SIGINT), "SIGINT");
    EXPECT_EQ(TerminationSignals::name(SIGHUP), "SIGHUP");
    EXPECT_EQ(TerminationSignals::name(SIGUSR1), "signal " + std::to_string(SIGUSR1));
}
