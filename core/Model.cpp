#include "Model.h"

#include <sys/random.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <random>

namespace quillmar {

Date dateFromSeconds(int64_t secondsSince1970) {
    using Ticks = Date::duration;
    constexpr int64_t ticksPerSecond = Ticks::period::den / Ticks::period::num;
    constexpr int64_t limit = std::numeric_limits<Ticks::rep>::max() / ticksPerSecond - 1;
    const int64_t seconds = std::clamp(secondsSince1970, -limit, limit);
    return Date(std::chrono::duration_cast<Ticks>(std::chrono::seconds(seconds)));
}

// ---------------------------------------------------------------------------------------------
// Tier, Verdict, Category

namespace TierInfo {
std::string_view label(Tier tier) {
    switch (tier) {
        case Tier::safe: return "Safe";
        case Tier::review: return "Review";
        case Tier::careful: return "Careful";
    }
    return "Safe";
}

std::string_view meaning(Tier tier) {
    switch (tier) {
        case Tier::safe: return "Rebuilt automatically or never needed again.";
        case Tier::review: return "Can be rebuilt, at a cost in time or download.";
        case Tier::careful: return "Might hold the only copy of something. Goes to Trash.";
    }
    return "";
}

std::optional<Tier> fromRaw(int64_t raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<Tier>(raw);
}
}  // namespace TierInfo

namespace VerdictInfo {
std::optional<Verdict> fromRaw(int64_t raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<Verdict>(raw);
}
}  // namespace VerdictInfo

namespace CategoryInfo {
namespace {
struct CategoryRow {
    std::string_view name;
    std::string_view symbol;
};
// In declaration order; the first seven are the developer categories.
constexpr std::array<CategoryRow, 18> rows{{
    {"Project build output", "shippingbox"},
    {"Package caches", "archivebox"},
    {"Xcode & simulators", "hammer"},
    {"Docker", "cube.transparent"},
    {"Editors & coding agents", "chevron.left.forwardslash.chevron.right"},
    {"Git", "arrow.triangle.branch"},
    {"Databases & backups", "cylinder.split.1x2"},
    {"System junk", "gearshape.2"},
    {"App caches", "square.stack.3d.up"},
    {"Logs", "doc.plaintext"},
    {"Trash", "trash"},
    {"Mail attachments", "paperclip"},
    {"Installers", "opticaldiscdrive"},
    {"Device backups", "iphone"},
    {"App leftovers", "puzzlepiece.extension"},
    {"Clutter", "doc.on.doc"},
    {"Cloud", "icloud"},
    {"Privacy", "hand.raised"},
}};

size_t position(Category category) {
    const auto index = static_cast<size_t>(category);
    return index < rows.size() ? index : 0;
}
}  // namespace

std::string_view rawValue(Category category) { return rows[position(category)].name; }
std::string_view symbol(Category category) { return rows[position(category)].symbol; }
bool isDeveloper(Category category) { return static_cast<int>(category) < 7; }

std::optional<Category> fromRaw(std::string_view displayName) {
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].name == displayName) return static_cast<Category>(i);
    }
    return std::nullopt;
}
}  // namespace CategoryInfo

// ---------------------------------------------------------------------------------------------
// CleanAction

bool CleanAction::isRecoverable() const { return as<Trash>() != nullptr || as<TrashDuplicate>() != nullptr; }

bool CleanAction::runsTool() const { return as<Command>() != nullptr || as<RemoveWorktree>() != nullptr; }

std::string CleanAction::summary() const {
    if (const auto* d = as<Delete>()) {
        return d->paths.size() == 1 ? "Delete" : "Delete " + std::to_string(d->paths.size()) + " items";
    }
    if (as<DeleteContents>() != nullptr) return "Empty folder";
    if (as<Trash>() != nullptr || as<TrashDuplicate>() != nullptr) return "Move to Trash";
    if (const auto* c = as<Command>()) {
        std::string text = c->tool;
        for (const auto& arg : c->args) text += " " + arg;
        return text;
    }
    if (as<RemoveWorktree>() != nullptr) return "git worktree remove";
    if (const auto* e = as<EvictFromCloud>()) {
        return e->paths.size() == 1 ? "Remove download" : "Remove " + std::to_string(e->paths.size()) + " downloads";
    }
    return "";
}

// ---------------------------------------------------------------------------------------------
// CleanItem

