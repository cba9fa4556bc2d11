// Read-only git probes of one working copy. Git runs through GitCommand.h, which tells it not to
// take optional locks and to run no program the repository names, so a probe never writes into
// the user's repository.
#pragma once

#include <optional>
#include <string>

#include "Model.h"

namespace quillmar::Git {

// The working copy's state; absent when git status does not succeed (or was cut off).
std::optional<GitState> state(const std::string& path);
// Commit time of the newest commit reachable from any reference; absent when unknown.
std::optional<Date> lastCommitDate(const std::string& path);
// Both of the above with one reading of the repository's settings, as the developer scan asks
// them: at most four git runs per repository. The unpushed count is not asked of git when the
// repository's files show that HEAD's branch is its only local branch, and the last commit not
// when status found no repository at all.
struct RepositoryFacts {
    std::optional<GitState> state;
    std::optional<Date> lastCommit;
};
RepositoryFacts facts(const std::string& path);
// A remote address in its normalised form (pure text processing).
std::string normalizeRemote(const std::string& remote);

// The pieces of state(), for callers and tests that already hold the text:
// branch, dirtyFiles, untrackedFiles, ahead and hasUpstream from `git status --porcelain=v1 -b`,
// or from `git status --porcelain=v2 -b --show-stash`, which also gives stashes.
GitState readStatus(const std::string& porcelain);
// The main repository's folder when the working copy is a linked worktree (its ".git" is a file
// whose "gitdir:" points into "<main>/.git/worktrees/"); absent otherwise.
std::optional<std::string> mainRepoOfWorktree(const std::string& path);

}  // namespace quillmar::Git
