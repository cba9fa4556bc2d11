// Running git in a user's repository without ever running a program the repository names. Its
// configuration can name a file-system monitor, a signature checker that log output calls for
// every signed commit, and filter drivers that status and worktree removal run on every file
// whose attributes select them. Every run made here is given settings that switch these off;
// settings given through GIT_CONFIG_* win over every configuration file. No optional locks
// either, so status never rewrites the index. The git probes of the developer scan and the
// cleaning executor's worktree removal both run git through here.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace quillmar::GitCommand {

// What one configuration read of the repositories gives: the environment for runs in them (the
// fixed settings, and every filter driver their configuration defines, in any scope, emptied,
// which git takes as "no filter") and the first repository's "origin" address.
struct RepositorySettings {
    std::map<std::string, std::string> environment;
    std::optional<std::string> remote;
};

// Absent when the configuration could not be read: a caller then runs nothing at all.
std::optional<RepositorySettings> readSettings(const std::vector<std::string>& repositories);

// `git -C path ARGS` with the environment of readSettings.
ChildResult run(const std::string& path, std::vector<std::string> args, double timeout,
                const std::map<std::string, std::string>& environment);

// Runs `git worktree remove` with the settings of both the repository and the worktree, so
// checking the worktree for changes runs no program either names. A worktree with changes is
// refused by git.
ChildResult removeWorktree(const std::string& repo, const std::string& worktree, double timeout);

}  // namespace quillmar::GitCommand
