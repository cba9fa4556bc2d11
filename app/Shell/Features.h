// The app's feature models: which exist, each made with its own services.
#pragma once

namespace quillmar::app {

class AppModel;

namespace Features {
// Creates every feature model with its standard services and registers it with the model.
void registerStandard(AppModel& model);
}  // namespace Features

}  // namespace quillmar::app
