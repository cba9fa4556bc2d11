/*
 * Gives each map root its own key: "/data" yields "estimate.map./data".
 */
#include "SettingKeys.h"

namespace quillmar::app::EstimateKeys {

IntegerSetting map(const std::string& root) { return {"estimate.map." + root, 0}; }

}  // namespace quillmar::app::EstimateKeys