std::string newUUID() {
    unsigned char bytes[16];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got <= 0) break;
        filled += static_cast<size_t>(got);
    }
    if (filled < sizeof bytes) {
        // getrandom is only missing on very old kernels; the id needs uniqueness, not secrecy.
        std::random_device device;
        for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

CleanItem CleanItem::create(Fields fields) {
    CleanItem item;
    if (fields.id) item.id = std::move(*fields.id);
    else if (fields.path) item.id = *fields.path;
    else item.id = newUUID();
    item.title = std::move(fields.title);
    item.category = fields.category;
    item.group = std::move(fields.group);
    item.path = std::move(fields.path);
    item.size = fields.size;
    item.tier = fields.tier;
    item.explanation = std::move(fields.explanation);
    item.rebuild = std::move(fields.rebuild);
    item.lastUsed = fields.lastUsed;
    item.action = std::move(fields.action);
    item.warnings = std::move(fields.warnings);
    item.sizeIsEstimate = fields.sizeIsEstimate;
    return item;
}

// ---------------------------------------------------------------------------------------------
// GitState and ProjectInfo

bool GitState::isClean() const { return dirtyFiles == 0 && untrackedFiles == 0 && stashes == 0; }

bool GitState::isPushed() const {
    return hasUpstream && ahead == 0 && (!unpushedBranches || *unpushedBranches == 0);
}

std::optional<std::string> GitState::riskSummary() const {
    std::vector<std::string> parts;
    const auto count = [&](int64_t n, const char* noun, const char* plural) {
        parts.push_back(std::to_string(n) + noun + (n == 1 ? "" : plural));
    };
    if (dirtyFiles > 0) count(dirtyFiles, " uncommitted change", "s");
    if (untrackedFiles > 0) count(untrackedFiles, " untracked file", "s");
    if (ahead > 0) count(ahead, " unpushed commit", "s");
    if (!hasUpstream) parts.emplace_back("branch has no upstream");
    if (stashes > 0) count(stashes, " stash", "es");
    if (unpushedBranches && *unpushedBranches > 0) {
        count(*unpushedBranches, " unpushed commit", "s");
        parts.back() += " on other branches";
    }
    if (parts.empty()) return std::nullopt;
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += ", ";
        text += parts[i];
    }
    return text;
}

std::optional<Date> ProjectInfo::lastActivity() const {
    if (newestSourceChange && lastCommit) return std::max(*newestSourceChange, *lastCommit);
    if (newestSourceChange) return newestSourceChange;
    return lastCommit;
}

bool ProjectInfo::isDormant(int64_t days) const {
    const auto last = lastActivity();
    if (!last) return true;
    // The difference in clock ticks is exact; a date centuries away would overflow it, and is
    // then compared in floating point, where such a distance is never near the boundary.
    const Date now = std::chrono::system_clock::now();
    int64_t ticks = 0;
    double elapsed = 0;
    if (!__builtin_sub_overflow(now.time_since_epoch().count(), last->time_since_epoch().count(), &ticks)) {
        elapsed = std::chrono::duration<double>(Date::duration(ticks)).count();
    } else {
        elapsed = std::chrono::duration<double>(now.time_since_epoch()).count() -
                  std::chrono::duration<double>(last->time_since_epoch()).count();
    }
    return elapsed > static_cast<double>(days) * 86400.0;
}

// ---------------------------------------------------------------------------------------------
// Stored form

namespace Stored {
namespace {

using Json = nlohmann::json;

// Days since 1970-01-01 of a proleptic Gregorian date (no time zone involved).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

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

template <class T>
Decoded<T> failure(std::string message) {
    Decoded<T> decoded;
    decoded.error = std::move(message);
    return decoded;
}

template <class T>
Decoded<T> success(T value) {
    Decoded<T> decoded;
    decoded.value = std::move(value);
    return decoded;
}

std::string missing(std::string_view key) {
    return "The value for the key \"" + std::string(key) + "\" is missing.";
}

std::string wrongType(std::string_view key, std::string_view expected) {
    return "The value for the key \"" + std::string(key) + "\" is not " + std::string(expected) + ".";
}

// Field readers. Each returns false and sets `error` when the field cannot be read.
class Reader final {
public:
    explicit Reader(const Json& object) : object_(object) {}

    bool isObject(std::string_view what) {
        if (object_.is_object()) return true;
        error = "The " + std::string(what) + " is not a JSON object.";
        return false;
    }

