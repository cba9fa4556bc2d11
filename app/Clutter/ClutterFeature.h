// The Clutter section as the shell sees it: large and old files, duplicates and look-alike
// photos, on one screen.
#pragma once

#include "ClutterModel.h"
#include "Section.h"

namespace quillmar::app::ClutterFeature {

inline constexpr Section section{"Clutter"};

inline const SectionDescriptor& descriptor() {
    static const SectionDescriptor row{
        .section = section,
        .symbol = "doc.on.doc",
        .group = "Reclaim",
        .view = "ClutterView",
        .makeModel = [](AppModel&) { return std::make_unique<ClutterModel>(ClutterServices::standard()); },
        .careOrder = 40,
    };
    return row;
}

}  // namespace quillmar::app::ClutterFeature
