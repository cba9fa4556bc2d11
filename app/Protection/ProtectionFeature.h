// The Protection section as the shell sees it: the malware scan, what starts by itself, the
// quarantine and the privacy traces.
#pragma once

#include "AppModel.h"
#include "ProtectionModel.h"
#include "Section.h"

namespace quillmar::app::ProtectionFeature {

inline constexpr Section section{"Protection"};

inline const SectionDescriptor& descriptor() {
    static const SectionDescriptor row{
        .section = section,
        .symbol = "checkmark.shield",
        .group = "Maintain",
        .view = "ProtectionView",
        .makeModel =
            [](AppModel& model) {
                return std::make_unique<ProtectionModel>(ProtectionServices::standard(), model.defaults());
            },
        .careOrder = 10,
        .settingKeys = {ProtectionKeys::prefix, ProtectionKeys::estimatePrefix},
        .hookVerbs = {"quickscan", "fullscan", "quickcheck", "stop"},
    };
    return row;
}

}  // namespace quillmar::app::ProtectionFeature