    const Json* find(std::string_view key) const {
        const auto it = object_.find(std::string(key));
        if (it == object_.end() || it->is_null()) return nullptr;
        return &*it;
    }

    bool text(std::string_view key, std::string& out) {
        const Json* value = find(key);
        if (value == nullptr) return fail(missing(key));
        if (!value->is_string()) return fail(wrongType(key, "a text"));
        out = value->get<std::string>();
        return true;
    }

    bool optionalText(std::string_view key, std::optional<std::string>& out) {
        if (find(key) == nullptr) {
            out.reset();
            return true;
        }
        std::string value;
        if (!text(key, value)) return false;
        out = std::move(value);
        return true;
    }

    bool texts(std::string_view key, std::vector<std::string>& out) {
        const Json* value = find(key);
        if (value == nullptr) return fail(missing(key));
        if (!value->is_array()) return fail(wrongType(key, "a list of texts"));
        out.clear();
        for (const auto& element : *value) {
            if (!element.is_string()) return fail(wrongType(key, "a list of texts"));
            out.push_back(element.get<std::string>());
        }
        return true;
    }

    bool flag(std::string_view key, bool& out) {
        const Json* value = find(key);
        if (value == nullptr) return fail(missing(key));
        if (!value->is_boolean()) return fail(wrongType(key, "true or false"));
        out = value->get<bool>();
        return true;
    }

    bool unsignedNumber(std::string_view key, uint64_t& out) {
        const Json* value = find(key);
        if (value == nullptr) return fail(missing(key));
        if (value->is_number_unsigned()) {
            out = value->get<uint64_t>();
            return true;
        }
        if (value->is_number_integer() && value->get<int64_t>() >= 0) {
            out = static_cast<uint64_t>(value->get<int64_t>());
            return true;
        }
        if (value->is_number_float()) {
            // A whole number written with a fraction part (1.0) is still that number.
            const double number = value->get<double>();
            if (number >= 0 && number < 18446744073709551616.0 && std::floor(number) == number) {
                out = static_cast<uint64_t>(number);
                return true;
            }
        }
        return fail(wrongType(key, "a whole number of zero or more"));
    }

    bool signedNumber(std::string_view key, int64_t& out) {
        const Json* value = find(key);
        if (value == nullptr) return fail(missing(key));
        if (value->is_number_integer() && !value->is_number_unsigned()) {
            out = value->get<int64_t>();
            return true;
        }
        if (value->is_number_unsigned() &&
            value->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            out = static_cast<int64_t>(value->get<uint64_t>());
            return true;
        }
        if (value->is_number_float()) {
            const double number = value->get<double>();
            if (number >= -9223372036854775808.0 && number < 9223372036854775808.0 && std::floor(number) == number) {
                out = static_cast<int64_t>(number);
                return true;
            }
        }
        return fail(wrongType(key, "a whole number"));
    }

    bool optionalSignedNumber(std::string_view key, std::optional<int64_t>& out) {
        if (find(key) == nullptr) {
            out.reset();
            return true;
        }
        int64_t value = 0;
        if (!signedNumber(key, value)) return false;
        out = value;
        return true;
    }

    bool optionalDate(std::string_view key, std::optional<Date>& out) {
        const Json* value = find(key);
        if (value == nullptr) {
            out.reset();
            return true;
        }
        if (!value->is_string()) return fail(wrongType(key, "a date text"));
        const auto date = parseDate(value->get_ref<const std::string&>());
        if (!date) return fail("The value for the key \"" + std::string(key) + "\" is not an ISO 8601 date and time.");
        out = *date;
        return true;
    }

    bool fail(std::string message) {
        error = std::move(message);
        return false;
    }

