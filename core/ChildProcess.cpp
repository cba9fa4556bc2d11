#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "Concurrency.h"
#include "Paths.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Spawn.h"
#include "Text.h"

extern char** environ;

namespace quillmar {
namespace {

using Clock = std::chrono::steady_clock;

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    // A folder passes the execute test too, but can never be started.
    return access(path.c_str(), X_OK) == 0 && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The newest Node.js of a version manager: its version folders in numeric-descending order,
// the first one, with the manager's suffix for the bin folder.
std::optional<std::string> newestNode(const std::string& versionsFolder) {
    std::vector<std::string> versions = Paths::children(versionsFolder);
    if (versions.empty()) return std::nullopt;
    Text::sortNumericDescending(versions);
    const bool nodeVersionsLayout = versionsFolder.size() >= 13 &&
                                    versionsFolder.compare(versionsFolder.size() - 13, 13, "node-versions") == 0;
    return versions.front() + (nodeVersionsLayout ? "/installation/bin" : "/bin");
}

std::string buildPath() {
    std::vector<std::string> folders = {
        "/opt/homebrew/bin",
        "/opt/homebrew/sbin",
        "/usr/local/bin",
        "/usr/bin",
        "/bin",
        "/usr/sbin",
        "/sbin",
        Paths::inHome(".bun/bin"),
        Paths::inHome("Library/pnpm"),
        Paths::inHome(".local/share/pnpm"),  // where pnpm keeps its global tools on Linux
        Paths::inHome(".cargo/bin"),
        Paths::inHome(".local/bin"),
        Paths::inHome("go/bin"),
        Paths::inHome(".volta/bin"),
        "/Applications/Docker.app/Contents/Resources/bin",
        "/Applications/OrbStack.app/Contents/MacOS/xbin",
    };
    // nvm first, then fnm, both inserted after /usr/bin, so fnm's ends up ahead of nvm's.
    // fnm keeps its versions under the XDG data folder on Linux.
    std::vector<std::string> managers = {Paths::inHome(".nvm/versions/node")};
    {
        const std::string linuxFnm = Paths::inHome(".local/share/fnm/node-versions");
        managers.push_back(Paths::exists(linuxFnm) ? linuxFnm : Paths::inHome("Library/Application Support/fnm/node-versions"));
    }
    for (const std::string& manager : managers) {
        if (auto bin = newestNode(manager)) folders.insert(folders.begin() + 4, *bin);
    }
    if (const char* inherited = std::getenv("PATH")) {
        const std::string text = inherited;
        size_t start = 0;
        while (start <= text.size()) {
            const size_t end = std::min(text.find(':', start), text.size());
            std::string piece = text.substr(start, end - start);
            if (!piece.empty() && std::find(folders.begin(), folders.end(), piece) == folders.end()) {
                folders.push_back(std::move(piece));
            }
            start = end + 1;
        }
    }
    std::string path;
    for (const std::string& folder : folders) {
        if (!Paths::exists(folder)) continue;
        if (!path.empty()) path += ':';
        path += folder;
    }
    return path;
}

std::once_flag pathOnce;
std::string& pathStorage() {
    static std::string storage;
    return storage;
}

bool alwaysPrompt = false;

std::string& promptProgramStorage() {
    static std::string program;
    return program;
}

// The program that asks for the administrator password and runs a command as root.
std::string promptProgram() { return promptProgramStorage().empty() ? "pkexec" : promptProgramStorage(); }

// Children whose kill could not be confirmed (stuck in the kernel); every later run tries to
// reap them again, so none stays a zombie for long and no thread waits for them.
std::mutex leftoversLock;
std::vector<pid_t> leftovers;

void reapLeftovers() {
    std::lock_guard<std::mutex> guard(leftoversLock);
    std::erase_if(leftovers, [](pid_t pid) {
        int status = 0;
        const pid_t result = waitpid(pid, &status, WNOHANG);
        return result == pid || (result < 0 && errno == ECHILD);
    });
}

// Each output stops being collected past this size; the rest is read and dropped so the child
// never blocks, and the result counts as cut off.
constexpr size_t outputCap = 256u << 20;

struct PipeReader {
    Platform::FileDescriptor fd;
    std::string data;
    bool truncated = false;

