#include "Apps/Leftovers.h"

#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cwchar>
#include <unordered_map>
#include <unordered_set>

#include "ActivityLog.h"
#include "Apps/DesktopApps.h"
#include "Bulk.h"
#include "Paths.h"
#include "Platform/AppLookup.h"
#include "Platform/PropertyList.h"
#include "Platform/InstalledPackages.h"
#include "Platform/ResolvedPath.h"
#include "Platform/SystemRoot.h"
#include "ChildProcess.h"
#include "Text.h"

namespace quillmar::Leftovers {

namespace {

constexpr std::string_view groupContainers = "Library/Group Containers";
constexpr std::string_view launchAgents = "Library/LaunchAgents";
constexpr int64_t recentSeconds = 2'592'000;  // 30 days

// An identifier or name read from a bundle is data: one that could reach outside a folder, or
// that is empty and so would match every name beginning with a dot, matches nothing.
bool isUsable(std::string_view text) {
    return !text.empty() && text.find('/') == std::string_view::npos && text.find("..") == std::string_view::npos;
}

std::optional<std::string> lowerBundleID(const std::string& bundlePath) {
    const auto info = Platform::PropertyList::read(bundlePath + "/Contents/Info.plist");
    if (!info) return std::nullopt;
    auto identifier = info->string("CFBundleIdentifier");
    if (!identifier) return std::nullopt;
    return Text::lowercasedASCII(*identifier);
}

// The ".app" entries at the top of both app folders, other than the app itself.
std::vector<std::string> otherCopies(const std::string& ownPath) {
    std::vector<std::string> copies;
    for (const auto& root : {SystemRoot::path(SystemRoot::Location::applications), Paths::inHome("Applications")}) {
        for (auto& path : Paths::children(root)) {
            if (path.ends_with(".app") && path != ownPath) copies.push_back(std::move(path));
        }
    }
    return copies;
}

bool isOneOf(std::string_view name, const std::unordered_set<std::string>& names) {
    return names.contains(std::string(name));
}

// The dot-separated components of a name, the empty ones left out ("a..b." gives "a" and "b").
std::vector<std::string_view> nonEmptyComponents(std::string_view text) { return Text::pieces(text, '.'); }

// Every dot-separated component, empty ones kept.
std::vector<std::string_view> components(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        out.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return out;
        start = dot + 1;
    }
}

// The maker part of an identifier: its first two components (or its only one), in lower case.
std::string vendorOf(std::string_view lowerID) {
    const auto split = components(lowerID);
    if (split.size() < 2) return std::string(lowerID);
    return std::string(split[0]) + "." + std::string(split[1]);
}

locale_t unicodeLocale() {
    static const locale_t locale = [] {
        locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (made == static_cast<locale_t>(0)) made = ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
        return made;
    }();
    return locale;
}

// True when every character is a letter or number (Unicode), ".", "-" or "_".
bool hasIdentifierCharacters(std::string_view text) {
    const locale_t locale = unicodeLocale();
    mbstate_t state{};
    size_t at = 0;
    while (at < text.size()) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if (!(std::isalnum(byte) || byte == '.' || byte == '-' || byte == '_')) return false;
            ++at;
            continue;
        }
        if (locale == static_cast<locale_t>(0)) return false;  // cannot tell: not an identifier
        wchar_t point = 0;
        const locale_t previous = ::uselocale(locale);
        const size_t length = std::mbrtowc(&point, text.data() + at, text.size() - at, &state);
        ::uselocale(previous);
        if (length == 0 || length > text.size() - at) return false;
        if (!::iswalnum_l(static_cast<wint_t>(point), locale)) return false;
        at += length;
    }
    return true;
}

constexpr std::array<std::string_view, 29> topLevelDomains{
    "com", "org", "net", "io", "app", "dev", "co", "me", "de", "uk", "us", "ai", "info", "jp", "fr",
    "ru",  "cn",  "tv",  "ch", "nl",  "se",  "eu", "pro", "biz", "it", "es", "ca", "au", "in"};

