#include "Format.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace quillmar::Format {
namespace {

__extension__ typedef unsigned __int128 Wide;

// Rounds numerator / denominator to the nearest whole number, ties to even, as the platform's
// number formatter does.
Wide roundedQuotient(Wide numerator, Wide denominator) {
    const Wide quotient = numerator / denominator;
    const Wide remainder = numerator % denominator;
    const Wide twice = remainder * 2;
    if (twice > denominator || (twice == denominator && (quotient & 1) != 0)) return quotient + 1;
    return quotient;
}

std::string decimalText(uint64_t value) { return std::to_string(value); }

}  // namespace

std::string bytes(uint64_t count) {
    constexpr uint64_t maxSigned = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (count > maxSigned) count = maxSigned;
    if (count == 0) return "Zero KB";
    if (count == 1) return "1 byte";
    if (count < 1000) return decimalText(count) + " bytes";

    static constexpr const char* units[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
    static constexpr unsigned decimals[] = {0, 0, 1, 2, 2, 2, 2};
    constexpr size_t lastUnit = 6;

    size_t unit = 1;
    Wide divisor = 1000;
    while (unit < lastUnit && count >= divisor * 1000) {
        divisor *= 1000;
        ++unit;
    }
    Wide scale = 1;
    for (unsigned i = 0; i < decimals[unit]; ++i) scale *= 10;
    Wide scaled = roundedQuotient(static_cast<Wide>(count) * scale, divisor);
    // 999,999 bytes round to 1,000 KB, which is shown as the next unit: 1 MB.
    if (scaled >= 1000 * scale && unit < lastUnit) {
        divisor *= 1000;
        ++unit;
        scale = 1;
        for (unsigned i = 0; i < decimals[unit]; ++i) scale *= 10;
        scaled = roundedQuotient(static_cast<Wide>(count) * scale, divisor);
    }
    const auto whole = static_cast<uint64_t>(scaled / scale);
    auto fraction = static_cast<uint64_t>(scaled % scale);
    unsigned digits = decimals[unit];
    // Trailing zeros of the fraction are not shown: 1.50 GB is "1.5 GB", 2.00 GB is "2 GB".
    while (digits > 0 && fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    std::string text = decimalText(whole);
    if (digits > 0) {
        std::string fractionText = decimalText(fraction);
        fractionText.insert(0, digits - fractionText.size(), '0');
        text += "." + fractionText;
    }
    return text + " " + units[unit];
}

std::string ago(const std::optional<Date>& date, Date now) {
    if (!date) return "never";
    // Whole days since the date, the fraction dropped toward zero. The difference is taken in
    // clock ticks, exact at every day boundary; only when it would overflow (a date centuries
    // away) is it taken in floating point instead.
    constexpr int64_t ticksPerDay = 86400LL * Date::duration::period::den / Date::duration::period::num;
    int64_t ticks = 0;
    int64_t days = 0;
    if (!__builtin_sub_overflow(now.time_since_epoch().count(), date->time_since_epoch().count(), &ticks)) {
        days = ticks / ticksPerDay;
    } else {
        const double seconds = std::chrono::duration<double>(now.time_since_epoch()).count() -
                               std::chrono::duration<double>(date->time_since_epoch()).count();
        days = static_cast<int64_t>(std::trunc(seconds / 86400.0));
    }
    if (days <= 0) return "today";
    if (days == 1) return "yesterday";
    if (days <= 29) return std::to_string(days) + " days ago";
    if (days <= 364) {
        const int64_t months = days / 30;
        return std::to_string(months) + (months == 1 ? " month ago" : " months ago");
    }
    const int64_t years = days / 365;
    return std::to_string(years) + (years == 1 ? " year ago" : " years ago");
}

std::string ago(const std::optional<Date>& date) { return ago(date, std::chrono::system_clock::now()); }

std::string dateTime(Date date) {
    const std::time_t seconds =
        static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count());
    std::tm local {};
    if (localtime_r(&seconds, &local) == nullptr) return "";
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%s %d, %d at %d:%02d %s", months[local.tm_mon % 12], local.tm_mday,
                  local.tm_year + 1900, hour12, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
    return buffer;
}

}  // namespace quillmar::Format
