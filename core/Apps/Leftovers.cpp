/*
 * Finds the Library entries that installed apps own, and those whose app is gone, then turns both
 * into items that each move one path to the Trash. Both searches walk the same location table,
 * compare identifiers in lower case and measure sizes in one batch at the end. For an installed
 * app, find matches entry names against its identifier or name, and items puts the app ahead of
 * what was found. For orphans the direction is reversed: an identifier is read out of each entry
 * name and dropped if something still claims it. No state is kept between calls apart from one
 * locale object.
 */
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
#include "Bulk.h"
#include "Paths.h"
#include "Platform/AppLookup.h"
#include "Platform/PropertyList.h"
#include "Platform/ResolvedPath.h"
#include "Platform/SystemRoot.h"
#include "Text.h"

namespace quillmar::Leftovers {

namespace {

// Naming rules are picked by comparing folder strings, so this and the next constant must stay
// equal to their rows in the header's location table. If one drifted, its folder would silently
// get the plain "name equals identifier" rule.
constexpr std::string_view groupContainers = "Library/Group Containers";
constexpr std::string_view launchAgents = "Library/LaunchAgents";
constexpr int64_t recentSeconds = 2'592'000;  // 30 days

// An identifier or name read from a bundle is data: one that could reach outside a folder, or
// that is empty and so would match every name beginning with a dot, matches nothing.
bool isUsable(std::string_view text) {
    // Two dots are refused anywhere in the text, so a name like "Foo..Bar" is unusable too, not
    // just a path step upward.
    return !text.empty() && text.find('/') == std::string_view::npos && text.find("..") == std::string_view::npos;
}

// Gives none when the property list can't be read or has no identifier. None never equals a real
// identifier, so such a bundle does not count as another copy in find.
std::optional<std::string> lowerBundleID(const std::string& bundlePath) {
    const auto info = Platform::PropertyList::read(bundlePath + "/Contents/Info.plist");
    if (!info) return std::nullopt;
    auto identifier = info->string("CFBundleIdentifier");
    if (!identifier) return std::nullopt;
    return Text::lowercasedASCII(*identifier);
}

// The ".app" entries at the top of both app folders, other than the app itself.
std::vector<std::string> otherCopies(const std::string& ownPath) {
    // The app itself is recognised by exact path text, so the caller's path must be spelled as the
    // folder listing spells it. Apps in subfolders are not seen.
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

std::vector<std::string_view> parts(std::string_view text) { return Text::pieces(text, '.'); }

// Every dot-separated component, empty ones kept.
std::vector<std::string_view> components(std::string_view text) {
    // Empty pieces matter to looksLikeBundleID: "com..foo" gives "com", "" and "foo", and the
    // empty one gets the text rejected. An empty text gives one empty piece, so the result always
    // has a first element.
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
    // "com.foo.bar.helper" gives "com.foo", so all identifiers under "com.foo" count as one
    // maker's.
    const auto split = components(lowerID);
    if (split.size() < 2) return std::string(lowerID);
    return std::string(split[0]) + "." + std::string(split[1]);
}

locale_t unicodeLocale() {
    // Made once on first use and kept for the life of the process. It stays null when neither
    // locale can be made, which callers must check.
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
        // Read as unsigned because std::isalnum must not be given a negative value, which a plain
        // char holding a UTF-8 byte could be.
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if (!(std::isalnum(byte) || byte == '.' || byte == '-' || byte == '_')) return false;
            ++at;
            continue;
        }
        if (locale == static_cast<locale_t>(0)) return false;  // cannot tell: not an identifier
        wchar_t point = 0;
        // mbrtowc decodes by the current locale, so the UTF-8 one is set for this thread only and
        // the previous one is put back before any return.
        const locale_t previous = ::uselocale(locale);
        const size_t length = std::mbrtowc(&point, text.data() + at, text.size() - at, &state);
        ::uselocale(previous);
        // An invalid or cut-off sequence is reported as a huge size_t value, which the comparison
        // with the remaining bytes catches. Without it, the position would jump past the end of
        // the text.
        if (length == 0 || length > text.size() - at) return false;
        if (!::iswalnum_l(static_cast<wint_t>(point), locale)) return false;
        at += length;
    }
    return true;
}

// Lower case only, because contains compares exactly. Extending the list makes more entry names
// count as identifiers, and so as possible orphans.
constexpr std::array<std::string_view, 29> topLevelDomains{
    "com", "org", "net", "io", "app", "dev", "co", "me", "de", "uk", "us", "ai", "info", "jp", "fr",
    "ru",  "cn",  "tv",  "ch", "nl",  "se",  "eu", "pro", "biz", "it", "es", "ca", "au", "in"};

// Words that say little about which app an identifier means. inferredName steps over them from the
// end.
constexpr std::array<std::string_view, 10> passedOverWords{
    "helper", "agent", "app", "mac", "macos", "osx", "desktop", "launcher", "daemon", "plist"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

CleanItem trashItem(std::string id, std::string title, std::string group, const std::string& path, uint64_t size,
                    Tier tier, std::string explanation, std::optional<std::string> rebuild,
                    std::optional<Date> lastUsed) {
    // The path shown and the path in the Trash action are the same single one, so what the user
    // reviews is what gets moved.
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

}  // namespace

bool staysInside(const std::string& folder, const std::string& entryPath) {
    struct stat status;
    // lstat looks at the entry and not at what a link points to, so a dangling link gets past this
    // test and is judged by resolving it below.
    if (::lstat(entryPath.c_str(), &status) != 0) return false;
    if (!S_ISLNK(status.st_mode)) return true;
    // Both sides are resolved, since the folder may itself be reached through a link and its
    // unresolved text would then not prefix the target.
    const std::optional<std::string> realFolder = Platform::resolvedPath(folder);
    const std::optional<std::string> realEntry = Platform::resolvedPath(entryPath);
    if (!realFolder || !realEntry) return false;
    const std::string& base = *realFolder;
    const std::string& target = *realEntry;
    // The character after the prefix must be a slash: with base "/h/Caches", the target
    // "/h/CachesOld/x" is refused. The size test comes first, which keeps that index in range and
    // also refuses a link to the folder itself.
    return target.size() > base.size() && target.starts_with(base) && (base == "/" || target[base.size()] == '/');
}

// Quillmar's own data folder (its quarantine and history) is never an app's leftover, whatever an
// app is called.
bool isOwnData(const std::string& path) {
    const std::string& own = Paths::dataFolder();
    if (path == own) return true;
    // Catches a different spelling or a link that leads to the same folder. The check on resolved
    // keeps two failed resolutions from comparing as equal.
    const auto resolved = Platform::resolvedPath(path);
    return resolved && resolved == Platform::resolvedPath(own);
}

bool matchesIdentifier(std::string_view folder, std::string_view name, std::string_view id,
                       const std::string& entryPath) {
    if (!isUsable(id)) return false;
    // The trailing dot ends the match at a component boundary: "com.foo.app." fits
    // "com.foo.app.plist" but not "com.foo.apple.plist".
    const std::string idDot = std::string(id) + ".";
    if (folder == groupContainers) {
        if (name == id) return true;
        // ABCDE12345.com.foo.app and group.com.foo.app both belong to com.foo.app.
        const size_t dot = name.find('.');
        // Just the part before the first dot is dropped here, so "abcde12345.group.com.foo.app"
        // leaves "group.com.foo.app" and does not match "com.foo.app".
        if (dot == std::string_view::npos) return false;
        const auto rest = name.substr(dot + 1);
        const auto last = parts(rest).empty() ? name.substr(0, dot) : rest;
        return last != name && last == id;
    }
    // Longer names count too: "com.foo.app.helper.plist" belongs to "com.foo.app".
    if (folder == "Library/Preferences") return name.starts_with(idDot) && name.ends_with(".plist");
    // The suffix is all lower case because the caller lower-cases the name before it gets here.
    if (folder == "Library/Saved Application State") return name == idDot + "savedstate";
    if (folder == "Library/Cookies") return name == idDot + "binarycookies";
    if (folder == launchAgents) {
        if (name == id || name.starts_with(idDot)) return true;
        // The file is opened only after its name failed to match, since an agent's file may be
        // named differently from the label inside it.
        const auto agent = Platform::PropertyList::read(entryPath);
        const auto label = agent ? agent->string("Label") : std::nullopt;
        if (!label) return false;
        const std::string lowerLabel = Text::lowercasedASCII(*label);
        return lowerLabel == id || lowerLabel.starts_with(idDot);
    }
    return name == id;
}

std::vector<Leftover> find(const InstalledApp& app) {
    // Without an identifier, the other-copy check and the identifier rules are skipped, and an app
    // can match by name alone.
    const std::optional<std::string> id =
        app.bundleID ? std::optional(Text::lowercasedASCII(*app.bundleID)) : std::nullopt;
    std::unordered_set<std::string> names;
    // The displayed name and the bundle's file name can differ, so both are tried. The set merges
    // them when they are equal in lower case.
    for (const auto& name : {app.name, AppInventory::fileStem(app.path)}) {
        if (isUsable(name)) names.insert(Text::lowercasedASCII(name));
    }

    const auto copies = otherCopies(app.path);
    if (id) {
        for (const auto& copy : copies) {
            // Stops the whole search, name matches included, because removing shared data would
            // damage the copy that remains.
            if (lowerBundleID(copy) == *id) return {};  // another copy still uses this data
        }
    }
    // With Foo.app and Foobar.app installed, a folder named "foo" could be either's.
    const bool matchByName = std::none_of(copies.begin(), copies.end(), [&](const std::string& copy) {
        // One clash turns name matching off altogether. It works in one direction: for Foo, an
        // installed Foobar blocks it, while for Foobar an installed Foo does not, since "foo" does
        // not begin with "foobar".
        const std::string stem = Text::lowercasedASCII(AppInventory::fileStem(copy));
        return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return stem.starts_with(name); });
    });