constexpr std::array<std::string_view, 10> passedOverWords{
    "helper", "agent", "app", "mac", "macos", "osx", "desktop", "launcher", "daemon", "plist"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

CleanItem trashItem(std::string id, std::string title, std::string group, const std::string& path, uint64_t size,
                    Tier tier, std::string explanation, std::optional<std::string> rebuild,
                    std::optional<Date> lastUsed) {
    return CleanItem::create({.id = std::move(id),
                              .title = std::move(title),
                              .category = Category::leftovers,
                              .group = std::move(group),
                              .path = path,
                              .size = size,
                              .tier = tier,
                              .explanation = std::move(explanation),
                              .rebuild = std::move(rebuild),
                              .lastUsed = lastUsed,
                              .action = {CleanAction::Trash{{path}}}});
}

// The desktop's and the system's own folders, and tools' folders named otherwise than their
// program: a name equal to one of these, or beginning with one that ends in "-", "." or "_", is
// never an app's. Lower case.
constexpr std::string_view desktopFolders[] = {
    "gnome", "gnome-", "gnome_", "org.gnome.", "kde", "kde-", "kde.", "org.kde.", "plasma", "kwin", "kded", "kdeconnect",
    "kservice", "ksycoca", "kconf", "kactivitymanagerd", "akonadi", "baloo", "dconf", "gconf", "pulse", "pipewire",
    "wireplumber", "systemd", "fontconfig", "fonts", "gtk-", "gtk", "ibus", "fcitx", "fcitx5", "evolution",
    "tracker", "tracker-", "tracker3", "xfce", "xfce4", "lxqt", "lxde", "lxsession", "mate", "cinnamon", "budgie",
    "nautilus", "nemo", "caja", "thunar", "dolphin", "mime", "mimeapps.list", "applications", "icons", "themes",
    "backgrounds", "sounds", "keyrings", "recently-used.xbel", "trash", "xorg", "autostart", "menus",
    "desktop-directories", "user-dirs.dirs", "user-dirs.locale", "sessions", "session", "gvfs", "gvfs-metadata",
    "thumbnails", "at-spi", "at-spi2", "dbus", "dbus-1", "goa-1.0", "flatpak", "snap", "snapd", "containers",
    "environment.d", "xdg-desktop-portal", "mesa_shader_cache", "nvidia", "qt", "qt5ct", "qt6ct", "go-build",
    "pip", "pypoetry", "node-gyp", "ms-playwright", "typescript", "yarn", "pnpm", "update-notifier", "ubuntu-",
    "zeitgeist", "gstreamer-1.0", "pki", "enchant", "geoclue"};

// Folders of places this platform's desktop uses that name nothing more than the app's kind.
bool isDesktopFolderName(std::string_view lower) {
    for (const std::string_view known : desktopFolders) {
        if (lower == known) return true;
        const char last = known.back();
        if ((last == '-' || last == '.' || last == '_') && lower.starts_with(known)) return true;
        if (lower.starts_with(known) && lower.size() > known.size() &&
            (lower[known.size()] == '-' || lower[known.size()] == '.' || lower[known.size()] == '_' ||
             (known == "tracker" && lower[known.size()] >= '0' && lower[known.size()] <= '9')))
            return true;
    }
    return false;
}

// Nothing in these folders was changed for at least this long before one can be an orphan:
// something that still runs writes to its folders.
constexpr int64_t quietSeconds = recentSeconds;

}  // namespace

std::string folderOf(HomePlace::Base base) {
    switch (base) {
        case HomePlace::Base::config: return Paths::userFolder(Paths::UserFolder::config);
        case HomePlace::Base::data: return Paths::userFolder(Paths::UserFolder::data);
        case HomePlace::Base::state: return Paths::userFolder(Paths::UserFolder::state);
        case HomePlace::Base::cache: return Paths::userFolder(Paths::UserFolder::cache);
        case HomePlace::Base::flatpak: return Paths::inHome(".var/app");
        case HomePlace::Base::snap: return Paths::inHome("snap");
    }
    return Paths::inHome(".config");
}

bool isDesktopFolder(std::string_view lowerName) {
    return DesktopApps::isGenericName(lowerName) || isDesktopFolderName(lowerName) || lowerName.starts_with("quillmar") ||
           lowerName.starts_with('.');
}

