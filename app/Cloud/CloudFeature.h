// The Cloud section as the shell sees it: what the cloud folders keep on this disk.
#pragma once

#include "CloudModel.h"
#include "Section.h"

namespace quillmar::app::CloudFeature {

inline constexpr Section section{"Cloud"};

inline const SectionDescriptor& descriptor() {
    static const SectionDescriptor row{
        .section = section,
        .symbol = "icloud",
        .group = "Reclaim",
        .view = "CloudView",
        .makeModel = [](AppModel&) { return std::make_unique<CloudModel>(CloudServices::standard()); },
        .careOrder = 50,
    };
    return row;
}

}  // namespace quillmar::app::CloudFeature