    std::vector<Leftover> found;
    for (const auto& location : locations) {
        const std::string folder = Paths::inHome(location.folder);
        // The name rule is kept to these three folders; in the others an entry needs the
        // identifier to match.
        const bool nameRuleApplies = matchByName && (location.folder == "Library/Application Support" ||
                                                     location.folder == "Library/Caches" ||
                                                     location.folder == "Library/Logs");
        for (const auto& path : Paths::children(folder)) {
            const std::string lowerName = Text::lowercasedASCII(Paths::lastComponent(path));
            const bool matches = (id && matchesIdentifier(location.folder, lowerName, *id, path)) ||
                                 (nameRuleApplies && isOneOf(lowerName, names));
            // Checked after the name matches, so paths are resolved just for likely entries. An
            // entry failing either test is left out without notice.
            if (matches && staysInside(folder, path) && !isOwnData(path))
                found.push_back({path, std::string(location.kind), 0, location.tier});
        }
    }

    std::vector<std::string> paths;
    for (const auto& leftover : found) paths.push_back(leftover.path);
    const auto sizes = Sizer::sizes(paths);
    for (auto& leftover : found) {
        // An entry the sizer gave no result for stays in the list with size 0, unlike in orphans,
        // where it is dropped.
        if (const auto size = sizes.find(leftover.path); size != sizes.end()) leftover.size = size->second.bytes;
    }
    std::stable_sort(found.begin(), found.end(), [](const Leftover& a, const Leftover& b) { return a.size > b.size; });
    return found;
}