bool staysInside(const std::string& folder, const std::string& entryPath) {
    struct stat status;
    if (::lstat(entryPath.c_str(), &status) != 0) return false;
    if (!S_ISLNK(status.st_mode)) return true;
    const std::optional<std::string> realFolder = Platform::resolvedPath(folder);
    const std::optional<std::string> realEntry = Platform::resolvedPath(entryPath);
    if (!realFolder || !realEntry) return false;
    const std::string& base = *realFolder;
    const std::string& target = *realEntry;
    return target.size() > base.size() && target.starts_with(base) && (base == "/" || target[base.size()] == '/');
}

// Quillmar's own data folder (its quarantine and history) is never an app's leftover, whatever an
// app is called.
bool isOwnData(const std::string& path) {
    const std::string& own = Paths::dataFolder();
    if (path == own) return true;
    const auto resolved = Platform::resolvedPath(path);
    return resolved && resolved == Platform::resolvedPath(own);
}

bool matchesIdentifier(std::string_view folder, std::string_view name, std::string_view id,
                       const std::string& entryPath) {
    if (!isUsable(id)) return false;
    const std::string idDot = std::string(id) + ".";
    if (folder == groupContainers) {
        if (name == id) return true;
        // ABCDE12345.com.foo.app and group.com.foo.app both belong to com.foo.app.
        const size_t dot = name.find('.');
        if (dot == std::string_view::npos) return false;
        const auto rest = name.substr(dot + 1);
        const auto last = nonEmptyComponents(rest).empty() ? name.substr(0, dot) : rest;
        return last != name && last == id;
    }
    if (folder == "Library/Preferences") return name.starts_with(idDot) && name.ends_with(".plist");
    if (folder == "Library/Saved Application State") return name == idDot + "savedstate";
    if (folder == "Library/Cookies") return name == idDot + "binarycookies";
    if (folder == launchAgents) {
        if (name == id || name.starts_with(idDot)) return true;
        const auto agent = Platform::PropertyList::read(entryPath);
        const auto label = agent ? agent->string("Label") : std::nullopt;
        if (!label) return false;
        const std::string lowerLabel = Text::lowercasedASCII(*label);
        return lowerLabel == id || lowerLabel.starts_with(idDot);
    }
    return name == id;
}

namespace {

void measureAndSort(std::vector<Leftover>& found) {
    std::vector<std::string> paths;
    for (const auto& leftover : found) paths.push_back(leftover.path);
    const auto sizes = Sizer::sizes(paths);
    for (auto& leftover : found) {
        if (const auto size = sizes.find(leftover.path); size != sizes.end()) leftover.size = size->second.bytes;
    }
    std::stable_sort(found.begin(), found.end(), [](const Leftover& a, const Leftover& b) { return a.size > b.size; });
}

// The data of an app of a desktop entry, in this platform's places: folders named, without regard
// to case, exactly as the app's desktop id, program or package, unless another app claims that name
// too; its Flatpak's own folder by id and its snap's by name.
std::vector<Leftover> findInHome(const InstalledApp& app) {
    std::vector<std::string> names;
    for (auto& name : DesktopApps::folderNames(app))
        if (!isDesktopFolder(name)) names.push_back(std::move(name));
    const std::optional<std::string>& program = app.executable;
    const std::optional<std::string> package =
        app.package ? std::optional(Text::lowercasedASCII(*app.package)) : std::nullopt;
    // A name another app's entry claims says nothing about whose the folder is. Entries of the
    // same program or package are the same app (a second menu entry of it, say).
    for (const auto& other : DesktopApps::entryNames()) {
        if (other.path == app.path) continue;
        const bool sameProgram = program && other.program == program &&
                                 !DesktopApps::isGenericName(Text::lowercasedASCII(Paths::lastComponent(*program)));
        const bool samePackage = package && other.package == package;
        if (sameProgram || samePackage) continue;
        std::erase_if(names, [&](const std::string& name) {
            return std::find(other.names.begin(), other.names.end(), name) != other.names.end();
        });
    }
    const bool flatpak = app.source == AppSource::flatpak || app.source == AppSource::flatpakUser;
    std::vector<Leftover> found;
    for (const auto& place : homePlaces) {
        const std::string folder = folderOf(place.base);
        for (const auto& path : Paths::children(folder)) {
            const std::string name = Paths::lastComponent(path);
            const std::string lower = Text::lowercasedASCII(name);
            bool matches = false;
            if (place.base == HomePlace::Base::flatpak) matches = flatpak && package && lower == *package;
            else if (place.base == HomePlace::Base::snap) matches = app.source == AppSource::snap && package && lower == *package;
            else matches = std::find(names.begin(), names.end(), lower) != names.end();
            if (matches && staysInside(folder, path) && !isOwnData(path))
                found.push_back({path, std::string(place.kind), 0, place.tier});
        }
    }
    measureAndSort(found);
    return found;
}

}  // namespace

