/*
 * Works out what the Trash holds and words the Trash item accordingly. read() matches the Trash's
 * records against recentMoves() by original path and sums up the result; describe() turns that
 * summary into tier, sentence and the listing from lines(). A single recent move by this app is
 * enough for Review.
 */
#include "Storage/TrashContents.h"

#include <algorithm>

#include "Bulk.h"
#include "Format.h"
#include "Paths.h"
#include "Platform/Trash.h"

namespace quillmar::TrashContents {

namespace {
constexpr const char* reviewSentence =
    "Quillmar moved items here in the last 7 days. Look at what it holds before you empty it: "
    "emptying the Trash deletes them for good.";
constexpr const char* safeSentence = "Files you already moved to the Trash.";

std::string plural(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}
}  // namespace

std::unordered_set<std::string> recentMoves(const std::vector<ActionResult>& history, Date now) {
    std::unordered_set<std::string> places;
    for (const ActionResult& result : history) {
        // A move exactly 7 days old still counts. So does one dated up to 7 days ahead, so a clock
        // set back does not hide it.
        if (!result.movedToTrash() || result.date + recentWindow < now || result.date > now + recentWindow) continue;
        places.insert(result.trashed.begin(), result.trashed.end());
    }
    return places;
}

Summary read(const std::string& home, const std::vector<ActionResult>& history, Date now) {
    const std::unordered_set<std::string> ours = recentMoves(history, now);
    const std::string files = Platform::Trash::filesFolder(home);
    std::vector<Held> held;
    Summary summary;
    for (Platform::Trash::Entry& entry : Platform::Trash::entries(home)) {
        // The name is copied because the braces are evaluated left to right and the join still
        // needs it.
        Held item{entry.name, std::move(entry.originalPath), Sizer::size(Paths::join(files, entry.name)).bytes, false};
        // A record without a deletion date counts as recent; the path then decides.
        const bool recent = !entry.deletedAt || *entry.deletedAt + recentWindow >= now;
        item.movedByUs = recent && item.originalPath && ours.count(*item.originalPath) != 0;
        if (item.movedByUs) ++summary.recentMovesByUs;
        held.push_back(std::move(item));
    }
    // Counted before the cut to five, so lines() can tell that more is there.
    summary.count = held.size();
    std::stable_sort(held.begin(), held.end(), [](const Held& a, const Held& b) { return a.size > b.size; });
    if (held.size() > largestShown) held.resize(largestShown);
    summary.largest = std::move(held);
    return summary;
}

std::vector<std::string> lines(const Summary& summary) {
    if (summary.count == 0) return {};
    std::string head = "Holds " + plural(summary.count, "item", "items");
    constexpr const char* ours = " moved here by Quillmar in the last 7 days";
    // The count is not zero here, so equality means all items. With 2 of 7 the head reads "Holds 7
    // items, 2 of them moved here", and as only five are listed, "; the largest" follows.
    if (summary.recentMovesByUs == summary.count)
        head += std::string(summary.count == 1 ? "," : ", all") + ours;
    else if (summary.recentMovesByUs > 0)
        head += ", " + std::to_string(summary.recentMovesByUs) + " of them" + ours;
    if (summary.count > summary.largest.size()) head += "; the largest";
    std::vector<std::string> listed{head + ":"};
    for (const Held& item : summary.largest) {
        std::string line = item.name + ", " + Format::bytes(item.size);
        line += item.originalPath ? ", from " + Paths::pretty(Paths::parent(*item.originalPath))
                                  : ", original place unknown";
        listed.push_back(line + ".");
    }
    return listed;
}

void describe(CleanItem& item, const Summary& summary) {
    const bool ours = summary.recentMovesByUs > 0;
    item.tier = ours ? Tier::review : Tier::safe;
    item.explanation = ours ? reviewSentence : safeSentence;
    item.warnings = lines(summary);
}

}  // namespace quillmar::TrashContents
