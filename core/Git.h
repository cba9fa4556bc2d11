// Read-only git probes of one working copy.
#pragma once

#include <optional>
#include <string>

#include "Model.h"

namespace quillmar::Git {

// The working copy's state; absent when git status does not succeed (or was cut off).
std::optional<GitState> state(const std::string& path);
// Commit time of the newest commit reachable from any reference; absent when unknown.
std::optional<Date> lastCommitDate(const std::string& path);
// A remote address in its normalised form (pure text processing).
std::string normalizeRemote(const std::string& remote);

}  // namespace quillmar::Git
