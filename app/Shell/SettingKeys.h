// Every key of the defaults store with its default, named once: code reads and writes settings
// only through these, so a key cannot be spelt two ways.
#pragma once

#include <cstdint>
#include <string>

namespace quillmar::app {

struct IntegerSetting {
    std::string key;
    int64_t fallback;
};
struct TextSetting {
    std::string key;
    std::string fallback;
};
struct FlagSetting {
    std::string key;
    bool fallback;
};

namespace SettingKeys {
// The settings window's three settings.
inline const IntegerSetting dormantDays{"dormantDays", 30};
inline const TextSetting extraRoots{"extraRoots", ""};
inline const IntegerSetting lowDiskWarningGB{"lowDiskWarningGB", 20};
// Animations stop where the user asked for less motion.
inline const FlagSetting reduceMotion{"reduceMotion", false};
}  // namespace SettingKeys

// The protection model's stored choice and state: the last scan's summary (JSON, null for none)
// and its detections (a JSON array).
namespace ProtectionKeys {
inline const FlagSetting useClam{"protection.useClam", false};
inline const TextSetting lastSummary{"protection.lastSummary", "null"};
inline const TextSetting detections{"protection.detections", "[]"};
}  // namespace ProtectionKeys

// The remembered file counts of the long jobs; 0 when none was stored.
namespace EstimateKeys {
inline const IntegerSetting storage{"estimate.storage", 0};
IntegerSetting map(const std::string& root);          // "estimate.map." and the folder, exactly
IntegerSetting malware(const std::string& modeWord);  // "estimate.malware." and "Quick" or "Full"
}  // namespace EstimateKeys

// When a maintenance task last ran well, as an ISO date; "" when it never did.
namespace MaintenanceKeys {
TextSetting lastRun(const std::string& taskId);  // "maintenance.lastRun." and the task's id
}  // namespace MaintenanceKeys

}  // namespace quillmar::app
