// The main window's sections: their order (the "Go" menu's), and for each one row that says how
// the shell shows it: title, symbol, sidebar group and screen. The sidebar and the screens are
// read from those rows, so a section is described in one place.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace quillmar::app {

enum class Section { home, developer, cleanup, map, clutter, apps, protection, performance, cloud, activity };

namespace SectionInfo {
inline constexpr std::array<Section, 10> allCases{
    Section::home,     Section::developer,  Section::cleanup,     Section::map,   Section::clutter,
    Section::apps,     Section::protection, Section::performance, Section::cloud, Section::activity};

struct Descriptor {
    Section section;
    std::string_view title;   // also the section's raw value and id
    std::string_view symbol;  // a key of the symbol table
    std::string_view group;   // the sidebar group; empty for the row above the groups
    std::string_view view;    // the QML file that shows the section, without ".qml"
    std::string_view kind;    // the view's "kind" where one view shows two sections; else empty
};
// The section's row.
const Descriptor& of(Section section);

// The title is also the section's raw value and id.
std::string_view title(Section section);
// The name of the symbol drawn for the section (a key of the symbol table).
std::string_view symbol(Section section);
// Exactly one of the ten titles, compared case-sensitively; anything else is no section.
std::optional<Section> fromTitle(std::string_view title);

// The sidebar: Home alone on top, then the groups in the order they first appear in the "Go"
// order, each with its sections in that order.
struct SidebarGroup {
    std::string_view title;  // empty for the row above the groups
    std::vector<Section> rows;
};
std::vector<SidebarGroup> sidebar();
}  // namespace SectionInfo

}  // namespace quillmar::app
