// The pieces shared by the scanners that measure fixed places, the known locations and system
// junk: a place waiting to be measured and the item made of it, the measuring pipeline, and the
// places where this platform keeps the same things.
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

namespace quillmar::Locations {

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

// The pipeline: keep candidates whose path exists, size them in one Sizer::sizes call, and make
// an item of each at or above the floor (inclusive), in candidate order.
std::vector<CleanItem> measure(const std::vector<Candidate>& candidates, uint64_t floor, WalkProgress* progress);

// The last step of measure: an item of every candidate whose measured size reaches the floor.
// A candidate without a size entry gives nothing; a newest modification time of 0 gives no date.
std::vector<CleanItem> itemsAtFloor(const std::vector<Candidate>& candidates,
                                    const std::unordered_map<std::string, SizeResult>& sizes, uint64_t floor);

// The last-used date of a measured place: its newest modification time, none for 0 or less.
std::optional<Date> lastUsedDate(int64_t newestModTime);

// A location below one of the user folders (see Paths::userFolder).
struct Place {
    Paths::UserFolder base;
    const char* relative;
};

// The absolute paths of a row's places, in order, each once: the row's own location (relative to
// the home folder, or absolute) and then the places where the same thing lives on this platform.
std::vector<std::string> placesOf(std::string_view location, const std::vector<Place>& here);

// A table as a scan reads it: each row's title with the paths it looks at, in row order.
struct RowPlaces {
    std::string title;
    std::vector<std::string> paths;
};

}  // namespace quillmar::Locations
