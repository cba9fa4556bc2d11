// What starts with the user's session: the launch agents and daemons whose property lists lie in
// the three standard folders, with their on/off switches, and the user's login items as System
// Events reports them. Every call blocks for its child processes (up to 10, 15 or 20 s each), so
// callers run them off the main thread. Only the user's own agents can be switched.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Model.h"
#include "Shell.h"

namespace quillmar {

struct LaunchItem {
    enum class Scope { userAgent, systemAgent, daemon };

    std::string label;                   // "Label", else the file name without its extension
    std::string plist;                   // full path of the property list; also the item's id
    std::optional<std::string> program;  // "Program", else the first of a non-empty "ProgramArguments"
    Scope scope = Scope::userAgent;
    bool runAtLoad = false;
    bool keepAlive = false;  // true also for a dictionary of keep-alive conditions
    bool disabled = false;
    bool loaded = false;  // launchctl lists the label for this user
    std::optional<Date> modified;  // lstat, whole seconds

    const std::string& id() const { return plist; }
    bool editable() const { return scope == Scope::userAgent; }
    // A systemd service unit (this platform's agents and daemons): `plist` is then its unit file
    // and `label` the unit's name.
    bool isUnit() const { return plist.ends_with(".service"); }
    // The program's file name when there is one, else the label.
    std::string displayName() const;

    bool operator==(const LaunchItem&) const = default;
};

namespace LaunchScope {
inline constexpr std::array<LaunchItem::Scope, 3> all = {LaunchItem::Scope::userAgent, LaunchItem::Scope::systemAgent,
                                                         LaunchItem::Scope::daemon};
// "Your launch agents", "Launch agents for all users", "Launch daemons".
std::string_view rawValue(LaunchItem::Scope scope);
// The folder the scope's property lists lie in.
std::string folder(LaunchItem::Scope scope);
}  // namespace LaunchScope

namespace Startup {

inline constexpr std::string_view notYourAgent = "Only your own launch agents can be changed here.";
inline constexpr std::string_view automationRefused =
    "Quillmar needs permission to ask System Events. Allow it in System Settings › Privacy & Security › Automation.";

// Every launch item of the three folders, then the systemd units of StartupFiles' three unit
// folders, sorted by label without regard to case (stable, so equal labels keep folder order).
// Unreadable folders and files are skipped; starts two child processes, and two more for each
// unit folder that holds units.
std::vector<LaunchItem> launchItems();

// Switch a user agent off (disable, then bootout) or on (enable, then bootstrap). The result is
// that of the first, lasting step; the second only takes effect now, and its failure is no
// error. Any other scope: status 1 with notYourAgent, and no process is started. A unit is
// switched with "systemctl --user disable --now" / "enable --now"; a unit of the system or of
// every user gives status 1 with the sentence of StartupFiles::refusal.
ShellResult disable(const LaunchItem& item);
ShellResult enable(const LaunchItem& item);

struct LoginItemsResult {
    enum class Kind { items, notAuthorized, failed };
    Kind kind = Kind::items;
    std::vector<std::string> items;  // kind items: the names, in the order System Events gives them
    std::string message;             // notAuthorized: automationRefused; failed: what the tool said
};
// The user's login items, read one name per line so a name holding ", " stays whole.
LoginItemsResult loginItems();

// Removes the login item of exactly this name. The name reaches the script as its argument,
// never as script text, so quotes, backslashes or line feeds in it cannot change what runs.
ShellResult removeLoginItem(const std::string& name);

}  // namespace Startup
}  // namespace quillmar
