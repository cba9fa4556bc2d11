/*
 * Finds browsing history, cookies, caches and recent-item lists, and turns them into privacy items
 * that carry a removal action without running it. The scan first asks which browsers are running,
 * then gathers candidates from the Chromium-family profiles, the Firefox profiles, Safari and the
 * shared file lists. Each candidate holds the paths to measure and a function that builds the item
 * once size and date are known. Measuring comes last, and candidates that take up no space are
 * dropped there. Browser names are the keys that tie the lookup tables, the running set and the
 * profiles together, so their spelling must agree everywhere.
 */
#include "Protection/Privacy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "Bulk.h"
#include "Paths.h"
#include "Platform/KeyFile.h"
#include "Platform/RunningApps.h"
#include "Protection/Persistence.h"
#include "Text.h"

namespace quillmar::Privacy {
namespace {

const std::string chromiumHistory =
    "The list of sites you visited and what the address bar suggests from it. Bookmarks and passwords are not "
    "touched. If history sync is on, it may come back from your account.";
const std::string chromiumCookies =
    "Cookies keep you signed in and let sites recognise you. Removing them signs you out of most websites.";
const std::string chromiumCache =
    "Copies of pages and images kept to load sites faster. The browser downloads them again.";
// The text also accounts for scan() offering cookies and cache for Firefox but no history item:
// deleting the shared database would take the bookmarks too.
const std::string firefoxCookies =
    "Removing cookies signs you out of most websites. Firefox stores history together with bookmarks, so clear "
    "history from Firefox itself.";
const std::string downloadedAgain = "Copies of pages and images, downloaded again as needed.";
const std::string safariHistory =
    "Sites you visited in Safari. With iCloud Safari sync on, history can return from your other devices; Safari's "
    "own Clear History removes it everywhere.";
const std::string safariCookies = "Removing cookies signs you out of most websites in Safari.";
const std::string recentItems =
    "The lists behind File › Open Recent and the Apple menu's Recent Items. The files themselves are not touched.";

// access follows symbolic links, so a link whose target is gone counts as absent.
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// lstat does not follow links, so a symbolic link to a folder is not a directory here, and scan()
// offers no emptying of a cache folder that is itself a link.
bool isDirectory(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string lastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Folder and name are joined as they stand, so one of them must bring the slash: profile callers
// put it before the name, the Safari caller after the folder. The order of names is kept, so
// front() is the first listed file that exists.
std::vector<std::string> existing(const std::string& folder, std::initializer_list<const char*> names) {
    std::vector<std::string> found;
    for (const char* name : names)
        if (exists(folder + name)) found.push_back(folder + name);
    return found;
}

// One item's fixed facts; the measured size and date are filled in when it is made.
struct Kind {
    std::string id, title, group, explanation;
    Tier tier;
    // Absent when an item stands for several files with no main one, as the recent lists do.
    std::optional<std::string> path;
    CleanAction action;
    std::vector<std::string> warnings;
};

// The returned function owns its copy of the fixed facts, since it runs after the caller's locals
// are gone. The paths given here are just for measuring; what gets removed is set separately in
// the action, so the two must name the same files.
Candidate candidate(std::vector<std::string> paths, Kind kind) {
    return {std::move(paths), [kind = std::move(kind)](uint64_t size, std::optional<Date> newest) {
                CleanItem::Fields fields;
                fields.id = kind.id;
                fields.title = kind.title;
                fields.category = Category::privacy;
                fields.group = kind.group;
                fields.path = kind.path;
                fields.size = size;
                fields.tier = kind.tier;
                fields.explanation = kind.explanation;
                fields.lastUsed = newest;
                fields.action = kind.action;
                fields.warnings = kind.warnings;
                return CleanItem::create(std::move(fields));
            }};
}

// Empty when the browser is not running. The name must be spelled as in bundleIDs() or
// executables(), or no warning appears.
std::vector<std::string> openWarning(const std::set<std::string>& running, const std::string& browser) {
    if (!running.count(browser)) return {};
    return {browser + " is open. Quit it first, or it will keep using these files."};
}

// History and cookies use this with a list of single files, while caches use the next one with
// their folder.
CleanAction trash(std::vector<std::string> paths) { return {CleanAction::Trash{std::move(paths)}}; }
CleanAction empty(std::string folder) { return {CleanAction::DeleteContents{std::move(folder)}}; }

// Allocated bytes and the newest modification time of every path: files by their own status,
// folders by the shared sizing walk.
std::pair<uint64_t, int64_t> measure(const std::vector<std::string>& paths) {
    uint64_t bytes = 0;
    int64_t newest = 0;
    for (const auto& path : paths) {
        struct stat status {};
        // A path can vanish between being found and being measured; it then adds nothing.
        if (lstat(path.c_str(), &status) != 0) continue;
        if (S_ISDIR(status.st_mode)) {
            const SizeResult size = Sizer::size(path);
            bytes += size.bytes;
            newest = std::max(newest, size.newestModTime);
        } else {
            // st_blocks counts units of 512 bytes whatever the block size of the file system, so 8
            // blocks are 4096 bytes. This is space taken on disk, not the file's length.
            bytes += static_cast<uint64_t>(status.st_blocks) * 512;
            newest = std::max<int64_t>(newest, status.st_mtim.tv_sec);
        }
    }
    return {bytes, newest};
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the reference stays
// valid.
const std::map<std::string, std::string>& bundleIDs() {
    static const std::map<std::string, std::string> table{
        {"Chrome", "com.google.Chrome"},        {"Chrome Beta", "com.google.Chrome.beta"},
        {"Brave", "com.brave.Browser"},         {"Arc", "company.thebrowser.Browser"},
        {"Edge", "com.microsoft.edgemac"},      {"Chromium", "org.chromium.Chromium"},
        {"Vivaldi", "com.vivaldi.Vivaldi"},     {"Opera", "com.operasoftware.Opera"},
        {"Dia", "company.thebrowser.dia"},      {"Comet", "ai.perplexity.comet"},
        {"Firefox", "org.mozilla.firefox"},     {"Safari", "com.apple.Safari"},
    };
    return table;
}

const std::map<std::string, std::string>& chromiumCaches() {
    static const std::map<std::string, std::string> table{
        {"Chrome", "Google/Chrome"},   {"Chrome Beta", "Google/Chrome Beta"}, {"Brave", "BraveSoftware/Brave-Browser"},
        {"Arc", "Arc/User Data"},      {"Edge", "Microsoft Edge"},            {"Chromium", "Chromium"},
        {"Vivaldi", "Vivaldi"},        {"Opera", "com.operasoftware.Opera"},  {"Dia", "Dia/User Data"},
    };
    return table;
}

// The endings start with a slash so that they match a whole file name: "/usr/bin/opera" ends with
// "/opera", but "/usr/bin/myopera" does not. Browsers missing here are recognised by identifier
// alone.
const std::map<std::string, std::vector<std::string>>& executables() {
    static const std::map<std::string, std::vector<std::string>> table{
        {"Chrome", {"/google/chrome/chrome"}},
        {"Chrome Beta", {"/google/chrome-beta/chrome"}},
        {"Brave", {"/brave", "/brave-browser"}},
        {"Edge", {"/msedge"}},
        {"Chromium", {"/chromium", "/chromium-browser/chrome", "/chromium/chrome"}},
        {"Vivaldi", {"/vivaldi-bin"}},
        {"Opera", {"/opera"}},
        {"Firefox", {"/firefox", "/firefox-esr", "/firefox-bin"}},
    };
    return table;
}

// Two tests feed one set: the app's identifier against bundleIDs(), then its executable's path
// against executables(). A browser that passes both is still listed once.
std::set<std::string> runningBrowsers() {
    const auto apps = Platform::RunningApps::list();
    std::set<std::string> running;
    for (const auto& app : apps) running.insert(app.identifier);
    std::set<std::string> names;
    for (const auto& [name, identifier] : bundleIDs())
        if (running.count(identifier)) names.insert(name);
    for (const auto& [name, endings] : executables()) {
        const bool runs = std::any_of(apps.begin(), apps.end(), [&](const auto& app) {
            return std::any_of(endings.begin(), endings.end(),
                               [&](const std::string& ending) { return app.executable.ends_with(ending); });
        });
        if (runs) names.insert(name);
    }
    return names;
}

// Finds the installation the profile belongs to, then takes the cache folder from it or, failing
// that, from the chromiumCaches() table. The result is a path that may not exist, so scan() tests
// it before use.
std::optional<std::string> chromiumCacheOf(const ChromiumProfile& profile) {
    for (const auto& install : PersistenceAudit::chromiumInstalls()) {
        if (install.browser != profile.browser) continue;
        // A profile is either the installation's folder itself or sits directly below it.
        // Comparing the browser name alone would not tell two installations of the same browser
        // apart.
        if (install.folder != profile.path && install.folder != Paths::parent(profile.path)) continue;
        if (install.caches) return *install.caches + "/" + profile.profile;
        const auto there = chromiumCaches().find(profile.browser);
        if (there == chromiumCaches().end()) return std::nullopt;
        // For browser Chromium and profile "Profile 1" this gives Library/Caches/Chromium/Profile
        // 1 in the home folder.
        return Paths::inHome("Library/Caches/" + there->second + "/" + profile.profile);
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> firefoxProfiles() {
    std::vector<std::pair<std::string, std::string>> profiles;
    // Here the profile folder and its cache folder share a last component, so the cache path is
    // built from the profile's name.
    for (const auto& profile : Paths::children(Paths::inHome("Library/Application Support/Firefox/Profiles")))
        profiles.emplace_back(profile, Paths::inHome("Library/Caches/Firefox/Profiles/" + lastComponent(profile) + "/cache2"));
    for (const auto& [folder, caches] : firefoxFolders()) {
        const auto entries = Platform::KeyFile::read(folder + "/profiles.ini");
        if (!entries) continue;
        for (const auto& section : Platform::KeyFile::sections(*entries)) {
            // Other sections of profiles.ini hold general settings and describe no profile.
            if (!section.starts_with("Profile")) continue;
            const auto path = Platform::KeyFile::value(*entries, section, "Path");
            if (!path || path->empty()) continue;
            // A missing IsRelative counts as relative, which puts the path under the stricter
            // checks below.
            const bool relative = Platform::KeyFile::value(*entries, section, "IsRelative").value_or("1") != "0";
            if (relative) {
                // A relative profile stays below its folder: no absolute path, no step up.
                const auto steps = Text::pieces(*path, '/');
                // Whole steps are compared, so "../x" and "a/../b" are refused while a folder
                // called "a..b" is accepted.
                if (path->starts_with("/") ||
                    std::any_of(steps.begin(), steps.end(), [](std::string_view step) { return step == ".."; }))
                    continue;
                // The same relative path is used below both folders: Path=Profiles/x gives
                // Profiles/x in the profile folder and Profiles/x/cache2 in the cache folder.
                profiles.emplace_back(Paths::join(folder, *path), Paths::join(caches, *path) + "/cache2");
            } else if (path->starts_with("/")) {
                // An absolute profile can lie anywhere, so just its last component is looked for
                // among the caches. A path marked as not relative but without a leading slash is
                // left out.
                profiles.emplace_back(*path, Paths::join(caches, lastComponent(*path)) + "/cache2");
            }
        }
    }
    return profiles;
}

std::vector<std::pair<std::string, std::string>> firefoxFolders() {
    using B = Paths::UserFolder;
    return {
        {Paths::inHome(".mozilla/firefox"), Paths::inUserFolder(B::cache, "mozilla/firefox")},
        {Paths::inHome(".var/app/org.mozilla.firefox/.mozilla/firefox"),
         Paths::inHome(".var/app/org.mozilla.firefox/cache/mozilla/firefox")},
        {Paths::inHome("snap/firefox/common/.mozilla/firefox"), Paths::inHome("snap/firefox/common/.cache/mozilla/firefox")},
    };
}

// The running browsers are read once at the start, so all warnings describe that moment. Items
// come out in the order their candidates were added.
std::vector<CleanItem> scan() {
    const std::set<std::string> running = runningBrowsers();
    const std::string home = Paths::home();
    std::vector<Candidate> candidates;

    for (const auto& profile : PersistenceAudit::chromiumProfiles()) {
        // "Default" shows the browser's name alone; another profile adds its own, as in "Chromium
        // · Profile 1".
        const std::string label = profile.profile == "Default" ? profile.browser : profile.browser + " · " + profile.profile;
        const auto warnings = openWarning(running, profile.browser);
        auto history = existing(profile.path, {"/History", "/History-journal", "/Visited Links", "/Top Sites",
                                               "/Top Sites-journal"});
        // The list is copied into the candidate, not moved: the same call also reads it for
        // front() and trash(), and C++ does not fix the order in which arguments are evaluated.
        if (!history.empty())
            candidates.push_back(candidate(history, {"privacy:history:" + profile.path, label + " browsing history",
                                                     profile.browser, chromiumHistory, Tier::careful, history.front(),
                                                     trash(history), warnings}));
        // Cookies may lie in the Network subfolder or directly in the profile, so both places are
        // tried. Each journal goes with its database, as SQLite uses the two together.
        auto cookies = existing(profile.path, {"/Network/Cookies", "/Network/Cookies-journal", "/Cookies", "/Cookies-journal"});
        if (!cookies.empty())
            candidates.push_back(candidate(cookies, {"privacy:cookies:" + profile.path, label + " cookies", profile.browser,
                                                     chromiumCookies, Tier::careful, cookies.front(), trash(cookies),
                                                     warnings}));
        if (const auto cache = chromiumCacheOf(profile)) {
            if (isDirectory(*cache))
                candidates.push_back(candidate({*cache}, {"privacy:cache:" + *cache, label + " cache", profile.browser,
                                                          chromiumCache, Tier::safe, *cache, empty(*cache), warnings}));
        }
    }

    const auto firefoxWarnings = openWarning(running, "Firefox");
    for (const auto& [profile, cache] : firefoxProfiles()) {
        const std::string name = lastComponent(profile);
        // The -wal file is SQLite's write-ahead log and can hold cookies not yet written into the
        // main file, so it must go along with it.
        auto cookies = existing(profile, {"/cookies.sqlite", "/cookies.sqlite-wal"});
        if (!cookies.empty())
            candidates.push_back(candidate(cookies, {"privacy:cookies:" + profile, "Firefox cookies · " + name, "Firefox",
                                                     firefoxCookies, Tier::careful, cookies.front(), trash(cookies),
                                                     firefoxWarnings}));
        if (isDirectory(cache))
            candidates.push_back(candidate({cache}, {"privacy:cache:" + cache, "Firefox cache · " + name, "Firefox",
                                                     downloadedAgain, Tier::safe, cache, empty(cache), firefoxWarnings}));
    }

    const auto safariWarnings = openWarning(running, "Safari");
    // The write-ahead log, shared-memory and lock files belong to History.db and are handled with
    // it as one item.
    auto history = existing(home + "/Library/Safari/", {"History.db", "History.db-wal", "History.db-shm", "History.db-lock"});
    if (!history.empty())
        candidates.push_back(candidate(history, {"privacy:history:safari", "Safari browsing history", "Safari",
                                                 safariHistory, Tier::careful, history.front(), trash(history),
                                                 safariWarnings}));
    const std::string container = home + "/Library/Containers/com.apple.Safari/Data/Library";
    const std::string cookieFile = container + "/Cookies/Cookies.binarycookies";
    if (exists(cookieFile))
        candidates.push_back(candidate({cookieFile}, {"privacy:cookies:safari", "Safari cookies", "Safari", safariCookies,
                                                      Tier::careful, cookieFile, trash({cookieFile}), safariWarnings}));
    if (isDirectory(container + "/Caches"))
        candidates.push_back(candidate({container + "/Caches"},
                                       {"privacy:cache:safari", "Safari cache", "Safari", downloadedAgain, Tier::safe,
                                        container + "/Caches", empty(container + "/Caches"), safariWarnings}));

    std::vector<std::string> recents;
    for (const auto& entry : Paths::children(home + "/Library/Application Support/com.apple.sharedfilelist")) {
        const std::string name = lastComponent(entry);
        // This test has to come first: "ApplicationRecentDocuments" also contains
        // "RecentDocuments", so the branch below would otherwise take the whole folder instead of
        // the list files in it.
        if (name.find("ApplicationRecentDocuments") != std::string::npos) {
            for (auto& inner : Paths::children(entry))
                if (inner.find(".sfl") != std::string::npos) recents.push_back(std::move(inner));
        } else if (name.find("RecentDocuments") != std::string::npos || name.find("RecentApplications") != std::string::npos ||
                   name.find("RecentServers") != std::string::npos) {
            recents.push_back(entry);
        }
    }
    // All lists form one item, without a single path to show and without a browser warning. Its
    // action is Delete, unlike the Trash used for history and cookies.
    if (!recents.empty())
        candidates.push_back(candidate(recents, {"privacy:recents", "Recent documents, apps and servers", "macOS",
                                                 recentItems, Tier::review, std::nullopt,
                                                 CleanAction{CleanAction::Delete{recents}}, {}}));

    std::vector<CleanItem> items;
    for (const auto& pending : candidates) {
        auto [bytes, newest] = measure(pending.paths);
        // Zero means the files vanished or take up no blocks, so there is nothing to offer.
        if (bytes == 0) continue;
        // Small sizes are raised to 4096 bytes: 512 becomes 4096, while 8192 stays as it is.
        bytes = std::max<uint64_t>(bytes, 4096);
        // measure() starts its newest time at 0, so 0 means no time was found and the item gets no
        // date instead of 1970.
        const std::optional<Date> date =
            newest > 0 ? std::optional(Date(std::chrono::seconds(newest))) : std::nullopt;
        items.push_back(pending.make(bytes, date));
    }
    return items;
}

}  // namespace quillmar::Privacy
