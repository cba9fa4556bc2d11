// When an app was last opened. The desktop system keeps that date in its metadata index; Linux
// has no such index, so the date is read from the extended attribute the desktop system also
// writes on the bundle itself, where a copied or shared file system has carried it over.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quillmar::Platform::LastUsedDate {

// 16 bytes: whole seconds since 1970 and nanoseconds, each a little-endian 64-bit number.
inline constexpr const char* attribute = "user.com.apple.lastuseddate#PS";

// The date stored on the path (a final link is followed); absent when the attribute is missing,
// unreadable or not 16 bytes long.
std::optional<std::chrono::system_clock::time_point> read(const std::string& path);

// Tests only: stores the date on the path. False when the file system keeps no user attributes.
bool writeForTesting(const std::string& path, int64_t secondsSince1970, int64_t nanoseconds = 0);

}  // namespace quillmar::Platform::LastUsedDate
