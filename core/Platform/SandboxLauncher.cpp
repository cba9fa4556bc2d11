/*
 * Runs an engine under bubblewrap and follows it from start to exit. start() opens the pipes,
 * spawns bubblewrap and hands its pid and the reading end of the status pipe to a
 * SandboxedProcess, whose constructor waits for the first report to learn the sandbox's own pid.
 * wait() later reaps bubblewrap and reads the remaining reports, which decide engineRan(). The
 * lock guards reaped_: signals go out only under it and only while bubblewrap is unreaped, so its
 * pid cannot have passed to another process.
 */
#include "Platform/SandboxLauncher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "Platform/Spawn.h"
#include "Platform/SystemRoot.h"

extern char** environ;

namespace quillmar::Platform {
namespace {

// A normal exit with code 3 gives 3 and death by SIGKILL gives 9, so the number alone does not
// tell an exit code from a signal.
int statusOf(int rawStatus) {
    if (WIFEXITED(rawStatus)) return WEXITSTATUS(rawStatus);
    if (WIFSIGNALED(rawStatus)) return WTERMSIG(rawStatus);
    return -1;
}

void closeAll(std::initializer_list<int> fds) {
    for (int fd : fds) {
        if (fd >= 0) close(fd);
    }
}

}  // namespace

// bubblewrap's first report names the sandbox's first process; it comes right after the sandbox
// was created, or never when bubblewrap fails before.
constexpr auto startReportLimit = std::chrono::seconds(30);

SandboxedProcess::SandboxedProcess(pid_t pid, int statusFd) : pid_(pid), statusFd_(statusFd) {
    // The deadline is fixed once, so interrupted polls and partial reads use up the same 30
    // seconds instead of starting them anew.
    const auto until = std::chrono::steady_clock::now() + startReportLimit;
    char buffer[4096];
    while (report_.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{statusFd_.get(), POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        const ssize_t count = read(statusFd_.get(), buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) break;  // bubblewrap ended without creating the sandbox
        report_.append(buffer, static_cast<size_t>(count));
    }
    const size_t key = report_.find("\"child-pid\":");
    if (key == std::string::npos) return;
    // The key searched for is 12 characters long, so atol starts right behind its colon, skips
    // spaces and stops at the first non-digit: "child-pid": 4242 gives 4242.
    sandboxPid_ = static_cast<pid_t>(std::atol(report_.c_str() + key + 12));
    if (sandboxPid_ <= 0) return;
#ifdef SYS_pidfd_open
    sandboxFd_ = FileDescriptor(static_cast<int>(syscall(SYS_pidfd_open, sandboxPid_, 0)));
#endif
}

SandboxedProcess::~SandboxedProcess() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!reaped_) {
            killSandboxLocked();
            kill(pid_, SIGKILL);
            int rawStatus = 0;
            while (waitpid(pid_, &rawStatus, 0) < 0 && errno == EINTR) {
            }
            reaped_ = true;
        }
    }
}

// Ending the sandbox's first process ends everything inside it (it is the first process of the
// sandbox's own process namespace). bubblewrap would do the same when it ends, but only once the
// sandbox has armed that, which a very early terminate can precede.
void SandboxedProcess::killSandboxLocked() {
#ifdef SYS_pidfd_send_signal
    if (sandboxFd_.valid()) {
        syscall(SYS_pidfd_send_signal, sandboxFd_.get(), SIGKILL, nullptr, 0);
        return;
    }
#endif
    // Without process descriptors: bubblewrap has not been reaped, so its sandbox is still its
    // child or already gone.
    if (sandboxPid_ > 0) kill(sandboxPid_, SIGKILL);
}

bool SandboxedProcess::isRunning() {
    std::lock_guard<std::mutex> guard(lock_);
    if (reaped_) return false;
    siginfo_t info{};
    // WNOWAIT leaves the exit to wait(), so the id stays ours until then.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    // With WNOHANG, waitid also returns 0 for a child that still runs, but leaves si_pid at 0;
    // after an exit it equals pid_.
    return info.si_pid != pid_;
}

void SandboxedProcess::terminate() {
    std::lock_guard<std::mutex> guard(lock_);
    if (reaped_) return;
    terminated_ = true;
    killSandboxLocked();
    kill(pid_, SIGTERM);
}

