#include "Storage/GitLibrary.h"

// Only libgit2's types and constants come from its headers: the functions are resolved from the
// library when the first repository is read.
#include <git2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "Paths.h"
#include "Platform/DirReader.h"
#include "Platform/SharedLibrary.h"
#include "Platform/SmallFile.h"
#include "Text.h"

extern char** environ;

namespace quillmar::GitLibrary {
namespace {

constexpr const char* libraryName = "libgit2.so.1.5";

// The library's functions this reader uses, each under its own name.
#define QUILLMAR_GIT_FUNCTIONS(X)                                                                              \
    X(git_libgit2_init) X(git_libgit2_opts) X(git_repository_open_ext) X(git_repository_free)                   \
    X(git_repository_path) X(git_repository_workdir) X(git_repository_commondir) X(git_repository_is_bare)      \
    X(git_repository_config_snapshot) X(git_repository_index)                    \
    X(git_status_list_new) X(git_status_list_entrycount)                  \
    X(git_status_byindex) X(git_status_list_free) X(git_reference_lookup) X(git_reference_symbolic_target)    \
    X(git_reference_type) X(git_reference_name) X(git_reference_free) X(git_reference_iterator_new)           \
    X(git_reference_next) X(git_reference_iterator_free) X(git_reference_peel)             \
    X(git_revwalk_new) X(git_revwalk_push) X(git_revwalk_hide)    \
    X(git_revwalk_next) X(git_revwalk_free) X(git_graph_ahead_behind)                 \
    X(git_config_iterator_new) X(git_config_next)                \
    X(git_config_iterator_free) X(git_config_free) X(git_index_entrycount) X(git_index_get_byindex)           \
    X(git_index_free) X(git_object_lookup) X(git_object_id) X(git_object_type) X(git_object_free)             \
    X(git_commit_time) X(git_oid_fromstrn)

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// How git reads a yes-or-no environment variable that is set.
bool isFalse(std::string_view setting) {
    const std::string text = Text::lowercasedASCII(setting);
    return text.empty() || text == "0" || text == "false" || text == "no" || text == "off";
}

struct Git {
#define QUILLMAR_GIT_FIELD(name) decltype(&::name) name = nullptr;
    QUILLMAR_GIT_FUNCTIONS(QUILLMAR_GIT_FIELD)
#undef QUILLMAR_GIT_FIELD
    std::string error;  // why the library cannot be used; empty when it can

    // The library finds the user's and the system's settings when it starts, from the environment
    // of that moment; git finds them again at every run. A reading is only given while the
    // environment is still the one the library started with.
    std::optional<std::string> home = environmentValue("HOME");
    std::optional<std::string> configHome = environmentValue("XDG_CONFIG_HOME");
    std::optional<std::string> noSystem = environmentValue("GIT_CONFIG_NOSYSTEM");

    // The library's global set-up runs here, once, while every other thread waits for this load.
    static Git load(const std::string& name) {
        Git git;
        Platform::SharedLibrary library(name);
        bool complete = true;
#define QUILLMAR_GIT_RESOLVE(name) complete = complete && library.resolve(#name, git.name);
        QUILLMAR_GIT_FUNCTIONS(QUILLMAR_GIT_RESOLVE)
#undef QUILLMAR_GIT_RESOLVE
        if (!complete) {
            git.error = library.error();
            return git;
        }
        if (git.git_libgit2_init() < 0) {
            git.error = "libgit2 did not start";
            return git;
        }
        // Git leaves out the system settings when told to; the library's search path for them is
        // then emptied. It would leave out the system's attributes as well, which git still reads.
        if (git.noSystem && !isFalse(*git.noSystem)) {
            if (Paths::exists("/etc/gitattributes")) {
                git.error = "the system's attributes would be read differently";
                return git;
            }
            if (git.git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_SYSTEM, "") < 0) {
                git.error = "the system settings could not be left out";
            }
        }
        return git;
    }
};

Platform::LoadedOnFirstUse<Git>& gitLibrary() {
    static Platform::LoadedOnFirstUse<Git> library(libraryName);
    return library;
}

// One object of the library, freed with its own function when the reading ends.
template <typename Object>
struct Owned {
    Object* object = nullptr;
    void (*release)(Object*) = nullptr;
    explicit Owned(void (*free)(Object*)) : release(free) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (object) release(object);
    }
    void reset() {
        if (object) release(object);
        object = nullptr;
    }
    Object** out() {
        reset();
        return &object;
    }
    operator Object*() const { return object; }
};

