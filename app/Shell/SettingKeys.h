// Every key of the defaults store with its default, named once: code reads and writes settings
// only through these, so a key cannot be spelt two ways. These are the shell's; a feature names
// its own in its folder and claims their beginnings in its section's descriptor.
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

// The remembered file counts of the long jobs; 0 when none was stored.
namespace EstimateKeys {
inline const IntegerSetting storage{"estimate.storage", 0};
IntegerSetting map(const std::string& root);  // "estimate.map." and the folder, exactly
}  // namespace EstimateKeys

}  // namespace quillmar::app