    std::string error;

private:
    const Json& object_;
};

constexpr std::array<std::string_view, 7> actionKeys{
    "delete", "deleteContents", "trash", "command", "removeWorktree", "evictFromCloud", "trashDuplicate"};

Json pathList(const std::vector<std::string>& paths) {
    Json array = Json::array();
    for (const auto& path : paths) array.push_back(path);
    return array;
}

Json optionalDateJson(const std::optional<Date>& date) { return date ? Json(dateText(*date)) : Json(); }

}  // namespace

std::string dateText(Date date) {
    // Whole seconds, rounded toward the past so that a fraction never moves a date forward.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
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
std::optional<Date> parseDate(std::string_view text) {
    const auto year = digitsAt(text, 0, 4);
    const auto month = digitsAt(text, 5, 2);
    const auto day = digitsAt(text, 8, 2);
    const auto hour = digitsAt(text, 11, 2);
    const auto minute = digitsAt(text, 14, 2);
    const auto second = digitsAt(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59 ||
        *second > 59) {
        return std::nullopt;
    }
    size_t pos = 19;
    int64_t nanos = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        const size_t start = pos;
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
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    const int64_t seconds = daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second -
                            offsetSeconds;
    // The clock counts nanoseconds in 64 bits, about 292 years either side of 1970; a date beyond
    // that cannot be held and is refused rather than wrapped.
    const Date whole = dateFromSeconds(seconds);
    if (std::chrono::floor<std::chrono::seconds>(whole.time_since_epoch()).count() != seconds) return std::nullopt;
    return whole + std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(nanos));
}

Json toJson(const CleanAction& action) {
    Json inner = Json::object();
    std::string key;
    std::visit(
        [&](const auto& payload) {
            using Case = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Case, CleanAction::Delete>) {
                key = "delete";
                inner["_0"] = pathList(payload.paths);
            } else if constexpr (std::is_same_v<Case, CleanAction::DeleteContents>) {
                key = "deleteContents";
                inner["_0"] = payload.path;
            } else if constexpr (std::is_same_v<Case, CleanAction::Trash>) {
                key = "trash";
                inner["_0"] = pathList(payload.paths);
            } else if constexpr (std::is_same_v<Case, CleanAction::Command>) {
                key = "command";
                inner["tool"] = payload.tool;
                inner["args"] = pathList(payload.args);
                if (payload.cwd) inner["cwd"] = *payload.cwd;
            } else if constexpr (std::is_same_v<Case, CleanAction::RemoveWorktree>) {
                key = "removeWorktree";
                inner["repo"] = payload.repo;
                inner["worktree"] = payload.worktree;
            } else if constexpr (std::is_same_v<Case, CleanAction::EvictFromCloud>) {
                key = "evictFromCloud";
                inner["_0"] = pathList(payload.paths);
            } else {
                key = "trashDuplicate";
                inner["path"] = payload.path;
                inner["keeping"] = payload.keeping;
            }
        },
        action.value);
    Json outer = Json::object();
    outer[key] = std::move(inner);
    return outer;
}

Json toJson(const CleanItem& item) {
    Json json = Json::object();
    json["id"] = item.id;
    json["title"] = item.title;
    json["category"] = std::string(CategoryInfo::rawValue(item.category));
    json["group"] = item.group;
    if (item.path) json["path"] = *item.path;
    json["size"] = item.size;
    json["tier"] = static_cast<int>(item.tier);
    json["explanation"] = item.explanation;
    if (item.rebuild) json["rebuild"] = *item.rebuild;
    if (item.lastUsed) json["lastUsed"] = optionalDateJson(item.lastUsed);
    json["action"] = toJson(item.action);
    json["warnings"] = pathList(item.warnings);
    json["sizeIsEstimate"] = item.sizeIsEstimate;
    return json;
}

Json toJson(const GitState& state) {
    Json json = Json::object();
    if (state.branch) json["branch"] = *state.branch;
    json["dirtyFiles"] = state.dirtyFiles;
    json["untrackedFiles"] = state.untrackedFiles;
    json["ahead"] = state.ahead;
    json["hasUpstream"] = state.hasUpstream;
    json["stashes"] = state.stashes;
    if (state.remote) json["remote"] = *state.remote;
    json["isWorktree"] = state.isWorktree;
    if (state.mainRepo) json["mainRepo"] = *state.mainRepo;
    if (state.unpushedBranches) json["unpushedBranches"] = *state.unpushedBranches;
    return json;
}

Json toJson(const ProjectInfo& project) {
    Json json = Json::object();
    json["path"] = project.path;
    json["name"] = project.name;
    json["kinds"] = pathList(project.kinds);
    if (project.newestSourceChange) json["newestSourceChange"] = optionalDateJson(project.newestSourceChange);
    if (project.lastCommit) json["lastCommit"] = optionalDateJson(project.lastCommit);
    if (project.git) json["git"] = toJson(*project.git);
    return json;
}

