// The total size of a set of items where some may lie inside others.
#pragma once

#include <cstdint>
#include <vector>

#include "Model.h"

namespace quillmar {

// The items that a removal of all of them really has to run: every item without a path, and every
// item whose path does not lie strictly inside another item's path (removing the outer folder
// takes it along). In a chain A > B > C only A stays; two items of one path both stay. The
// order is kept. The command-line plan and the app's clean share this rule.
std::vector<CleanItem> withoutNested(const std::vector<CleanItem>& items);

// Sum of sizes of withoutNested(items).
uint64_t dedupedSize(const std::vector<CleanItem>& items);

}  // namespace quillmar
