#include "Section.h"

namespace quillmar::app::SectionInfo {

std::string_view title(Section section) {
    switch (section) {
    case Section::home: return "Home";
    case Section::developer: return "Developer";
    case Section::cleanup: return "Cleanup";
    case Section::map: return "Map";
    case Section::clutter: return "Clutter";
    case Section::apps: return "Applications";
    case Section::protection: return "Protection";
    case Section::performance: return "Performance";
    case Section::cloud: return "Cloud";
    case Section::activity: return "Activity";
    }
    return "Home";
}

std::string_view symbol(Section section) {
    switch (section) {
    case Section::home: return "gauge.with.dots.needle.67percent";
    case Section::developer: return "chevron.left.forwardslash.chevron.right";
    case Section::cleanup: return "sparkles";
    case Section::map: return "square.grid.3x3.square";
    case Section::clutter: return "doc.on.doc";
    case Section::apps: return "app.badge";
    case Section::protection: return "checkmark.shield";
    case Section::performance: return "speedometer";
    case Section::cloud: return "icloud";
    case Section::activity: return "clock.arrow.circlepath";
    }
    return "";
}

std::optional<Section> fromTitle(std::string_view text) {
    for (Section section : allCases)
        if (title(section) == text) return section;
    return std::nullopt;
}

}  // namespace quillmar::app::SectionInfo
