// Shared fixtures for the test suites: temporary folders, small file builders and a runner for
// the built programs. Every test works below a temporary folder; HOME points into it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace quillmar::testing {

// A fresh folder below the test home, removed with everything in it when it goes out of scope.
class TempDir final {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// Every file below a folder with its inode, size and modification time in nanoseconds, to see
// that something left a folder exactly as it was.
std::map<std::string, std::tuple<uint64_t, int64_t, int64_t>> folderSnapshot(const std::string& folder);

// The HOME that TestMain set for this test program (a temporary folder).
const std::string& testHome();

// Creates the parent folders as needed and writes the text (or `size` bytes of 'x').
void writeFile(const std::string& path, const std::string& contents);
void writeFileOfSize(const std::string& path, uint64_t size);
void makeDirs(const std::string& path);
void setModTime(const std::string& path, int64_t secondsSince1970);
std::string readFile(const std::string& path);
// Gives the folder, everything below it, and no link's target, this modification time.
void ageTree(const std::string& folder, int64_t secondsSince1970);
// The lines of a text, without their line ends.
std::vector<std::string> linesOf(const std::string& text);
void removeAll(const std::string& path);

// An executable shell script, for fake tools placed on a test search path.
void writeScript(const std::string& path, const std::string& body);
// A line of shell that writes the script's arguments to the file, each ended by a NUL byte, and
// the reader of that file: so a fake tool shows exactly what it was handed, line feeds and all.
std::string keepArgumentsIn(const std::string& path);
std::vector<std::string> keptArguments(const std::string& path);

// An application bundle folder with a Contents/Info.plist (XML) holding these text entries.
void writeAppBundle(const std::string& bundlePath, const std::map<std::string, std::string>& info);

struct ProcessOutput {
    int status = -1;            // the exit status, or 128 + the signal that ended it
    int endedBySignal = 0;      // that signal; 0 when the program exited by itself
    std::string out;
    std::string err;
    int64_t peakMemoryKiB = 0;  // the child's largest resident set
};

// A program started and not yet waited for; its output goes to files until wait() collects it.
// One still running when this goes is killed and reaped.
class StartedProgram final {
public:
    StartedProgram(StartedProgram&& other) noexcept;
    StartedProgram& operator=(StartedProgram&&) = delete;
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;
    ~StartedProgram();

    int pid() const { return pid_; }  // 0 when it could not be started
    // Waits for the program to end and collects what it wrote; a second call returns nothing new.
    ProcessOutput wait();

private:
    friend StartedProgram startProgram(const std::string&, const std::vector<std::string>&,
                                       const std::map<std::string, std::string>&, const std::string&);
    StartedProgram();
    std::unique_ptr<TempDir> scratch_;
    int pid_ = 0;
};

// Starts a program with extra environment variables and optional standard input.
StartedProgram startProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& environment = {},
                            const std::string& input = "");
// The same, waiting for it.
ProcessOutput runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& environment = {},
                         const std::string& input = "");

// The built programs.
std::string quillmarBinary();
std::string probeBinary();

// Whether the process runs: alive and not a zombie waiting for a parent that never reaps it (a
// container's first process may not). A process that is gone runs no more either.
bool processRuns(int pid);

// Runs fn in a child process with the privileges of an unprivileged user (nobody) when running
// as root; returns the child's exit status, or -1 when privileges could not be dropped.
// Tests that rely on permissions skip when this says they cannot see them fail.
int runUnprivileged(const std::function<int()>& fn);
bool canDropPrivileges();

// Runs fn in a child process with a private mount namespace: every mount made there vanishes
// with the child, whatever happens to it, and nothing outside ever sees it. fn returns what went
// wrong (empty when everything held). `skipped` is set when the namespace could not be made
// (not root, or no right to mount here); the text then says why.
struct PrivateMountsResult {
    bool skipped = false;
    std::string failures;
};
PrivateMountsResult inPrivateMounts(const std::function<std::string()>& fn);
// Binds the folder or file `source` onto `target` (both must exist); false when it could not.
bool bindMount(const std::string& source, const std::string& target);

}  // namespace quillmar::testing