// Environment variables can change which repository, which objects or which settings git sees,
// or what it prints. Only the ones that name a person, an editor or how to reach a server are
// known to leave the facts alone; any other GIT_ variable makes the reading uncertain.
bool environmentIsTheLibrarys(const Git& git) {
    static constexpr std::string_view harmlessGroups[] = {"GIT_SSL_", "GIT_HTTP_", "GIT_CURL_", "GIT_PROXY_"};
    static constexpr std::string_view harmless[] = {
        "GIT_AUTHOR_NAME",  "GIT_AUTHOR_EMAIL", "GIT_AUTHOR_DATE",     "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL",
        "GIT_COMMITTER_DATE", "GIT_EDITOR",     "GIT_SEQUENCE_EDITOR", "GIT_PAGER",          "GIT_TERMINAL_PROMPT",
        "GIT_ASKPASS",      "GIT_SSH",          "GIT_SSH_COMMAND",     "GIT_CONFIG_NOSYSTEM"};
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view variable(*entry);
        if (!variable.starts_with("GIT_")) continue;
        const std::string_view name = variable.substr(0, variable.find('='));
        if (std::any_of(std::begin(harmlessGroups), std::end(harmlessGroups),
                        [&](std::string_view group) { return name.starts_with(group); })) {
            continue;
        }
        if (std::find(std::begin(harmless), std::end(harmless), name) == std::end(harmless)) return false;
    }
    return environmentValue("HOME") == git.home && environmentValue("XDG_CONFIG_HOME") == git.configHome &&
           environmentValue("GIT_CONFIG_NOSYSTEM") == git.noSystem;
}

