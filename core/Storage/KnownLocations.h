// Known tool and cache locations below the home folder: the package caches of PackageCaches.h,
// Xcode data, editor and coding-agent data and simulators, and the container items of Docker.h.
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
#include "Storage/Locations.h"

namespace quillmar::KnownLocations {

using Locations::Candidate;
using Locations::RowPlaces;

// The floor of the known-locations scan: 1 MiB, inclusive.
inline constexpr uint64_t floorBytes = 1'048'576;

// Everything: the measured package caches (both platforms' places), Xcode, editor and agent
// locations, then the container items, then the simulator items.
std::vector<CleanItem> scan(WalkProgress* progress);

// The editors whose data folders are looked at: the editor's name with its folders.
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
