// The child-process runner: a curated search path and environment, an empty standard input,
// both output pipes drained, and a time limit after which the child's process group is stopped.
#pragma once

#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmar {

struct ChildResult {
    int status = 0;      // exit status or signal number; 127 not found, 126 cannot start, -1 see ChildProcess::run
    // Decoded as UTF-8, invalid bytes replaced by U+FFFD. (The C library's stdout/stderr macros
    // expand to themselves, so these member names are safe.)
    std::string stdout;
    std::string stderr;
    // False when the run was stopped at its time limit or its output could not be read to the
    // end: whatever it printed may be partial, so a reader must not take it as the full answer.
    bool complete = true;
    // An administrator run only: the prompt was dismissed or the password refused, so nothing
    // ran. Told apart from the prompt's own answer, never from what a command printed.
    bool cancelled = false;
    bool ok() const { return status == 0; }
};

namespace ChildProcess {
// The curated search path, built once per process.
const std::string& path();
// Tests only: replaces the search path (a seam for fake tools). Not thread-safe.
void setPathForTesting(std::string searchPath);

// An absolute path when it is an executable file, or a bare name looked up on path(). A name
// with "/" that does not start with "/" is never found.
std::optional<std::string> which(const std::string& name);

// Runs the program (never through a shell) in its own process group, with the curated
// environment (PATH = path(), GIT_TERMINAL_PROMPT=0, NO_COLOR=1, HOMEBREW_NO_AUTO_UPDATE=1, then
// the caller's entries) and standard input on /dev/null, in cwd or the home folder. Both outputs
// are read while it runs. Past the time limit the group is asked to terminate, then killed 2 s
// later; the message "<program> did not finish within N seconds and was stopped." is added to
// standard error and a 0 status becomes -1. After the child ends the pipes are read until
// end-of-file or 5 s; output cut off that way is returned as read and a 0 status becomes -1.
// Every child is reaped; no thread outlives the call. Blocks at most timeout + 9 s.
ChildResult run(const std::string& program, const std::vector<std::string>& args,
                const std::optional<std::string>& cwd, double timeoutSeconds,
                const std::map<std::string, std::string>& environment = {});

std::future<ChildResult> runAsync(const std::string& program, const std::vector<std::string>& args,
                                  const std::optional<std::string>& cwd, double timeoutSeconds);

// One command of an administrator run: the tool and its fixed arguments, then the path operands.
// Every element stays one word of the command line whatever it holds.
struct AdminCommand {
    std::vector<std::string> arguments;  // the tool (an absolute path or a name), then its options
    std::vector<std::string> paths = {};  // path operands, each absolute; written after "--"
    // False for a tool that does not understand "--": its paths follow the options directly
    // (still safe, as an absolute path can never be read as an option).
    bool endOfOptions = true;
};

// How the commands of one administrator run are joined: every one runs ("; "), or each runs only
// when the one before succeeded (" && ").
enum class AdminJoin { each, whileSucceeding };

// The shell command line an administrator run hands to the shell: every element quoted with
// quote(), "--" before path operands where the tool takes it. Absent, with the reason, when an
// element holds a NUL byte, a command has no tool, or a path operand is not absolute.
struct AdminLine {
    std::optional<std::string> line;
    std::string refusal;
};
AdminLine adminCommandLine(const std::vector<AdminCommand>& commands, AdminJoin join);

// Runs the commands with administrator rights in one prompt (pkexec on this platform; directly
// when this process already runs as root), with a 600 s time limit. Nothing runs, and no prompt
// is shown, when the line is refused (status 1) or a tool is missing (status 127 with the
// runner's "not found" text). A dismissed or refused prompt sets `cancelled` and reports "-128" in
// standard error.
ChildResult runAsAdmin(const std::vector<AdminCommand>& commands, AdminJoin join);
// The same, with commands that run first in the same prompt whatever their outcome, their errors
// discarded (unloading a service before its file is moved, for instance).
ChildResult runAsAdmin(const std::vector<AdminCommand>& first, const std::vector<AdminCommand>& commands, AdminJoin join);
// Tests only: makes runAsAdmin go through the prompt even when the process already runs as root.
void setAlwaysPromptForTesting(bool always);
// Tests only: the prompt program runAsAdmin starts ("pkexec" on the search path by default); it
// receives "/bin/sh", "-c" and the command line. Empty restores the default.
void setAdminPromptForTesting(std::string program);

std::string quote(const std::string& text);  // one POSIX shell word
}  // namespace ChildProcess

}  // namespace quillmar
