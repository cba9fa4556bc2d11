// What the user's Trash holds, read from its restore records, and how the Trash item of the scan
// follows it: right after a clean the Trash holds what this app moved there, and emptying it then
// would make those moves final one click later. While it holds such recent moves the item asks
// for a look (Review, not ticked) and says what is inside.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ActivityLog.h"
#include "Model.h"

namespace quillmar::TrashContents {

// How long a move of ours keeps the Trash item in Review.
inline constexpr std::chrono::hours recentWindow{24 * 7};
// How many of the largest items the listing names.
inline constexpr size_t largestShown = 5;

// One item in the Trash.
struct Held {
    std::string name;
    std::optional<std::string> originalPath;
    uint64_t size = 0;
    bool movedByUs = false;  // moved there by this app within the recent window
};

struct Summary {
    size_t count = 0;
    size_t recentMovesByUs = 0;
    std::vector<Held> largest;  // at most largestShown, largest first
};

// The original places of what the history's successful moves put into the Trash within the
// recent window before `now`.
std::unordered_set<std::string> recentMoves(const std::vector<ActionResult>& history, Date now);

// The Trash of the user whose home folder is given, each item measured, with the recent moves
// of `history` told apart. An item counts as ours when its record names a place we moved and
// its deletion date (when it has one) lies within the window.
Summary read(const std::string& home, const std::vector<ActionResult>& history, Date now);

// The lines that list what the Trash holds: the count, then one per largest item with its size
// and original place. Empty for an empty Trash.
std::vector<std::string> lines(const Summary& summary);

// Gives the scan's Trash item its tier, sentence and contents listing from the summary.
void describe(CleanItem& item, const Summary& summary);

}  // namespace quillmar::TrashContents
