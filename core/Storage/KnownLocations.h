// Known tool and cache locations below the home folder: package caches, downloaded toolchains
// and models, Xcode data, editor and coding-agent data and simulators; the container items come
// from Docker.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Bulk.h"
#include "Model.h"
#include "Paths.h"

namespace quillmar::KnownLocations {

// A location waiting to be measured: `make` turns the measured size and last-used date into
// the finished item, with every other value captured when the candidate was made.
struct Candidate {
    std::string path;
    std::function<CleanItem(uint64_t size, std::optional<Date> lastUsed)> make;
};

// An item whose id is its path, the form every location of both storage scanners takes.
CleanItem item(std::string path, std::string title, Category category, std::string group, uint64_t size, Tier tier,
               std::string explanation, std::optional<Date> lastUsed, CleanAction::Value action);

// A candidate whose item has every field fixed except size and date.
Candidate simple(std::string path, std::string title, Category category, std::string group, Tier tier,
                 std::string explanation, CleanAction::Value action);

// The floor of the known-locations scan: 1 MiB, inclusive.
inline constexpr uint64_t floorBytes = 1'048'576;

// The shared pipeline: keep candidates whose path exists, size them in one Sizer::sizes call,
// and make an item of each at or above the floor (inclusive), in candidate order.
std::vector<CleanItem> measure(const std::vector<Candidate>& candidates, uint64_t floor, WalkProgress* progress);

// The last step of measure: an item of every candidate whose measured size reaches the floor.
// A candidate without a size entry gives nothing; a newest modification time of 0 gives no date.
std::vector<CleanItem> itemsAtFloor(const std::vector<Candidate>& candidates,
                                    const std::unordered_map<std::string, SizeResult>& sizes, uint64_t floor);

// Everything: the measured package caches (both platforms' places), Xcode, editor and agent
// locations, then the container items, then the simulator items.
std::vector<CleanItem> scan(WalkProgress* progress);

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

std::vector<Candidate> packageCaches();
// The same rows where this platform keeps those things (below $XDG_CACHE_HOME and the other user
// folders), in row order and with each row's texts, tier and command; a place that is the row's
// own location is left out. The scan measures them right after packageCaches().
std::vector<Candidate> packageCachesHere();

// A location below one of the user folders (see Paths::userFolder).
struct Place {
    Paths::UserFolder base;
    const char* relative;
};

// The absolute paths of a row's places, in order, each once: the row's own location (relative to
// the home folder, or absolute) and then the places where the same thing lives on this platform.
std::vector<std::string> placesOf(std::string_view location, const std::vector<Place>& here);

// The package-cache table as the scan reads it: each fixed row's title with the paths it looks
// at, in row order.
struct RowPlaces {
    std::string title;
    std::vector<std::string> paths;
};
std::vector<RowPlaces> cacheTable();
// The same for the editors whose data folders are looked at: the editor's name with its folders.
std::vector<RowPlaces> editorTable();
std::vector<Candidate> xcode();
std::vector<Candidate> editors();
std::vector<Candidate> agents();

// Simulators through `xcrun simctl list devices -j`: large available devices, and one item for
// all devices whose runtime is gone. Empty without xcrun or a devices folder.
std::vector<CleanItem> simulators();

// The path of a file:// URL with percent escapes decoded. Absent for other schemes, a host other
// than the local one, a malformed escape or an empty path.
std::optional<std::string> filePathOfURL(std::string_view url);

// Whether a path lies where removable or network volumes are mounted: such a path that is not
// there now may only be unmounted, so it is never judged gone.
bool onRemovableVolume(std::string_view path);

}  // namespace quillmar::KnownLocations
