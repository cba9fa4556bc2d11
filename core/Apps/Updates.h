// Available updates of installed apps over three channels: Homebrew casks (`brew`), apps that
// update themselves through an appcast feed (fetched over HTTPS), and the App Store (`mas`);
// and this platform's package channels: apt, Flatpak and Snap, each where its tool exists.
// Each channel blocks while it works; callers run them on background threads at once. A
// missing tool or an unreachable feed simply gives no updates.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <nlohmann/json.hpp>

namespace quillmar {

struct InstalledApp;

struct AppUpdate {
    enum class Channel { homebrew, sparkle, appStore, apt, flatpak, snap };

    std::string name;                          // the app's name, or the cask token for Homebrew
    std::optional<std::string> appPath;        // the installed bundle (feed updates only)
    std::string installed = "?";
    std::string latest = "?";
    Channel channel = Channel::homebrew;
    std::optional<std::string> caskToken;      // Homebrew only
    std::optional<std::string> releaseNotes;   // feed updates only: an http(s) link
    std::optional<std::string> masID;          // App Store only
    // apt, Flatpak and Snap: what the update command names (a package, an ID//branch, a snap).
    std::optional<std::string> package;
    bool userInstallation = false;  // Flatpak only: your own installation, updated without a password

    // The channel's text, ":", and the app's path when present, else the package (a Flatpak of
    // your own installation after "~/"), else its name.
    std::string id() const;
    bool operator==(const AppUpdate&) const = default;
};

// "Homebrew", "Sparkle", "App Store", "apt", "Flatpak", "Snap".
std::string_view channelText(AppUpdate::Channel channel);

// One release of an appcast feed.
namespace Appcast {
struct Entry {
    std::optional<std::string> shortVersion;
    std::optional<std::string> version;
    std::optional<std::string> notes;  // kept only when it is an https or http link
    bool operator==(const Entry&) const = default;
};

// The feed's newest release, or none when the bytes hold no item with a version. Items read
// before a parse error still count. Reads the bytes only: no network, no files, no DTD; reading
// stops at a document type with declarations of its own and at any entity declaration, and an
// element keeps at most 16 KiB of its text.
std::optional<Entry> latest(std::string_view feed);
}  // namespace Appcast

namespace Updates {

// True when a is a newer version than b: digit runs compare as numbers, so "1.10" is newer
// than "1.9"; equal versions are not newer.
bool isNewer(std::string_view a, std::string_view b);

// The outdated casks that `brew outdated --cask --greedy --json=v2` reports; empty without brew.
std::vector<AppUpdate> homebrew();
std::vector<AppUpdate> parseBrewOutdated(const nlohmann::json& answer);

// The apps updated through a feed whose feed offers a newer release, in the apps' order. At most
// eight feeds are fetched at once; a feed that is not https is never fetched.
std::vector<AppUpdate> sparkle(const std::vector<InstalledApp>& apps);

// The App Store's outdated apps, or none when `mas` is not installed (the channel unavailable).
std::optional<std::vector<AppUpdate>> appStore();
std::vector<AppUpdate> parseMasOutdated(std::string_view output);

// ---------------------------------------------------------------------------------------------
// This platform's package channels. Each says whether it could be checked at all, so a screen
// says "up to date" only after a check that ran.

struct ChannelCheck {
    enum class Outcome { missing, failed, checked };
    AppUpdate::Channel channel = AppUpdate::Channel::apt;
    Outcome outcome = Outcome::missing;
    std::vector<AppUpdate> updates;  // checked only
    std::string problem;             // failed only: a sentence saying what went wrong
    bool operator==(const ChannelCheck&) const = default;
};

// `apt list --upgradable` (reads the package lists as last refreshed; needs no administrator).
ChannelCheck apt();
// `flatpak remote-ls --updates` for your own installation and the system's, with the installed
// versions from `flatpak list`.
ChannelCheck flatpak();
// `snap refresh --list`, with the installed versions from `snap list`.
ChannelCheck snap();
// apt, Flatpak and Snap, in that order, run at once.
std::vector<ChannelCheck> packageChannels();

std::vector<AppUpdate> parseAptUpgradable(std::string_view output);
// Tab-separated lines of application, branch and version (`--columns=application,branch,version`).
std::vector<AppUpdate> parseFlatpakUpdates(std::string_view output, std::string_view installedList, bool user);
// The table of `snap refresh --list`, with the installed versions from the table of `snap list`.
std::vector<AppUpdate> parseSnapRefreshList(std::string_view output, std::string_view installedList);

// One command that applies package updates, and whether it needs administrator rights.
struct UpgradeCommand {
    std::vector<std::string> arguments;  // the tool's name, then its arguments
    bool asAdministrator = true;
    bool operator==(const UpgradeCommand&) const = default;
};
// The commands that apply these updates: one apt-get for every apt package, one flatpak update
// per installation and one snap refresh; updates of other channels are left out. Names that
// are not plain package names never reach a command.
std::vector<UpgradeCommand> upgradeCommands(const std::vector<AppUpdate>& updates);
// The command as the user reads it before it runs: its words joined by blanks.
std::string commandText(const UpgradeCommand& command);

}  // namespace Updates
}  // namespace quillmar
