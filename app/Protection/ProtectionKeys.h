// The protection model's stored choice and state: the last scan's summary (JSON, null for none)
// and its detections (a JSON array), and the remembered file count of each kind of scan.
#pragma once

#include <string>
#include <string_view>

#include "SettingKeys.h"

namespace quillmar::app::ProtectionKeys {

inline constexpr std::string_view prefix = "protection.";
inline const FlagSetting useClam{"protection.useClam", false};
inline const TextSetting lastSummary{"protection.lastSummary", "null"};
inline const TextSetting detections{"protection.detections", "[]"};

// "estimate.malware." and "Quick" or "Full"; 0 when none was stored.
inline constexpr std::string_view estimatePrefix = "estimate.malware.";
inline IntegerSetting estimate(const std::string& modeWord) { return {std::string(estimatePrefix) + modeWord, 0}; }

}  // namespace quillmar::app::ProtectionKeys
