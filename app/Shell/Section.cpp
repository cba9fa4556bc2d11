#include "Section.h"

#include <algorithm>

namespace quillmar::app::SectionInfo {

namespace {
// In the "Go" order; Developer and Cleanup share the item list.
constexpr std::array<Descriptor, allCases.size()> rows{{
    {Section::home, "Home", "gauge.with.dots.needle.67percent", "", "HomeView", ""},
    {Section::developer, "Developer", "chevron.left.forwardslash.chevron.right", "Reclaim", "ItemsView", "developer"},
    {Section::cleanup, "Cleanup", "sparkles", "Reclaim", "ItemsView", "system"},
    {Section::map, "Map", "square.grid.3x3.square", "Reclaim", "MapView", ""},
    {Section::clutter, "Clutter", "doc.on.doc", "Reclaim", "ClutterView", ""},
    {Section::apps, "Applications", "app.badge", "Maintain", "AppsView", ""},
    {Section::protection, "Protection", "checkmark.shield", "Maintain", "ProtectionView", ""},
    {Section::performance, "Performance", "speedometer", "Maintain", "PerformanceView", ""},
    {Section::cloud, "Cloud", "icloud", "Reclaim", "CloudView", ""},
    {Section::activity, "Activity", "clock.arrow.circlepath", "Maintain", "ActivityView", ""},
}};

// Each row sits at its section's place in the "Go" order.
constexpr bool inOrder() {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].section != allCases[i]) return false;
    return true;
}
static_assert(inOrder(), "The section rows must follow allCases.");
}  // namespace

const Descriptor& of(Section section) {
    const auto place = std::find(allCases.begin(), allCases.end(), section);
    // A value outside the enumeration (cast from a stored number) reads as Home.
    return place == allCases.end() ? rows.front() : rows[static_cast<size_t>(place - allCases.begin())];
}

std::string_view title(Section section) { return of(section).title; }

std::string_view symbol(Section section) { return of(section).symbol; }

std::optional<Section> fromTitle(std::string_view text) {
    for (const Descriptor& row : rows)
        if (row.title == text) return row.section;
    return std::nullopt;
}

std::vector<SidebarGroup> sidebar() {
    std::vector<SidebarGroup> groups;
    for (const Descriptor& row : rows) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const SidebarGroup& known) { return known.title == row.group; });
        if (group == groups.end()) group = groups.insert(groups.end(), SidebarGroup{row.group, {}});
        group->rows.push_back(row.section);
    }
    return groups;
}

}  // namespace quillmar::app::SectionInfo
