// The Applications section as the shell sees it: uninstalling, leftovers, add-ons and updates.
#pragma once

#include "AppsModel.h"
#include "Section.h"

namespace quillmar::app::AppsFeature {

inline constexpr Section section{"Applications"};

inline const SectionDescriptor& descriptor() {
    static const SectionDescriptor row{
        .section = section,
        .symbol = "app.badge",
        .group = "Maintain",
        .view = "AppsView",
        .makeModel = [](AppModel&) { return std::make_unique<AppsModel>(AppsServices::standard()); },
        .careOrder = 20,
        .hookVerbs = {"updateall", "uninstall", "reset"},
    };
    return row;
}

}  // namespace quillmar::app::AppsFeature
