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

struct ShellResult {
    int status = 0;      // exit status or signal number; 127 not found, 126 cannot start, -1 see Shell::run
    std::string stdout_;  // decoded as UTF-8, invalid bytes replaced by U+FFFD
    std::string stderr_;
    bool ok() const { return status == 0; }
};

namespace Shell {
// The curated search path, built once per process.
const std::string& path();
// Tests only: replaces the search path (a seam for fake tools). Not thread-safe.
void setPathForTesting(std::string searchPath);

// An absolute path when it is executable, or a bare name looked up on path(). A name with "/"
// that does not start with "/" is never found.
std::optional<std::string> which(const std::string& name);

ShellResult run(const std::string& program, const std::vector<std::string>& args,
                const std::optional<std::string>& cwd, double timeoutSeconds,
                const std::map<std::string, std::string>& environment = {});

std::future<ShellResult> runAsync(const std::string& program, const std::vector<std::string>& args,
                                  const std::optional<std::string>& cwd, double timeoutSeconds);

// Runs one shell command line with administrator rights (pkexec on this platform). A dismissed
// prompt reports "-128" in standard error.
ShellResult runAsAdmin(const std::string& command);

std::string quote(const std::string& text);  // one POSIX shell word
}  // namespace Shell

}  // namespace quillmar
