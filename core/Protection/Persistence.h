// The persistence audit.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Model.h"
#include "Protection/Signing.h"
#include "StartupFiles.h"

namespace quillmar {

// ---------------------------------------------------------------------------------------------
// The persistence audit: everything that starts by itself or runs code on the user's behalf
// without being opened, each graded ok, unusual or suspicious with flags that say why. It only
// reads; switching an item off goes through the quarantine. Each collector below is a file of its
// own in Persistence/.

enum class PersistenceKind {
    userAgent, systemAgent, daemon, loginItem, cron, shellProfile,
    browserExtension, systemExtension, authPlugin, loginHook, startupItem,
};

namespace PersistenceKindInfo {
inline constexpr std::array<PersistenceKind, 11> allCases{
    PersistenceKind::userAgent, PersistenceKind::systemAgent, PersistenceKind::daemon, PersistenceKind::loginItem,
    PersistenceKind::cron, PersistenceKind::shellProfile, PersistenceKind::browserExtension,
    PersistenceKind::systemExtension, PersistenceKind::authPlugin, PersistenceKind::loginHook,
    PersistenceKind::startupItem};
std::string_view rawValue(PersistenceKind kind);  // the display name, "Your launch agents", …
std::string_view symbol(PersistenceKind kind);    // "person.crop.circle", …
std::optional<PersistenceKind> fromRaw(std::string_view text);
}  // namespace PersistenceKindInfo

struct PersistenceItem {
    std::string id;
    PersistenceKind kind = PersistenceKind::userAgent;
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<std::string> path;
    std::optional<std::string> executable;
    std::vector<std::string> arguments;
    std::optional<SigningInfo> signing;
    std::optional<Date> installed;
    std::optional<std::string> label;
    bool runAtLoad = false;
    bool keepAlive = false;
    bool disabled = false;
    std::vector<std::string> flags;
    Verdict verdict = Verdict::ok;
    std::vector<std::string> details;

    // Only launch agents and daemons (units here) with a file, and the user's own autostart
    // entries, can be switched off.
    bool canDisable() const;
    bool operator==(const PersistenceItem&) const = default;
};

// JSON with the keys in field order; absent optional fields left out.
nlohmann::ordered_json toJson(const PersistenceItem& item);
std::optional<PersistenceItem> persistenceItemFromJson(const nlohmann::json& json);

struct ChromiumProfile {
    std::string browser;  // "Chrome", "Brave", …
    std::string profile;  // "Default", "Profile 1", …
    std::string path;
    bool operator==(const ChromiumProfile&) const = default;
};

// A Chromium-family browser's folder of profiles, with the folder holding its profiles' caches
// (one subfolder per profile name) where that lies apart from the profiles on this platform;
// absent for the other platform's folders, whose caches Privacy::chromiumCaches() names.
struct ChromiumInstall {
    std::string browser;
    std::string folder;
    std::optional<std::string> caches;
    bool operator==(const ChromiumInstall&) const = default;
};

namespace PersistenceAudit {

struct Options {
    bool includeLoginItems = false;
};

struct ProfilePattern {
    std::string_view expression;
    std::string_view flag;
};
// The shell-command patterns cron lines and shell start-up files are searched with, in order.
extern const std::array<ProfilePattern, 9> profilePatterns;

// Everything found, most suspicious first, then by title without regard to case (stable).
// Blocks its caller while the collectors run.
std::vector<PersistenceItem> run(const Options& options);

std::vector<PersistenceItem> launchItems(const std::string& folder, PersistenceKind kind);
std::set<std::string> disabledLabels(const std::string& domain);
// This platform's start-up items: the systemd units of one folder as items of the kind, and the
// XDG autostart entries as login items, their programs analysed as a launch item's.
std::vector<PersistenceItem> unitItems(const StartupFiles::UnitFolder& folder, PersistenceKind kind);
std::vector<PersistenceItem> autostartItems();
// What really runs behind a start-up item's program and arguments, its signature and its grade.
void analyzeProgram(PersistenceItem& item, const std::string& program, std::vector<std::string> args);
std::vector<PersistenceItem> cron();
std::vector<PersistenceItem> shellProfiles();
std::vector<PersistenceItem> loginHooks();
std::vector<PersistenceItem> startupItems();

// One launch property list as an item: what really runs behind launchers and interpreters, its
// signature, and its grade.
PersistenceItem analyzeLaunch(const std::string& plist, PersistenceKind kind, const std::set<std::string>& disabled);
// Adds the grading flags and details to the item and sets its verdict.
void grade(PersistenceItem& item, const std::string& target, bool isScript);
bool isInterpreter(std::string_view name);

// Every browser's folders of profiles, the other platform's first, then this one's (settings
// folder, Flatpak and Snap homes), in browser order.
std::vector<ChromiumInstall> chromiumInstalls();
std::vector<ChromiumProfile> chromiumProfiles();
std::vector<PersistenceItem> browserExtensions();
std::optional<std::string> localized(std::string_view text, const std::string& versionFolder,
                                     const std::optional<std::string>& defaultLocale);
std::vector<PersistenceItem> systemExtensions();
std::vector<PersistenceItem> authPlugins();
std::vector<PersistenceItem> loginItems();

}  // namespace PersistenceAudit

}  // namespace quillmar
