#include "Git.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <vector>

#include "Paths.h"
#include "Shell.h"
#include "Text.h"

namespace quillmar::Git {
namespace {

// Looking at a repository must never run a program the repository names. Its configuration can
// name a file-system monitor, a signature checker that log output calls for every signed commit,
// and filter drivers that status runs on every file whose attributes select them. Every run is
// given settings that switch these off; settings given on the command line or through
// GIT_CONFIG_* win over every configuration file. No optional locks either, so status never
// rewrites the index.
using Settings = std::vector<std::pair<std::string, std::string>>;

std::map<std::string, std::string> environmentWith(const Settings& settings) {
    std::map<std::string, std::string> environment{{"GIT_OPTIONAL_LOCKS", "0"}};
    environment["GIT_CONFIG_COUNT"] = std::to_string(settings.size());
    for (size_t i = 0; i < settings.size(); ++i) {
        environment["GIT_CONFIG_KEY_" + std::to_string(i)] = settings[i].first;
        environment["GIT_CONFIG_VALUE_" + std::to_string(i)] = settings[i].second;
    }
    return environment;
}

const Settings& fixedSettings() {
    static const Settings settings{{"core.fsmonitor", "false"}, {"log.showSignature", "false"}};
    return settings;
}

// The environment for runs in the repositories at `paths`: the fixed settings, and every filter
// driver their configuration defines (in any scope) emptied, which git takes as "no filter".
// Absent when the drivers could not be listed: a probe then runs nothing at all.
std::optional<std::map<std::string, std::string>> safeEnvironment(const std::vector<std::string>& paths) {
    Settings settings = fixedSettings();
    std::vector<std::string> drivers;
    for (const auto& path : paths) {
        // Reading configuration runs no program.
        const ShellResult listed = Shell::run("git", {"-C", path, "config", "--name-only", "--get-regexp", "^filter\\."},
                                              std::nullopt, 10, environmentWith(fixedSettings()));
        // Exit status 1 means no such setting; anything else (or a cut-off answer) is unknown.
        if (!listed.complete || (listed.status != 0 && listed.status != 1)) return std::nullopt;
        // A name that is not valid UTF-8 arrives changed and could not be switched off.
        if (listed.stdout.find("\xEF\xBF\xBD") != std::string::npos) return std::nullopt;
        for (const auto& name : Text::pieces(listed.stdout, '\n')) {
            const size_t dot = name.rfind('.');
            if (dot == std::string_view::npos || dot <= 7) continue;
            std::string driver(name.substr(0, dot));
            if (std::find(drivers.begin(), drivers.end(), driver) != drivers.end()) continue;
            for (const char* key : {".clean", ".smudge", ".process"}) settings.emplace_back(driver + key, "");
            settings.emplace_back(driver + ".required", "false");
            drivers.push_back(std::move(driver));
        }
    }
    return environmentWith(settings);
}

ShellResult git(const std::string& path, std::vector<std::string> args, double timeout,
                const std::map<std::string, std::string>& environment) {
    args.insert(args.begin(), {"-C", path});
    return Shell::run("git", args, std::nullopt, timeout, environment);
}

std::vector<std::string> nonEmptyLines(const std::string& text) {
    const auto views = Text::pieces(text, '\n');
    return {views.begin(), views.end()};
}

std::string trimmed(const std::string& text, const char* blanks = " \t\r\n\v\f") {
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// A decimal integer with an optional sign and nothing else; absent otherwise.
std::optional<int64_t> integer(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return negative ? -value : value;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

GitState readStatus(const std::string& porcelain) {
    GitState state;
    for (const std::string& line : nonEmptyLines(porcelain)) {
        if (startsWith(line, "## ")) {
            std::string header = line.substr(3);
            // A repository without commits has no branch word first; its branch follows.
            for (const char* unborn : {"No commits yet on ", "Initial commit on "}) {
                if (startsWith(header, unborn)) header.erase(0, std::string_view(unborn).size());
            }
            const size_t dots = header.find("...");
            std::string branch = header.substr(0, dots);
            branch = branch.substr(0, branch.find(' '));
            state.branch = branch;
            const bool namesUpstream = dots != std::string::npos;
            state.ahead = 0;
            if (const size_t at = header.find("ahead "); at != std::string::npos) {
                size_t end = at + 6;
                while (end < header.size() && std::isdigit(static_cast<unsigned char>(header[end]))) ++end;
                state.ahead = integer(header.substr(at + 6, end - at - 6)).value_or(0);
            }
            state.hasUpstream = namesUpstream && header.find("[gone]") == std::string::npos;
        } else if (startsWith(line, "??")) {
            ++state.untrackedFiles;
        } else {
            ++state.dirtyFiles;
        }
    }
    if (state.branch && startsWith(*state.branch, "HEAD")) state.branch = "detached";
    return state;
}

std::optional<std::string> mainRepoOfWorktree(const std::string& path) {
    const std::string dotGit = Paths::join(path, ".git");
    struct stat info {};
    if (lstat(dotGit.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return std::nullopt;
    const std::optional<std::string> text = Paths::readSmallFile(dotGit, 64 * 1024);
    if (!text) return std::nullopt;
    for (const std::string& line : nonEmptyLines(*text)) {
        if (!startsWith(line, "gitdir:")) continue;
        std::string value = trimmed(line.substr(7), " \t");
        const size_t marker = value.find("/.git/worktrees/");
        if (marker == std::string::npos) return std::nullopt;
        std::string main = value.substr(0, marker);
        // Newer git can write the link relative to the worktree; the caller needs a real folder.
        if (!main.empty() && main.front() != '/') main = Paths::join(path, main);
        if (main.empty()) main = "/";
        return main;
    }
    return std::nullopt;
}

std::optional<GitState> state(const std::string& path) {
    // A probe stopped at its time limit or cut off may have printed only part of its answer: a
    // partial reading could make a repository with unsaved or unpushed work look clean, so the
    // whole state is then unknown.
    const auto environment = safeEnvironment({path});
    if (!environment) return std::nullopt;
    const ShellResult status =
        git(path, {"status", "--porcelain=v1", "-b", "--untracked-files=normal"}, 30, *environment);
    if (!status.ok() || !status.complete) return std::nullopt;
    GitState state = readStatus(status.stdout);

    const ShellResult stashes = git(path, {"stash", "list", "--no-ext-diff", "--no-textconv"}, 15, *environment);
    const ShellResult remote = git(path, {"config", "--get", "remote.origin.url"}, 10, *environment);
    const ShellResult unpushed =
        git(path, {"rev-list", "--count", "--branches", "--not", "--remotes", "HEAD"}, 15, *environment);
    if (!stashes.complete || !remote.complete || !unpushed.complete) return std::nullopt;

    state.stashes = static_cast<int64_t>(nonEmptyLines(stashes.stdout).size());
    const std::string remoteText = trimmed(remote.stdout);
    if (!remoteText.empty()) state.remote = remoteText;
    state.unpushedBranches = unpushed.ok() ? integer(trimmed(unpushed.stdout)).value_or(0) : 0;

    if (auto main = mainRepoOfWorktree(path)) {
        state.isWorktree = true;
        state.mainRepo = std::move(main);
    }
    return state;
}

std::optional<Date> lastCommitDate(const std::string& path) {
    const auto environment = safeEnvironment({path});
    if (!environment) return std::nullopt;
    const ShellResult result =
        git(path, {"log", "-1", "--all", "--format=%ct", "--no-ext-diff", "--no-textconv"}, 15, *environment);
    if (!result.ok()) return std::nullopt;
    const std::optional<int64_t> seconds = integer(trimmed(result.stdout));
    // Far beyond any real commit time, and beyond what a date can hold.
    if (!seconds || *seconds > 100'000'000'000 || *seconds < -100'000'000'000) return std::nullopt;
    return dateFromSeconds(*seconds);
}

ShellResult removeWorktree(const std::string& repo, const std::string& worktree, double timeout) {
    // Removal first checks the worktree for changes, which would run its filters.
    const auto environment = safeEnvironment({repo, worktree});
    if (!environment) {
        ShellResult refused;
        refused.status = 1;
        refused.stderr = "git could not read the repository's settings, so the worktree was left in place.";
        return refused;
    }
    return git(repo, {"worktree", "remove", worktree}, timeout, *environment);
}

std::string normalizeRemote(const std::string& remote) {
    std::string text = remote;
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text.size() >= 4 && text.compare(text.size() - 4, 4, ".git") == 0) text.erase(text.size() - 4);
    for (const char* prefix : {"https://", "http://", "ssh://", "git@", "git://"}) {
        if (startsWith(text, prefix)) text.erase(0, std::string_view(prefix).size());
    }
    for (char& c : text) {
        if (c == ':') c = '/';
    }
    if (const size_t at = text.find('@'); at != std::string::npos) text.erase(0, at + 1);
    return text;
}

}  // namespace quillmar::Git
