/*
 * Converts between clock instants, second counts and ISO 8601 text using integer calendar
 * arithmetic in UTC, without the system's time zone data. Writing splits an instant into days and
 * seconds of the day and turns the days into a calendar date. Reading checks the fields first,
 * then goes the opposite way through a day count and dateFromSeconds. That function clamps, so the
 * reader compares the result with its input to detect dates out of range. The functions share no
 * changing state.
 */
#include "Date.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace quillmar {

Date dateFromSeconds(int64_t secondsSince1970) {
    using Ticks = Date::duration;
    constexpr int64_t ticksPerSecond = Ticks::period::den / Ticks::period::num;
    // Stops one second short of the last whole second, so that parseISODate can add a fraction
    // without overflow. With nanosecond ticks the limit is 9,223,372,035 seconds.
    constexpr int64_t limit = std::numeric_limits<Ticks::rep>::max() / ticksPerSecond - 1;
    const int64_t seconds = std::clamp(secondsSince1970, -limit, limit);
    return Date(std::chrono::duration_cast<Ticks>(std::chrono::seconds(seconds)));
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (no time zone involved).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before. For 1970-01-01 this gives year 1969, era 4, year 369 of the era,
    // day 306 of that year and day 135080 of the era: 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // falls in era -1 as its year 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, with the same March-based years and 400-year eras.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last term matters only on the final day
    // of an era: day 146096 gives 145999 / 365 = 399, where 146000 would give a year 400 that does
    // not exist.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months since March, 0 to 11; 10 and 11 are January and February, which the last line moves
    // into the next calendar year.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
unsigned daysInMonth(int64_t y, unsigned m) {
    static constexpr unsigned table[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : table[m - 1];
}

// Reads exactly `count` decimal digits at `pos`.
std::optional<unsigned> digitsAt(std::string_view text, size_t pos, size_t count) {
    if (pos + count > text.size()) return std::nullopt;
    unsigned value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

}  // namespace

std::string isoDateText(Date date) {
    // Whole seconds, rounded toward the past so that a fraction never moves a date forward.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // The remainder takes the sign of the dividend, so times before 1970 need a borrowed day:
    // second -1 becomes day -1 with 86399 left, 1969-12-31T23:59:59Z.
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, year, month, day);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(year), month,
                  day, static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60));
    return buffer;
}

// Accepts the written form (2025-01-31T10:00:00Z) and, from other writers, a fraction of a
// second and a numeric offset (+02:00, -0500) in place of Z.
std::optional<Date> parseISODate(std::string_view text) {
    const auto year = digitsAt(text, 0, 4);
    const auto month = digitsAt(text, 5, 2);
    const auto day = digitsAt(text, 8, 2);
    const auto hour = digitsAt(text, 11, 2);
    const auto minute = digitsAt(text, 14, 2);
    const auto second = digitsAt(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // Six fields found means at least 19 characters, so these fixed positions exist.
    if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    // The month is tested before daysInMonth is reached, which keeps the table lookup in range. A
    // leap second written as 60 is refused.
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59 ||
        *second > 59) {
        return std::nullopt;
    }
    size_t pos = 19;
    int64_t nanos = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        const size_t start = pos;
        // The first digit is worth a tenth of a second in nanoseconds: ".25" adds 200000000 and
        // 50000000. After nine digits the scale is 0, so further digits are read but add nothing.
        int64_t scale = 100000000;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            nanos += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start) return std::nullopt;
    }
    int64_t offsetSeconds = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '+' ? 1 : -1;
        ++pos;
        const auto offsetHours = digitsAt(text, pos, 2);
        if (!offsetHours) return std::nullopt;
        pos += 2;
        if (pos < text.size() && text[pos] == ':') ++pos;
        const auto offsetMinutes = digitsAt(text, pos, 2);
        if (!offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
        pos += 2;
        offsetSeconds = sign * static_cast<int64_t>(*offsetHours * 3600 + *offsetMinutes * 60);
    } else {
        // A time without Z or an offset is refused, as its instant would be unknown.
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    // The offset is subtracted to reach UTC: 10:00:00+02:00 becomes 08:00:00Z.
    const int64_t seconds = daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second -
                            offsetSeconds;
    // The clock counts nanoseconds in 64 bits, about 292 years either side of 1970; a date beyond
    // that cannot be held and is refused rather than wrapped.
    const Date whole = dateFromSeconds(seconds);
    if (std::chrono::floor<std::chrono::seconds>(whole.time_since_epoch()).count() != seconds) return std::nullopt;
    return whole + std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(nanos));
}

}  // namespace quillmar
