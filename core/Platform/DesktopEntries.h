// The desktop entries of installed applications: the ".desktop" files by which this platform's
// desktop shows an app in its menus, in the folders it reads them from, the user's own first. An
// entry in an earlier folder shadows one with the same desktop id in a later folder, as the
// desktop does (a hidden user entry hides the system's). Only reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/XdgFolders.h"

namespace quillmar::Platform::DesktopEntries {

// Where a folder of entries lies, which says how its apps were installed.
enum class Origin { user, flatpakUser, system, flatpakSystem, snap };

struct Folder {
    std::string path;
    Origin origin;
    bool operator==(const Folder&) const = default;
};

// The folders in the order the desktop reads them: $XDG_DATA_HOME/applications, the user's
// Flatpak exports, each of $XDG_DATA_DIRS (default /usr/local/share:/usr/share) with
// "applications" appended, the system's Flatpak exports and Snap's entries. Each folder once.
// System folders carry the test root (SystemRoot.h); folders below the home folder do not.
std::vector<Folder> folders(const std::string& home, const XdgFolders::Environment& environment = XdgFolders::processEnvironment);

struct Entry {
    std::string path;  // the file as found
    std::string id;    // the desktop id without ".desktop": sub/foo.desktop gives "sub-foo"
    Origin origin = Origin::system;
    std::string name;                   // Name=
    std::optional<std::string> icon;    // Icon=
    std::vector<std::string> command;   // Exec= split into words, the desktop's field codes left out
    std::optional<std::string> tryExec; // TryExec=
    std::optional<std::string> flatpak; // X-Flatpak=: the Flatpak application id
    std::optional<std::string> snap;    // X-SnapInstanceName=: the snap's name
    bool application = false;  // Type=Application
    bool noDisplay = false;    // NoDisplay=true
    bool hidden = false;       // Hidden=true: the entry counts as deleted
    bool operator==(const Entry&) const = default;

    // An app the desktop shows in its menus.
    bool shown() const { return application && !noDisplay && !hidden && !name.empty(); }
};

// The entry of one file, or absent when it cannot be read or has no [Desktop Entry] group.
std::optional<Entry> read(const std::string& path, std::string id, Origin origin);

// The desktop id of a file below an applications folder: its path relative to that folder, with
// "/" turned into "-" and ".desktop" dropped.
std::string desktopID(std::string_view relativePath);

// Every entry of the folders, each desktop id once (the first folder's), hidden ones included,
// in folder order and then by id. Subfolders are followed one level at most, never through links.
std::vector<Entry> all(const std::vector<Folder>& folders);

}  // namespace quillmar::Platform::DesktopEntries