std::vector<Leftover> find(const InstalledApp& app) {
    if (app.desktopID) return findInHome(app);
    const std::optional<std::string> id =
        app.bundleID ? std::optional(Text::lowercasedASCII(*app.bundleID)) : std::nullopt;
    std::unordered_set<std::string> names;
    for (const auto& name : {app.name, AppInventory::fileStem(app.path)}) {
        if (isUsable(name)) names.insert(Text::lowercasedASCII(name));
    }

    const auto copies = otherCopies(app.path);
    if (id) {
        for (const auto& copy : copies) {
            if (lowerBundleID(copy) == *id) return {};  // another copy still uses this data
        }
    }
    // With Foo.app and Foobar.app installed, a folder named "foo" could be either's.
    const bool matchByName = std::none_of(copies.begin(), copies.end(), [&](const std::string& copy) {
        const std::string stem = Text::lowercasedASCII(AppInventory::fileStem(copy));
        return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return stem.starts_with(name); });
    });

    std::vector<Leftover> found;
    for (const auto& location : locations) {
        const std::string folder = Paths::inHome(location.folder);
        const bool nameRuleApplies = matchByName && (location.folder == "Library/Application Support" ||
                                                     location.folder == "Library/Caches" ||
                                                     location.folder == "Library/Logs");
        for (const auto& path : Paths::children(folder)) {
            const std::string lowerName = Text::lowercasedASCII(Paths::lastComponent(path));
            const bool matches = (id && matchesIdentifier(location.folder, lowerName, *id, path)) ||
                                 (nameRuleApplies && isOneOf(lowerName, names));
            if (matches && staysInside(folder, path) && !isOwnData(path))
                found.push_back({path, std::string(location.kind), 0, location.tier});
        }
    }
    measureAndSort(found);
    return found;
}

std::vector<CleanItem> items(const InstalledApp& app, const std::vector<Leftover>& leftovers, uint64_t appSize,
                             bool includeApp) {
    std::vector<CleanItem> out;
    if (includeApp && app.desktopID) {
        out = DesktopApps::appItems(app, appSize);
    } else if (includeApp) {
        std::string explanation = "The application itself";
        if (app.version) explanation += ", version " + *app.version;
        explanation += ". Moved to the Trash.";
        std::optional<std::string> rebuild;
        if (app.caskToken) rebuild = "brew install --cask " + *app.caskToken;
        out.push_back(trashItem("app:" + app.path, app.name + ".app", app.name, app.path, appSize, Tier::review,
                                std::move(explanation), std::move(rebuild), app.lastUsed));
    }
    for (const auto& leftover : leftovers) {
        out.push_back(trashItem("leftover:" + leftover.path, leftover.kind + " · " + Paths::lastComponent(leftover.path),
                                app.name, leftover.path, leftover.size, leftover.tier,
                                explanation(leftover.kind, app.name), std::nullopt, std::nullopt));
    }
    return out;
}

std::string explanation(std::string_view kind, std::string_view appName) {
    const std::string app(appName);
    if (kind == "Cache" || kind == "Logs" || kind == "Saved window state" || kind == "Web storage" || kind == "Web data")
        return std::string(kind) + " written by " + app + ". Recreated if you use the app again.";
    if (kind == "Preferences") return app + "'s settings. Removing them resets the app to defaults.";
    if (kind == "Launch agent") return "A background job " + app + " installed to run at login.";
    return std::string(kind) + " belonging to " + app + ". It may hold documents, accounts or history the app created.";
}

// ---------------------------------------------------------------------------------------------
// Orphans

