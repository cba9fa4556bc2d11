// What starts by itself on this platform: systemd service units (the user's own, and those the
// administrator installed for every user or for the system) and XDG autostart entries. Read from
// their files; their state asked of systemctl, run as a child process. Both the start-up items
// and the persistence audit read these places, so each is named once here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ChildProcess.h"

namespace quillmar::StartupFiles {

// Which service manager runs a unit: the user's own (systemctl --user) or the system's.
enum class Manager { user, system };

// A folder of unit files and the manager that runs them.
struct UnitFolder {
    std::string path;
    Manager manager;
    bool own;  // the user's own units, which may be switched from here
};

// The user's units ($XDG_CONFIG_HOME/systemd/user), the administrator's units for every user's
// manager (/etc/systemd/user) and for the system (/etc/systemd/system), in this order.
UnitFolder userUnits();
UnitFolder usersUnits();
UnitFolder systemUnits();

struct Unit {
    std::string name;  // the unit's own name, "sync.service"
    // Its file. For a unit the user linked into their folder from elsewhere, the file the link
    // leads to.
    std::string path;
    std::vector<std::string> aliases;  // the folder's other names for the same file, each a link
    std::optional<std::string> description;
    std::optional<std::string> program;   // the first word of the first ExecStart, prefixes removed
    std::vector<std::string> arguments;   // the words after it
    bool wanted = false;    // [Install] names a target that pulls it in (WantedBy=, RequiredBy=)
    bool restarts = false;  // Restart= anything but "no"
};

// One unit file of a folder with every name the folder gives it. A link in a folder to a unit
// file of the same folder is another name of that unit (an alias), not a unit of its own.
struct UnitFile {
    std::string path;  // the file itself; a link of the user's own folder leads to it
    std::string name;  // the unit's own name: the file's, or the name of the link that brings it in
    std::vector<std::string> aliases;  // the folder's other names for it, in listing order
    bool operator==(const UnitFile&) const = default;
};

// The "*.service" units of a folder, each once, in the listing order of their first name. In the
// user's own folder also units linked in from elsewhere (a link to a file outside the folder),
// never elsewhere (there such a link is the alias or mask of a unit installed elsewhere).
std::vector<UnitFile> unitFiles(const UnitFolder& folder);
// The user's unit the path names: its file, or one of the names the user's folder gives it.
std::optional<UnitFile> userUnitOf(const std::string& path);
// The unit in a file, named by the file's name; absent when it cannot be read as UTF-8 text. In
// its command "%%" is "%" and "%h" the home folder, and "$$" in an argument is "$", as systemd
// reads them.
std::optional<Unit> readUnit(const std::string& path);

// A link that names a unit file: where it stands, and what it holds as written.
struct Link {
    std::string path;
    std::string target;
    bool operator==(const Link&) const = default;
};
// Every link of the user's folder that leads to the file: its aliases, the link that brings it in
// from elsewhere, and the links in the folder's ".wants", ".requires" and ".upholds" folders that
// enable it.
std::vector<Link> userLinksTo(const std::string& file);
// Whether the path is a place where userLinksTo finds links: a unit name in a folder
// ".../systemd/user" or in one of its ".wants", ".requires" or ".upholds" folders.
bool isUnitLinkPlace(const std::string& path);

// systemctl's answers (is-enabled, is-active) for the units, one word per unit in order. Absent
// when systemctl is missing or did not answer for every unit. Names beginning with "-" are never
// asked about.
std::optional<std::vector<std::string>> ask(Manager manager, std::string_view verb, const std::vector<std::string>& names);
// Whether a link of that name stands in one of the folder's "*.wants" or "*.requires" folders:
// the unit is enabled there, also without systemctl to ask.
bool linkedIn(const std::string& folder, const std::string& name);
// Whether an is-enabled answer means the unit does not start by itself ("linked": brought in from
// elsewhere, but not enabled).
bool switchedOff(std::string_view state);

// A folder's readable units with what the service manager says of them. `disabled` is
// systemctl's answer or, where it cannot answer, whether a unit that asks to be pulled in is not
// linked in; `active` (asked only when wanted) is absent where systemctl cannot answer.
struct UnitState {
    Unit unit;
    bool disabled = false;
    std::optional<bool> active;
};
std::vector<UnitState> unitsWithState(const UnitFolder& folder, bool askActive);

// Stops and disables (off) or enables and starts (on) one of the user's units:
// "systemctl --user disable --now -- NAME" or "enable --now". disable takes away every link to the
// unit, also the one that brought a unit in from elsewhere: that one is put back, so the unit
// stays there, off, to be switched on again. Status 1 with refusal() for a name that is not a
// plain unit file name.
ChildResult switchUserUnit(const std::string& name, bool on);
// "systemctl --user daemon-reload", after a unit file came or went; its failure is no error.
void reloadUserUnits();
// "systemctl --user start -- NAME", for a unit put back as it was; its failure is no error.
void startUserUnit(const std::string& name);
// The sentence that says why a unit of the system or of every user cannot be switched here.
std::string refusal(const std::string& name);
// Whether the path is a unit file of the user's own folder.
bool isUserUnit(const std::string& path);

// An XDG autostart entry (.desktop) that the desktop starts at login.
struct AutostartEntry {
    std::string path;
    std::string fileName;
    std::string name;                     // Name=, else the file name without ".desktop"
    std::optional<std::string> program;   // Exec='s first word
    std::vector<std::string> arguments;   // its other words, field codes (%f, %U, …) left out
    bool hidden = false;                  // Hidden=true: switched off
    bool system = false;                  // from /etc/xdg/autostart
    // Why the file could not be read whole ("it is not UTF-8 text"). Such an entry stands for its
    // file alone: its name is the file name, nothing else of it is known, and it is never changed.
    std::optional<std::string> unreadable;
};
// The user's entries ($XDG_CONFIG_HOME/autostart), then the system's (/etc/xdg/autostart) whose
// file name no user entry holds, each in listing order. An entry that cannot be read is listed
// all the same, with `unreadable` set; a user's file overrides the system's entry of its name
// whether it could be read or not, as it does for the desktop.
std::vector<AutostartEntry> autostartEntries();
// Whether the path is an entry of the user's own autostart folder.
bool isUserAutostart(const std::string& path);
AutostartEntry readAutostart(const std::string& path, bool system);

// An entry file's whole text, read once: a regular file of at most 1 MiB in UTF-8. Otherwise
// `text` is absent and `unreadable` says why.
struct EntryText {
    std::optional<std::string> text;
    std::string unreadable;
};
EntryText readAutostartText(const std::string& path);
// The sentence shown with an entry that could not be read.
std::string unreadableNote(const AutostartEntry& entry);

}  // namespace quillmar::StartupFiles
