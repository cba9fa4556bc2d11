#include "Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "DedupedSize.h"
#include "DiskSpace.h"

namespace quillmar::Paths {
namespace {

std::string readHome() {
    // Only an absolute folder will do: every scanner builds its paths below this one, and a
    // relative one would make them depend on the working folder.
    const char* env = std::getenv("HOME");
    if (env != nullptr && env[0] == '/') return env;
    // Without $HOME the account database still knows the folder.
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    // The conventional home of accounts that have none: scans then find nothing instead of
    // walking the whole disk as if it were the user's.
    return "/nonexistent";
}

std::string& homeStorage() {
    static std::string home = readHome();  // one-time initialisation is thread-safe
    return home;
}

}  // namespace

const std::string& home() { return homeStorage(); }

void setHomeForTesting(std::string path) { homeStorage() = std::move(path); }

std::string inHome(std::string_view relative) { return join(home(), relative); }

bool exists(const std::string& path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

bool isDir(const std::string& path) {
    struct stat info {};
    return !path.empty() && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<Date> modDate(const std::string& path) {
    struct stat info {};
    if (path.empty() || lstat(path.c_str(), &info) != 0) return std::nullopt;
    return dateFromSeconds(info.st_mtim.tv_sec);
}

std::vector<std::string> children(const std::string& folder) {
    std::vector<std::string> paths;
    if (folder.empty()) return paths;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return paths;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return paths;
    }
    // Names are kept as raw bytes: a name that is not valid UTF-8 must still name its file.
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        paths.push_back(join(folder, name));
    }
    closedir(dir);
    return paths;
}

std::string pretty(std::string_view path) {
    const std::string& homeFolder = home();
    if (homeFolder.empty() || path.substr(0, homeFolder.size()) != homeFolder) return std::string(path);
    return "~" + std::string(path.substr(homeFolder.size()));
}

<<<<<<< HEAD
}  // namespace quillmar::Paths
=======
bool hasAncestor(std::string_view path, const std::unordered_set<std::string>& set) {
    if (set.empty()) return false;
    std::string p = parent(path);
    while (p.size() > 1) {
        if (set.count(p) != 0) return true;
        p = parent(p);
    }
    return false;
}

std::optional<std::string> readSmallFile(const std::string& path, size_t maxBytes) {
    if (path.empty()) return std::nullopt;
    // O_NONBLOCK: opening a FIFO must not wait for a writer. O_NOCTTY: a terminal device never
    // becomes our controlling terminal. Both are harmless for the regular files we accept.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> result;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) <= maxBytes) {
        std::string contents;
        contents.resize(static_cast<size_t>(info.st_size));
        size_t filled = 0;
        bool ok = true;
        // Read until end of file; a file that grew past the cap since fstat is refused as well.
        while (true) {
            if (filled == contents.size()) {
                if (contents.size() > maxBytes) {
                    ok = false;
                    break;
                }
                contents.resize(std::min(maxBytes + 1, std::max<size_t>(contents.size() * 2, 4096)));
            }
            const ssize_t got = read(fd, contents.data() + filled, contents.size() - filled);
            if (got < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            if (got == 0) break;
            filled += static_cast<size_t>(got);
        }
        if (ok && filled <= maxBytes) {
            contents.resize(filled);
            result = std::move(contents);
        }
    }
    close(fd);
    return result;
}

}  // namespace Paths

// ---------------------------------------------------------------------------------------------
// Format

namespace Format {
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

}  // namespace Format

// ---------------------------------------------------------------------------------------------
// DiskSpace and dedupedSize

DiskSpace DiskSpace::current(const std::string& path) {
    DiskSpace space;
    struct statvfs info {};
    if (path.empty() || statvfs(path.c_str(), &info) != 0) return space;
    const uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    space.total = static_cast<uint64_t>(info.f_blocks) * unit;
    // The bytes an unprivileged user may still write; Linux has no separate figure for
    // "important" use, so the plain available capacity stands.
    space.free = static_cast<uint64_t>(info.f_bavail) * unit;
    return space;
}

std::vector<CleanItem> withoutNested(const std::vector<CleanItem>& items) {
    std::unordered_set<std::string> paths;
    for (const auto& item : items) {
        if (item.path) paths.insert(*item.path);
    }
    std::vector<CleanItem> kept;
    for (const auto& item : items) {
        if (!item.path || !Paths::hasAncestor(*item.path, paths)) kept.push_back(item);
    }
    return kept;
}

uint64_t dedupedSize(const std::vector<CleanItem>& items) {
    uint64_t total = 0;
    for (const auto& item : withoutNested(items)) {
        // Saturates rather than wrapping, so a total can never look smaller than its parts.
        total = item.size > std::numeric_limits<uint64_t>::max() - total ? std::numeric_limits<uint64_t>::max()
                                                                         : total + item.size;
    }
    return total;
}

}  // namespace quillmar
>>>>>>> main
