#include "Storage/Git.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <map>
#include <vector>

#include "GitCommand.h"
#include "Paths.h"
#include "Platform/DirReader.h"
#include "Platform/SmallFile.h"
#include "ChildProcess.h"
#include "Storage/GitLibrary.h"
#include "Text.h"

namespace quillmar::Git {
namespace {

std::vector<std::string> nonEmptyLines(const std::string& text) {
    const auto views = Text::pieces(text, '\n');
    return {views.begin(), views.end()};
}

// A decimal integer with an optional sign and nothing else; absent otherwise.
std::optional<int64_t> integer(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    const auto value = Text::wholeNumber<int64_t>(digits);
    if (!value) return std::nullopt;
    return negative ? -*value : *value;
}


}  // namespace

GitState readStatus(const std::string& porcelain) {
    GitState state;
    // Porcelain v2 names the upstream in one header and the distance to it in another, which is
    // left out when the upstream is gone.
    bool v2Upstream = false, v2Distance = false, v2 = false;
    for (const std::string& line : nonEmptyLines(porcelain)) {
        if (line.starts_with("## ")) {
            std::string header = line.substr(3);
            // A repository without commits has no branch word first; its branch follows.
            for (const char* unborn : {"No commits yet on ", "Initial commit on "}) {
                if (header.starts_with(unborn)) header.erase(0, std::string_view(unborn).size());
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
        } else if (line.starts_with("# ")) {
            v2 = true;
            const std::string header = line.substr(2);
            if (header.starts_with("branch.head ")) {
                const std::string branch = header.substr(12);
                state.branch = branch == "(detached)" ? "detached" : branch;
            } else if (header.starts_with("branch.upstream ")) {
                v2Upstream = true;
            } else if (header.starts_with("branch.ab +")) {
                v2Distance = true;
                const std::string ahead = header.substr(11);
                state.ahead = integer(ahead.substr(0, ahead.find(' '))).value_or(0);
            } else if (header.starts_with("stash ")) {
                state.stashes = integer(header.substr(6)).value_or(0);
            }
        } else if (line.starts_with("??") || line.starts_with("? ")) {
            ++state.untrackedFiles;
        } else if (!line.starts_with("! ")) {
            ++state.dirtyFiles;
        }
    }
    if (v2) state.hasUpstream = v2Upstream && v2Distance;
    if (state.branch && state.branch->starts_with("HEAD")) state.branch = "detached";
    return state;
}

std::optional<std::string> mainRepoOfWorktree(const std::string& path) {
    const std::string dotGit = Paths::join(path, ".git");
    struct stat info {};
    if (lstat(dotGit.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return std::nullopt;
    const std::optional<std::string> text = Platform::readSmallFile(dotGit, 64 * 1024);
    if (!text) return std::nullopt;
    for (const std::string& line : nonEmptyLines(*text)) {
        if (!line.starts_with("gitdir:")) continue;
        std::string value(Text::trimmed(std::string_view(line).substr(7), Text::blanks));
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

namespace {

// A file's text when it is a regular file itself (never through a link) and not too large.
std::optional<std::string> regularFileText(const std::string& path, size_t maxBytes = 64 * 1024) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return Platform::readSmallFile(path, maxBytes);
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The one path a link file names ("gitdir: PATH", "commondir" holding PATH), resolved against the
// folder the file lies in. Git drops only the line ends after it; anything a hand reading could take
// differently (blanks at either end, more lines) gives an absent value.
std::optional<std::string> linkedPath(const std::string& text, std::string_view prefix, const std::string& folder) {
    if (!text.starts_with(prefix)) return std::nullopt;
    std::string value = text.substr(prefix.size());
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    if (value.empty() || value.find_first_of("\n\r") != std::string::npos) return std::nullopt;
    if (Text::trimmed(value, Text::blanks).size() != value.size()) return std::nullopt;
    return value.front() == '/' ? value : Paths::join(folder, value);
}

// Adds the names of the loose references below `folder` ("refs/heads/..."); false when anything
// there is not a plain file or folder, since git could then see other names.
bool addLooseReferences(const std::string& folder, const std::string& prefix, std::vector<std::string>& names,
                        int depth = 0) {
    if (depth > 20) return false;
    bool understood = true;
    std::vector<std::string> subfolders;
    const bool listed = Platform::readFolder(folder, [&](BulkEntry& entry) {
        if (entry.isRegular()) {
            names.push_back(prefix + entry.name);
        } else if (entry.isDirectory()) {
            subfolders.push_back(entry.name);
        } else {
            understood = false;
        }
    });
    if (!listed || !understood) return false;
    for (const std::string& name : subfolders) {
        if (!addLooseReferences(Paths::join(folder, name), prefix + name + "/", names, depth + 1)) return false;
    }
    return true;
}

// Whether every local branch of the repository at `path` is the branch its HEAD names (or there is
// none), read from the repository's own files. Then the unpushed count (commits on local branches
// that HEAD does not reach) is 0 whatever the history holds: every tip it starts from is HEAD's
// own. False whenever the files could let git see another repository or other names: the setting
// of the environment that moves the repository, a ".git" folder git would not take as a
// repository (it then looks in the folders above), a link file or a HEAD in any form but the plain
// one, references kept in any other format, or anything unreadable.
bool onlyBranchIsHeads(const std::string& path) {
    for (const char* moved : {"GIT_DIR", "GIT_COMMON_DIR", "GIT_WORK_TREE", "GIT_OBJECT_DIRECTORY", "GIT_NAMESPACE"}) {
        if (std::getenv(moved) != nullptr) return false;
    }
    const std::string dotGit = Paths::join(path, ".git");
    std::string gitDir, commonDir;
    if (isFolder(dotGit)) {
        // A folder with a valid HEAD, "objects" and "refs" is taken as it is; anything less
        // sends git on to the folders above.
        gitDir = commonDir = dotGit;
        if (Paths::exists(Paths::join(dotGit, "commondir"))) return false;
        if (access(Paths::join(dotGit, "objects").c_str(), X_OK) != 0) return false;
        if (access(Paths::join(dotGit, "refs").c_str(), X_OK) != 0) return false;
    } else {
        // A link file that git cannot follow ends every git run, so status has already failed.
        const auto text = regularFileText(dotGit);
        const auto linked = text ? linkedPath(*text, "gitdir: ", path) : std::nullopt;
        if (!linked || !isFolder(*linked)) return false;
        gitDir = *linked;
        commonDir = gitDir;
        const std::string commonFile = Paths::join(gitDir, "commondir");
        if (Paths::exists(commonFile)) {
            const auto common = regularFileText(commonFile);
            const auto resolved = common ? linkedPath(*common, "", gitDir) : std::nullopt;
            if (!resolved) return false;
            commonDir = *resolved;
        }
    }
    const auto head = regularFileText(Paths::join(gitDir, "HEAD"));
    if (!head || !head->starts_with("ref: refs/heads/") || head->find('\n') != head->size() - 1) return false;
    const std::string current = head->substr(5, head->size() - 6);
    if (current.find_first_of(" \t\r") != std::string::npos) return false;

    if (Paths::exists(Paths::join(commonDir, "reftable")) || !isFolder(Paths::join(commonDir, "refs/heads"))) {
        return false;
    }
    std::vector<std::string> names;
    if (!addLooseReferences(Paths::join(commonDir, "refs/heads"), "refs/heads/", names)) return false;
    const std::string packedPath = Paths::join(commonDir, "packed-refs");
    struct stat packedInfo {};
    if (lstat(packedPath.c_str(), &packedInfo) == 0 || errno != ENOENT) {
        const auto packed = regularFileText(packedPath, 1 << 20);
        if (!packed) return false;
        for (const std::string& line : nonEmptyLines(*packed)) {
            if (line.front() == '#' || line.front() == '^') continue;
            const size_t space = line.find(' ');
            if (space == std::string::npos) return false;
            const std::string name = line.substr(space + 1);
            if (name.starts_with("refs/heads/")) names.push_back(name);
        }
    }
    return std::all_of(names.begin(), names.end(), [&](const std::string& name) { return name == current; });
}

// Whether a git run failed because no repository was found from its folder. Every git command
// looks for its repository the same way, so any other run there would find none either. Git's
// messages are read untranslated.
bool foundNoRepository(const ChildResult& result) {
    return result.complete && result.status == 128 && result.stdout.empty() &&
           result.stderr.starts_with("fatal: not a git repository (or any ");
}

// A state with what the link file says of a linked worktree.
GitState withWorktree(const std::string& path, GitState state) {
    if (auto main = mainRepoOfWorktree(path)) {
        state.isWorktree = true;
        state.mainRepo = std::move(main);
    }
    return state;
}

// `noRepository` is set when status found no repository at all.
std::optional<GitState> stateWith(const std::string& path, const GitCommand::RepositorySettings& settings,
                                  bool* noRepository = nullptr) {
    // A probe stopped at its time limit or cut off may have printed only part of its answer: a
    // partial reading could make a repository with unsaved or unpushed work look clean, so the
    // whole state is then unknown. Status also counts the stashes, and the origin address came
    // with the settings.
    std::map<std::string, std::string> untranslated = settings.environment;
    untranslated.insert_or_assign("LC_ALL", "C");
    const ChildResult status =
        GitCommand::run(path, {"status", "--porcelain=v2", "-b", "--show-stash", "--untracked-files=normal"}, 30,
                        untranslated);
    if (noRepository != nullptr) *noRepository = foundNoRepository(status);
    if (!status.ok() || !status.complete) return std::nullopt;
    GitState state = readStatus(status.stdout);

    state.remote = settings.remote;
    if (onlyBranchIsHeads(path)) {
        state.unpushedBranches = 0;
    } else {
        const ChildResult unpushed =
            GitCommand::run(path, {"rev-list", "--count", "--branches", "--not", "--remotes", "HEAD"}, 15,
                            settings.environment);
        if (!unpushed.complete) return std::nullopt;
        state.unpushedBranches = unpushed.ok() ? integer(std::string(Text::trimmed(unpushed.stdout))).value_or(0) : 0;
    }

    return withWorktree(path, std::move(state));
}

std::optional<Date> lastCommitDateWith(const std::string& path, const GitCommand::RepositorySettings& settings) {
    const ChildResult result = GitCommand::run(
        path, {"log", "-1", "--all", "--format=%ct", "--no-ext-diff", "--no-textconv"}, 15, settings.environment);
    if (!result.ok()) return std::nullopt;
    const std::optional<int64_t> seconds = integer(std::string(Text::trimmed(result.stdout)));
    // Far beyond any real commit time, and beyond what a date can hold.
    if (!seconds || *seconds > 100'000'000'000 || *seconds < -100'000'000'000) return std::nullopt;
    return dateFromSeconds(*seconds);
}

}  // namespace

std::optional<GitState> state(const std::string& path) {
    if (auto reading = GitLibrary::read(path, {.state = true, .lastCommit = false})) {
        return withWorktree(path, std::move(reading->state));
    }
    const auto settings = GitCommand::readSettings({path});
    return settings ? stateWith(path, *settings) : std::nullopt;
}

std::optional<Date> lastCommitDate(const std::string& path) {
    if (auto reading = GitLibrary::read(path, {.state = false, .lastCommit = true})) return reading->lastCommit;
    const auto settings = GitCommand::readSettings({path});
    return settings ? lastCommitDateWith(path, *settings) : std::nullopt;
}

RepositoryFacts facts(const std::string& path) {
    // Most repositories are read inside the process; git is asked where the library cannot
    // answer for certain.
    if (auto reading = GitLibrary::read(path)) {
        return {withWorktree(path, std::move(reading->state)), reading->lastCommit};
    }
    const auto settings = GitCommand::readSettings({path});
    if (!settings) return {};
    bool noRepository = false;
    std::optional<GitState> state = stateWith(path, *settings, &noRepository);
    if (noRepository) return {};
    return {std::move(state), lastCommitDateWith(path, *settings)};
}

std::string normalizeRemote(const std::string& remote) {
    std::string text = Text::lowercasedASCII(remote);
    if (text.ends_with(".git")) text.erase(text.size() - 4);
    for (const char* prefix : {"https://", "http://", "ssh://", "git@", "git://"}) {
        if (text.starts_with(prefix)) text.erase(0, std::string_view(prefix).size());
    }
    for (char& c : text) {
        if (c == ':') c = '/';
    }
    if (const size_t at = text.find('@'); at != std::string::npos) text.erase(0, at + 1);
    return text;
}

}  // namespace quillmar::Git
