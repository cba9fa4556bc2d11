#include "Features.h"

#include <memory>

#include "AppModel.h"
#include "AppsModel.h"
#include "CloudModel.h"
#include "ClutterModel.h"
#include "PerformanceModel.h"
#include "ProtectionModel.h"

namespace quillmar::app::Features {

// One line per feature; the order is the Home cards' and Run Care's.
void registerStandard(AppModel& model) {
    model.registerFeature(std::make_unique<ProtectionModel>(ProtectionServices::standard(), model.defaults()));
    model.registerFeature(std::make_unique<AppsModel>(AppsServices::standard()));
    model.registerFeature(std::make_unique<PerformanceModel>(PerformanceServices::standard(), model.defaults()));
    model.registerFeature(std::make_unique<ClutterModel>(ClutterServices::standard()));
    model.registerFeature(std::make_unique<CloudModel>(CloudServices::standard()));
}

}  // namespace quillmar::app::Features
