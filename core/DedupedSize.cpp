/*
 * Adds up the sizes of clean items without counting a folder's contents twice: withoutNested drops
 * the items inside another listed path, and dedupedSize sums the rest.
 */
#include "DedupedSize.h"

#include <limits>
#include <unordered_set>

#include "PathText.h"

namespace quillmar {

std::vector<CleanItem> withoutNested(const std::vector<CleanItem>& items) {
    // Filled completely before the second pass, so an inner item is dropped even when its outer
    // folder comes later in the list.
    std::unordered_set<std::string> paths;
    for (const auto& item : items) {
        if (item.path) paths.insert(*item.path);
    }
    std::vector<CleanItem> kept;
    for (const auto& item : items) {
        if (!item.path || !Paths::hasAncestor(*item.path, paths)) kept.push_back(item);
    }
    return kept;
}

uint64_t dedupedSize(const std::vector<CleanItem>& items) {
    uint64_t total = 0;
    for (const auto& item : withoutNested(items)) {
        // Saturates rather than wrapping, so a total can never look smaller than its parts.
        total = item.size > std::numeric_limits<uint64_t>::max() - total ? std::numeric_limits<uint64_t>::max()
                                                                         : total + item.size;
    }
    return total;
}

}  // namespace quillmar
