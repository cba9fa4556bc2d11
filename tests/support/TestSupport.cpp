/*
 * Builds what a test needs around it: scratch folders, fixture files, child programs and private
 * mounts. Scratch folders sit beside the folder testHome() remembers, and removeAll() clears each
 * one when its TempDir goes. A started program has its three standard streams on files in a
 * scratch folder that StartedProgram owns; wait() reaps the child and then reads those files back.
 * The helpers that fork run the given function in the child, leave it through _exit and hand the
 * outcome back as an exit status, in inPrivateMounts() with a text through a pipe as well.
 */
#include "TestSupport.h"

#include "Paths.h"
#include "ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace quillmar::testing {
namespace fs = std::filesystem;

const std::string& testHome() {
    // Read once, at the first call, and then kept: a test that moves HOME later does not move the
    // scratch folders.
    static const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/tmp";
    return home;
}

TempDir::TempDir() {
    std::string pattern = testHome() + "/../work-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Resolves the ".." so that paths compare equal to resolved ones: /tmp/t/home/../work-a1
    // becomes /tmp/t/work-a1.
    path_ = fs::weakly_canonical(pattern).string();
}

TempDir::~TempDir() { removeAll(path_); }

void makeDirs(const std::string& path) { fs::create_directories(path); }

void writeFile(const std::string& path, const std::string& contents) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

void writeFileOfSize(const std::string& path, uint64_t size) {
    writeFile(path, std::string(size, 'x'));
    // Flush it to disk now: a file system may add extent blocks when it writes delayed data
    // back, so a size measured before and after writeback could differ by a block.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

void setModTime(const std::string& path, int64_t secondsSince1970) {
    timespec times[2] = {{secondsSince1970, 0}, {secondsSince1970, 0}};
    // With AT_SYMLINK_NOFOLLOW a link gets the time itself and its target keeps its own.
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void ageTree(const std::string& folder, int64_t seconds) {
    std::vector<std::string> stack{folder};
    while (!stack.empty()) {
        const std::string path = stack.back();
        stack.pop_back();
        for (const auto& child : quillmar::Paths::children(path)) {
            struct stat status {};
            // lstat reports a link to a folder as a link, so the walk does not leave the tree
            // through it.
            if (::lstat(child.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) stack.push_back(child);
            setModTime(child, seconds);
        }
        setModTime(path, seconds);
    }
}

// An empty line inside the text is kept, but a final line feed adds none: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void removeAll(const std::string& path) {
    std::error_code error;
    // Folders a test made unreadable must be opened up again before they can be removed.
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // The mode changes before increment() descends, so the walk can enter the folder it has
        // just opened up. Links are left out because chmod follows them and would change a target
        // outside the tree.
        if (it->is_directory(error) && !it->is_symlink(error)) chmod(it->path().c_str(), 0755);
    }
    chmod(path.c_str(), 0755);
    fs::remove_all(path, error);
}

void writeScript(const std::string& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
}

// The shell's printf repeats its format for each argument, which puts a NUL after every one; the
// doubled backslash leaves the \0 for printf to interpret.
std::string keepArgumentsIn(const std::string& path) { return "printf '%s\\0' \"$@\" > " + ChildProcess::quote(path) + "\n"; }

std::vector<std::string> keptArguments(const std::string& path) {
    const std::string text = readFile(path);
    std::vector<std::string> arguments;
    size_t start = 0;
    // The step moves start past the NUL before it searches again. For "a\0b c\0", end is 1 and
    // then 5, giving "a" and "b c"; text after the last NUL is ignored.
    for (size_t end = text.find('\0'); end != std::string::npos; start = end + 1, end = text.find('\0', start))
        arguments.push_back(text.substr(start, end - start));
    return arguments;
}

void writeAppBundle(const std::string& bundlePath, const std::map<std::string, std::string>& info) {
    auto escaped = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            if (c == '&') out += "&amp;";
            else if (c == '<') out += "&lt;";
            else if (c == '>') out += "&gt;";
            else out += c;
        }
        return out;
    };
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : info)
        xml += "  <key>" + escaped(key) + "</key>\n  <string>" + escaped(value) + "</string>\n";
    xml += "</dict>\n</plist>\n";
    writeFile(bundlePath + "/Contents/Info.plist", xml);
}

StartedProgram::StartedProgram() : scratch_(std::make_unique<TempDir>()) {}

// Taking the pid away from the source keeps its destructor from killing the child that now belongs
// to this object.
StartedProgram::StartedProgram(StartedProgram&& other) noexcept
    : scratch_(std::move(other.scratch_)), pid_(std::exchange(other.pid_, 0)) {}

StartedProgram::~StartedProgram() {
    // The check also guards the kill below: a pid of 0 there would signal this whole process
    // group.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    wait();
}

