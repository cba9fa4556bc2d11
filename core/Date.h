// Dates: system-clock instants, and their written form (ISO 8601, whole seconds, UTC). Includes
// nothing of ours, so every layer can use it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar {

// Dates are system-clock instants; the written form keeps whole seconds only.
using Date = std::chrono::system_clock::time_point;

// A date from whole seconds since 1970, clamped to what a Date can hold (about the years 1678 to
// 2262): file times and commit times come from outside and may lie far beyond that.
Date dateFromSeconds(int64_t secondsSince1970);

// The written form: 2025-01-31T10:00:00Z, the fraction of a second dropped.
std::string isoDateText(Date date);
// Reads the written form and, from other writers, a fraction of a second and a numeric offset
// (+02:00, -0500) in place of Z. Absent for anything else or a date a Date cannot hold.
std::optional<Date> parseISODate(std::string_view text);

}  // namespace quillmar