int SandboxedProcess::wait() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (reaped_) return status_;
    }
    // This long wait holds no lock, so terminate() and isRunning() work meanwhile. WNOWAIT leaves
    // the exited child unreaped, which keeps its pid reserved until the lock is taken again.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Another thread in wait() may have reaped it between the two locks; a second waitpid would
    // fail and overwrite the status with -1.
    if (reaped_) return status_;
    int rawStatus = 0;
    pid_t result;
    do {
        result = waitpid(pid_, &rawStatus, 0);
    } while (result < 0 && errno == EINTR);
    reaped_ = true;
    status_ = result == pid_ ? statusOf(rawStatus) : -1;
    // bubblewrap reports the engine's exit on the status descriptor only when the engine ran.
    char buffer[4096];
    // Reads on from where the constructor stopped, until end of file or, as the descriptor is
    // non-blocking, until nothing is waiting. Both parts are searched together, because a very
    // short run may have reported its exit to the constructor already.
    ssize_t count;
    while ((count = read(statusFd_.get(), buffer, sizeof buffer)) > 0) report_.append(buffer, static_cast<size_t>(count));
    engineRan_ = report_.find("\"exit-code\"") != std::string::npos;
    return status_;
}

bool SandboxedProcess::engineRan() const {
    std::lock_guard<std::mutex> guard(lock_);
    return engineRan_;
}

bool SandboxedProcess::wasTerminated() const {
    std::lock_guard<std::mutex> guard(lock_);
    return terminated_;
}

namespace SandboxLauncher {

std::vector<std::string> arguments(const SandboxPolicy& policy, int statusFd, const std::string& engine,
                                   const std::vector<std::string>& engineArguments) {
    std::vector<std::string> result = {
        "--die-with-parent", "--new-session", "--unshare-all", "--cap-drop", "ALL",
        "--ro-bind",         "/",             "/",             "--dev",      "/dev",
        "--proc",            "/proc",
    };
    // bubblewrap applies mounts in the order given, so this writable bind must follow the
    // read-only one of the root to take effect over it.
    if (policy.writableFolder) {
        result.insert(result.end(), {"--bind", *policy.writableFolder, *policy.writableFolder});
    }
    // The -- ends bubblewrap's own options, so an engine argument that starts with a dash is
    // passed on untouched.
    result.insert(result.end(), {"--json-status-fd", std::to_string(statusFd), "--", engine});
    result.insert(result.end(), engineArguments.begin(), engineArguments.end());
    return result;
}

// On failure process stays null, error is set and the pipe ends opened so far are closed here. On
// success the caller owns input, output and errors, with input at -1 unless withInput was set.
SandboxStart start(const std::string& engine, const std::vector<std::string>& engineArguments,
                   const SandboxPolicy& policy, bool withInput) {
    SandboxStart started;
    const std::string bwrap = SystemRoot::path(SystemRoot::Tool::bwrap);
    struct stat info {};
    if (access(bwrap.c_str(), X_OK) != 0 || stat(bwrap.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        started.error = "The sandbox tool bubblewrap is not installed; install the package \"bubblewrap\".";
        return started;
    }
    if (policy.writableFolder && policy.writableFolder->find('\n') != std::string::npos) {
        started.error = "The scan's scratch folder has a line break in its path, which the sandbox does not accept.";
        return started;
    }

    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    int status[2] = {-1, -1};
    // The chain stops at the first pipe that fails, so errno is still that failure's when the
    // message is built, before closeAll; pipes not reached keep -1 and are skipped.
    const bool piped = (!withInput || pipe2(input, O_CLOEXEC) == 0) && pipe2(output, O_CLOEXEC) == 0 &&
                       pipe2(errors, O_CLOEXEC) == 0 && pipe2(status, O_CLOEXEC) == 0;
    if (!piped) {
        started.error = std::string("The sandbox tool bubblewrap could not be started: ") + std::strerror(errno) + ".";
        closeAll({input[0], input[1], output[0], output[1], errors[0], errors[1], status[0], status[1]});
        return started;
    }
    // The status is read once the sandbox has ended, so reading it must never wait.
    fcntl(status[0], F_SETFL, fcntl(status[0], F_GETFL) | O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (withInput) {
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    // Duplicating a descriptor onto itself clears its close-on-exec flag, so bubblewrap gets it.
    posix_spawn_file_actions_adddup2(&actions, status[1], status[1]);

    posix_spawnattr_t attributes;
    Spawn::initFreshProgram(attributes);

    std::vector<std::string> texts = arguments(policy, status[1], engine, engineArguments);
    texts.insert(texts.begin(), bwrap);
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    // argv points into the strings of texts, so texts must not change or go away before
    // posix_spawn returns.
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, bwrap.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child has its own copies. Keeping the writing ends open here would hide end of file from
    // readers: if bubblewrap failed early, the constructor below would wait its full 30 seconds.
    closeAll({input[0], output[1], errors[1], status[1]});
    if (spawned != 0) {
        started.error = std::string("The sandbox tool bubblewrap could not be started: ") + std::strerror(spawned) + ".";
        closeAll({input[1], output[0], errors[0], status[0]});
        return started;
    }
    started.process = std::make_shared<SandboxedProcess>(pid, status[0]);
    started.input = input[1];
    started.output = output[0];
    started.errors = errors[0];
    return started;
}

}  // namespace SandboxLauncher
}  // namespace quillmar::Platform
