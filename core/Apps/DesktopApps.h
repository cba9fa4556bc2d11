// This platform's installed apps: every desktop entry the desktop shows in its menus, with the
// package it came from (a system package, a Flatpak, a Snap) or the program it starts in your
// home (an AppImage, a program of your own), its version, size, icon and last use; and how each
// is removed. What lies in your home goes to the Trash; a package the system installed for every
// user is removed by its own tool behind the administrator prompt, with the exact command shown
// first. Reading runs `flatpak list` and `snap list` once each, where they exist.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Apps/AppInventory.h"
#include "Model.h"
#include "Platform/DesktopEntries.h"

namespace quillmar::DesktopApps {

struct FlatpakApp {
    std::string id;
    std::string version;
    bool user = false;  // installed for you alone, not for every user
    bool operator==(const FlatpakApp&) const = default;
};
// Keyed by "user/ID" or "system/ID".
using FlatpakApps = std::unordered_map<std::string, FlatpakApp>;

struct SnapApp {
    std::string name;
    std::string version;
    std::string revision;
    bool operator==(const SnapApp&) const = default;
};
using SnapApps = std::unordered_map<std::string, SnapApp>;

// `flatpak list --app --columns=application,version,installation`: one tab-separated line per app.
// Lines that do not have that form, or whose id is no valid Flatpak id, are passed over.
FlatpakApps parseFlatpakList(std::string_view text);
FlatpakApps flatpakApps();

// `snap list`: a header line, then NAME VERSION REV … per snap, separated by blanks.
SnapApps parseSnapList(std::string_view text);
SnapApps snapApps();

// The apps of the shown desktop entries, sorted by name without regard to case. Never fails;
// an unreadable folder contributes nothing.
std::vector<InstalledApp> list();

// The app of one entry, given what Flatpak and Snap report. Absent when the entry is not shown.
std::optional<InstalledApp> inspect(const Platform::DesktopEntries::Entry& entry, const FlatpakApps& flatpaks,
                                    const SnapApps& snaps);

// The names an app's own folders are called by, in lower case: its desktop id, the id's last
// part, the program's file name and its package's name, less every name too short or too common
// to say whose a folder is.
std::vector<std::string> folderNames(const InstalledApp& app);

// The names every desktop entry (shown or not) claims, one record per entry: its desktop id, its
// program's file name, its Flatpak id or snap name and the package that installed it, all in
// lower case. Read without starting any tool.
struct EntryNames {
    std::string path;
    std::optional<std::string> program;  // the program as found, else as written
    std::optional<std::string> package;  // package, Flatpak id or snap name
    std::vector<std::string> names;
};
std::vector<EntryNames> entryNames();

// Names no folder is matched by: too short, or used by the desktop and by many programs alike.
bool isGenericName(std::string_view lowerName);

// Whether the name could be a package's, an id's or a program's and so may stand as one word in a
// command: letters, digits and ".+-_", never a leading "-".
bool isPlainName(std::string_view name);

// How the app itself is removed.
struct Removal {
    enum class Kind { trash, command, none };
    Kind kind = Kind::none;
    // trash: the paths in your home that go to the Trash, the menu entry first.
    std::vector<std::string> paths;
    // command: the tool and its arguments, run with administrator rights when `administrator`.
    std::optional<CleanAction::Command> command;
    // none: why Quillmar cannot remove it.
    std::string reason;
};
Removal removal(const InstalledApp& app);

// The exact command line shown for a command removal: "apt-get remove -y firefox".
std::string commandLine(const CleanAction::Command& command);

// The items that remove the app itself, for an app of a desktop entry: one per path that goes to
// the Trash (the first carries appSize), or the one command.
std::vector<CleanItem> appItems(const InstalledApp& app, uint64_t appSize);

// Why the removal must not go ahead as it stands, found by asking the package manager what it
// would do: absent when it would remove the app's package alone. Only packages are asked about;
// runs `apt-get --simulate` (no rights needed).
std::optional<std::string> removalProblem(const InstalledApp& app);
// The packages an `apt-get remove --simulate` output would remove ("Remv NAME …" lines).
std::vector<std::string> simulatedRemovals(std::string_view output);

// The gnome-shell record of when each app was last seen running, by desktop id: the
// application_state file's `<application id="ID.desktop" … last-seen="SECONDS"/>` elements.
std::unordered_map<std::string, Date> parseApplicationState(std::string_view text);

}  // namespace quillmar::DesktopApps
