// The main window's sections, each described once by a `SectionDescriptor`: its title, symbol,
// sidebar group and screen, and for a feature the factory of its model, its place among the
// Home cards and in Run Care, the settings keys it owns and the debug-hook verbs it answers.
// The shell's own sections (Home, the storage screens, Activity) are described in Section.cpp;
// every feature describes itself in its folder, and Features.cpp lists them all in the "Go"
// order. The sidebar, the "Go" menu, the screens, Home, Run Care and the hook read only that
// list, so a new feature is its folder and one line there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace quillmar::app {

class AppModel;
class FeatureModel;

// A section's identity: its title, which is also its raw value and id.
class Section {
public:
    constexpr explicit Section(std::string_view title) : title_(title) {}
    constexpr std::string_view title() const { return title_; }
    constexpr bool operator==(const Section& other) const { return title_ == other.title_; }

    // The shell's own sections; the features' are their descriptors'.
    static const Section home, developer, cleanup, map, activity;

private:
    std::string_view title_;
};
inline constexpr Section Section::home{"Home"};
inline constexpr Section Section::developer{"Developer"};
inline constexpr Section Section::cleanup{"Cleanup"};
inline constexpr Section Section::map{"Map"};
inline constexpr Section Section::activity{"Activity"};

struct SectionDescriptor {
    Section section;
    std::string_view symbol;  // a key of the symbol table
    std::string_view group;   // the sidebar group; empty for the row above the groups
    // The QML file that shows the section: a view of the app's module by its name, without
    // ".qml", or a whole URL (one with a scheme) for a view kept elsewhere.
    std::string_view view;
    std::string_view kind;  // the view's "kind" where one view shows two sections; else empty

    // --- A feature's, empty for the shell's own sections ----------------------------------------
    // Makes the feature's model on its standard services.
    std::function<std::unique_ptr<FeatureModel>(AppModel&)> makeModel;
    // Home's feature cards and Run Care's parts follow this, lowest first.
    int careOrder = 0;
    // The beginnings of the defaults-store keys the feature keeps its state under; no two
    // sections share one.
    std::vector<std::string_view> settingKeys;
    // The debug-hook verbs the feature's model answers (see FeatureModel::debugCommand).
    std::vector<std::string_view> hookVerbs;

    bool isFeature() const { return static_cast<bool>(makeModel); }
};

// The window's sections in the "Go" order.
using SectionList = std::vector<const SectionDescriptor*>;

namespace Sections {
// The shell's own sections.
const SectionDescriptor& home();
const SectionDescriptor& developer();
const SectionDescriptor& cleanup();
const SectionDescriptor& map();
const SectionDescriptor& activity();

// The section's row in the list; null when it has none.
const SectionDescriptor* find(const SectionList& list, Section section);
// Exactly one of the list's titles, compared case-sensitively; anything else is no section.
std::optional<Section> fromTitle(const SectionList& list, std::string_view title);

// The sidebar: the row above the groups on top, then the groups in the order they first appear
// in the list, each with its sections in the list's order.
struct SidebarGroup {
    std::string_view title;  // empty for the row above the groups
    std::vector<Section> rows;
};
std::vector<SidebarGroup> sidebar(const SectionList& list);

// The features of the list in their care order (ties keep the list's order).
SectionList features(const SectionList& list);
}  // namespace Sections

}  // namespace quillmar::app
