// The extensions of every Chromium-family browser's profiles, graded by what they may do and
// where they came from.
#include "Protection/Persistence.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "Paths.h"
#include "Platform/SmallFile.h"
#include "Protection/Persistence/Collecting.h"
#include "Text.h"

namespace quillmar::PersistenceAudit {

using namespace Collecting;

namespace {

// A browser's folders of profiles: the other platform's below the home folder, then this
// platform's (its own settings folder, Flatpak's and Snap's homes), each with the folder its
// caches are kept in, by profile name, when that lies apart from the profiles.
struct BrowserPlace {
    // The user folder that profiles is joined to. It also decides where caches is looked for: a
    // home base keeps both below home, any other base sends caches to the user's cache folder.
    Paths::UserFolder base;
    std::string_view profiles;
    std::string_view caches;
};

// A browser's name as shown in the items, its folder relative to home, and its further places. An
// empty here leaves the home-relative folder as the only one looked at.
struct Browser {
    std::string_view name;
    std::string_view folder;
    std::vector<BrowserPlace> here;
};

// Built on the first call and then shared by reference. The members are views, so a new row must
// be made of string literals or other text that lives as long as the program. Row order is the
// order in which installs, and so items, are listed.
const std::vector<Browser>& chromiumBrowsers() {
    using B = Paths::UserFolder;
    static const std::vector<Browser> table{
        {"Chrome", "Library/Application Support/Google/Chrome",
         {{B::config, "google-chrome", "google-chrome"},
          {B::home, ".var/app/com.google.Chrome/config/google-chrome", ".var/app/com.google.Chrome/cache/google-chrome"}}},
        {"Chrome Beta", "Library/Application Support/Google/Chrome Beta",
         {{B::config, "google-chrome-beta", "google-chrome-beta"}}},
        {"Brave", "Library/Application Support/BraveSoftware/Brave-Browser",
         {{B::config, "BraveSoftware/Brave-Browser", "BraveSoftware/Brave-Browser"},
          {B::home, ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser",
           ".var/app/com.brave.Browser/cache/BraveSoftware/Brave-Browser"},
          {B::home, "snap/brave/current/.config/BraveSoftware/Brave-Browser",
           "snap/brave/common/.cache/BraveSoftware/Brave-Browser"}}},
        {"Arc", "Library/Application Support/Arc/User Data", {}},
        {"Edge", "Library/Application Support/Microsoft Edge",
         {{B::config, "microsoft-edge", "microsoft-edge"},
          {B::home, ".var/app/com.microsoft.Edge/config/microsoft-edge", ".var/app/com.microsoft.Edge/cache/microsoft-edge"}}},
        {"Chromium", "Library/Application Support/Chromium",
         {{B::config, "chromium", "chromium"},
          {B::home, ".var/app/org.chromium.Chromium/config/chromium", ".var/app/org.chromium.Chromium/cache/chromium"},
          {B::home, "snap/chromium/common/chromium", "snap/chromium/common/.cache/chromium"}}},
        {"Vivaldi", "Library/Application Support/Vivaldi",
         {{B::config, "vivaldi", "vivaldi"},
          {B::home, ".var/app/com.vivaldi.Vivaldi/config/vivaldi", ".var/app/com.vivaldi.Vivaldi/cache/vivaldi"}}},
        {"Opera", "Library/Application Support/com.operasoftware.Opera",
         {{B::config, "opera", "opera"},
          {B::home, ".var/app/com.opera.Opera/config/opera", ".var/app/com.opera.Opera/cache/opera"}}},
        {"Dia", "Library/Application Support/Dia/User Data", {}},
        {"Comet", "Library/Application Support/Comet", {}},
    };
    return table;
}

// The domains under which the three extension stores serve their update manifests.
constexpr std::array<std::string_view, 3> storeMarkers{"clients2.google.com", "edge.microsoft.com",
                                                       "extension-updates.opera.com"};
constexpr std::array<std::string_view, 5> everyWebsite{"<all_urls>", "*://*/*", "http://*/*", "https://*/*", "*://*/"};

// Reads at most 8 MiB (8u << 20 bytes). The parser is told not to throw, so malformed text comes
// back as a discarded value. That, an unreadable file and a top level that isn't an object all
// give an empty result, so callers may use find and items without checking the type.
std::optional<nlohmann::json> readJsonObject(const std::string& path) {
    const auto text = Platform::readSmallFile(path, 8u << 20);
    if (!text) return std::nullopt;
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return json;
}

// The type is checked before get, which would throw on a number or a list; a value of the wrong
// type therefore counts as an absent key.
std::optional<std::string> jsonText(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? std::optional(found->get<std::string>()) : std::nullopt;
}

}  // namespace

// Lists every place a browser could be, whether or not it exists; chromiumProfiles drops the
// folders that aren't there. Only the places from here carry a cache folder.
std::vector<ChromiumInstall> chromiumInstalls() {
    std::vector<ChromiumInstall> installs;
    for (const auto& browser : chromiumBrowsers()) {
        const std::string name(browser.name);
        installs.push_back({name, Paths::inHome(browser.folder), std::nullopt});
        for (const auto& place : browser.here) {
            // Flatpak and Snap keep their own homes below the real one, whatever the variables say.
            const Paths::UserFolder cacheBase =
                place.base == Paths::UserFolder::home ? Paths::UserFolder::home : Paths::UserFolder::cache;
            // For example, a config base with "chromium" pairs chromium in the settings folder
            // with chromium in the cache folder, while "snap/chromium/common/chromium" pairs with
            // "snap/chromium/common/.cache/chromium", both below home.
            installs.push_back({name, Paths::inUserFolder(place.base, place.profiles),
                                Paths::inUserFolder(cacheBase, place.caches)});
        }
    }
    return installs;
}

std::vector<ChromiumProfile> chromiumProfiles() {
    std::vector<ChromiumProfile> profiles;
    for (const auto& install : chromiumInstalls()) {
        const std::string& folder = install.folder;
        if (!Paths::isDir(folder)) continue;
        // An install folder that holds Extensions directly is itself a profile. It gets the name
        // "Default", but its path stays the install folder.
        if (Paths::isDir(folder + "/Extensions")) profiles.push_back({install.browser, "Default", folder});
        for (const auto& entry : Paths::children(folder)) {
            const std::string name = lastComponent(entry);
            // The space in the prefix matters: "Profile 1" is taken, while "Guest Profile" and
            // "System Profile" are passed over.
            if (name == "Default" || name.starts_with("Profile ")) profiles.push_back({install.browser, name, entry});
        }
    }
    return profiles;
}

// Turns a manifest placeholder into the text it stands for, by looking the key up in one locale's
// messages.json after another. The first string found wins; an empty result leaves the fallback to
// the caller.
std::optional<std::string> localized(std::string_view text, const std::string& versionFolder,
                                     const std::optional<std::string>& defaultLocale) {
    std::string key(text);
    // The longer marker must go first, since it contains the shorter one: "__MSG_appName__"
    // becomes "appName__" and then "appName". Removing "__" first would leave "MSG_appName", which
    // matches no message.
    for (std::string_view marker : {std::string_view("__MSG_"), std::string_view("__")})
        for (size_t at = key.find(marker); at != std::string::npos; at = key.find(marker)) key.erase(at, marker.size());
    // Message names are matched without regard to case, so the key and each name in the file are
    // both lowercased before they are compared.
    key = Text::lowercasedASCII(key);
    std::vector<std::string> locales;
    // The extension's own default locale is tried before the English ones, so English serves only
    // when the default is absent, unreadable or lacks the message.
    if (defaultLocale) locales.push_back(*defaultLocale);
    for (const char* locale : {"en", "en_US", "en_GB"}) locales.emplace_back(locale);
    for (const auto& locale : locales) {
        // A locale name is data from the manifest: it must stay one folder name below _locales.
        if (locale.empty() || locale.find('/') != std::string::npos || locale == "." || locale == "..") continue;
        const auto messages = readJsonObject(versionFolder + "/_locales/" + locale + "/messages.json");
        if (!messages) continue;
        for (const auto& [name, value] : messages->items()) {
            if (Text::lowercasedASCII(name) != key || !value.is_object()) continue;
            if (const auto message = jsonText(value, "message")) return message;
        }
    }
    return std::nullopt;
}

// Makes one item for each extension in each profile, from the manifest of a single version folder.
// Permissions and site patterns are first gathered into one set; flags, details and score are then
// drawn from that set and from the update address.
std::vector<PersistenceItem> browserExtensions() {
    std::vector<PersistenceItem> items;
    for (const auto& profile : chromiumProfiles()) {
        for (const auto& extension : Paths::children(profile.path + "/Extensions")) {
            const std::string id = lastComponent(extension);
            // Chromium names an extension's folder by its 32-character id, so other folders, such
            // as one for temporary files, are skipped by length alone.
            if (id.size() != 32) continue;
            std::vector<std::string> versions;
            for (auto& entry : Paths::children(extension))
                if (Paths::isDir(entry)) versions.push_back(std::move(entry));
            if (versions.empty()) continue;
            // Only the first folder after this sort is read, so the order decides which version is
            // graded. A plain text sort would put 9.0 ahead of 10.0.
            Text::sortNumericDescending(versions);
            const std::string& versionFolder = versions.front();
            const auto manifest = readJsonObject(versionFolder + "/manifest.json");
            if (!manifest) continue;

            std::string name = jsonText(*manifest, "name").value_or(id);
            if (name.starts_with("__MSG_"))
                name = localized(name, versionFolder, jsonText(*manifest, "default_locale")).value_or(id);
            // API permissions and site patterns share this set, so one lookup serves both, and a
            // pattern named in several lists counts once. Optional hosts weigh the same as those
            // granted at installation.
            std::set<std::string> permissions;
            for (const char* key : {"permissions", "host_permissions", "optional_host_permissions"}) {
                const auto list = manifest->find(key);
                if (list == manifest->end() || !list->is_array()) continue;
                for (const auto& element : *list)
                    if (element.is_string()) permissions.insert(element.get<std::string>());
            }
            // The whole list is passed over unless every entry is an object; in the same way, a
            // script's matches are used only if all of them are strings. Sites named here count
            // like host permissions, since a content script runs in those pages.
            if (const auto scripts = manifest->find("content_scripts"); scripts != manifest->end() && scripts->is_array() &&
                std::all_of(scripts->begin(), scripts->end(), [](const auto& s) { return s.is_object(); })) {
                for (const auto& script : *scripts) {
                    const auto found = script.find("matches");
                    if (found == script.end() || !found->is_array() ||
                        !std::all_of(found->begin(), found->end(), [](const auto& m) { return m.is_string(); }))
                        continue;
                    for (const auto& match : *found) permissions.insert(match.get<std::string>());
                }
            }
            const bool broad = std::any_of(everyWebsite.begin(), everyWebsite.end(),
                                           [&](std::string_view p) { return permissions.count(std::string(p)) > 0; });
            // An extension without a textual update_url counts as installed outside the store,
            // which adds both a flag and points below.
            const auto updateURL = jsonText(*manifest, "update_url");
            const bool fromStore = updateURL && std::any_of(storeMarkers.begin(), storeMarkers.end(), [&](std::string_view m) {
                                       return updateURL->find(m) != std::string::npos;
                                   });
            auto has = [&](const char* permission) { return permissions.count(permission) > 0; };

            PersistenceItem item;
            // Browser and profile are part of the id so that the same extension in two profiles
            // gives two distinct items.
            item.id = "ext:" + profile.browser + ":" + profile.profile + ":" + id;
            item.kind = PersistenceKind::browserExtension;
            item.title = name;
            item.subtitle = profile.browser + " · " + profile.profile + (fromStore ? "" : " · installed outside the store");
            item.path = versionFolder;
            item.installed = Paths::modDate(extension);
            // The points add up to the verdict. Access to every website alone adds a flag but no
            // points, so a store extension with only that stays ok. The same access with
            // nativeMessaging from outside the store scores 1 + 2 = 3, which is suspicious;
            // debugger alone from the store scores 2, which is unusual.
            int score = 0;
            if (broad) item.flags.emplace_back("Can read and change data on every website");
            if (has("nativeMessaging")) {
                item.flags.emplace_back("Can talk to programs on this computer");
                if (broad && !fromStore) score += 1;
            }
            if (has("debugger")) {
                item.flags.emplace_back("Can use the debugger on any tab");
                score += 2;
            }
            if (has("proxy")) {
                item.flags.emplace_back("Can route your traffic through a proxy");
                score += 1;
            }
            // Blocking requests and reading cookies are common in ordinary extensions, so they are
            // told as details and leave the score alone.
            if (has("webRequestBlocking") || (has("declarativeNetRequest") && broad))
                item.details.emplace_back("Can block or change network requests.");
            if (has("cookies") && broad) item.details.emplace_back("Can read cookies on any site.");
            if (has("management")) {
                item.flags.emplace_back("Can manage your other extensions");
                score += 1;
            }
            if (!fromStore) {
                item.flags.emplace_back("Not installed from the browser's store");
                score += broad ? 2 : 1;
            }
            item.details.push_back("Extension ID: " + id);
            item.verdict = verdictFor(score);
            items.push_back(std::move(item));
        }
    }
    return items;
}

}  // namespace quillmar::PersistenceAudit