std::optional<std::string> bundleID(std::string_view name, std::string_view location) {
    std::string text(name);
    for (const std::string_view suffix : {".plist", ".savedState", ".binarycookies"}) {
        if (text.ends_with(suffix)) text.resize(text.size() - suffix.size());
    }
    if (location == groupContainers) {
        const auto split = nonEmptyComponents(text);
        const bool teamPrefix = split.size() >= 4 && split[0].size() == 10 &&
                                std::all_of(split[0].begin(), split[0].end(), [](char c) {
                                    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                                });
        if (teamPrefix) {
            std::string rest;
            for (size_t i = 1; i < split.size(); ++i) rest += (i > 1 ? "." : "") + std::string(split[i]);
            text = std::move(rest);
        }
        if (text.starts_with("group.")) text.erase(0, 6);
    }
    if (!looksLikeBundleID(text)) return std::nullopt;
    return text;
}

bool looksLikeBundleID(std::string_view text) {
    const auto split = components(text);
    if (split.size() < 3) return false;
    if (std::any_of(split.begin(), split.end(), [](std::string_view component) { return component.empty(); })) return false;
    if (!contains(topLevelDomains, Text::lowercasedASCII(split[0]))) return false;
    return hasIdentifierCharacters(text);
}

std::string inferredName(std::string_view identifier) {
    const auto split = nonEmptyComponents(identifier);
    for (auto component = split.rbegin(); component != split.rend(); ++component) {
        if (contains(passedOverWords, Text::lowercasedASCII(*component)))
            continue;
        if (split.size() > 2) return std::string(*component);
        break;
    }
    return std::string(identifier);
}

std::vector<Orphan> orphans(const std::vector<InstalledApp>& installed) {
    std::vector<std::string> installedIDs;
    for (const auto& app : installed) {
        if (app.bundleID) installedIDs.push_back(Text::lowercasedASCII(*app.bundleID));
    }
    auto isInstalled = [&](const std::string& id) {
        return std::any_of(installedIDs.begin(), installedIDs.end(), [&](const std::string& other) {
            return other == id || id.starts_with(other + ".") || other.starts_with(id + ".");
        });
    };
    // The app folders are searched once per call, and only when some entry needs it.
    std::optional<std::unordered_map<std::string, std::string>> known;

    std::vector<Orphan> candidates;
    for (const auto& location : locations) {
        if (location.folder == launchAgents) continue;
        const std::string folder = Paths::inHome(location.folder);
        for (const auto& path : Paths::children(folder)) {
            auto identifier = bundleID(Paths::lastComponent(path), location.folder);
            if (!identifier) continue;
            const std::string id = Text::lowercasedASCII(*identifier);
            if (id.starts_with("com.apple.") || id.starts_with("apple.") || id.starts_with("com.vostrel.quillmar"))
                continue;
            if (isInstalled(id)) continue;
            if (!known) known = Platform::AppLookup::bundlesByIdentifier(Paths::inHome("Applications"));
            if (known->contains(id)) continue;
            if (!staysInside(folder, path)) continue;
            candidates.push_back({path, std::move(*identifier), std::string(location.kind), 0, std::nullopt});
        }
    }

    std::unordered_set<std::string> inHomePlaces;
    for (auto& candidate : homeOrphanCandidates(installed)) {
        inHomePlaces.insert(candidate.path);
        candidates.push_back(std::move(candidate));
    }

    std::vector<std::string> paths;
    for (const auto& candidate : candidates) paths.push_back(candidate.path);
    const auto sizes = Sizer::sizes(paths);

    std::unordered_set<std::string> installedVendors;
    for (const auto& id : installedIDs) {
        if (components(id).size() > 2) installedVendors.insert(vendorOf(id));
    }
    const auto now = std::chrono::system_clock::now();
    std::vector<Orphan> found;
    for (auto& candidate : candidates) {
        const auto size = sizes.find(candidate.path);
        if (size == sizes.end() || size->second.bytes == 0) continue;
        candidate.size = size->second.bytes;
        candidate.lastModified = size->second.newestModTime >= 1
                                     ? std::optional(dateFromSeconds(size->second.newestModTime))
                                     : Paths::modDate(candidate.path);
        if (inHomePlaces.contains(candidate.path)) {
            // Something still writes to a folder changed lately, whoever it is; with no date at
            // all nothing can be said.
            if (!candidate.lastModified || now - *candidate.lastModified < std::chrono::seconds(quietSeconds)) continue;
            found.push_back(std::move(candidate));
            continue;
        }
        // A maker that still has an app installed may have moved recent data to a new name.
        const bool recent = candidate.lastModified && now - *candidate.lastModified < std::chrono::seconds(recentSeconds);
        if (recent && installedVendors.contains(vendorOf(Text::lowercasedASCII(candidate.bundleID)))) continue;
        found.push_back(std::move(candidate));
    }
    std::stable_sort(found.begin(), found.end(), [](const Orphan& a, const Orphan& b) { return a.size > b.size; });
    return found;
}

