// What every child program is started with: its own process group, so it can be stopped with
// everything it started, and signals and mask as a fresh program expects them, whatever this
// process did to its own (a malware scan ignores SIGPIPE, and an ignored signal passes to a child).
#pragma once

#include <spawn.h>

namespace quillmar::Platform::Spawn {

// Initialises attributes; the caller destroys them with posix_spawnattr_destroy.
void initFreshProgram(posix_spawnattr_t& attributes);

}  // namespace quillmar::Platform::Spawn