    bool open() const { return fd.valid(); }
    void close() { fd = Platform::FileDescriptor(); }
    // Reads what is there without blocking; closes the pipe at end-of-file or on an error.
    void drain() {
        char buffer[65536];
        while (fd.valid()) {
            const ssize_t count = read(fd.get(), buffer, sizeof buffer);
            if (count > 0) {
                const size_t room = outputCap - std::min(outputCap, data.size());
                if (static_cast<size_t>(count) > room) truncated = true;
                data.append(buffer, std::min(room, static_cast<size_t>(count)));
            } else if (count == 0) {
                close();
            } else if (errno == EINTR) {
                continue;
            } else {
                if (errno != EAGAIN && errno != EWOULDBLOCK) close();
                return;
            }
        }
    }
};

// Watches one child: its exit (without reaping, so its process-group id cannot be reused while
// we may still signal the group) and its two pipes.
class ChildWatch final {
public:
    ChildWatch(pid_t pid, int outFd, int errFd) : pid_(pid) {
        out_.fd = Platform::FileDescriptor(outFd);
        err_.fd = Platform::FileDescriptor(errFd);
        fcntl(outFd, F_SETFL, fcntl(outFd, F_GETFL) | O_NONBLOCK);
        fcntl(errFd, F_SETFL, fcntl(errFd, F_GETFL) | O_NONBLOCK);
#ifdef SYS_pidfd_open
        pidfd_ = Platform::FileDescriptor(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#endif
    }
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;

    bool exited() const { return exited_; }
    bool pipesClosed() const { return !out_.open() && !err_.open(); }
    PipeReader& out() { return out_; }
    PipeReader& err() { return err_; }

    // Reads both pipes and watches for the exit until `done` holds or `until` passes.
    template <class Done>
    void pumpUntil(Clock::time_point until, Done done) {
        checkExit();
        while (!done()) {
            const auto now = Clock::now();
            if (now >= until) return;
            pollfd fds[3];
            nfds_t count = 0;
            PipeReader* readers[3] = {nullptr, nullptr, nullptr};
            for (PipeReader* reader : {&out_, &err_}) {
                if (!reader->open()) continue;
                readers[count] = reader;
                fds[count++] = {reader->fd.get(), POLLIN, 0};
            }
            const bool watchExit = !exited_ && pidfd_.valid();
            if (watchExit) fds[count++] = {pidfd_.get(), POLLIN, 0};
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now) + std::chrono::milliseconds(1);
            // Without a process descriptor the exit is noticed by looking every few milliseconds.
            if (!exited_ && !pidfd_.valid()) wait = std::min(wait, std::chrono::milliseconds(10));
            const int ready = poll(fds, count, static_cast<int>(std::min<int64_t>(wait.count(), 60'000)));
            if (ready < 0 && errno != EINTR) usleep(10'000);  // out of resources: try again shortly
            for (nfds_t i = 0; ready > 0 && i < count; ++i) {
                if (readers[i] != nullptr && fds[i].revents != 0) readers[i]->drain();
            }
            checkExit();
        }
    }

    // Sends a signal to the child's whole process group, and to the child itself in case it
    // moved to a group of its own. Safe only while the child is not reaped.
    void signalGroup(int signal) const {
        if (lost_) return;  // reaped by someone else: the id may already name another process
        kill(-pid_, signal);
        kill(pid_, signal);
    }

    // Reaps the child; its status (exit code or signal number), or -1 when unknown.
    int reap() {
        if (lost_) return -1;
        int status = 0;
        pid_t result;
        do {
            result = waitpid(pid_, &status, exited_ ? 0 : WNOHANG);
        } while (result < 0 && errno == EINTR);
        if (result == pid_) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return WTERMSIG(status);
            return -1;
        }
        if (result == 0) {
            std::lock_guard<std::mutex> guard(leftoversLock);
            leftovers.push_back(pid_);
        }
        return -1;
    }

private:
    void checkExit() {
        if (exited_) return;
        siginfo_t info{};
        const int result = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
        if (result == 0 && info.si_pid == pid_) exited_ = true;
        if (result < 0 && errno == ECHILD) exited_ = lost_ = true;  // reaped elsewhere: status unknown
    }

    pid_t pid_;
    Platform::FileDescriptor pidfd_;
    bool exited_ = false;
    bool lost_ = false;
    PipeReader out_;
    PipeReader err_;
};

std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& additions) {
    std::vector<std::string> entries;
    std::unordered_map<std::string, size_t> index;
    auto set = [&](const std::string& key, const std::string& value) {
        const auto found = index.find(key);
        if (found != index.end()) {
            entries[found->second] = key + "=" + value;
        } else {
            index.emplace(key, entries.size());
            entries.push_back(key + "=" + value);
        }
    };
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        const std::string key = text.substr(0, equals);
        if (index.count(key) != 0) continue;  // the first definition is the one getenv sees
        index.emplace(key, entries.size());
        entries.push_back(text);
    }
    set("PATH", ChildProcess::path());
    set("GIT_TERMINAL_PROMPT", "0");
    set("NO_COLOR", "1");
    set("HOMEBREW_NO_AUTO_UPDATE", "1");
    for (const auto& [key, value] : additions) set(key, value);
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

ChildResult cannotStart(const std::string& program, int error) {
    ChildResult result;
    result.status = 126;
    result.stderr = program + " could not be started: " + std::strerror(error) + ".";
    return result;
}

std::string wholeSeconds(double seconds) {
    return std::to_string(static_cast<long long>(std::floor(seconds)));
}

}  // namespace

namespace ChildProcess {

const std::string& path() {
    std::call_once(pathOnce, [] { pathStorage() = buildPath(); });
    return pathStorage();
}

void setPathForTesting(std::string searchPath) {
    std::call_once(pathOnce, [] {});
    pathStorage() = std::move(searchPath);
}

std::optional<std::string> which(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (name.front() == '/') {
        if (isExecutableFile(name)) return name;
        return std::nullopt;
    }
    // A relative name with a folder part would depend on where the search happens to start.
    if (name.find('/') != std::string::npos) return std::nullopt;
    const std::string& folders = path();
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        if (end > start) {
            std::string candidate = folders.substr(start, end - start) + "/" + name;
            if (isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

ChildResult run(const std::string& program, const std::vector<std::string>& args,
                const std::optional<std::string>& cwd, double timeoutSeconds,
                const std::map<std::string, std::string>& environment) {
    reapLeftovers();
    const std::optional<std::string> executable = which(program);
    if (!executable) {
        ChildResult result;
        result.status = 127;
        result.stderr = program + ": not found";
        return result;
    }
    double limit = std::isfinite(timeoutSeconds) ? std::max(0.0, timeoutSeconds) : (timeoutSeconds > 0 ? 1e9 : 0.0);
    limit = std::min(limit, 1e9);

    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return cannotStart(program, errno);
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        const int error = errno;
        close(outPipe[0]);
        close(outPipe[1]);
        return cannotStart(program, error);
    }

    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        const int error = errno;
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        return cannotStart(program, error);
    }
    // Without a folder of its own the child starts at home; an account whose home folder does not
    // exist (such as the "/nonexistent" of service accounts) starts it at "/" rather than not at all.
    std::string folder = cwd.value_or(Paths::home());
    struct stat home {};
    if (!cwd && (stat(folder.c_str(), &home) != 0 || !S_ISDIR(home.st_mode))) folder = "/";  // links followed

    std::vector<std::string> argumentTexts;
    argumentTexts.reserve(args.size() + 1);
    argumentTexts.push_back(*executable);
    argumentTexts.insert(argumentTexts.end(), args.begin(), args.end());
    std::vector<std::string> environmentTexts = childEnvironment(environment);
    std::vector<char*> argv = pointers(argumentTexts);
    std::vector<char*> envp = pointers(environmentTexts);

    // Its own process group, so a time-out can stop everything the child started; and it ends
    // with this process, so nothing it was doing goes on after a crash.
    const Platform::Spawn::Started started = Platform::Spawn::startFreshProgram(
        executable->c_str(), argv.data(), envp.data(), input, outPipe[1], errPipe[1], folder.c_str());
    close(input);
    close(outPipe[1]);
    close(errPipe[1]);
    if (started.pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return cannotStart(program, started.error);
    }
    const pid_t pid = started.pid;

    ChildWatch child(pid, outPipe[0], errPipe[0]);
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    child.pumpUntil(deadline, [&] { return child.exited(); });

    bool timedOut = false;
    if (!child.exited()) {
        timedOut = true;
        child.signalGroup(SIGTERM);
        child.pumpUntil(Clock::now() + std::chrono::seconds(2), [&] { return child.exited(); });
        if (!child.exited()) {
            child.signalGroup(SIGKILL);
            child.pumpUntil(Clock::now() + std::chrono::seconds(2), [&] { return child.exited(); });
        }
    }
    // What the child started must not outlive a stopped run: the group still carries the
    // child's id because the child is not reaped yet.
    if (timedOut) child.signalGroup(SIGKILL);

    child.pumpUntil(Clock::now() + std::chrono::seconds(5), [&] { return child.pipesClosed(); });
    const bool cutOff = !child.pipesClosed() || child.out().truncated || child.err().truncated;

    ChildResult result;
    result.status = child.reap();
    result.stdout = Text::validUTF8(child.out().data);
    result.stderr = Text::validUTF8(child.err().data);
    if (timedOut) {
        if (!result.stderr.empty()) result.stderr += '\n';
        result.stderr += program + " did not finish within " + wholeSeconds(limit) + " seconds and was stopped.";
        if (result.status == 0) result.status = -1;
    }
    if (cutOff && !timedOut) {
        if (!result.stderr.empty()) result.stderr += '\n';
        result.stderr += program + " ended, but its output could not be read to the end, so it may be incomplete.";
    }
    if (cutOff && result.status == 0) result.status = -1;
    result.complete = !timedOut && !cutOff;
    return result;
}

std::future<ChildResult> runAsync(const std::string& program, const std::vector<std::string>& args,
                                  const std::optional<std::string>& cwd, double timeoutSeconds) {
    return startOrRunLater([program, args, cwd, timeoutSeconds] { return run(program, args, cwd, timeoutSeconds, {}); });
}

AdminLine adminCommandLine(const std::vector<AdminCommand>& commands, AdminJoin join) {
    if (commands.empty()) return {std::nullopt, "There is no command to run."};
    std::string line;
    for (const AdminCommand& command : commands) {
        if (command.arguments.empty() || command.arguments.front().empty())
            return {std::nullopt, "A command to run with administrator rights names no tool."};
        // A NUL byte would end the word early when the line is handed over as a C string.
        auto holdsNul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
        if (std::any_of(command.arguments.begin(), command.arguments.end(), holdsNul) ||
            std::any_of(command.paths.begin(), command.paths.end(), holdsNul))
            return {std::nullopt, "A command to run with administrator rights holds a NUL byte, so it was not run."};
        for (const std::string& path : command.paths) {
            if (path.empty() || path.front() != '/')
                return {std::nullopt, "The path \"" + Text::validUTF8(path) +
                                          "\" is not a full path, so it was not handed to a command run with "
                                          "administrator rights."};
        }
        if (!line.empty()) line += join == AdminJoin::each ? "; " : " && ";
        for (size_t i = 0; i < command.arguments.size(); ++i) {
            if (i > 0) line += ' ';
            line += quote(command.arguments[i]);
        }
        if (!command.paths.empty() && command.endOfOptions) line += " --";
        for (const std::string& path : command.paths) line += ' ' + quote(path);
    }
    return {std::move(line), ""};
}

ChildResult runAsAdmin(const std::vector<AdminCommand>& commands, AdminJoin join) {
    return runAsAdmin({}, commands, join);
}

ChildResult runAsAdmin(const std::vector<AdminCommand>& first, const std::vector<AdminCommand>& commands,
                       AdminJoin join) {
    // Tools are found before anyone is asked for a password, and the line names each by the path
    // found, so the privileged shell's own search path plays no part.
    std::vector<AdminCommand> resolved = commands;
    for (AdminCommand& command : resolved) {
        if (command.arguments.empty()) continue;
        const std::string tool = command.arguments.front();
        const std::optional<std::string> executable = which(tool);
        if (!executable) return ChildResult{127, "", tool + ": not found"};
        command.arguments.front() = *executable;
    }
    // A missing tool among the commands that run first is no reason to stop: their outcome
    // never counts.
    std::vector<AdminCommand> resolvedFirst;
    for (AdminCommand command : first) {
        if (command.arguments.empty()) continue;
        const std::optional<std::string> executable = which(command.arguments.front());
        if (!executable) continue;
        command.arguments.front() = *executable;
        resolvedFirst.push_back(std::move(command));
    }
    AdminLine built = adminCommandLine(resolved, join);
    if (!built.line) return ChildResult{1, "", built.refusal};
    std::string prefix;
    for (const AdminCommand& command : resolvedFirst) {
        const AdminLine line = adminCommandLine({command}, AdminJoin::each);
        if (!line.line) return ChildResult{1, "", line.refusal};
        prefix += *line.line + " 2>/dev/null; ";
    }
    built.line = prefix + *built.line;

    // Already privileged: no prompt to show, and pkexec may not even be installed.
    if (geteuid() == 0 && !alwaysPrompt) return run("/bin/sh", {"-c", *built.line}, std::nullopt, 600);
    // The line travels as one argument, so no further quoting layer can change it.
    ChildResult result = run(promptProgram(), {"/bin/sh", "-c", *built.line}, std::nullopt, 600);
    // pkexec exits with 126 when the user dismissed its dialog and 127 when the password was not
    // accepted; callers look for the code -128 to tell a cancelled prompt from a failure. The
    // texts are pkexec's own, so a command that merely fails with 126 or 127 is not mistaken.
    const std::string lowered = Text::lowercasedASCII(result.stderr);
    const bool fromPrompt = lowered.find("error executing command as another user") != std::string::npos;
    std::string cancel;
    if (result.status == 126 && fromPrompt && lowered.find("dismissed") != std::string::npos) {
        cancel = "The administrator password prompt was dismissed, so nothing was done (-128).";
    } else if (result.status == 127 && fromPrompt && lowered.find("not authorized") != std::string::npos) {
        cancel = "The administrator password was not given, so nothing was done (-128).";
    }
    if (!cancel.empty()) {
        result.cancelled = true;
        if (!result.stderr.empty() && result.stderr.back() != '\n') result.stderr += '\n';
        result.stderr += cancel;
    }
    return result;
}

void setAlwaysPromptForTesting(bool always) { alwaysPrompt = always; }

void setAdminPromptForTesting(std::string program) { promptProgramStorage() = std::move(program); }

std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    quoted += '\'';
    return quoted;
}

}  // namespace ChildProcess
}  // namespace quillmar
