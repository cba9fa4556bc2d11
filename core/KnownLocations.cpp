/*
 * Both functions return an empty list without reading candidates or touching the progress.
 */
#include "KnownLocations.h"

namespace quillmar::KnownLocations {

std::vector<CleanItem> measure(const std::vector<Candidate>&, uint64_t, WalkProgress*) { return {}; }

std::vector<CleanItem> scan(WalkProgress*) { return {}; }

}  // namespace quillmar::KnownLocations
