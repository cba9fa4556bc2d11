// The total size of a set of items where some may lie inside others.
#pragma once

#include <cstdint>
#include <vector>

#include "Model.h"

namespace quillmar {

// Sum of sizes, leaving out every item whose path lies strictly inside another item's path.
// Items without a path always count.
uint64_t dedupedSize(const std::vector<CleanItem>& items);

}  // namespace quillmar
