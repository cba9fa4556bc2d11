/*
 * Describes the shell's own sections and answers questions about a list of descriptors: which row
 * a section or title has, how the sidebar is grouped, which rows are features. The queries work
 * only on the list they are given and keep no state between calls.
 */
#include "Section.h"

#include <algorithm>

namespace quillmar::app::Sections {

// Developer and Cleanup share the item list.
const SectionDescriptor& home() {
    // Built on the first call and kept until the program ends, so a SectionList can hold its
    // address. The feature members are left out, which leaves makeModel empty and isFeature()
    // false.
    static const SectionDescriptor row{Section::home, "gauge.with.dots.needle.67percent", "", "HomeView", ""};
    return row;
}
const SectionDescriptor& developer() {
    static const SectionDescriptor row{Section::developer, "chevron.left.forwardslash.chevron.right", "Reclaim",
                                       "ItemsView", "developer"};
    return row;
}
const SectionDescriptor& cleanup() {
    static const SectionDescriptor row{Section::cleanup, "sparkles", "Reclaim", "ItemsView", "system"};
    return row;
}
const SectionDescriptor& map() {
    static const SectionDescriptor row{Section::map, "square.grid.3x3.square", "Reclaim", "MapView", ""};
    return row;
}
const SectionDescriptor& activity() {
    static const SectionDescriptor row{Section::activity, "clock.arrow.circlepath", "Maintain", "ActivityView", ""};
    return row;
}

const SectionDescriptor* find(const SectionList& list, Section section) {
    // Sections compare by title, so two rows with the same title would both answer to the first.
    const auto row = std::find_if(list.begin(), list.end(), [&](const SectionDescriptor* d) { return d->section == section; });
    return row == list.end() ? nullptr : *row;
}

std::optional<Section> fromTitle(const SectionList& list, std::string_view text) {
    for (const SectionDescriptor* row : list)
        if (row->section.title() == text) return row->section;
    return std::nullopt;
}

std::vector<SidebarGroup> sidebar(const SectionList& list) {
    std::vector<SidebarGroup> groups;
    for (const SectionDescriptor* row : list) {
        // Rows of one group need not be neighbours: groups A, B, A give two entries, A with two
        // rows and B with one.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const SidebarGroup& known) { return known.title == row->group; });
        // Growing the vector can invalidate the old iterator, so the one insert returns is used
        // below.
        if (group == groups.end()) group = groups.insert(groups.end(), SidebarGroup{row->group, {}});
        group->rows.push_back(row->section);
    }
    return groups;
}

SectionList features(const SectionList& list) {
    SectionList found;
    std::copy_if(list.begin(), list.end(), std::back_inserter(found), [](const SectionDescriptor* d) { return d->isFeature(); });
    // The sort must be stable for ties to keep the list's order: care orders 2, 1, 2 put the
    // second row first and leave the other two as they were.
    std::stable_sort(found.begin(), found.end(),
                     [](const SectionDescriptor* a, const SectionDescriptor* b) { return a->careOrder < b->careOrder; });
    return found;
}

}  // namespace quillmar::app::Sections