// Whether two paths name the same folder.
bool sameFolder(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && S_ISDIR(first.st_mode) &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Git refuses a repository whose working folder, link file or repository folder belongs to
// someone else unless the user's settings name it safe; the library has rules of its own for
// that. Only repositories wholly the user's own are read here, so both always agree.
bool ownedByUser(const std::string& path, bool followLinks = false) {
    struct stat info {};
    const int result = followLinks ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
    return result == 0 && info.st_uid == geteuid();
}

// Settings git and the library could read differently, or that change what status reports in
// ways only git implements: a reading is not given where any of them is set.
bool settingIsUnusual(std::string_view name) {
    static constexpr std::string_view unusual[] = {
        "status.renames",     "diff.renames",         "status.renamelimit",       "diff.renamelimit",
        "status.aheadbehind", "core.worktree",        "core.sparsecheckout",      "core.splitindex",
        "index.sparse",       "core.checkstat",       "core.trustctime",          "core.ignorestat",
        "extensions.worktreeconfig", "diff.ignoresubmodules", "status.showuntrackedfiles"};
    if (name.starts_with("include.") || name.starts_with("includeif.")) return true;
    return std::find(std::begin(unusual), std::end(unusual), name) != std::end(unusual);
}

struct Settings {
    std::optional<std::string> remote;
    // HEAD's branch's upstream settings, every value given, and every remote's fetch rules.
    std::vector<std::string> upstreamRemotes, upstreamMerges;
    std::vector<std::pair<std::string, std::string>> fetchRules;
};

// Reads the settings every scope gives. `branch` is HEAD's branch, whose upstream settings are
// counted. Absent when a setting makes the reading uncertain.
std::optional<Settings> readSettings(const Git& git, git_repository* repository, const std::string& branch) {
    Owned<git_config> config(git.git_config_free);
    if (git.git_repository_config_snapshot(config.out(), repository) != 0) return std::nullopt;
    Owned<git_config_iterator> entries(git.git_config_iterator_free);
    if (git.git_config_iterator_new(entries.out(), config) != 0) return std::nullopt;
    Settings settings;
    const std::string remoteName = "branch." + branch + ".remote", mergeName = "branch." + branch + ".merge";
    // Scopes come from the most to the least specific, each in its own order; like git, the last
    // value of the most specific scope wins.
    int remoteLevel = GIT_CONFIG_LEVEL_PROGRAMDATA - 1;
    git_config_entry* entry = nullptr;
    int step = 0;
    while ((step = git.git_config_next(&entry, entries)) == 0) {
        const std::string_view name = entry->name ? entry->name : "";
        if (settingIsUnusual(name)) return std::nullopt;
        if (name == "remote.origin.url" && entry->level >= remoteLevel) {
            remoteLevel = entry->level;
            settings.remote = std::string(Text::trimmed(entry->value ? entry->value : ""));
        } else if (!branch.empty() && name == remoteName) {
            settings.upstreamRemotes.emplace_back(entry->value ? entry->value : "");
        } else if (!branch.empty() && name == mergeName) {
            settings.upstreamMerges.emplace_back(entry->value ? entry->value : "");
        } else if (name.starts_with("remote.") && name.size() > 13 && name.ends_with(".fetch")) {
            settings.fetchRules.emplace_back(name.substr(7, name.size() - 13), entry->value ? entry->value : "");
        }
    }
    if (step != GIT_ITEROVER) return std::nullopt;
    if (settings.remote && settings.remote->empty()) settings.remote.reset();
    return settings;
}

// The reference HEAD's branch has as its upstream, as git finds it: the branch it merges, under the
// name the remote's fetch rule gives it here. Only the forms clones and `git branch -u` write are
// understood (a remote with one rule mapping all of its branches to one folder, or the repository
// itself as "."); absent for anything else.
std::optional<std::string> upstreamReference(const Settings& settings) {
    if (settings.upstreamRemotes.size() != 1 || settings.upstreamMerges.size() != 1) return std::nullopt;
    const std::string& remote = settings.upstreamRemotes.front();
    const std::string& merge = settings.upstreamMerges.front();
    if (!merge.starts_with("refs/heads/") || merge.size() == 11) return std::nullopt;
    if (remote == ".") return merge;
    std::vector<std::string> rules;
    for (const auto& [name, rule] : settings.fetchRules) {
        if (name == remote) rules.push_back(rule);
    }
    if (rules.size() != 1 || remote.empty() || remote.find_first_of("/*") != std::string::npos) return std::nullopt;
    std::string_view rule = rules.front();
    if (rule.starts_with("+")) rule.remove_prefix(1);
    if (rule != "refs/heads/*:refs/remotes/" + remote + "/*") return std::nullopt;
    return "refs/remotes/" + remote + "/" + merge.substr(11);
}

// The entries of the stash's log, read as a file: the library's reflog reading creates a log
// that is missing. Absent when the log is anything but lines git reads as entries.
std::optional<int64_t> stashEntries(const std::string& commonDir) {
    const std::string file = Paths::join(commonDir, "logs/refs/stash");
    struct stat info {};
    if (lstat(file.c_str(), &info) != 0) return errno == ENOENT ? std::optional<int64_t>(0) : std::nullopt;
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    const auto text = Platform::readSmallFile(file, 64 << 20);
    if (!text) return std::nullopt;
    const auto isId = [](std::string_view id) {
        return id.size() == GIT_OID_HEXSZ && std::all_of(id.begin(), id.end(), [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
               });
    };
    int64_t entries = 0;
    for (const std::string_view line : Text::pieces(*text, '\n')) {
        // "<old id> <new id> <who> <when>\t<message>"
        if (line.size() < 2 * GIT_OID_HEXSZ + 2 || !isId(line.substr(0, GIT_OID_HEXSZ)) ||
            line[GIT_OID_HEXSZ] != ' ' || !isId(line.substr(GIT_OID_HEXSZ + 1, GIT_OID_HEXSZ)) ||
            line[2 * GIT_OID_HEXSZ + 1] != ' ') {
            return std::nullopt;
        }
        ++entries;
    }
    return entries;
}

// The index holds nothing status would treat in a way only git implements: submodules, files
// added with only the intent to add them, files outside a sparse checkout.
bool indexIsPlain(const Git& git, git_repository* repository) {
    Owned<git_index> index(git.git_index_free);
    if (git.git_repository_index(index.out(), repository) != 0) return false;
    const size_t count = git.git_index_entrycount(index);
    for (size_t i = 0; i < count; ++i) {
        const git_index_entry* entry = git.git_index_get_byindex(index, i);
        if (!entry || entry->mode == GIT_FILEMODE_COMMIT) return false;
        if (entry->flags_extended & (GIT_INDEX_ENTRY_INTENT_TO_ADD | GIT_INDEX_ENTRY_SKIP_WORKTREE)) return false;
    }
    return true;
}

// Counts status entries as `git status --porcelain=v2 --untracked-files=normal` prints them: one
// line per changed path, one per untracked file or folder (a folder holding only ignored files is
// none), ignored files not at all. A staged rename is one line; git and the library only agree
// for certain on renames of unchanged contents, so anything that may be a changed rename makes the
// reading uncertain.
bool countChanges(const Git& git, git_repository* repository, GitState& state) {
    git_status_options options = GIT_STATUS_OPTIONS_INIT;
    options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
    // No index update: the index is read, never written.
    options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX;
    Owned<git_status_list> list(git.git_status_list_free);
    if (git.git_status_list_new(list.out(), repository, &options) != 0) return false;
    bool added = false, removed = false;
    const size_t count = git.git_status_list_entrycount(list);
    for (size_t i = 0; i < count; ++i) {
        const git_status_entry* entry = git.git_status_byindex(list, i);
        if (!entry) return false;
        const unsigned status = entry->status;
        if (status & GIT_STATUS_WT_UNREADABLE) return false;
        if (status == GIT_STATUS_CURRENT || status == GIT_STATUS_IGNORED) continue;
        if (status & GIT_STATUS_INDEX_RENAMED) {
            if (!entry->head_to_index || entry->head_to_index->similarity != 100) return false;
        }
        if (status & GIT_STATUS_INDEX_NEW) added = true;
        if (status & GIT_STATUS_INDEX_DELETED) removed = true;
        if (status & GIT_STATUS_WT_NEW) {
            // A path taken out of the index but kept as a file is a change and an untracked file.
            ++state.untrackedFiles;
            if (status & ~static_cast<unsigned>(GIT_STATUS_WT_NEW)) ++state.dirtyFiles;
        } else {
            ++state.dirtyFiles;
        }
    }
    return !(added && removed);
}

// The commit a reference finally names; GIT_OBJECT_INVALID as `type` for a reference to a tree or
// a blob. False when the reference cannot be followed.
bool peeledCommit(const Git& git, git_reference* reference, git_oid& id, git_time_t* time) {
    Owned<git_object> object(git.git_object_free);
    if (git.git_reference_peel(object.out(), reference, GIT_OBJECT_ANY) != 0) return false;
    if (git.git_object_type(object) != GIT_OBJECT_COMMIT) {
        std::memset(&id, 0, sizeof id);
        return true;
    }
    id = *git.git_object_id(object);
    if (time) *time = git.git_commit_time(reinterpret_cast<git_commit*>(object.object));
    return true;
}

bool isZero(const git_oid& id) {
    return std::all_of(std::begin(id.id), std::end(id.id), [](unsigned char byte) { return byte == 0; });
}

bool sameId(const git_oid& a, const git_oid& b) { return std::memcmp(a.id, b.id, sizeof a.id) == 0; }

struct Newest {
    bool any = false;
    git_time_t time = 0;
    void add(git_time_t commitTime) {
        time = any ? std::max(time, commitTime) : commitTime;
        any = true;
    }
};

// Adds the commit a HEAD file names by itself. A HEAD that names a branch adds nothing: the branch
// is a reference every reading goes through, and git passes over a HEAD it cannot follow.
bool addDetachedHead(const Git& git, git_repository* repository, const std::string& folder, Newest& newest) {
    const std::string file = Paths::join(folder, "HEAD");
    if (!Paths::exists(file)) return true;
    const auto head = Platform::readSmallFile(file, 4096);
    if (!head) return false;
    if (head->starts_with("ref: refs/")) return true;
    const std::string_view hex = Text::trimmed(*head);
    git_oid id{};
    if (hex.size() != GIT_OID_HEXSZ || git.git_oid_fromstrn(&id, hex.data(), hex.size()) != 0) return false;
    Owned<git_object> object(git.git_object_free);
    if (git.git_object_lookup(object.out(), repository, &id, GIT_OBJECT_COMMIT) != 0) return false;
    newest.add(git.git_commit_time(reinterpret_cast<git_commit*>(object.object)));
    return true;
}

// `git log --all` starts from the HEADs of every working copy of the repository too: the main
// one and each linked one that git still knows (its "gitdir" file is there).
bool addEveryHead(const Git& git, git_repository* repository, Newest& newest) {
    const std::string common = git.git_repository_commondir(repository);
    if (!addDetachedHead(git, repository, common, newest)) return false;
    const std::string linked = Paths::join(common, "worktrees");
    if (!Paths::exists(linked)) return true;
    std::vector<std::string> folders;
    if (!Platform::readFolder(linked, [&](BulkEntry& entry) {
            if (entry.isDirectory()) folders.push_back(Paths::join(linked, entry.name));
        })) {
        return false;
    }
    return std::all_of(folders.begin(), folders.end(), [&](const std::string& folder) {
        return !Paths::exists(Paths::join(folder, "gitdir")) || addDetachedHead(git, repository, folder, newest);
    });
}

// HEAD: a branch, born or not yet, or a commit of its own.
struct Head {
    std::string branch;  // empty for a commit of its own
    git_oid id{};
    bool born = true;
    git_time_t time = 0;
};

// Only a working folder of the user's own holding ".git" is read; git would look in the folders
// above for anything else. False when the folder is not one the library reads exactly as git.
bool openWorkingCopy(const Git& git, const std::string& path, Owned<git_repository>& repository,
                     std::string& commonDir) {
    const std::string dotGit = Paths::join(path, ".git");
    struct stat dotGitInfo {};
    if (lstat(dotGit.c_str(), &dotGitInfo) != 0 || !(S_ISDIR(dotGitInfo.st_mode) || S_ISREG(dotGitInfo.st_mode))) {
        return false;
    }
    if (!ownedByUser(path) || dotGitInfo.st_uid != geteuid()) return false;
    if (git.git_repository_open_ext(repository.out(), path.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
        return false;
    }
    const char* workFolder = git.git_repository_workdir(repository);
    const std::string gitDir = git.git_repository_path(repository);
    commonDir = git.git_repository_commondir(repository);
    if (git.git_repository_is_bare(repository) || !workFolder || !sameFolder(workFolder, path)) return false;
    if (S_ISDIR(dotGitInfo.st_mode) && !sameFolder(gitDir, dotGit)) return false;
    if (!ownedByUser(gitDir, true)) return false;
    // Histories cut short or grafted are walked differently.
    for (const char* file : {"shallow", "info/grafts"}) {
        if (Paths::exists(Paths::join(commonDir, file))) return false;
    }
    return true;
}

std::optional<Head> readHead(const Git& git, git_repository* repository) {
    Owned<git_reference> reference(git.git_reference_free);
    if (git.git_reference_lookup(reference.out(), repository, "HEAD") != 0) return std::nullopt;
    Head head;
    if (git.git_reference_type(reference) == GIT_REFERENCE_SYMBOLIC) {
        const std::string target = git.git_reference_symbolic_target(reference);
        if (!target.starts_with("refs/heads/")) return std::nullopt;
        head.branch = target.substr(11);
        Owned<git_reference> tip(git.git_reference_free);
        const int found = git.git_reference_lookup(tip.out(), repository, target.c_str());
        if (found == GIT_ENOTFOUND) head.born = false;
        else if (found != 0) return std::nullopt;
    }
    if (head.born && (!peeledCommit(git, reference, head.id, &head.time) || isZero(head.id))) return std::nullopt;
    return head;
}

// An upstream counts when it is set and its reference exists; status then gives the distance
// to it. False when the distance cannot be read for certain.
bool readUpstream(const Git& git, git_repository* repository, const Head& head, const Settings& settings,
                  GitState& state) {
    if (settings.upstreamRemotes.empty() && settings.upstreamMerges.empty()) return true;
    const auto upstreamName = upstreamReference(settings);
    if (!upstreamName || !head.born) return false;
    Owned<git_reference> upstream(git.git_reference_free);
    const int found = git.git_reference_lookup(upstream.out(), repository, upstreamName->c_str());
    if (found == GIT_ENOTFOUND) return true;
    if (found != 0) return false;
    git_oid upstreamId{};
    if (!peeledCommit(git, upstream, upstreamId, nullptr) || isZero(upstreamId)) return false;
    size_t ahead = 0, behind = 0;
    if (git.git_graph_ahead_behind(&ahead, &behind, repository, &head.id, &upstreamId) != 0) return false;
    state.hasUpstream = true;
    state.ahead = static_cast<int64_t>(ahead);
    return true;
}

// What status reports: the branch, the changes, the upstream's distance and the stashes.
bool readStatus(const Git& git, git_repository* repository, const Head& head, const Settings& settings,
                const std::string& commonDir, GitState& state) {
    // Status prints the branch's name; readers of its output take a name starting with "HEAD"
    // for a detached HEAD.
    const std::string& branch = head.branch;
    state.branch = branch.empty() || branch.starts_with("HEAD") || branch == "(detached)" ? "detached" : branch;
    if (!indexIsPlain(git, repository) || !countChanges(git, repository, state)) return false;
    state.remote = settings.remote;
    if (!readUpstream(git, repository, head, settings, state)) return false;
    const auto stashes = stashEntries(commonDir);
    if (!stashes) return false;
    state.stashes = *stashes;
    return true;
}

// The tips of local and remote branches, and the newest commit any reference names.
struct Tips {
    std::vector<git_oid> branches, remotes;
    Newest newest;
};

// One pass over every reference: the tips of local branches and of remote ones for the unpushed
// count, and every tip for the newest commit.
bool readReferences(const Git& git, git_repository* repository, Questions questions, Tips& tips) {
    Owned<git_reference_iterator> references(git.git_reference_iterator_free);
    if (git.git_reference_iterator_new(references.out(), repository) != 0) return false;
    for (;;) {
        Owned<git_reference> reference(git.git_reference_free);
        const int step = git.git_reference_next(reference.out(), references);
        if (step == GIT_ITEROVER) return true;
        if (step != 0) return false;
        const std::string_view name = git.git_reference_name(reference);
        // Replacement objects change what every command of git sees.
        if (name.starts_with("refs/replace/")) return false;
        const bool local = name.starts_with("refs/heads/"), remote = name.starts_with("refs/remotes/");
        if (!questions.lastCommit && !(questions.state && (local || remote))) continue;
        git_oid id{};
        git_time_t time = 0;
        if (!peeledCommit(git, reference, id, &time)) return false;
        // A tag of a tree or a blob names no commit; a branch must.
        if (isZero(id)) {
            if (local || remote) return false;
            continue;
        }
        tips.newest.add(time);
        if (local) tips.branches.push_back(id);
        if (remote) tips.remotes.push_back(id);
    }
}

// The commits on local branches that neither a remote branch nor HEAD reaches. Git cannot count
// them without a HEAD and the answer is then taken as none.
std::optional<int64_t> unpushedCommits(const Git& git, git_repository* repository, const Head& head,
                                       const Tips& tips) {
    const bool allAtHead = std::all_of(tips.branches.begin(), tips.branches.end(),
                                       [&](const git_oid& id) { return sameId(id, head.id); });
    if (!head.born || allAtHead) return 0;
    Owned<git_revwalk> walk(git.git_revwalk_free);
    if (git.git_revwalk_new(walk.out(), repository) != 0) return std::nullopt;
    for (const git_oid& id : tips.branches) {
        if (git.git_revwalk_push(walk, &id) != 0) return std::nullopt;
    }
    for (const git_oid& id : tips.remotes) {
        if (git.git_revwalk_hide(walk, &id) != 0) return std::nullopt;
    }
    if (git.git_revwalk_hide(walk, &head.id) != 0) return std::nullopt;
    int64_t unpushed = 0;
    git_oid id{};
    int step = 0;
    while ((step = git.git_revwalk_next(&id, walk)) == 0) ++unpushed;
    if (step != GIT_ITEROVER) return std::nullopt;
    return unpushed;
}

// The newest commit that any reference or any working copy's HEAD names, as `git log --all`
// finds it. False when a HEAD cannot be read.
bool readLastCommit(const Git& git, git_repository* repository, const Head& head, Newest newest,
                    std::optional<Date>& lastCommit) {
    if (head.born) newest.add(head.time);
    if (!addEveryHead(git, repository, newest)) return false;
    // Far beyond any real commit time, and beyond what a date can hold.
    if (newest.any && newest.time <= 100'000'000'000 && newest.time >= -100'000'000'000) {
        lastCommit = dateFromSeconds(newest.time);
    }
    return true;
}

}  // namespace

void setLibraryNameForTesting(std::string name) { gitLibrary().setNameForTesting(name.empty() ? libraryName : name); }

std::optional<Reading> read(const std::string& path, Questions questions) {
    const std::shared_ptr<const Git> library = gitLibrary().get();
    if (!library->error.empty()) return std::nullopt;
    const Git& git = *library;
    if (!environmentIsTheLibrarys(git)) return std::nullopt;

    Owned<git_repository> repository(git.git_repository_free);
    std::string commonDir;
    if (!openWorkingCopy(git, path, repository, commonDir)) return std::nullopt;
    const auto head = readHead(git, repository);
    if (!head) return std::nullopt;
    const auto settings = readSettings(git, repository, head->branch);
    if (!settings) return std::nullopt;

    Reading reading;
    if (questions.state && !readStatus(git, repository, *head, *settings, commonDir, reading.state)) return std::nullopt;
    Tips tips;
    if (!readReferences(git, repository, questions, tips)) return std::nullopt;
    if (questions.state) {
        const auto unpushed = unpushedCommits(git, repository, *head, tips);
        if (!unpushed) return std::nullopt;
        reading.state.unpushedBranches = *unpushed;
    }
    if (questions.lastCommit && !readLastCommit(git, repository, *head, tips.newest, reading.lastCommit)) {
        return std::nullopt;
    }
    return reading;
}

}  // namespace quillmar::GitLibrary
