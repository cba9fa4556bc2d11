#include "Platform/TerminationSignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace quillmar::Platform::TerminationSignals {

namespace {

constexpr int caught[] = {SIGTERM, SIGINT, SIGHUP};

// These are touched inside the handler, so they must be lock-free to be safe there.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> first{0};
// The self-pipe: set up once before any handler is installed, never closed afterwards, so a
// handler can always write to it.
std::atomic<int> readEnd{-1};
std::atomic<int> writeEnd{-1};

extern "C" void onTerminationSignal(int signal) {
    // Only async-signal-safe steps here: an atomic store and one write to a non-blocking pipe.
    const int savedErrno = errno;
    int none = 0;
    first.compare_exchange_strong(none, signal);
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up: a lost byte changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd.load(), &byte, 1);
    errno = savedErrno;
}

bool install() {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    readEnd = ends[0];
    writeEnd = ends[1];
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    // The file walks and the child-process readers must not see EINTR because of us.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : caught) sigaddset(&action.sa_mask, signal);
    for (const int signal : caught) {
        if (::sigaction(signal, &action, nullptr) == 0) continue;
        // Half caught would be worse than none: a caught signal nobody answers is ignored.
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (const int each : caught) ::sigaction(each, &defaults, nullptr);
        return false;
    }
    return true;
}

}  // namespace

bool catchAll() {
    static std::once_flag once;
    static bool caughtAll = false;
    std::call_once(once, [] { caughtAll = install(); });
    return caughtAll;
}

int received() { return first.load(); }

int wakeDescriptor() { return readEnd.load(); }

int drain() {
    const int fd = readEnd.load();
    if (fd < 0) return 0;
    int firstRead = 0;
    unsigned char bytes[64];
    for (ssize_t count = 0; (count = ::read(fd, bytes, sizeof bytes)) > 0;)
        if (firstRead == 0) firstRead = bytes[0];
    return firstRead;
}

void endAsAsked(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // A signal whose default is not to end the process still ends it.
    std::_Exit(128 + signal);
}

std::string name(int signal) {
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
    }
}

}  // namespace quillmar::Platform::TerminationSignals
