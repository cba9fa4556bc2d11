/*
 * Turns the model's enums, clean-up actions and project facts into display text and yes-or-no
 * answers, and builds clean items with their ids. Tiers, verdicts and categories convert from raw
 * numbers or names through checked lookups that return nullopt for an unknown input. The category
 * lookups share one constant table whose row index is the enum value, so the table and the enum
 * have to change together. No state is kept between calls; results depend on their input alone,
 * except for freshly drawn UUIDs and the clock read in isDormant.
 */
#include "Model.h"

#include <sys/random.h>

#include <algorithm>
#include <random>

namespace quillmar {

// ---------------------------------------------------------------------------------------------
// Tier, Verdict, Category

namespace TierInfo {
std::string_view label(Tier tier) {
    switch (tier) {
        case Tier::safe: return "Safe";
        case Tier::review: return "Review";
        case Tier::careful: return "Careful";
    }
    // Reached only by a value outside the enumerators. With no default case in the switch, the
    // compiler can warn when a new tier lacks a label.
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

// The range is checked before the cast: 0 to 2 pass, while -1 or 3 gives nullopt instead of a Tier
// that no switch case handles. A further tier needs the upper bound raised.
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
// `name` is both the display text and the key that fromRaw searches for, so rewording one stops
// the earlier text from being recognised.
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
    // A negative enum value turns into a huge size_t, so this one comparison catches both ends;
    // anything out of range uses row 0 and never reads past the table.
    return index < rows.size() ? index : 0;
}
}  // namespace

std::string_view rawValue(Category category) { return rows[position(category)].name; }
std::string_view symbol(Category category) { return rows[position(category)].symbol; }
// Depends on the row order: index 6, "Databases & backups", is the last that qualifies, and index
// 7, "System junk", does not.
bool isDeveloper(Category category) { return static_cast<int>(category) < 7; }

// The match is exact, including case: "Git" gives the category at index 5, "git" gives nullopt.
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
        // Arguments are joined by plain spaces without quoting, so the text is for reading and
        // cannot be split back into the same arguments.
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
        // getrandom may deliver fewer bytes than asked for, so each round requests only the
        // remainder, placed after what is already filled.
        const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got <= 0) break;
        filled += static_cast<size_t>(got);
    }
    if (filled < sizeof bytes) {
        // getrandom is only missing on very old kernels; the id needs uniqueness, not secrecy.
        std::random_device device;
        // Overwrites all 16 bytes, including those a partial getrandom had filled; the cast keeps
        // the low 8 bits of each draw.
        for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
    }
    // Replaces the high four bits and keeps the random low ones: 0xAB becomes 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, the 36 characters
        // reserved above.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

CleanItem CleanItem::create(Fields fields) {
    // An explicit id wins, then the path, then a new UUID. Items made from the same path without
    // an id therefore share one, while items with neither differ on every call. The path is copied
    // here because the return below still moves it into the item.
    std::string id = fields.id ? std::move(*fields.id) : fields.path ? *fields.path : newUUID();
    return {{std::move(id), std::move(fields.title), fields.category, std::move(fields.group), std::move(fields.path),
             fields.size, fields.tier, std::move(fields.explanation), std::move(fields.rebuild), fields.lastUsed,
             std::move(fields.action), std::move(fields.warnings), fields.sizeIsEstimate}};
}

// ---------------------------------------------------------------------------------------------
// GitState and ProjectInfo

bool GitState::isClean() const { return dirtyFiles == 0 && untrackedFiles == 0 && stashes == 0; }

// An absent unpushedBranches count does not block the answer; only a known non-zero count does.
bool GitState::isPushed() const {
    return hasUpstream && ahead == 0 && (!unpushedBranches || *unpushedBranches == 0);
}

// Joins one phrase per risk in a fixed order: one dirty file and ahead 2, with an upstream, read
// "1 uncommitted change, 2 unpushed commits". As long as no count is negative, nullopt comes back
// exactly when isClean and isPushed are both true.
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
        // Extends the phrase that count has just pushed, so it must directly follow that call.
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
    // Either the commit date alone or, when both dates are absent, nullopt.
    return lastCommit;
}

bool ProjectInfo::isDormant(int64_t days) const {
    const auto last = lastActivity();
    // A project with no known activity counts as dormant, whatever `days` is.
    if (!last) return true;
    // The difference in clock ticks is exact; a date centuries away would overflow it, and is
    // then compared in floating point, where such a distance is never near the boundary.
    const Date now = std::chrono::system_clock::now();
    int64_t ticks = 0;
    double elapsed = 0;
    // The builtin returns true on overflow, so `ticks` is used only when the subtraction was
    // exact.
    if (!__builtin_sub_overflow(now.time_since_epoch().count(), last->time_since_epoch().count(), &ticks)) {
        elapsed = std::chrono::duration<double>(Date::duration(ticks)).count();
    } else {
        // Both times become floating-point seconds before subtracting, so this branch has no
        // integer overflow.
        elapsed = std::chrono::duration<double>(now.time_since_epoch()).count() -
                  std::chrono::duration<double>(last->time_since_epoch()).count();
    }
    // Strictly greater: with 30 days, exactly 2,592,000 seconds is not yet dormant. A last
    // activity in the future gives a negative elapsed time, which is not dormant for any `days` of
    // 0 or more.
    return elapsed > static_cast<double>(days) * 86400.0;
}

}  // namespace quillmar
