// The Performance section as the shell sees it: live load, memory hogs, start-up items and
// the maintenance routines.
#pragma once

#include "AppModel.h"
#include "PerformanceModel.h"
#include "Section.h"

namespace quillmar::app::PerformanceFeature {

inline constexpr Section section{"Performance"};

inline const SectionDescriptor& descriptor() {
    static const SectionDescriptor row{
        .section = section,
        .symbol = "speedometer",
        .group = "Maintain",
        .view = "PerformanceView",
        .makeModel =
            [](AppModel& model) {
                return std::make_unique<PerformanceModel>(PerformanceServices::standard(), model.defaults(),
                                                          &model.liveLoad());
            },
        .careOrder = 30,
        .settingKeys = {MaintenanceKeys::prefix},
        .hookVerbs = {"weekly", "figures"},
    };
    return row;
}

}  // namespace quillmar::app::PerformanceFeature