ProcessOutput StartedProgram::wait() {
    ProcessOutput result;
    // Nothing was started, or it was already collected: the defaults go back, with status -1.
    if (pid_ <= 0) return result;
    int status = 0;
    struct rusage usage {};
    // wait4 rather than waitpid, because it also reports the resource usage of this one child.
    while (wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // Once reaped, the number may be given to another process, so neither a second wait() nor the
    // destructor may use it.
    pid_ = 0;
    result.endedBySignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // An exit status of 3 stays 3, while an end by SIGKILL, signal 9, gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.peakMemoryKiB = usage.ru_maxrss;
    result.out = readFile(*scratch_ / "out");
    result.err = readFile(*scratch_ / "err");
    return result;
}

StartedProgram startProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& environment, const std::string& input) {
    // Files instead of pipes keep this helper free of deadlocks on large outputs.
    StartedProgram started;
    const TempDir& scratch = *started.scratch_;
    const std::string inPath = scratch / "in", outPath = scratch / "out", errPath = scratch / "err";
    writeFile(inPath, input);

    std::vector<std::string> envText;
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        const auto eq = entry.find('=');
        // Splits at the first "=", so "A=b=c" keeps "b=c" as its value. The map lets the caller's
        // entries replace inherited ones instead of standing beside them.
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : environment) merged[key] = value;
    for (const auto& [key, value] : merged) envText.push_back(key + "=" + value);
    std::vector<char*> envp;
    // These pointers reach into envText, which must not grow or change from here until the program
    // is started; argText and argv below are tied in the same way.
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argText{program};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // On failure pid_ stays 0, so pid() tells the caller and wait() returns at once with status
    // -1.
    if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) started.pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

ProcessOutput runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& environment, const std::string& input) {
    return startProgram(program, args, environment, input).wait();
}

std::string quillmarBinary() { return QUILLMAR_BINARY; }
std::string probeBinary() { return QUILLMAR_PROBE; }

// The child reports through its exit status, so only the low 8 bits of fn's result arrive, and 250
// is reserved for a failed drop of privileges. A child ended by a signal also gives -1.
int runUnprivileged(const std::function<int()>& fn) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            const uid_t uid = nobody ? nobody->pw_uid : 65534;
            const gid_t gid = nobody ? nobody->pw_gid : 65534;
            // The user id goes last: once it is given up, the process may no longer change its
            // groups.
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(250);
        }
        // _exit skips the exit handlers and static destructors copied from the test program, which
        // belong to the parent.
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 250) return -1;
    return WEXITSTATUS(status);
}

bool processRuns(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The program name stands in parentheses and may itself contain spaces or ")", so the last ")"
    // is the one that ends it. In "42 (a) b) S 1" that is index 8, and the state letter is at
    // index 10.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

bool canDropPrivileges() {
    // The child returns 0 only when access is refused; -1 from a failed drop therefore counts as
    // no, just like 1.
    return runUnprivileged([] {
        // Seeing a permission failure is the point: root would open this file.
        return access("/etc/shadow", R_OK) == 0 ? 1 : 0;
    }) == 0;
}

PrivateMountsResult inPrivateMounts(const std::function<std::string()>& fn) {
    constexpr int cannotMount = 77;
    int channel[2];
    // Close-on-exec keeps programs that fn starts from holding the write end open, which would
    // delay the end of file the parent reads for.
    if (pipe2(channel, O_CLOEXEC) != 0) return {true, "no pipe to the child"};
    const pid_t pid = fork();
    if (pid < 0) {
        close(channel[0]);
        close(channel[1]);
        return {true, "no child process"};
    }
    if (pid == 0) {
        close(channel[0]);
        std::string report;
        int status = 0;
        // A new namespace inherits how mounts propagate, so on a shared tree new mounts would
        // still reach the outside until everything is made private.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            report = std::string("cannot make a private mount namespace: ") + std::strerror(errno);
            status = cannotMount;
        } else {
            report = fn();
            status = report.empty() ? 0 : 1;
        }
        // A write to a pipe may take only part of the text, so it goes on from where the last one
        // stopped.
        for (size_t done = 0; done < report.size();) {
            const ssize_t n = write(channel[1], report.data() + done, report.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        _exit(status);
    }
    // The parent's own copy must be closed, or the read below would never see the end of file.
    close(channel[1]);
    std::string report;
    char chunk[4096];
    // Reads to the end before waiting: a report larger than the pipe holds would block the child
    // in write while the parent waited for it to exit.
    for (;;) {
        const ssize_t n = read(channel[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        report.append(chunk, static_cast<size_t>(n));
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == cannotMount) return {true, report};
    if (!WIFEXITED(status)) return {false, report + "\nthe child process ended abnormally"};
    // An empty text means success to the caller, so a failing status must not come back without
    // one.
    if (WEXITSTATUS(status) != 0 && report.empty()) report = "the child failed without a report";
    return {false, report};
}

bool bindMount(const std::string& source, const std::string& target) {
    // Without MS_REC, other mounts below the source do not appear under the target.
    return mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

std::map<std::string, std::tuple<uint64_t, int64_t, int64_t>> folderSnapshot(const std::string& folder) {
    std::map<std::string, std::tuple<uint64_t, int64_t, int64_t>> files;
    std::vector<std::string> stack{folder};
    while (!stack.empty()) {
        const std::string path = stack.back();
        stack.pop_back();
        for (const auto& child : Paths::children(path)) {
            struct stat status {};
            // An entry that vanished since the listing is left out. Links are recorded as
            // themselves, and subfolders get entries of their own, but the top folder does not.
            if (::lstat(child.c_str(), &status) != 0) continue;
            if (S_ISDIR(status.st_mode)) stack.push_back(child);
            // The inode shows a file replaced by another of the same size and time. The time is
            // one number: 5 s and 7 ns become 5000000007.
            files[child] = {status.st_ino, status.st_size,
                            status.st_mtim.tv_sec * 1'000'000'000 + status.st_mtim.tv_nsec};
        }
    }
    return files;
}

}  // namespace quillmar::testing
