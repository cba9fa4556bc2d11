// What the Developer and Cleanup lists show of an item pool, without any view: the pool filtered
// by tier and search text, grouped by category and group, the tier counts of the filter bar, the
// tick rules of section and group headers, and the selection bar's figures and actions.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Model.h"

namespace quillmar::app::ItemList {

// The items of one category and group text, largest first.
struct Group {
    std::string id;    // category display name, "/", group text
    std::string name;  // the group text
    std::vector<CleanItem> items;
    uint64_t size = 0;  // nested items counted once
    std::map<Tier, int> tierCounts;
};

struct Section {
    Category category = Category::projects;
    std::vector<CleanItem> items;  // largest first; equal sizes keep pool order
    uint64_t size = 0;
    std::vector<Group> groups;  // largest first
};

// Sections in category order; categories without items give none.
std::vector<Section> build(const std::vector<CleanItem>& items);

// The number of items per tier over the whole pool; tiers without items have no entry.
std::map<Tier, int> tierCounts(const std::vector<CleanItem>& items);

// Whether an item passes the tier filter and the search text. The text is used as typed (spaces
// count) and found in the title, the group or the path, ignoring case.
bool passes(const CleanItem& item, std::optional<Tier> tier, const std::string& search);
std::vector<CleanItem> filtered(const std::vector<CleanItem>& pool, std::optional<Tier> tier, const std::string& search);

// The text of the list area when nothing passes.
std::string nothingMatchesText(const std::string& search);

// A header's box: "off" with no item ticked, "on" with all, "mixed" otherwise.
enum class Tick { off, on, mixed };
Tick headerTick(const std::vector<CleanItem>& items, const std::unordered_set<std::string>& selected);

// What a click on a header does: with nothing ticked it ticks every item that is not Careful,
// otherwise it unticks them all.
struct HeaderChange {
    std::vector<CleanItem> items;
    bool tick = false;
};
HeaderChange headerClick(const std::vector<CleanItem>& items, const std::unordered_set<std::string>& selected);

// The pool's ticked items, in pool order.
std::vector<CleanItem> ticked(const std::vector<CleanItem>& pool, const std::unordered_set<std::string>& selected);
// The pool's Safe items, in pool order: what "Select Safe" leaves ticked.
std::vector<CleanItem> safeItems(const std::vector<CleanItem>& pool);

}  // namespace quillmar::app::ItemList
