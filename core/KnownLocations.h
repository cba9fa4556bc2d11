// Known tool and cache locations below the home folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Bulk.h"
#include "Model.h"

namespace quillmar::KnownLocations {

// A location waiting to be measured: `make` turns the measured size and last-used date into
// the finished item, with every other value captured when the candidate was made.
struct Candidate {
    std::string path;
    std::function<CleanItem(uint64_t size, std::optional<Date> lastUsed)> make;
};

// The shared pipeline: keep candidates whose path exists, size them in one Sizer::sizes call,
// and make an item of each at or above the floor (inclusive), in candidate order.
std::vector<CleanItem> measure(const std::vector<Candidate>& candidates, uint64_t floor, WalkProgress* progress);

std::vector<CleanItem> scan(WalkProgress* progress);

}  // namespace quillmar::KnownLocations
