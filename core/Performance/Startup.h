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
#include "ChildProcess.h"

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
    // A unit's other names: the links its folder holds to the same file.
    std::vector<std::string> aliases;

    const std::string& id() const { return plist; }
    bool editable() const { return scope == Scope::userAgent; }
    // A systemd service unit (this platform's agents and daemons): `plist` is then its unit file
    // (for a unit linked in from elsewhere, the file the link leads to, whatever it is called)
    // and `label` the unit's name.
    bool isUnit() const { return !plist.ends_with(".plist"); }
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
ChildResult disable(const LaunchItem& item);
ChildResult enable(const LaunchItem& item);

// A login item: one of System Events', known by its name alone, or, on this platform, an
// autostart entry, known by its file.
struct LoginItem {
    std::string name;
    // The autostart entry's file, which every action on the item goes by (names repeat); empty
    // for System Events' items.
    std::string path;
    // Why the entry's file could not be read; Quillmar then leaves it as it is.
    std::optional<std::string> note;

    // The item's identity in lists and actions: its file, else its name.
    const std::string& id() const { return path.empty() ? name : path; }
    bool operator==(const LoginItem&) const = default;
};

struct LoginItemsResult {
    enum class Kind { items, notAuthorized, failed };
    Kind kind = Kind::items;
    std::vector<LoginItem> items;  // kind items: in the order System Events gives them, or the entries'
    std::string message;           // notAuthorized: automationRefused; failed: what the tool said
};
// The user's login items, read one name per line so a name holding ", " stays whole. Without
// System Events, the autostart entries that are not switched off, each with its file, and with
// a note where the file could not be read.
LoginItemsResult loginItems();

// Removes the login item. An autostart entry is switched off by its file, as the desktop does:
// the user's own entry gets Hidden=true, and a system entry gets a new user entry of its file
// name that hides it, made only where no file of that name exists. A file that cannot be read
// whole is never written, nor one the user already has: such a removal is refused with a
// sentence that says why. Anything else goes to System Events by name; the name reaches the
// script as its argument, never as script text, so quotes, backslashes or line feeds in it
// cannot change what runs.
ChildResult removeLoginItem(const LoginItem& item);

}  // namespace Startup
}  // namespace quillmar
