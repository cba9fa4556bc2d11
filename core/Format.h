// Display formatting of byte counts, ages and dates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Date.h"

namespace quillmar::Format {

std::string bytes(uint64_t count);  // decimal file-size style: "Zero KB", "512 bytes", "3.1 MB"
std::string ago(const std::optional<Date>& date);
std::string ago(const std::optional<Date>& date, Date now);
// One readable date form used everywhere a date is shown: "Jan 31, 2025 at 10:00 AM" (local time).
std::string dateTime(Date date);

}  // namespace quillmar::Format
