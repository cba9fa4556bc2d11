// The package managers' and tools' caches: a fixed table of places (both platforms' places for
// each), older tool versions left behind, and the command a tool offers to clean its own cache.
// The known-locations scan measures them; system junk leaves them to it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Model.h"
#include "Storage/Locations.h"

namespace quillmar::PackageCaches {

using Locations::Candidate;
using Locations::RowPlaces;

// A package manager's own cleaning command.
struct ToolCommand {
    std::string tool;
    std::vector<std::string> args;
};

// One package-cache location. A relative location is joined to the home folder. When the item
// is made, a command whose tool is on the search path becomes the action (size an estimate);
// otherwise the folder is emptied (contents) or removed.
Candidate cache(std::string location, std::string title, std::string group, Tier tier, std::string why,
                std::optional<ToolCommand> command = std::nullopt, std::optional<std::string> rebuild = std::nullopt,
                bool contents = false);

// Every row at its own location, then the older Gradle, coding-agent and Node versions.
std::vector<Candidate> candidates();
// The same rows where this platform keeps those things (below $XDG_CACHE_HOME and the other user
// folders), in row order and with each row's texts, tier and command; a place that is the row's
// own location is left out. The scan measures them right after candidates().
std::vector<Candidate> candidatesHere();

// The table as the scan reads it: each fixed row's title with the paths it looks at, in row order.
std::vector<RowPlaces> table();

}  // namespace quillmar::PackageCaches
