// The shared records of a scan: what was found, how risky removing it is and how it is removed,
// and the projects with their git state. Plain values, compared and hashed over all fields.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Date.h"

namespace quillmar {

// ---------------------------------------------------------------------------------------------
// Tier and Verdict

enum class Tier : int { safe = 0, review = 1, careful = 2 };

namespace TierInfo {
inline constexpr std::array<Tier, 3> allCases{Tier::safe, Tier::review, Tier::careful};
std::string_view label(Tier tier);    // "Safe", "Review", "Careful"
std::string_view meaning(Tier tier);
std::optional<Tier> fromRaw(int64_t raw);
}  // namespace TierInfo

enum class Verdict : int { ok = 0, unusual = 1, suspicious = 2 };

namespace VerdictInfo {
inline constexpr std::array<Verdict, 3> allCases{Verdict::ok, Verdict::unusual, Verdict::suspicious};
std::optional<Verdict> fromRaw(int64_t raw);
}  // namespace VerdictInfo

// Scoped enums already order by their underlying value, so safe < review < careful holds as is.

// ---------------------------------------------------------------------------------------------
// Category

enum class Category : int {
    projects, packageCaches, xcode, docker, editors, git, databases,
    systemJunk, appCaches, logs, trash, mail, installers, iosBackups, leftovers, clutter, cloud, privacy
};

namespace CategoryInfo {
inline constexpr std::array<Category, 18> allCases{
    Category::projects, Category::packageCaches, Category::xcode, Category::docker, Category::editors,
    Category::git, Category::databases, Category::systemJunk, Category::appCaches, Category::logs,
    Category::trash, Category::mail, Category::installers, Category::iosBackups, Category::leftovers,
    Category::clutter, Category::cloud, Category::privacy};
std::string_view rawValue(Category category);  // the display name, also its JSON value
std::string_view symbol(Category category);
bool isDeveloper(Category category);
std::optional<Category> fromRaw(std::string_view displayName);  // exact comparison
}  // namespace CategoryInfo

// ---------------------------------------------------------------------------------------------
// CleanAction

struct CleanAction {
    struct Delete { std::vector<std::string> paths; bool operator==(const Delete&) const = default; };
    struct DeleteContents { std::string path; bool operator==(const DeleteContents&) const = default; };
    struct Trash { std::vector<std::string> paths; bool operator==(const Trash&) const = default; };
    struct Command {
        std::string tool;
        std::vector<std::string> args;
        std::optional<std::string> cwd;
        // Run with administrator rights, behind the system's password prompt: removing a package
        // the system installed for every user. The review sheet shows the command as it runs.
        bool administrator = false;
        bool operator==(const Command&) const = default;
    };
    struct RemoveWorktree {
        std::string repo;
        std::string worktree;
        bool operator==(const RemoveWorktree&) const = default;
    };
    struct EvictFromCloud { std::vector<std::string> paths; bool operator==(const EvictFromCloud&) const = default; };
    struct TrashDuplicate {
        std::string path;
        std::string keeping;
        bool operator==(const TrashDuplicate&) const = default;
    };

    using Value = std::variant<Delete, DeleteContents, Trash, Command, RemoveWorktree, EvictFromCloud, TrashDuplicate>;
    Value value;

    bool operator==(const CleanAction&) const = default;

    bool isRecoverable() const;  // trash, trashDuplicate
    bool runsTool() const;       // command, removeWorktree
    std::string summary() const;

    template <class Case> const Case* as() const { return std::get_if<Case>(&value); }
};

// ---------------------------------------------------------------------------------------------
// CleanItem

// What a clean-up item holds. `Id` is the identity's type: a finished item always has one, while
// the fields a new item is made from may leave it out.
template <class Id>
struct CleanItemRecord {
    Id id;
    std::string title;
    Category category = Category::projects;
    std::string group;
    std::optional<std::string> path;
    uint64_t size = 0;
    Tier tier = Tier::safe;
    std::string explanation;
    std::optional<std::string> rebuild;
    std::optional<Date> lastUsed;
    CleanAction action;
    std::vector<std::string> warnings;
    bool sizeIsEstimate = false;

    bool operator==(const CleanItemRecord&) const = default;
};

struct CleanItem : CleanItemRecord<std::string> {
    bool operator==(const CleanItem&) const = default;

    // The fields of a new item; `id` may be absent and is then the path, else a new upper-case UUID.
    using Fields = CleanItemRecord<std::optional<std::string>>;
    static CleanItem create(Fields fields);
};

std::string newUUID();  // 36 characters, upper case, version 4

// ---------------------------------------------------------------------------------------------
// GitState and ProjectInfo

struct GitState {
    std::optional<std::string> branch;
    int64_t dirtyFiles = 0;
    int64_t untrackedFiles = 0;
    int64_t ahead = 0;
    bool hasUpstream = false;
    int64_t stashes = 0;
    std::optional<std::string> remote;
    bool isWorktree = false;
    std::optional<std::string> mainRepo;
    std::optional<int64_t> unpushedBranches;

    bool operator==(const GitState&) const = default;

    bool isClean() const;
    bool isPushed() const;
    std::optional<std::string> riskSummary() const;
};

struct ProjectInfo {
    std::string path;
    std::string name;
    std::vector<std::string> kinds;
    std::optional<Date> newestSourceChange;
    std::optional<Date> lastCommit;
    std::optional<GitState> git;

    bool operator==(const ProjectInfo&) const = default;

    const std::string& id() const { return path; }
    std::optional<Date> lastActivity() const;
    bool isDormant(int64_t days) const;
};

// Hashing over all fields, for sets and maps of records.
size_t hashValue(const CleanAction& action);
size_t hashValue(const CleanItem& item);
size_t hashValue(const GitState& state);
size_t hashValue(const ProjectInfo& project);

}  // namespace quillmar

template <> struct std::hash<quillmar::CleanAction> {
    size_t operator()(const quillmar::CleanAction& v) const { return quillmar::hashValue(v); }
};
template <> struct std::hash<quillmar::CleanItem> {
    size_t operator()(const quillmar::CleanItem& v) const { return quillmar::hashValue(v); }
};
template <> struct std::hash<quillmar::GitState> {
    size_t operator()(const quillmar::GitState& v) const { return quillmar::hashValue(v); }
};
template <> struct std::hash<quillmar::ProjectInfo> {
    size_t operator()(const quillmar::ProjectInfo& v) const { return quillmar::hashValue(v); }
};
