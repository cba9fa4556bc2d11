// The made-up feature described for the shell, as a real feature describes itself.
#pragma once

#include "AlmanacModel.h"
#include "Section.h"

namespace quillmar::app::testing::AlmanacFeature {

inline constexpr Section section{"Almanac"};

inline const SectionDescriptor& descriptor() {
    static const SectionDescriptor row{
        .section = section,
        .symbol = "calendar.badge.clock",
        .group = "Maintain",
        .view = "qrc:/FakeFeature/AlmanacView.qml",
        .makeModel = [](AppModel&) { return std::make_unique<AlmanacModel>(section); },
        .careOrder = 60,
        .settingKeys = {"almanac."},
        .hookVerbs = {"turn"},
    };
    return row;
}

}  // namespace quillmar::app::testing::AlmanacFeature