std::vector<Orphan> homeOrphanCandidates(const std::vector<InstalledApp>& installed) {
    // Every name something installed claims.
    std::unordered_set<std::string> claimed;
    for (const auto& entry : DesktopApps::entryNames()) claimed.insert(entry.names.begin(), entry.names.end());
    for (const auto& app : installed) {
        for (auto& name : DesktopApps::folderNames(app)) claimed.insert(std::move(name));
        if (app.package) claimed.insert(Text::lowercasedASCII(*app.package));
        if (app.bundleID) claimed.insert(Text::lowercasedASCII(*app.bundleID));
        claimed.insert(Text::lowercasedASCII(app.name));
    }
    std::optional<std::vector<std::string>> packages;
    auto packaged = [&](const std::string& lower) {
        if (!packages) packages = Platform::InstalledPackages::packageNames();
        return std::any_of(packages->begin(), packages->end(), [&](const std::string& package) {
            return package == lower || (package.starts_with(lower) && (package[lower.size()] == '-' ||
                                                                       package[lower.size()] == '.'));
        });
    };
    // Programs keep their shared files in folders of their own name.
    auto systemData = [](const std::string& name) {
        for (const std::string_view folder : {"/usr/share/", "/usr/lib/", "/usr/local/share/", "/usr/local/lib/", "/opt/",
                                              "/usr/lib/x86_64-linux-gnu/", "/usr/lib64/"})
            if (Paths::exists(SystemRoot::path(std::string(folder) + name))) return true;
        return false;
    };
    std::optional<DesktopApps::FlatpakApps> flatpaks;
    std::optional<DesktopApps::SnapApps> snaps;

    std::vector<Orphan> candidates;
    for (const auto& place : homePlaces) {
        const std::string folder = folderOf(place.base);
        for (const auto& path : Paths::children(folder)) {
            const std::string name = Paths::lastComponent(path);
            const std::string lower = Text::lowercasedASCII(name);
            struct stat status {};
            if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;  // folders only, no links
            if (!DesktopApps::isPlainName(name) || isDesktopFolder(lower) || isOwnData(path)) continue;
            if (place.base == HomePlace::Base::flatpak) {
                if (!flatpaks) flatpaks = DesktopApps::flatpakApps();
                const bool installedApp = flatpaks->contains("user/" + name) || flatpaks->contains("system/" + name) ||
                                          Paths::exists(Paths::inUserFolder(Paths::UserFolder::data, "flatpak/app/" + name)) ||
                                          Paths::exists(SystemRoot::path(SystemRoot::Location::flatpakSystem) + "/app/" + name);
                if (installedApp || claimed.contains(lower)) continue;
            } else if (place.base == HomePlace::Base::snap) {
                if (!snaps) snaps = DesktopApps::snapApps();
                if (snaps->contains(name) || Paths::exists(SystemRoot::path("/snap/" + name)) || claimed.contains(lower))
                    continue;
            } else {
                if (claimed.contains(lower) || packaged(lower) || ChildProcess::which(name) || ChildProcess::which(lower) ||
                    systemData(name) || (lower != name && systemData(lower)))
                    continue;
            }
            candidates.push_back({path, name, std::string(place.kind), 0, std::nullopt});
        }
    }
    return candidates;
}

std::vector<CleanItem> items(const std::vector<Orphan>& orphans) {
    std::vector<CleanItem> out;
    for (const auto& orphan : orphans) {
        out.push_back(trashItem("orphan:" + orphan.path, orphan.kind + " · " + Paths::lastComponent(orphan.path),
                                inferredName(orphan.bundleID), orphan.path, orphan.size, Tier::review,
                                "Left behind by " + orphan.bundleID +
                                    ", which is no longer installed. Moved to the Trash, so it can be restored.",
                                std::nullopt, orphan.lastModified));
    }
    return out;
}

}  // namespace quillmar::Leftovers
