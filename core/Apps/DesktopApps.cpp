/*
 * Turns the desktop's menu entries into InstalledApp records, and those records into removal plans
 * and clean items. Data runs one way: list() reads the entries, asks flatpak and snap for their
 * lists only when some entry needs them, and inspect() decides from entry, package database and
 * program path where each app came from. removal() then reads only the finished record and picks a
 * package manager command, paths for the Trash, or a reason for neither, which appItems() words as
 * items. Nothing is removed here: the commands run only list or simulate. The parse functions take
 * plain text, so they work without the tools, and names from outside are checked before they enter
 * a command.
 */
#include "Apps/DesktopApps.h"

#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "Collation.h"
#include "PathText.h"
#include "Paths.h"
#include "Platform/IconTheme.h"
#include "Platform/InstalledPackages.h"
#include "Platform/LastUsedDate.h"
#include "Platform/SmallFile.h"
#include "Platform/SystemRoot.h"
#include "ChildProcess.h"
#include "Text.h"

namespace quillmar::DesktopApps {

using Platform::DesktopEntries::Entry;
using Platform::DesktopEntries::Origin;

namespace {

// Both are seconds. Working out a package removal is given four times as long as a plain listing.
constexpr double listTimeout = 30;
constexpr double simulateTimeout = 120;

// True only strictly below: a folder is not below itself. The slash check keeps
// "/home/ann/optical" from counting as below "/home/ann/opt", and the size check comes first so
// that the index is always in range. The folder must be given without a trailing slash.
bool below(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool inHome(std::string_view path) { return below(path, Paths::home()); }

// With a null buffer realpath allocates the result itself, whatever its length, so it has to be
// released with free, which the pointer's deleter does. Absent when the path does not exist or
// cannot be resolved.
std::optional<std::string> realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

// Uses lstat, so a link to a folder is not a folder here. What passes may later be moved to the
// Trash or measured as the app's own.
bool isFolder(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The words of one line split at runs of blanks.
std::vector<std::string_view> columns(std::string_view line, bool tabsOnly) {
    // The pieces are views into the line, so the text behind it must outlive them.
    std::vector<std::string_view> out;
    size_t start = 0;
    // The test is <= so that a tab at the very end still yields its empty last field: "a\t" gives
    // "a" and "". When no separator is left, end becomes line.size() and start moves one past it,
    // which ends the loop.
    while (start <= line.size()) {
        size_t end = tabsOnly ? line.find('\t', start) : line.find_first_of(" \t", start);
        if (end == std::string_view::npos) end = line.size();
        // With tabs, empty fields are kept because the position says what a field means:
        // "id\t\tuser" must stay three fields though the version is empty. With blanks, an empty
        // piece is only the gap between two separators of a padded table and is dropped.
        if (end > start || tabsOnly) out.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    for (const auto line : Text::pieces(text, '\n')) {
        std::string_view trimmed = line;
        // Drops the carriage return of a CRLF line before the test for emptiness, so a line
        // holding nothing else is left out too. The results are views into the text.
        if (trimmed.ends_with('\r')) trimmed.remove_suffix(1);
        if (!trimmed.empty()) out.push_back(trimmed);
    }
    return out;
}

// A Flatpak application id: at least three dot-separated parts of letters, digits, "_" and "-",
// none starting with a digit or "-" in the first part.
bool isFlatpakID(std::string_view id) {
    const auto parts = Text::pieces(id, '.');
    // Besides needing three parts, the id is refused when the parts do not number one more than
    // the dots. "org.gnome.Maps" has two dots and three parts and passes.
    if (parts.size() < 3 || std::count(id.begin(), id.end(), '.') + 1 != static_cast<long>(parts.size())) return false;
    // isPlainName also lets "+" through, which package names need but these ids do not have, so it
    // is excluded separately.
    return isPlainName(id) && std::all_of(id.begin(), id.end(), [](char c) { return c != '+'; });
}

// A dpkg package name: lower-case letters, digits and "+-.", beginning with a letter or digit.
bool isPackageName(std::string_view name) {
    // The length test comes first, so name[0] exists. Demanding a letter or digit at the front
    // also keeps a name from being read as an option once it is an argument of apt-get.
    if (name.size() < 2 || !((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9'))) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

// A snap name: lower-case letters, digits and "-", beginning with a letter or digit.
bool isSnapName(std::string_view name) {
    if (name.empty() || name.front() == '-') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// A program named by an entry: a full path in your home as it is, any other full path where the
// system (or the test root) keeps it, a bare name as the search path finds it.
std::optional<std::string> found(const std::string& program) {
    if (program.empty()) return std::nullopt;
    // "~/" is normally expanded by a shell, and no shell is involved here, so it is done by hand:
    // the two characters go and the rest is put below the home folder.
    if (program.starts_with("~/")) return Paths::inHome(program.substr(2));
    // A full path is returned without checking that it exists; inspect() does that separately for
    // TryExec.
    if (program.front() == '/') return inHome(program) ? program : SystemRoot::path(program);
    return ChildProcess::which(program);
}

// The program an entry starts: the first word of its command, past `env` and its variables;
// a bare name as the search path finds it.
std::optional<std::string> programOf(const Entry& entry) {
    size_t at = 0;
    const auto& words = entry.command;
    // Skips env together with its options and assignments, so "env -i LANG=C foo --new" gives foo.
    // When nothing follows them, the entry has no program and the result is absent.
    if (at < words.size() && (words[at] == "env" || words[at].ends_with("/env"))) {
        ++at;
        while (at < words.size() && (words[at].find('=') != std::string::npos || words[at].starts_with('-'))) ++at;
    }
    if (at >= words.size() || words[at].empty()) return std::nullopt;
    return found(words[at]);
}

// Folders in your home that hold programs, one folder per program.
std::vector<std::string> programRoots() {
    // ownFiles() takes the folder right below one of these as a program's own. None of these lies
    // inside another, so a path matches at most one of them.
    return {Paths::inHome(".local/opt"), Paths::inHome(".local/share"), Paths::inHome(".local/lib"),
            Paths::inHome("opt"),        Paths::inHome("Applications"), Paths::inHome("apps"),
            Paths::inHome(".local/apps")};
}

// The program's own files in your home: the program's folder right below one of the program
// folders when that folder bears one of the app's names, else the program file itself when it
// lies below ~/.local; a link in ~/.local/bin that leads there comes along. Nothing for a program
// anywhere else (a project's build output, say): that is not an install to undo.
std::vector<std::string> ownFiles(const std::string& program, const std::vector<std::string>& names) {
    std::vector<std::string> files;
    // The decision rests on the resolved path: a link in ~/.local/bin says nothing about where the
    // program lives, and one that leads out of the home folder yields no files at all.
    const auto real = realPath(program);
    if (!real || !inHome(*real)) return files;
    for (const auto& root : programRoots()) {
        if (!below(*real, root)) continue;
        // below() has already found the slash after the root, so skipping root.size() + 1
        // characters stays in range. For ~/.local/opt/foo/bin/foo the rest is "foo/bin/foo" and
        // top is "foo".
        const std::string rest = real->substr(root.size() + 1);
        const std::string top = rest.substr(0, rest.find('/'));
        if (rest.find('/') == std::string::npos) continue;  // a file right in the root: not a folder of its own
        // Only the comparison is in lower case, since folderNames() returns lower-case names; the
        // path added keeps the folder's real spelling. Without the name match, a folder shared by
        // several programs would be taken for this app's own.
        const std::string lower = Text::lowercasedASCII(top);
        if (std::find(names.begin(), names.end(), lower) != names.end() && isFolder(root + "/" + top))
            files.push_back(root + "/" + top);
    }
    // The fallback takes just the one file, never its folder, because nothing has shown that the
    // folder belongs to this app alone.
    if (files.empty() && below(*real, Paths::inHome(".local"))) files.push_back(*real);
    // The link goes first, so files can read {~/.local/bin/foo, ~/.local/opt/foo}. Comparing
    // program with its real path tells that a link was followed.
    if (program != *real && below(program, Paths::inHome(".local/bin"))) files.insert(files.begin(), program);
    return files;
}

// Programs that start other programs (a shell, an interpreter, an opener): an entry that starts
// one says nothing about which package the app came from, nor how its folders are called.
bool isLauncher(const std::string& program) {
    const std::string name = Text::lowercasedASCII(Paths::lastComponent(program));
    static constexpr std::string_view launchers[] = {"sh",   "bash", "dash",    "zsh",      "fish",       "env",
                                                     "wine", "mono", "xdg-open", "gtk-launch", "gio",     "kioclient5",
                                                     "exo-open", "electron", "pkexec", "sudo",  "nohup",   "flatpak",
                                                     "snap", "java", "node",    "nodejs"};
    if (std::find(std::begin(launchers), std::end(launchers), name) != std::end(launchers)) return true;
    // The prefixes catch names that carry a version, such as "python3.11" or "wine64", which the
    // exact list above cannot hold.
    for (const std::string_view interpreter : {"python", "perl", "ruby", "java", "electron", "wine"})
        if (name.starts_with(interpreter)) return true;
    return false;
}

// The folder that holds one Flatpak app, in the user's own installation or the system-wide one.
// The id becomes part of the path, so inspect() calls this only after isFlatpakID() has accepted
// it.
std::string deployFolder(const std::string& id, bool user) {
    return user ? Paths::inUserFolder(Paths::UserFolder::data, "flatpak/app/" + id)
                : SystemRoot::path(SystemRoot::Location::flatpakSystem) + "/app/" + id;
}

// The times GNOME Shell keeps for the apps it has seen in use. Empty when the file gives no text,
// as on other desktops; list() then leaves the last use of those apps unknown.
std::unordered_map<std::string, Date> lastSeen() {
    const auto text = Platform::readSmallFile(
        Paths::inUserFolder(Paths::UserFolder::data, "gnome-shell/application_state"), 4 << 20);
    if (!text) return {};
    return parseApplicationState(*text);
}

// Joins names as in a sentence: one stands alone, two give "a and b", three give "a, b and c". An
// empty list gives an empty text.
std::string joinedNames(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

// Gives every item of an uninstall the same frame: the app's name as group, the leftovers
// category, the review tier and the app's last use. Callers supply only what differs.
CleanItem appItem(std::string id, std::string title, const InstalledApp& app, std::optional<std::string> path,
                  uint64_t size, std::string explanation, std::optional<std::string> rebuild, CleanAction action) {
    return CleanItem::create({.id = std::move(id),
                              .title = std::move(title),
                              .category = Category::leftovers,
                              .group = app.name,
                              .path = std::move(path),
                              .size = size,
                              .tier = Tier::review,
                              .explanation = std::move(explanation),
                              .rebuild = std::move(rebuild),
                              .lastUsed = app.lastUsed,
                              .action = std::move(action)});
}

}  // namespace

// Accepted names end up as path components and command arguments. The leading "-" is refused
// because it would read as an option, the leading "." and any ".." because they could name a
// hidden or parent folder, and "/" is not in the accepted set, so a name can never reach into
// another folder.
bool isPlainName(std::string_view name) {
    if (name.empty() || name.front() == '-' || name.front() == '.') return false;
    if (name.find("..") != std::string_view::npos) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '+' ||
               c == '-' || c == '_';
    });
}

// Expects a name already in lower case and compares it whole: "gnome" is generic, "gnome-maps" is
// not. Anything under three bytes counts as generic.
bool isGenericName(std::string_view lowerName) {
    // Too short to say whose a folder is, or the name of a maker, a language or the desktop's own
    // parts, which many apps share.
    static constexpr std::string_view common[] = {
        "app",     "apps",    "application", "applications", "bin",     "lib",      "share",    "data",
        "config",  "cache",   "local",       "state",         "desktop", "user",     "users",    "home",
        "org",     "com",     "net",         "io",            "google",  "mozilla",  "microsoft", "apple",
        "jetbrains", "java",  "python",      "python3",       "node",    "ruby",     "perl",     "sh",
        "bash",    "env",     "flatpak",     "snap",          "snapd",   "gnome",    "kde",      "xdg",
        "icons",   "fonts",   "themes",      "autostart"};
    if (lowerName.size() < 3) return true;
    return std::find(std::begin(common), std::end(common), lowerName) != std::end(common);
}

FlatpakApps parseFlatpakList(std::string_view text) {
    FlatpakApps apps;
    for (const auto line : lines(text)) {
        const auto fields = columns(line, true);
        // The columns are those flatpakApps() asks for, in that order: application, version,
        // installation. Changing one side means changing the other.
        if (fields.size() < 3) continue;
        const std::string id(Text::trimmed(fields[0]));
        const std::string installation(Text::trimmed(fields[2]));
        if (!isFlatpakID(id) || (installation != "user" && installation != "system")) continue;
        // The installation is part of the key because one app can be installed both ways at once:
        // "user/org.gnome.Maps" and "system/org.gnome.Maps" are separate records with their own
        // versions. inspect() builds its lookups in the same form.
        apps.insert_or_assign(installation + "/" + id,
                              FlatpakApp{id, std::string(Text::trimmed(fields[1])), installation == "user"});
    }
    return apps;
}

FlatpakApps flatpakApps() {
    if (!ChildProcess::which("flatpak")) return {};
    const auto result =
        ChildProcess::run("flatpak", {"list", "--app", "--columns=application,version,installation"}, std::nullopt, listTimeout);
    // A listing that failed or was not received whole counts as no listing. The apps still appear
    // through their entries, just without a version.
    if (!result.ok() || !result.complete) return {};
    return parseFlatpakList(result.stdout);
}

SnapApps parseSnapList(std::string_view text) {
    SnapApps snaps;
    const auto all = lines(text);
    for (size_t i = 0; i < all.size(); ++i) {
        const auto fields = columns(all[i], false);
        // The table's heading is recognised only on the first line. The three columns needed are
        // name, version and revision; what follows them is ignored.
        if (fields.size() < 3 || (i == 0 && fields[0] == "Name")) continue;
        const std::string name(fields[0]);
        if (!isSnapName(name)) continue;
        snaps.insert_or_assign(name, SnapApp{name, std::string(fields[1]), std::string(fields[2])});
    }
    return snaps;
}

SnapApps snapApps() {
    if (!ChildProcess::which("snap")) return {};
    const auto result = ChildProcess::run("snap", {"list"}, std::nullopt, listTimeout);
    if (!result.ok() || !result.complete) return {};
    return parseSnapList(result.stdout);
}

std::unordered_map<std::string, Date> parseApplicationState(std::string_view text) {
    std::unordered_map<std::string, Date> seen;
    // Finds an attribute by plain search instead of parsing XML. The blank in front of the name
    // keeps "id" from matching the end of a longer attribute name, and a value whose closing quote
    // is missing counts as absent.
    auto attribute = [](std::string_view element, std::string_view name) -> std::optional<std::string_view> {
        const std::string key = " " + std::string(name) + "=\"";
        const size_t start = element.find(key);
        if (start == std::string_view::npos) return std::nullopt;
        const size_t from = start + key.size();
        const size_t end = element.find('"', from);
        if (end == std::string_view::npos) return std::nullopt;
        return element.substr(from, end - from);
    };
    size_t at = 0;
    // The search also hits elements whose names merely begin this way, such as the surrounding
    // <application-state>; they drop out below because they lack the two attributes. Moving on to
    // the closing ">" each time guarantees progress.
    while ((at = text.find("<application", at)) != std::string_view::npos) {
        const size_t end = text.find('>', at);
        if (end == std::string_view::npos) break;
        const std::string_view element = text.substr(at, end - at);
        at = end;
        const auto id = attribute(element, "id");
        const auto lastSeen = attribute(element, "last-seen");
        // At most twelve digits are taken, so the number is far below the limit of 64 bits and
        // strtoll cannot overflow. Together with the digit test this rules out signs and other
        // text.
        if (!id || !lastSeen || lastSeen->empty() || lastSeen->size() > 12) continue;
        if (!std::all_of(lastSeen->begin(), lastSeen->end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        std::string key(*id);
        // Cuts the eight characters of ".desktop", since list() looks the apps up by the entry's
        // id, which is kept without that ending.
        if (key.ends_with(".desktop")) key.resize(key.size() - 8);
        seen.insert_or_assign(key, dateFromSeconds(std::strtoll(std::string(*lastSeen).c_str(), nullptr, 10)));
    }
    return seen;
}

// The order of the branches is the rule: Flatpak, then Snap, then the package owning the entry
// file, then a program in the home folder, and last the package owning the program. The first that
// fits decides the source, and with it how removal() proceeds. Absent only for an entry that the
// desktop does not show; an app of unknown origin is still listed as direct.
std::optional<InstalledApp> inspect(const Entry& entry, const FlatpakApps& flatpaks, const SnapApps& snaps) {
    if (!entry.shown()) return std::nullopt;
    InstalledApp app;
    app.path = entry.path;
    app.name = entry.name;
    app.desktopID = entry.id;
    app.source = AppSource::direct;
    const auto program = programOf(entry);
    // The desktop does not show an entry whose TryExec program is missing.
    if (entry.tryExec) {
        // found() may return a path that does not exist, so which() has to confirm it before the
        // entry counts as installed.
        const auto tried = found(*entry.tryExec);
        if (!tried || !ChildProcess::which(*tried)) return std::nullopt;
    }
    if (program) app.executable = program;
    if (entry.icon) app.icon = Platform::IconTheme::find(*entry.icon, Paths::home());

    const bool flatpakFolder = entry.origin == Origin::flatpakUser || entry.origin == Origin::flatpakSystem;
    if (entry.flatpak || flatpakFolder) {
        const std::string id = entry.flatpak.value_or(entry.id);
        // The folder the entry came from settles whose installation it is. For an entry kept
        // elsewhere, say a copy in the home folder, the list decides: the user's installation is
        // taken only when the app is listed there and not system-wide; otherwise the system's is
        // assumed.
        const bool user = entry.origin == Origin::flatpakUser ||
                          (entry.origin != Origin::flatpakSystem && flatpaks.contains("user/" + id) &&
                           !flatpaks.contains("system/" + id));
        const auto known = flatpaks.find((user ? "user/" : "system/") + id);
        app.source = user ? AppSource::flatpakUser : AppSource::flatpak;
        // An id of the wrong form leaves package absent, so no folder is looked up for it and
        // removal() gives a reason instead of a command.
        if (isFlatpakID(id)) app.package = id;
        if (known != flatpaks.end() && !known->second.version.empty()) app.version = known->second.version;
        if (app.package && isFolder(deployFolder(id, user))) app.files = {deployFolder(id, user)};
        app.executable.reset();  // the flatpak tool, not the app
    } else if (entry.snap || entry.origin == Origin::snap) {
        // Without an explicit snap name it is taken from the entry id up to the first "_":
        // "foo_bar" gives "foo". An id without "_" is used whole, because substr accepts npos as
        // its length.
        std::string name = entry.snap.value_or(entry.id.substr(0, entry.id.find('_')));
        app.source = AppSource::snap;
        if (isSnapName(name)) app.package = name;
        if (const auto known = snaps.find(name); known != snaps.end()) {
            if (!known->second.version.empty()) app.version = known->second.version;
            // The file is named after snap and revision, so name "foo" with revision "42" gives
            // foo_42.snap. The revision comes only from the snap list, which is why an unlisted
            // snap has no file and no size from it.
            const std::string file = SystemRoot::path(SystemRoot::Location::snaps) + "/" + name + "_" +
                                     known->second.revision + ".snap";
            if (Paths::exists(file)) app.files = {file};
        }
    } else if (const auto entryOwner = Platform::InstalledPackages::owner(entry.path)) {
        // A package's entry is the package's app, whatever program of the same name you keep.
        app.source = AppSource::package;
        app.package = *entryOwner;
    } else if (program && inHome(*program)) {
        const std::string lower = Text::lowercasedASCII(*program);
        app.source = lower.ends_with(".appimage") ? AppSource::appImage : AppSource::home;
        if (app.source == AppSource::appImage) {
            // The resolved file is recorded, since a link is not what takes up the space. One that
            // leads out of the home folder is left out, so it is never offered for removal.
            if (const auto real = realPath(*program); real && inHome(*real)) app.files = {*real};
        } else {
            // folderNames() reads desktopID, executable and source, so those must be set before
            // this call. The package is still absent here and adds no name.
            app.files = ownFiles(*program, folderNames(app));
        }
    } else {
        // Else the package that installed the program, unless it merely starts other programs.
        if (program && !isLauncher(*program))
            if (const auto owner = Platform::InstalledPackages::owner(*program)) {
                app.source = AppSource::package;
                app.package = *owner;
            }
    }
    if (app.source == AppSource::package && app.package)
        if (const auto package = Platform::InstalledPackages::package(*app.package)) {
            if (!package->version.empty()) app.version = package->version;
            // Zero means that the package reports no size; packageSize then stays absent rather
            // than claiming the app takes no space.
            if (package->installedBytes > 0) app.packageSize = package->installedBytes;
        }
    app.lastUsed = AppInventory::lastUsed(entry.path);
    return app;
}

std::vector<InstalledApp> list() {
    const auto entries = Platform::DesktopEntries::all(Platform::DesktopEntries::folders(Paths::home()));
    // Starting the tools costs time, up to the listing limit each, so they are asked only when at
    // least one entry belongs to them. An empty map makes inspect() go by the entry alone.
    const bool anyFlatpak = std::any_of(entries.begin(), entries.end(), [](const Entry& e) {
        return e.flatpak || e.origin == Origin::flatpakUser || e.origin == Origin::flatpakSystem;
    });
    const bool anySnap = std::any_of(entries.begin(), entries.end(), [](const Entry& e) {
        return e.snap || e.origin == Origin::snap;
    });
    const FlatpakApps flatpaks = anyFlatpak ? flatpakApps() : FlatpakApps{};
    const SnapApps snaps = anySnap ? snapApps() : SnapApps{};
    const auto seen = lastSeen();
    std::vector<InstalledApp> apps;
    for (const auto& entry : entries) {
        auto app = inspect(entry, flatpaks, snaps);
        if (!app) continue;
        // The date inspect() found wins; the desktop's record only fills a gap.
        if (!app->lastUsed)
            if (const auto found = seen.find(entry.id); found != seen.end()) app->lastUsed = found->second;
        apps.push_back(std::move(*app));
    }
    std::stable_sort(apps.begin(), apps.end(),
                     [](const InstalledApp& a, const InstalledApp& b) { return Collation::before(a.name, b.name); });
    return apps;
}

// The names by which each entry may be recognised, in lower case and without duplicates. Unlike
// inspect(), this does not pass over entries that are not shown. Names are not filtered either:
// short or widely shared ones stay in, so isGenericName() has to be applied where that matters.
std::vector<EntryNames> entryNames() {
    std::vector<EntryNames> all;
    for (const auto& entry : Platform::DesktopEntries::all(Platform::DesktopEntries::folders(Paths::home()))) {
        EntryNames record;
        record.path = entry.path;
        auto add = [&](std::string_view name) {
            std::string lower = Text::lowercasedASCII(name);
            if (!lower.empty() && std::find(record.names.begin(), record.names.end(), lower) == record.names.end())
                record.names.push_back(std::move(lower));
        };
        add(entry.id);
        size_t at = 0;
        if (!entry.command.empty() && (entry.command[0] == "env" || entry.command[0].ends_with("/env"))) {
            at = 1;
            while (at < entry.command.size() && entry.command[at].find('=') != std::string::npos) ++at;
        }
        if (at < entry.command.size() && !entry.command[at].empty()) {
            // When the program is not found, the word from the command stands in for it, so an
            // entry whose program is gone still contributes its name.
            record.program = found(entry.command[at]).value_or(entry.command[at]);
            add(Paths::lastComponent(*record.program));
        }
        if (entry.flatpak) record.package = Text::lowercasedASCII(*entry.flatpak);
        else if (entry.snap) record.package = Text::lowercasedASCII(*entry.snap);
        else if (const auto owner = Platform::InstalledPackages::owner(entry.path)) record.package = *owner;
        if (record.package) add(*record.package);
        all.push_back(std::move(record));
    }
    return all;
}

// The names under which the app's own folders may be looked for. Each is in lower case, unique,
// and has passed both the plain and the generic test, since a match can lead to a folder being
// removed. The result may be empty, and then no folder is claimed by name.
std::vector<std::string> folderNames(const InstalledApp& app) {
    std::vector<std::string> names;
    auto add = [&](std::string_view name) {
        std::string lower = Text::lowercasedASCII(name);
        if (!isPlainName(lower) || isGenericName(lower)) return;
        if (std::find(names.begin(), names.end(), lower) == names.end()) names.push_back(std::move(lower));
    };
    if (app.desktopID) {
        add(*app.desktopID);
        // org.gnome.Maps is kept in folders called "maps" no more than in "org.gnome.Maps"; the
        // last part alone is taken only when the id has no dots (it then is the whole id).
    }
    // An AppImage's file name is that of a download, often with version and architecture, and a
    // launcher's name belongs to the interpreter: "python3" would point at folders that are not
    // this app's.
    if (app.executable && app.source != AppSource::appImage && !isLauncher(*app.executable))
        add(Paths::lastComponent(*app.executable));
    if (app.package) add(*app.package);
    return names;
}

// Decides from the record alone, running nothing and touching no file. Exactly one of command,
// paths or reason is filled, as kind says. It does not look at what else a package removal would
// take along; removalProblem() answers that.
Removal removal(const InstalledApp& app) {
    Removal removal;
    auto command = [&](std::string tool, std::vector<std::string> args, bool administrator) {
        removal.kind = Removal::Kind::command;
        removal.command = CleanAction::Command{std::move(tool), std::move(args), std::nullopt, administrator};
    };
    auto none = [&](std::string reason) {
        removal.kind = Removal::Kind::none;
        removal.reason = std::move(reason);
    };
    const std::string& name = app.name;
    switch (app.source) {
        case AppSource::package:
            // The name is checked again although inspect() set it, because a record can also be
            // built elsewhere and this is the last step before it becomes an argument. "-y"
            // answers the tool's own question, as nobody is at a prompt to do so.
            if (app.package && isPackageName(*app.package)) command("apt-get", {"remove", "-y", *app.package}, true);
            else none("Quillmar cannot tell which package installed " + name + ", so it cannot remove it.");
            break;
        case AppSource::flatpak:
        case AppSource::flatpakUser: {
            const bool user = app.source == AppSource::flatpakUser;
            // The scope is always named, so an app installed both ways loses only the copy this
            // record stands for. Only the system-wide one needs administrator rights.
            if (app.package && isFlatpakID(*app.package))
                command("flatpak", {"uninstall", user ? "--user" : "--system", "-y", *app.package}, !user);
            else none("Flatpak does not name the app " + name + ", so Quillmar cannot remove it.");
            break;
        }
        case AppSource::snap:
            if (app.package && isSnapName(*app.package)) command("snap", {"remove", *app.package}, true);
            else none("Snap does not name the app " + name + ", so Quillmar cannot remove it.");
            break;
        case AppSource::appImage:
        case AppSource::home:
        case AppSource::direct:
        default: {
            // The entry file comes first and then the files, each only if it lies in the home
            // folder and is not yet in the list. appItems() relies on there being no duplicates
            // when it assigns the size.
            if (inHome(app.path)) removal.paths.push_back(app.path);
            for (const auto& file : app.files)
                if (inHome(file) && std::find(removal.paths.begin(), removal.paths.end(), file) == removal.paths.end())
                    removal.paths.push_back(file);
            // Reached when entry and files all lie outside the home folder, or the app has no
            // files: those places belong to whatever installed the app, so the user gets a reason
            // instead.
            if (removal.paths.empty()) {
                none("Quillmar cannot tell how " + name +
                     " was installed, so it does not remove it. Remove it the way it was installed.");
            } else {
                removal.kind = Removal::Kind::trash;
            }
            break;
        }
    }
    return removal;
}

std::string commandLine(const CleanAction::Command& command) { return CleanAction{command}.summary(); }

// A command gives one item, the Trash one item per path, and an app that cannot be removed none.
// In both filled cases the sizes add up to exactly appSize.
std::vector<CleanItem> appItems(const InstalledApp& app, uint64_t appSize) {
    const Removal how = removal(app);
    std::vector<CleanItem> items;
    std::string version = app.version ? ", version " + *app.version : "";
    if (how.kind == Removal::Kind::command) {
        const auto& command = *how.command;
        std::optional<std::string> rebuild;
        if (app.package) {
            // The tool names must match those removal() sets; another name leaves the item without
            // a way to reinstall.
            if (command.tool == "apt-get") rebuild = "sudo apt-get install " + *app.package;
            else if (command.tool == "flatpak") rebuild = "flatpak install " + *app.package;
            else if (command.tool == "snap") rebuild = "sudo snap install " + *app.package;
        }
        const std::string explanation =
            "The application itself" + version + ", removed by running " + commandLine(command) +
            (command.administrator ? " with administrator rights. You are asked for your password first."
                                   : ". It removes the app for you alone.");
        // No path: the package's files lie outside your home, and the package manager removes them.
        items.push_back(appItem("app:" + app.path, app.name, app, std::nullopt, appSize, explanation, rebuild,
                                CleanAction{command}));
        return items;
    }
    if (how.kind != Removal::Kind::trash) return items;
    bool sized = false;
    for (const auto& path : how.paths) {
        const bool entry = path == app.path;
        // The size goes with the program, or with the entry when the program is not in your home.
        const bool carriesSize = !sized && (!entry || how.paths.size() == 1);
        if (carriesSize) sized = true;
        if (entry) {
            items.push_back(appItem("app:" + path, app.name + " · menu entry", app, path, carriesSize ? appSize : 0,
                                    "The menu entry that starts " + app.name + ". Moved to the Trash.", std::nullopt,
                                    CleanAction{CleanAction::Trash{{path}}}));
        } else {
            items.push_back(appItem("app-file:" + path, app.name + " · " + Paths::lastComponent(path), app, path,
                                    carriesSize ? appSize : 0,
                                    "The application itself" + version + ". Moved to the Trash.", std::nullopt,
                                    CleanAction{CleanAction::Trash{{path}}}));
        }
    }
    return items;
}

// Reads the "Remv" lines of a simulated apt-get run, as in "Remv foo:i386 [1.2]", which gives
// "foo". Other lines are ignored.
std::vector<std::string> simulatedRemovals(std::string_view output) {
    std::vector<std::string> removed;
    for (const auto line : lines(output)) {
        if (!line.starts_with("Remv ")) continue;
        const auto fields = columns(line, false);
        if (fields.size() < 2) continue;
        std::string name(fields[1]);
        // The architecture is cut off because the caller compares with a bare package name. A
        // package removed for two architectures is then listed once. Without a ":" the whole name
        // stays.
        name = name.substr(0, name.find(':'));
        if (std::find(removed.begin(), removed.end(), name) == removed.end()) removed.push_back(std::move(name));
    }
    return removed;
}

// Absent means that nothing stands in the way, and also that the app is not a package and the
// question does not arise. Otherwise the text is meant for the user. It can block for up to
// simulateTimeout.
std::optional<std::string> removalProblem(const InstalledApp& app) {
    if (app.source != AppSource::package || !app.package) return std::nullopt;
    const std::string& package = *app.package;
    if (!isPackageName(package)) return "\"" + package + "\" is not a package name Quillmar hands to apt-get.";
    if (!ChildProcess::which("apt-get"))
        return "apt-get is not installed here, so Quillmar cannot remove the package " + package + ".";
    // The simulation changes nothing and needs no administrator rights, so it can run before the
    // user is asked for a password.
    const ChildResult result = ChildProcess::run("apt-get", {"remove", "--simulate", package}, std::nullopt, simulateTimeout);
    if (!result.ok() || !result.complete) {
        std::string why(Text::trimmed(result.stderr.empty() ? result.stdout : result.stderr));
        // Keeps the last 300 bytes, where command line tools usually put the error that stopped
        // them.
        if (why.size() > 300) why = why.substr(why.size() - 300);
        return "apt-get could not work out what removing " + package + " would do" + (why.empty() ? "." : ": " + why);
    }
    const auto removed = simulatedRemovals(result.stdout);
    // A run can succeed and still remove nothing, for instance when the package is no longer
    // installed, so success alone is not enough.
    if (std::find(removed.begin(), removed.end(), package) == removed.end())
        return "apt-get would not remove the package " + package + ", so nothing was started.";
    std::vector<std::string> others;
    for (const auto& name : removed)
        if (name != package) others.push_back(name);
    // Only a removal that takes exactly the one package passes. If removing foo would also take
    // foo-data and bar, the user is told "foo-data and bar" and is left to decide in a terminal.
    if (others.empty()) return std::nullopt;
    return "Removing " + package + " would also remove " + joinedNames(others) +
           ". Quillmar removes one package at a time; remove it in a terminal with apt-get remove " + package +
           ", where you can read the whole list first.";
}

}  // namespace quillmar::DesktopApps
