// Add-ons that plug into the desktop system: preference panes, Quick Look, internet and input
// method plug-ins, services and Spotlight importers, in the user's Library and the computer's;
// and this platform's: GNOME Shell extensions and Flatpak runtime extensions, yours and the
// system's (browser extensions come from the audit's reader and join them in the app). Only
// your own add-ons are offered for removal: moved to the Trash, or a Flatpak uninstalled.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Model.h"

namespace quillmar {

// One installed add-on.
struct SystemExtensionItem {
    std::string path;  // also the id
    std::string name;  // file name without its extension
    std::string kind;
    uint64_t size = 0;  // bytes allocated on disk; 0 when it could not be measured
    std::optional<Date> modified;  // the add-on's own modification time
    bool isSystemWide = false;     // in /Library rather than the user's Library
    std::optional<std::string> version;
    std::optional<std::string> detail;  // what it says of itself, or what it belongs to
    // A command that removes it where the Trash would leave its installer's records behind (a
    // Flatpak of your own installation); empty: the path goes to the Trash.
    std::vector<std::string> uninstall;

    bool operator==(const SystemExtensionItem&) const = default;
    const std::string& id() const { return path; }
};

namespace AppExtensions {

// A folder of a Library (relative to the home folder or the volume root), what it holds and the
// lower-case file-name extensions that count there.
struct Location {
    std::string_view folder;
    std::string_view kind;
    std::array<std::string_view, 3> extensions;  // unused places are empty
};

inline constexpr std::array<Location, 6> locations{{
    {"Library/PreferencePanes", "Preference pane", {"prefpane"}},
    {"Library/QuickLook", "Quick Look plugin", {"qlgenerator", "appex"}},
    {"Library/Internet Plug-Ins", "Internet plug-in", {"plugin", "webplugin"}},
    {"Library/Services", "Service", {"workflow", "service"}},
    {"Library/Spotlight", "Spotlight importer", {"mdimporter"}},
    {"Library/Input Methods", "Input method", {"app", "inputmethod", "bundle"}},
}};

// Every add-on of the user's Library and then the computer's, per location, with this
// platform's, sorted by kind and then name in code-point order (capitals first). Hidden entries
// are skipped and nothing inside a Library add-on is looked at. Never fails; blocks its caller
// while sizing.
std::vector<SystemExtensionItem> list();

// This platform's kinds.
inline constexpr std::string_view gnomeShellKind = "GNOME Shell extension";
inline constexpr std::string_view flatpakKind = "Flatpak extension";
inline constexpr std::string_view browserKind = "Browser extension";

// GNOME Shell extensions: $XDG_DATA_HOME/gnome-shell/extensions (yours) and the system's
// folder, one per folder, named by its metadata.json ("name", "description", "version-name"
// or "version"), else by the folder's name.
std::vector<SystemExtensionItem> gnomeShellExtensions();
// Flatpak runtime extensions (a runtime whose metadata names what it extends), of your own
// installation ($XDG_DATA_HOME/flatpak) and the system's. Translations (".Locale") are left
// out: Flatpak installs and removes them with what they translate.
std::vector<SystemExtensionItem> flatpakExtensions();

// Sizes and modification times of the records that have none yet, then the listing order.
void finish(std::vector<SystemExtensionItem>& addOns);

// One Review item per add-on, in order, that moves it to the Trash (or runs its uninstall).
std::vector<CleanItem> items(const std::vector<SystemExtensionItem>& addOns);

}  // namespace AppExtensions

}  // namespace quillmar

// Equal records have equal paths, so hashing the path agrees with equality.
template <> struct std::hash<quillmar::SystemExtensionItem> {
    size_t operator()(const quillmar::SystemExtensionItem& v) const { return std::hash<std::string>{}(v.path); }
};
