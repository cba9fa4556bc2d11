/*
 * Arranges clean items into sections by category and groups within them, and works out filters,
 * header ticks and what a click on a header changes. The functions keep no state: they take the
 * items and the selected ids, and return copies for the caller to apply. headerTick and
 * headerClick belong together, since the click's effect depends on the tick shown.
 */
#include "ItemList.h"

#include <QString>

#include <algorithm>

#include "DedupedSize.h"
#include "Paths.h"
#include "Text.h"

namespace quillmar::app::ItemList {

std::vector<Section> build(const std::vector<CleanItem>& items) {
    std::vector<Section> sections;
    for (Category category : CategoryInfo::allCases) {
        Section section;
        section.category = category;
        for (const CleanItem& item : items)
            if (item.category == category) section.items.push_back(item);
        if (section.items.empty()) continue;
        // Sorting before grouping puts the items of each group largest first too, and creates the
        // groups in the order of their largest item. Sizes 5 in x, 9 in y and 3 in y become 9, 5,
        // 3, so y is created first, holding 9 and 3.
        std::stable_sort(section.items.begin(), section.items.end(),
                         [](const CleanItem& a, const CleanItem& b) { return a.size > b.size; });
        // The category goes into the id because the same group name may occur in two categories.
        const std::string prefix = std::string(CategoryInfo::rawValue(category)) + "/";
        for (const CleanItem& item : section.items) {
            auto group = std::find_if(section.groups.begin(), section.groups.end(),
                                      [&](const Group& g) { return g.name == item.group; });
            if (group == section.groups.end()) {
                section.groups.push_back(Group{.id = prefix + item.group, .name = item.group});
                // push_back may move the vector's storage, so the old iterator cannot be used and
                // is taken again.
                group = section.groups.end() - 1;
            }
            group->items.push_back(item);
            ++group->tierCounts[item.tier];
        }
        // Sizes need the complete groups, and the sort below needs the sizes, so this order
        // matters.
        for (Group& group : section.groups) group.size = dedupedSize(group.items);
        // Stable, so groups of equal size stay in the order of their largest item.
        std::stable_sort(section.groups.begin(), section.groups.end(),
                         [](const Group& a, const Group& b) { return a.size > b.size; });
        // Measured over all the items at once, not added up from the groups, so it need not equal
        // their sum.
        section.size = dedupedSize(section.items);
        sections.push_back(std::move(section));
    }
    return sections;
}

// A tier without items has no entry, so look it up with find or a default, not with at.
std::map<Tier, int> tierCounts(const std::vector<CleanItem>& items) {
    std::map<Tier, int> counts;
    for (const CleanItem& item : items) ++counts[item.tier];
    return counts;
}

namespace {
bool contains(const std::string& text, const QString& search) {
    // The text is made valid UTF-8 first, since file names can hold other bytes and fromStdString
    // expects UTF-8.
    return QString::fromStdString(Text::validUTF8(text)).contains(search, Qt::CaseInsensitive);
}
}  // namespace

// Both conditions must hold, but the search may match the title, the group or the path, in any
// letter case.
bool passes(const CleanItem& item, std::optional<Tier> tier, const std::string& search) {
    if (tier && item.tier != *tier) return false;
    if (search.empty()) return true;
    const QString needle = QString::fromStdString(search);
    return contains(item.title, needle) || contains(item.group, needle) || (item.path && contains(*item.path, needle));
}

std::vector<CleanItem> filtered(const std::vector<CleanItem>& pool, std::optional<Tier> tier, const std::string& search) {
    std::vector<CleanItem> kept;
    for (const CleanItem& item : pool)
        if (passes(item, tier, search)) kept.push_back(item);
    return kept;
}

std::string nothingMatchesText(const std::string& search) {
    if (search.empty()) return "No items match this filter.";
    return "No items match \u201c" + search + "\u201d.";
}

Tick headerTick(const std::vector<CleanItem>& items, const std::unordered_set<std::string>& selected) {
    size_t count = 0;
    for (const CleanItem& item : items) count += selected.count(item.id);
    // Tested first so that an empty list reads off; otherwise 0 == 0 would make it on. Two of
    // three items selected give mixed.
    if (count == 0) return Tick::off;
    return count == items.size() ? Tick::on : Tick::mixed;
}

HeaderChange headerClick(const std::vector<CleanItem>& items, const std::unordered_set<std::string>& selected) {
    // Any tick at all, even a mixed one, makes the click clear every item.
    if (headerTick(items, selected) != Tick::off) return {items, false};
    HeaderChange change{.tick = true};
    // Careful items are left for the user to tick one by one. With one present the header is then
    // mixed, so the next click clears and does not complete the selection.
    for (const CleanItem& item : items)
        if (item.tier != Tier::careful) change.items.push_back(item);
    return change;
}

// Keeps the order of the pool; selected ids that are not in it are ignored.
std::vector<CleanItem> ticked(const std::vector<CleanItem>& pool, const std::unordered_set<std::string>& selected) {
    std::vector<CleanItem> kept;
    for (const CleanItem& item : pool)
        if (selected.count(item.id)) kept.push_back(item);
    return kept;
}

std::vector<CleanItem> safeItems(const std::vector<CleanItem>& pool) {
    std::vector<CleanItem> kept;
    for (const CleanItem& item : pool)
        if (item.tier == Tier::safe) kept.push_back(item);
    return kept;
}

}  // namespace quillmar::app::ItemList
