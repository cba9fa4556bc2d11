// Available updates of installed apps over three channels: Homebrew casks (`brew`), apps that
// update themselves through an appcast feed (fetched over HTTPS), and the App Store (`mas`).
// Each channel blocks while it works; callers run the three on background threads at once. A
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
    enum class Channel { homebrew, sparkle, appStore };

    std::string name;                          // the app's name, or the cask token for Homebrew
    std::optional<std::string> appPath;        // the installed bundle (feed updates only)
    std::string installed = "?";
    std::string latest = "?";
    Channel channel = Channel::homebrew;
    std::optional<std::string> caskToken;      // Homebrew only
    std::optional<std::string> releaseNotes;   // feed updates only: an http(s) link
    std::optional<std::string> masID;          // App Store only

    // The channel's text, ":", and the app's path when present, else its name.
    std::string id() const;
    bool operator==(const AppUpdate&) const = default;
};

// "Homebrew", "Sparkle", "App Store".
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

}  // namespace Updates
}  // namespace quillmar
