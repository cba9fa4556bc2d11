// The installed applications: which bundles lie in the application folders, where each came
// from (the App Store, a Homebrew cask, a Sparkle feed or a direct download), and its identity,
// versions, last use and signing facts. Apple's own apps are left out. Only reads; the one child
// process it runs is Homebrew, once per listing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Model.h"
#include "Platform/RunningApps.h"

namespace quillmar {

// The first four are the app bundles'; the others are how this platform installs the apps its
// desktop entries show: a system package, a Flatpak for every user or for you alone, a Snap, an
// AppImage, or a program in your home folder.
enum class AppSource : int { appStore, homebrew, sparkle, direct, package, flatpak, flatpakUser, snap, appImage, home };

namespace AppSourceInfo {
inline constexpr std::array<AppSource, 10> allCases{
    AppSource::appStore, AppSource::homebrew, AppSource::sparkle,     AppSource::direct,   AppSource::package,
    AppSource::flatpak,  AppSource::flatpakUser, AppSource::snap,     AppSource::appImage, AppSource::home};
// "App Store", "Homebrew", "Sparkle", "Direct", "Package", "Flatpak", "Flatpak (yours)", "Snap",
// "AppImage", "In your home": also the display text.
std::string_view rawValue(AppSource source);
std::optional<AppSource> fromRaw(std::string_view text);  // exact comparison
}  // namespace AppSourceInfo

struct InstalledApp {
    std::string path;  // the bundle as listed, e.g. /Applications/Utilities/Foo.app; also the id
    std::string name;  // CFBundleDisplayName when a non-empty text, else the bundle's file stem
    std::optional<std::string> bundleID;      // CFBundleIdentifier, case kept
    std::optional<std::string> version;       // CFBundleShortVersionString
    std::optional<std::string> buildVersion;  // CFBundleVersion
    std::optional<Date> lastUsed;
    AppSource source = AppSource::direct;
    std::optional<std::string> caskToken;    // the installed cask that installs this file name, whatever the source
    std::optional<std::string> sparkleFeed;  // SUFeedURL, whatever the source
    std::optional<std::string> teamID;
    bool isAppleSigned = false;
    // An app of a desktop entry: `path` is then the entry file.
    std::optional<std::string> desktopID;   // the entry's desktop id, "org.gnome.Maps"
    std::optional<std::string> package;     // the system package, Flatpak application id or snap name
    std::optional<std::string> executable;  // the program the entry starts, as found
    std::optional<std::string> icon;        // the icon file the icon theme gives
    std::optional<uint64_t> packageSize;    // the size its package reports, when it reports one
    // What the app itself consists of, measured for its size: the AppImage or the program's own
    // folder in your home, the Flatpak's folder or the snap's file.
    std::vector<std::string> files;

    bool operator==(const InstalledApp&) const = default;

    const std::string& id() const { return path; }
    // True when never used, or last used more than days × 86,400 seconds before now (exactly that
    // long ago still counts as in use).
    bool isUnused(int64_t days) const;
    bool isUnused(int64_t days, Date now) const;
};

size_t hashValue(const InstalledApp& app);

namespace AppInventory {

// A bundle file name (Foo.app) to the token of the installed Homebrew cask that installs it.
using CaskMap = std::unordered_map<std::string, std::string>;

// The bundles to inspect, in discovery order: /Applications, then ~/Applications; in each the
// real folders ending in ".app" and those of every real subfolder, at the subfolder's place. A
// link is never listed nor entered: named like a bundle it can point at any folder, and an
// uninstall acts on what is listed. Nothing deeper is looked at.
std::vector<std::string> bundlePaths();

// Every installed app but Apple's own, with the apps of the desktop's entries (DesktopApps.h),
// sorted by name without regard to case (equal names keep discovery order). Inspects 8 bundles at a time and asks Homebrew once. Never fails; an
// unreadable place contributes nothing. Blocks its caller.
std::vector<InstalledApp> list();

// The record of one bundle, or absent when it is one of Apple's own. A bundle without a
// readable property list is still listed under its file stem.
std::optional<InstalledApp> inspect(const std::string& bundlePath, const CaskMap& casks);

// Asks Homebrew for its installed casks (brew info --installed --cask --json=v2, 60 s). Empty
// when brew is missing, fails or prints something else.
CaskMap caskAppNames();
// The cask map of that JSON text; empty when it is not the expected form.
CaskMap caskAppNames(std::string_view brewInfoJSON);

struct Signing {
    std::optional<std::string> teamID;
    bool isAppleSigned = false;
};
// The bundle's team identifier and whether its signature is valid and anchored at Apple. This
// platform has no code signatures, so no bundle is Apple-signed and none is left out for it.
Signing signing(const std::string& bundlePath);

// The bundle's file name without its extension: Foo.app gives Foo.
std::string fileStem(const std::string& bundlePath);

// Apple's own apps are left out: Apple-signed with an identifier beginning "com.apple.".
bool isApplesOwn(const std::optional<std::string>& bundleID, bool isAppleSigned);

// The date the app was last opened, when one is kept for it.
std::optional<Date> lastUsed(const std::string& bundlePath);

// The user's processes running from inside the bundle: those whose executable lies below the
// bundle's real folder. Only a real bundle the user owns has any: the path must be a folder named
// "*.app" that is not a link, owned by the user, whose real path is outside the system's folders.
// Anything else (a link named like a bundle, a plain folder, the home folder) has none, so an
// uninstall never asks programs outside the bundle to quit.
std::vector<Platform::RunningApps::App> processesInside(const std::string& bundlePath);

// Asks every running instance of the app (processes of this user running from a real bundle the
// user owns, as above, with this identifier) to quit, never forcing it, and waits up to
// timeoutSeconds, checking every 0.2 s. True when none runs any more; with no identifier, or none
// running, true at once.
bool quitIfRunning(const std::optional<std::string>& bundleID, double timeoutSeconds);

}  // namespace AppInventory

}  // namespace quillmar

template <> struct std::hash<quillmar::InstalledApp> {
    size_t operator()(const quillmar::InstalledApp& v) const { return quillmar::hashValue(v); }
};
