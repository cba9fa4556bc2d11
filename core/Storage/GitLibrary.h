// Reads one working copy's git facts inside the process with libgit2. Every git run costs a
// process start, which on a busy machine costs far more processor time than reading the few files
// a typical repository's facts need; the library is opened on first use, so programs that never
// look at a repository do not pay for it.
//
// The reading is only given where it is certainly what git itself answers. Anything the library
// reads differently from git, or that would let git see another repository or other settings,
// gives no reading at all, and the caller asks git instead.
#pragma once

#include <optional>
#include <string>

#include "Date.h"
#include "Model.h"

namespace quillmar::GitLibrary {

struct Reading {
    // Everything but isWorktree and mainRepo, which the caller reads from the link file.
    GitState state;
    std::optional<Date> lastCommit;
};

// What to read: the state, the newest commit's time, or both.
struct Questions {
    bool state = true;
    bool lastCommit = true;
};

// The facts of the working copy whose top folder is `path` (a folder holding ".git"); absent when
// the library is unavailable or cannot answer for certain.
std::optional<Reading> read(const std::string& path, Questions questions = {});

// Tests only: the next use loads the library from this file name ("" for the usual one), so
// that the path without the library can be tried.
void setLibraryNameForTesting(std::string name);

}  // namespace quillmar::GitLibrary