Decoded<CleanAction> actionFromJson(const Json& json) {
    Reader outer(json);
    if (!outer.isObject("action")) return failure<CleanAction>(outer.error);
    std::string_view found;
    size_t count = 0;
    for (const auto key : actionKeys) {
        if (json.contains(std::string(key))) {
            found = key;
            ++count;
        }
    }
    if (count != 1) return failure<CleanAction>("Invalid number of keys found, expected one.");
    const Json& payload = json.at(std::string(found));
    Reader inner(payload);
    if (!inner.isObject("payload of the action \"" + std::string(found) + "\"")) return failure<CleanAction>(inner.error);

    CleanAction action;
    bool ok = true;
    if (found == "delete") {
        CleanAction::Delete value;
        ok = inner.texts("_0", value.paths);
        action.value = std::move(value);
    } else if (found == "deleteContents") {
        CleanAction::DeleteContents value;
        ok = inner.text("_0", value.path);
        action.value = std::move(value);
    } else if (found == "trash") {
        CleanAction::Trash value;
        ok = inner.texts("_0", value.paths);
        action.value = std::move(value);
    } else if (found == "command") {
        CleanAction::Command value;
        ok = inner.text("tool", value.tool) && inner.texts("args", value.args) && inner.optionalText("cwd", value.cwd);
        action.value = std::move(value);
    } else if (found == "removeWorktree") {
        CleanAction::RemoveWorktree value;
        ok = inner.text("repo", value.repo) && inner.text("worktree", value.worktree);
        action.value = std::move(value);
    } else if (found == "evictFromCloud") {
        CleanAction::EvictFromCloud value;
        ok = inner.texts("_0", value.paths);
        action.value = std::move(value);
    } else {
        CleanAction::TrashDuplicate value;
        ok = inner.text("path", value.path) && inner.text("keeping", value.keeping);
        action.value = std::move(value);
    }
    if (!ok) return failure<CleanAction>(inner.error);
    return success(std::move(action));
}

Decoded<CleanItem> itemFromJson(const Json& json) {
    Reader r(json);
    if (!r.isObject("item")) return failure<CleanItem>(r.error);
    CleanItem item;
    std::string categoryName;
    int64_t tierRaw = 0;
    const bool ok = r.text("id", item.id) && r.text("title", item.title) && r.text("category", categoryName) &&
                    r.text("group", item.group) && r.optionalText("path", item.path) &&
                    r.unsignedNumber("size", item.size) && r.signedNumber("tier", tierRaw) &&
                    r.text("explanation", item.explanation) && r.optionalText("rebuild", item.rebuild) &&
                    r.optionalDate("lastUsed", item.lastUsed) && r.texts("warnings", item.warnings) &&
                    r.flag("sizeIsEstimate", item.sizeIsEstimate);
    if (!ok) return failure<CleanItem>(r.error);
    const auto category = CategoryInfo::fromRaw(categoryName);
    if (!category) return failure<CleanItem>("The category \"" + categoryName + "\" is not a known category.");
    item.category = *category;
    const auto tier = TierInfo::fromRaw(tierRaw);
    if (!tier) return failure<CleanItem>("The tier " + std::to_string(tierRaw) + " is not 0, 1 or 2.");
    item.tier = *tier;
    const Json* action = r.find("action");
    if (action == nullptr) return failure<CleanItem>(missing("action"));
    auto decodedAction = actionFromJson(*action);
    if (!decodedAction) return failure<CleanItem>(decodedAction.error);
    item.action = std::move(*decodedAction.value);
    return success(std::move(item));
}

Decoded<GitState> gitStateFromJson(const Json& json) {
    Reader r(json);
    if (!r.isObject("git state")) return failure<GitState>(r.error);
    GitState state;
    const bool ok = r.optionalText("branch", state.branch) && r.signedNumber("dirtyFiles", state.dirtyFiles) &&
                    r.signedNumber("untrackedFiles", state.untrackedFiles) && r.signedNumber("ahead", state.ahead) &&
                    r.flag("hasUpstream", state.hasUpstream) && r.signedNumber("stashes", state.stashes) &&
                    r.optionalText("remote", state.remote) && r.flag("isWorktree", state.isWorktree) &&
                    r.optionalText("mainRepo", state.mainRepo) &&
                    r.optionalSignedNumber("unpushedBranches", state.unpushedBranches);
    if (!ok) return failure<GitState>(r.error);
    return success(std::move(state));
}

