#include "SettingKeys.h"

namespace quillmar::app::EstimateKeys {

IntegerSetting map(const std::string& root) { return {"estimate.map." + root, 0}; }
IntegerSetting malware(const std::string& modeWord) { return {"estimate.malware." + modeWord, 0}; }

}  // namespace quillmar::app::EstimateKeys

namespace quillmar::app::MaintenanceKeys {

TextSetting lastRun(const std::string& taskId) { return {"maintenance.lastRun." + taskId, ""}; }

}  // namespace quillmar::app::MaintenanceKeys
