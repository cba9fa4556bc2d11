/*
 * Pure conversions from raw load figures to short display strings.
 */
#include "LoadText.h"

#include <cmath>
#include <cstdint>

#include "Format.h"

namespace quillmar::app::LoadText {

std::string uptimeText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // 93,784 seconds hold 1 whole day; the 7,384 left over hold 2 whole hours, so the text is "1d
    // 2h".
    const auto days = static_cast<int64_t>(seconds / 86400);
    const auto hours = static_cast<int64_t>(std::fmod(seconds, 86400) / 3600);
    const auto minutes = static_cast<int64_t>(std::fmod(seconds, 3600) / 60);
    if (days < 1) return std::to_string(hours) + "h " + std::to_string(minutes) + "m";
    return std::to_string(days) + "d " + std::to_string(hours) + "h";
}

std::string rate(double bytesPerSecond) {
    if (!(bytesPerSecond > 0)) bytesPerSecond = 0;  // also NaN
    // Converting a double beyond the uint64_t range is undefined, so rates from 1.8e19, just under
    // 2^64, become the largest value instead.
    const uint64_t bytes = bytesPerSecond >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(bytesPerSecond);
    return Format::bytes(bytes) + "/s";
}

std::string cpuGauge(double share) { return std::to_string(static_cast<int64_t>(std::round(share * 100))) + "%"; }

std::string cpuPopover(double share) { return std::to_string(static_cast<int64_t>(std::trunc(share * 100))) + "%"; }

}  // namespace quillmar::app::LoadText
