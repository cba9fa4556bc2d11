// The main window's sections: their order (the "Go" menu's), titles, symbols and sidebar groups.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quillmar::app {

enum class Section { home, developer, cleanup, map, clutter, apps, protection, performance, cloud, activity };

namespace SectionInfo {
inline constexpr std::array<Section, 10> allCases{
    Section::home,     Section::developer,  Section::cleanup,     Section::map,   Section::clutter,
    Section::apps,     Section::protection, Section::performance, Section::cloud, Section::activity};

// The title is also the section's raw value and id.
std::string_view title(Section section);
// The name of the symbol drawn for the section (a key of the symbol table).
std::string_view symbol(Section section);
// Exactly one of the ten titles, compared case-sensitively; anything else is no section.
std::optional<Section> fromTitle(std::string_view title);

// The sidebar: Home alone on top, then the groups in this order with their rows in this order.
struct SidebarGroup {
    std::string_view title;  // empty for the row above the groups
    std::array<std::optional<Section>, 5> rows;
};
inline constexpr std::array<SidebarGroup, 3> sidebar{{
    {"", {Section::home}},
    {"Reclaim", {Section::developer, Section::cleanup, Section::map, Section::clutter, Section::cloud}},
    {"Maintain", {Section::apps, Section::protection, Section::performance, Section::activity}},
}};
}  // namespace SectionInfo

}  // namespace quillmar::app