Decoded<ProjectInfo> projectFromJson(const Json& json) {
    Reader r(json);
    if (!r.isObject("project")) return failure<ProjectInfo>(r.error);
    ProjectInfo project;
    const bool ok = r.text("path", project.path) && r.text("name", project.name) && r.texts("kinds", project.kinds) &&
                    r.optionalDate("newestSourceChange", project.newestSourceChange) &&
                    r.optionalDate("lastCommit", project.lastCommit);
    if (!ok) return failure<ProjectInfo>(r.error);
    if (const Json* git = r.find("git")) {
        auto state = gitStateFromJson(*git);
        if (!state) return failure<ProjectInfo>(state.error);
        project.git = std::move(*state.value);
    }
    return success(std::move(project));
}

Decoded<std::vector<CleanItem>> itemsFromJson(const Json& json) {
    if (!json.is_array()) return failure<std::vector<CleanItem>>("The list of items is not a JSON array.");
    std::vector<CleanItem> items;
    items.reserve(json.size());
    for (const auto& element : json) {
        auto item = itemFromJson(element);
        if (!item) return failure<std::vector<CleanItem>>(item.error);
        items.push_back(std::move(*item.value));
    }
    return success(std::move(items));
}

}  // namespace Stored

// ---------------------------------------------------------------------------------------------
// Hashing

namespace {

void combine(size_t& seed, size_t value) { seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2); }

template <class T>
void mix(size_t& seed, const T& value) {
    combine(seed, std::hash<T>{}(value));
}

void mix(size_t& seed, const std::vector<std::string>& values) {
    combine(seed, values.size());
    for (const auto& value : values) mix(seed, value);
}

template <class T>
void mix(size_t& seed, const std::optional<T>& value) {
    combine(seed, value.has_value() ? 1 : 0);
    if (value) mix(seed, *value);
}

void mix(size_t& seed, const Date& date) { combine(seed, std::hash<int64_t>{}(date.time_since_epoch().count())); }

void mix(size_t& seed, const std::optional<Date>& date) {
    combine(seed, date.has_value() ? 1 : 0);
    if (date) mix(seed, *date);
}

}  // namespace

size_t hashValue(const CleanAction& action) {
    size_t seed = action.value.index();
    std::visit(
        [&](const auto& payload) {
            using Case = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Case, CleanAction::Delete> || std::is_same_v<Case, CleanAction::Trash> ||
                          std::is_same_v<Case, CleanAction::EvictFromCloud>) {
                mix(seed, payload.paths);
            } else if constexpr (std::is_same_v<Case, CleanAction::DeleteContents>) {
                mix(seed, payload.path);
            } else if constexpr (std::is_same_v<Case, CleanAction::Command>) {
                mix(seed, payload.tool);
                mix(seed, payload.args);
                mix(seed, payload.cwd);
            } else if constexpr (std::is_same_v<Case, CleanAction::RemoveWorktree>) {
                mix(seed, payload.repo);
                mix(seed, payload.worktree);
            } else {
                mix(seed, payload.path);
                mix(seed, payload.keeping);
            }
        },
        action.value);
    return seed;
}

size_t hashValue(const CleanItem& item) {
    size_t seed = 0;
    mix(seed, item.id);
    mix(seed, item.title);
    combine(seed, static_cast<size_t>(item.category));
    mix(seed, item.group);
    mix(seed, item.path);
    mix(seed, item.size);
    combine(seed, static_cast<size_t>(item.tier));
    mix(seed, item.explanation);
    mix(seed, item.rebuild);
    mix(seed, item.lastUsed);
    combine(seed, hashValue(item.action));
    mix(seed, item.warnings);
    mix(seed, item.sizeIsEstimate);
    return seed;
}

size_t hashValue(const GitState& state) {
    size_t seed = 0;
    mix(seed, state.branch);
    mix(seed, state.dirtyFiles);
    mix(seed, state.untrackedFiles);
    mix(seed, state.ahead);
    mix(seed, state.hasUpstream);
    mix(seed, state.stashes);
    mix(seed, state.remote);
    mix(seed, state.isWorktree);
    mix(seed, state.mainRepo);
    mix(seed, state.unpushedBranches);
    return seed;
}

size_t hashValue(const ProjectInfo& project) {
    size_t seed = 0;
    mix(seed, project.path);
    mix(seed, project.name);
    mix(seed, project.kinds);
    mix(seed, project.newestSourceChange);
    mix(seed, project.lastCommit);
    combine(seed, project.git.has_value() ? hashValue(*project.git) : 0);
    return seed;
}

}  // namespace quillmar
