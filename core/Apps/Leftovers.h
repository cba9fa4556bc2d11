// What apps keep outside their bundle in the user's Library: the leftovers of an installed app
// (offered with it when it is uninstalled, or alone to reset it), and the orphans of apps that
// are gone. Finding only reads; every item moves its one path to the Trash through the executor.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Apps/AppInventory.h"
#include "Model.h"

namespace quillmar {

// One file or folder of the Library that belongs to an installed app.
struct Leftover {
    std::string path;  // also the id
    std::string kind;  // the kind of its location
    uint64_t size = 0;  // bytes allocated on disk; 0 when it could not be measured
    Tier tier = Tier::review;

    bool operator==(const Leftover&) const = default;
    const std::string& id() const { return path; }
};

namespace Leftovers {

// One place in the user's Library where apps keep their data: the folder below the home
// folder, what it holds (shown, and steering the explanation) and how safe removing it is.
struct Location {
    std::string_view folder;
    std::string_view kind;
    Tier tier;
};

inline constexpr std::array<Location, 12> locations{{
    {"Library/Application Support", "Application data", Tier::review},
    {"Library/Caches", "Cache", Tier::safe},
    {"Library/Containers", "Sandbox container", Tier::review},
    {"Library/Group Containers", "Shared container", Tier::review},
    {"Library/Preferences", "Preferences", Tier::review},
    {"Library/Saved Application State", "Saved window state", Tier::safe},
    {"Library/Logs", "Logs", Tier::safe},
    {"Library/HTTPStorages", "Web storage", Tier::safe},
    {"Library/WebKit", "Web data", Tier::safe},
    {"Library/Cookies", "Cookies", Tier::review},
    {"Library/LaunchAgents", "Launch agent", Tier::review},
    {"Library/Application Scripts", "Scripts", Tier::review},
}};

// Where this platform's apps keep their data in the home folder, each entry named after the app:
// the settings, data, state and cache base folders (where $XDG_CONFIG_HOME and its siblings put
// them), a Flatpak's own folder (by its id) and a Snap's (by its name).
struct HomePlace {
    enum class Base { config, data, state, cache, flatpak, snap };
    Base base;
    std::string_view kind;
    Tier tier;
};
inline constexpr std::array<HomePlace, 6> homePlaces{{
    {HomePlace::Base::config, "Preferences", Tier::review},
    {HomePlace::Base::data, "Application data", Tier::review},
    {HomePlace::Base::state, "State", Tier::review},
    {HomePlace::Base::cache, "Cache", Tier::safe},
    {HomePlace::Base::flatpak, "Flatpak data", Tier::review},
    {HomePlace::Base::snap, "Snap data", Tier::review},
}};
// The folder of a place: ~/.config, ~/.local/share, ~/.local/state, ~/.cache, ~/.var/app, ~/snap.
std::string folderOf(HomePlace::Base base);

// Whether a folder name belongs to the desktop or the system itself (gnome*, kde*, dconf, pulse,
// systemd, fontconfig, gtk-*, ibus, evolution, tracker*, …) or to a tool by another name: never
// an app's leftover nor an orphan.
bool isDesktopFolder(std::string_view lowerName);

// The app's leftovers in every location, largest first (equal sizes keep table and listing
// order). Empty when another copy of the app with the same identifier is installed, since its
// data is then still in use. Never fails; blocks its caller while sizing.
std::vector<Leftover> find(const InstalledApp& app);

// Whether an entry of a location folder belongs to the app with this identifier (both in lower
// case), by that folder's naming rule. entryPath is read only for launch agents, by their label.
// An identifier that is empty or holds "/" or ".." matches nothing.
bool matchesIdentifier(std::string_view folder, std::string_view lowerName, std::string_view lowerID,
                       const std::string& entryPath);

// The items to review: the app itself first when includeApp, then one per leftover in order.
std::vector<CleanItem> items(const InstalledApp& app, const std::vector<Leftover>& leftovers, uint64_t appSize,
                             bool includeApp);

// The sentence that explains a leftover of this kind to the user.
std::string explanation(std::string_view kind, std::string_view appName);

// True when the entry of the folder exists now and is not a symbolic link that leads out of
// the folder (or nowhere): only such entries are offered for removal.
bool staysInside(const std::string& folder, const std::string& entryPath);

// ---------------------------------------------------------------------------------------------
// Orphans: support files of apps that are no longer installed.

struct Orphan {
    std::string path;      // also the id
    std::string bundleID;  // read from the entry's name, letter case as found
    std::string kind;
    uint64_t size = 0;     // never 0
    std::optional<Date> lastModified;  // newest modification inside, else the entry's own

    bool operator==(const Orphan&) const = default;
    const std::string& id() const { return path; }
};

// Entries of every location but launch agents whose names carry the identifier of an app that
// is neither installed (also by a shared identifier prefix) nor Apple's nor ours nor found in
// the app folders, largest first. Entries changed in the last 30 days are kept back when their
// maker still has an app installed. Beside them the folders of this platform's places whose app
// is gone (homeOrphanCandidates). Never fails; blocks its caller while sizing.
std::vector<Orphan> orphans(const std::vector<InstalledApp>& installed);

// The folders of this platform's places whose app is gone, before sizing: a real folder whose
// name no desktop entry, installed package, program on the search path, system data folder,
// Flatpak or Snap uses, that is not the desktop's own nor Quillmar's, and that nothing changed in
// the last 30 days. When in doubt a folder is not listed. Their bundleID is the folder's name.
std::vector<Orphan> homeOrphanCandidates(const std::vector<InstalledApp>& installed);

// The owner's bundle identifier carried by an entry name of the location folder, or none.
std::optional<std::string> bundleID(std::string_view name, std::string_view location);

// Three or more non-empty dot-separated components, a known top-level domain first, and only letters,
// digits, ".", "-" and "_".
bool looksLikeBundleID(std::string_view text);

// A short name to group an identifier's orphans under: com.foo.Bar gives Bar.
std::string inferredName(std::string_view bundleID);

std::vector<CleanItem> items(const std::vector<Orphan>& orphans);

}  // namespace Leftovers

}  // namespace quillmar

// Equal records have equal paths, so hashing the path agrees with equality.
template <> struct std::hash<quillmar::Leftover> {
    size_t operator()(const quillmar::Leftover& v) const { return std::hash<std::string>{}(v.path); }
};
template <> struct std::hash<quillmar::Leftovers::Orphan> {
    size_t operator()(const quillmar::Leftovers::Orphan& v) const { return std::hash<std::string>{}(v.path); }
};
