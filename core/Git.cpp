#include "Git.h"

namespace quillmar::Git {

// Placeholders until the probes land: an unknown state never reads as a clean repository.
std::optional<GitState> state(const std::string&) { return std::nullopt; }
std::optional<Date> lastCommitDate(const std::string&) { return std::nullopt; }
std::string normalizeRemote(const std::string& remote) { return remote; }

}  // namespace quillmar::Git