std::vector<CleanItem> items(const InstalledApp& app, const std::vector<Leftover>& leftovers, uint64_t appSize,
                             bool includeApp) {
    std::vector<CleanItem> out;
    if (includeApp) {
        std::string explanation = "The application itself";
        if (app.version) explanation += ", version " + *app.version;
        explanation += ". Moved to the Trash.";
        std::optional<std::string> rebuild;
        // A reinstall command is offered only when the app's record carries a cask token.
        if (app.caskToken) rebuild = "brew install --cask " + *app.caskToken;
        out.push_back(trashItem("app:" + app.path, app.name + ".app", app.name, app.path, appSize, Tier::review,
                                std::move(explanation), std::move(rebuild), app.lastUsed));
    }
    for (const auto& leftover : leftovers) {
        // The "leftover:" prefix, like "app:" and "orphan:", keeps item ids of different sorts
        // apart even for the same path.
        out.push_back(trashItem("leftover:" + leftover.path, leftover.kind + " · " + Paths::lastComponent(leftover.path),
                                app.name, leftover.path, leftover.size, leftover.tier,
                                explanation(leftover.kind, app.name), std::nullopt, std::nullopt));
    }
    return out;
}

std::string explanation(std::string_view kind, std::string_view appName) {
    const std::string app(appName);
    // These strings must equal the kinds in the location table. A renamed kind would fall through
    // to the last sentence, which warns of documents and accounts.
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
    // Suffixes are compared in the case shown, because this receives the name as found on disk,
    // where matchesIdentifier gets it lower-cased.
    for (const std::string_view suffix : {".plist", ".savedState", ".binarycookies"}) {
        if (text.ends_with(suffix)) text.resize(text.size() - suffix.size());
    }
    if (location == groupContainers) {
        const auto split = parts(text);
        // Four pieces are required so that three remain, the least an identifier needs.
        // "ABCDE12345.group.com.foo.app" loses its first piece here and "group." just below,
        // giving "com.foo.app"; the order matters because "group." is tested only at the start.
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
    if (std::any_of(split.begin(), split.end(), [](std::string_view part) { return part.empty(); })) return false;
    // Turns away ordinary dotted file names: "notes.old.bak" has three components, but "notes" is
    // not in the list.
    if (!contains(topLevelDomains, Text::lowercasedASCII(split[0]))) return false;
    return hasIdentifierCharacters(text);
}

std::string inferredName(std::string_view identifier) {
    const auto split = parts(identifier);
    for (auto part = split.rbegin(); part != split.rend(); ++part) {
        // For "com.foo.Bar.helper", "helper" is passed over and "Bar" returned. With two parts or
        // fewer, or when each part is a passed-over word, the whole identifier is returned.
        if (contains(passedOverWords, Text::lowercasedASCII(*part)))
            continue;
        if (split.size() > 2) return std::string(*part);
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
            // Related in either direction counts as installed: "com.foo.app" covers
            // "com.foo.app.helper", and an installed "com.foo.app.beta" covers "com.foo.app". The
            // added dot keeps "com.foo.application" separate.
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
            // The last prefix has no closing dot, so it covers Quillmar's own identifier as well
            // as longer ones built on it.
            if (id.starts_with("com.apple.") || id.starts_with("apple.") || id.starts_with("com.vostrel.quillmar"))
                continue;
            if (isInstalled(id)) continue;
            if (!known) known = Platform::AppLookup::bundlesByIdentifier(Paths::inHome("Applications"));
            if (known->contains(id)) continue;
            if (!staysInside(folder, path)) continue;
            // The identifier is moved out here, so the lower-case copy had to be taken earlier.
            // Its original case is kept for display.
            candidates.push_back({path, std::move(*identifier), std::string(location.kind), 0, std::nullopt});
        }
    }

    std::vector<std::string> paths;
    for (const auto& candidate : candidates) paths.push_back(candidate.path);
    const auto sizes = Sizer::sizes(paths);

    std::unordered_set<std::string> installedVendors;
    for (const auto& id : installedIDs) {
        // An installed identifier with two components or fewer adds no maker, so it holds nothing
        // back below.
        if (components(id).size() > 2) installedVendors.insert(vendorOf(id));
    }
    const auto now = std::chrono::system_clock::now();
    std::vector<Orphan> found;
    for (auto& candidate : candidates) {
        const auto size = sizes.find(candidate.path);
        // Entries that are unmeasured or take no space are dropped, which keeps the promise that
        // an orphan's size is never 0.
        if (size == sizes.end() || size->second.bytes == 0) continue;
        candidate.size = size->second.bytes;
        candidate.lastModified = size->second.newestModTime >= 1
                                     ? std::optional(dateFromSeconds(size->second.newestModTime))
                                     : Paths::modDate(candidate.path);
        // A maker that still has an app installed may have moved recent data to a new name.
        const bool recent = candidate.lastModified && now - *candidate.lastModified < std::chrono::seconds(recentSeconds);
        if (recent && installedVendors.contains(vendorOf(Text::lowercasedASCII(candidate.bundleID)))) continue;
        found.push_back(std::move(candidate));
    }
    std::stable_sort(found.begin(), found.end(), [](const Orphan& a, const Orphan& b) { return a.size > b.size; });
    return found;
}

std::vector<CleanItem> items(const std::vector<Orphan>& orphans) {
    std::vector<CleanItem> out;
    for (const auto& orphan : orphans) {
        // Each orphan gets the review tier whatever its location, so even a cache is not marked as
        // safe here. Grouping by the inferred name brings one app's entries from several folders
        // together.
        out.push_back(trashItem("orphan:" + orphan.path, orphan.kind + " · " + Paths::lastComponent(orphan.path),
                                inferredName(orphan.bundleID), orphan.path, orphan.size, Tier::review,
                                "Left behind by " + orphan.bundleID +
                                    ", which is no longer installed. Moved to the Trash, so it can be restored.",
                                std::nullopt, orphan.lastModified));
    }
    return out;
}

}  // namespace quillmar::Leftovers
