// The texts of the live load that the Performance screen and the tray popover both show, as pure
// functions so that they are pinned by tests: uptime, rates and processor figures.
#pragma once

#include <string>

namespace quillmar::app::LoadText {

// "–": a live figure without a sample.
inline constexpr const char* dash = "\u2013";

// "<h>h <m>m" below a day, else "<d>d <h>h".
std::string uptimeText(double seconds);
// Bytes per second as "<bytes>/s"; below 0 counts as 0.
std::string rate(double bytesPerSecond);
// The gauge's processor figure: the share times 100, halves away from zero ("100%" for 0.996).
std::string cpuGauge(double share);
// The popover's processor figure: cut toward zero ("99%" for 0.999).
std::string cpuPopover(double share);

}  // namespace quillmar::app::LoadText
