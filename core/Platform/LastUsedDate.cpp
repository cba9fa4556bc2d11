/*
 * Reads a date from a 16-byte extended attribute and converts it to a system clock time, refusing
 * values the clock cannot represent. The writer stores the same layout, so what it writes within
 * that range reads back as the same date.
 */
#include "Platform/LastUsedDate.h"

#include <sys/xattr.h>

#include <array>
#include <limits>

namespace quillmar::Platform::LastUsedDate {

namespace {

int64_t littleEndian(const std::array<unsigned char, 16>& bytes, size_t offset) {
    uint64_t value = 0;
    // Each byte is widened before the shift, since shifting a promoted int by 32 or more is
    // undefined. Bytes 01 02 followed by zeros give 1 + 2 * 256 = 513.
    for (size_t i = 0; i < 8; ++i) value |= static_cast<uint64_t>(bytes[offset + i]) << (8 * i);
    return static_cast<int64_t>(value);
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> read(const std::string& path) {
    std::array<unsigned char, 16> bytes{};
    const ssize_t length = ::getxattr(path.c_str(), attribute, bytes.data(), bytes.size());
    // A shorter attribute returns a smaller length and a longer one fails with ERANGE, so both end
    // here.
    if (length != static_cast<ssize_t>(bytes.size())) return std::nullopt;
    const int64_t seconds = littleEndian(bytes, 0);
    const int64_t nanoseconds = littleEndian(bytes, 8);
    // A date the clock cannot hold is damaged data, not a date.
    using Clock = std::chrono::system_clock;
    // The second taken off leaves room for the nanoseconds added below. The range check must
    // precede that sum, which is computed in nanoseconds and could overflow.
    constexpr int64_t limit = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count() - 1;
    if (seconds <= -limit || seconds >= limit || nanoseconds < 0 || nanoseconds >= 1'000'000'000) return std::nullopt;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(seconds) +
                                                                         std::chrono::nanoseconds(nanoseconds)));
}

bool writeForTesting(const std::string& path, int64_t secondsSince1970, int64_t nanoseconds) {
    std::array<unsigned char, 16> bytes{};
    for (size_t i = 0; i < 8; ++i) {
        // Going through an unsigned type keeps the bit pattern of dates before 1970, which are
        // negative.
        bytes[i] = static_cast<unsigned char>(static_cast<uint64_t>(secondsSince1970) >> (8 * i));
        bytes[8 + i] = static_cast<unsigned char>(static_cast<uint64_t>(nanoseconds) >> (8 * i));
    }
    return ::setxattr(path.c_str(), attribute, bytes.data(), bytes.size(), 0) == 0;
}

}  // namespace quillmar::Platform::LastUsedDate
