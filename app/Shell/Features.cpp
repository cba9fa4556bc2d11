#include "Features.h"

#include "AppsFeature.h"
#include "CloudFeature.h"
#include "ClutterFeature.h"
#include "MenuBarFeature.h"
#include "PerformanceFeature.h"
#include "ProtectionFeature.h"

namespace quillmar::app::Features {

// One line per section; a feature's line is all the shell needs of it.
const SectionList& standard() {
    static const SectionList list{
        &Sections::home(),
        &Sections::developer(),
        &Sections::cleanup(),
        &Sections::map(),
        &ClutterFeature::descriptor(),
        &AppsFeature::descriptor(),
        &ProtectionFeature::descriptor(),
        &PerformanceFeature::descriptor(),
        &CloudFeature::descriptor(),
        &Sections::activity(),
    };
    return list;
}

const MenuBarExtra& menuBar() { return MenuBarFeature::descriptor(); }

}  // namespace quillmar::app::Features
