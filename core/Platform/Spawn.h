// What every child program is started with: its own process group, so it can be stopped with
// everything it started, and signals and mask as a fresh program expects them, whatever this
// process did to its own (a malware scan ignores SIGPIPE, and an ignored signal passes to a child).
#pragma once

#include <spawn.h>
#include <sys/types.h>

namespace quillmar::Platform::Spawn {

// Initialises attributes; the caller destroys them with posix_spawnattr_destroy.
void initFreshProgram(posix_spawnattr_t& attributes);

// A started child, or the errno that kept it from starting (its folder or its program).
struct Started {
    pid_t pid = -1;
    int error = 0;
};

// Starts the program as initFreshProgram describes, with the three descriptors as its standard
// input, output and error, in the folder. It is also killed when the thread that started it ends,
// so a crash or a kill of this process never leaves it working on alone (a program that makes
// itself privileged, such as pkexec, drops that request).
Started startFreshProgram(const char* program, char* const argv[], char* const envp[], int input, int output,
                          int errors, const char* folder);

}  // namespace quillmar::Platform::Spawn
