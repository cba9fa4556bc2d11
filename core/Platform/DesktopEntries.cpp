/*
 * Collects desktop entries in two steps: one function builds an ordered list of folders without
 * repeats, and another walks that list and parses each file it finds. Order means precedence
 * throughout, since the first file with a given ID hides later ones with the same ID. The user's
 * own data folders therefore come first, then the shared ones.
 */
#include "Platform/DesktopEntries.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "PathText.h"
#include "Platform/KeyFile.h"
#include "Platform/SystemRoot.h"
#include "Text.h"

namespace quillmar::Platform::DesktopEntries {
namespace {

constexpr std::string_view group = "Desktop Entry";
constexpr std::string_view suffix = ".desktop";

// The slash test keeps siblings apart: /home/ab is not below /home/a. A folder is not below
// itself, which is why placed compares for equality as well.
bool below(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// A folder named by the environment: one below the home folder is the user's own and is read
// as it is; any other is a system folder and carries the test root.
std::string placed(std::string_view folder, const std::string& home) {
    if (folder == home || below(folder, home)) return std::string(folder);
    return SystemRoot::path(folder);
}

// Only these two spellings count, so a missing key or a value such as "yes" reads as false.
bool isTrue(const std::vector<KeyFile::Entry>& entries, std::string_view key) {
    const auto value = KeyFile::value(entries, group, key);
    return value && (*value == "true" || *value == "1");
}

std::optional<std::string> nonEmpty(const std::vector<KeyFile::Entry>& entries, std::string_view key) {
    auto value = KeyFile::value(entries, group, key);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

// The names in a folder that are real files or folders (never links to folders), sorted.
std::vector<std::pair<std::string, bool>> listing(const std::string& folder) {
    std::vector<std::pair<std::string, bool>> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        struct stat status {};
        // lstat describes the link and not its target, so a link to a folder is never walked into.
        // A link whose name ends in the suffix is listed as a file even when its target is gone;
        // read then decides.
        if (::lstat((folder + "/" + name).c_str(), &status) != 0) continue;
        if (S_ISDIR(status.st_mode)) names.emplace_back(name, true);
        // Flatpak and Snap export their entries as links into the app; those are read.
        else if (name.ends_with(suffix)) names.emplace_back(name, false);
    }
    ::closedir(dir);
    // readdir promises no order, and all keeps the first file per ID, so sorting makes the winner
    // repeatable. Folder "a" sorts before "a-b.desktop", so a/b.desktop wins the ID "a-b".
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::vector<Folder> folders(const std::string& home, const XdgFolders::Environment& environment) {
    std::vector<Folder> found;
    // Trailing slashes go before the comparison, so two spellings of one folder count as one. A
    // repeat is dropped, and the folder keeps its first position and origin.
    auto add = [&](std::string path, Origin origin) {
        path = std::string(Paths::withoutTrailingSlashes(path));
        if (path.empty()) return;
        if (std::none_of(found.begin(), found.end(), [&](const Folder& f) { return f.path == path; }))
            found.push_back({std::move(path), origin});
    };
    const std::string data = XdgFolders::folder(XdgFolders::Base::data, home, environment);
    add(data + "/applications", Origin::user);
    add(data + "/flatpak/exports/share/applications", Origin::flatpakUser);

    std::vector<std::string> shared;
    if (const auto dirs = environment("XDG_DATA_DIRS"); dirs && !dirs->empty()) {
        for (const auto piece : Text::pieces(*dirs, ':'))
            if (piece.front() == '/') shared.emplace_back(Paths::withoutTrailingSlashes(piece));
    }
    // The defaults also apply when the variable is set but names no absolute folder.
    if (shared.empty()) shared = {std::string(SystemRoot::Location::localShare), std::string(SystemRoot::Location::share)};
    const std::string systemFlatpak = SystemRoot::path(SystemRoot::Location::flatpakApplicationEntries);
    const std::string snap = SystemRoot::path(SystemRoot::Location::snapApplicationEntries);
    for (const auto& folder : shared) {
        // Folders outside the home folder pass through SystemRoot::path just as systemFlatpak and
        // snap did, so the comparisons below also match under a test root.
        const std::string path = placed(folder, home) + "/applications";
        // The Flatpak and Snap exports are often on the list too; they keep their own origin.
        if (path == systemFlatpak) add(path, Origin::flatpakSystem);
        else if (path == snap) add(path, Origin::snap);
        else if (path == data + "/flatpak/exports/share/applications") continue;
        else add(path, below(path, home) ? Origin::user : Origin::system);
    }
    // These two are searched even when XDG_DATA_DIRS leaves them out. If the list already named
    // them, add ignores the repeat and they keep their earlier place.
    add(systemFlatpak, Origin::flatpakSystem);
    add(snap, Origin::snap);
    return found;
}

// "tools/edit.desktop" becomes "tools-edit", the same ID that a file "tools-edit.desktop" at the
// top level gets, so one can shadow the other.
std::string desktopID(std::string_view relativePath) {
    std::string id(relativePath);
    if (id.ends_with(suffix)) id.resize(id.size() - suffix.size());
    std::replace(id.begin(), id.end(), '/', '-');
    return id;
}

// Absent only when the file can't be read or lacks the main group. Other gaps still give an entry:
// a missing Name is empty text, and an Exec that can't be split leaves the command empty. Hidden
// entries are returned too, with their flag set, so callers must filter them.
std::optional<Entry> read(const std::string& path, std::string id, Origin origin) {
    const auto entries = KeyFile::read(path);
    if (!entries) return std::nullopt;
    const auto sections = KeyFile::sections(*entries);
    if (std::find(sections.begin(), sections.end(), group) == sections.end()) return std::nullopt;
    Entry entry;
    entry.path = path;
    entry.id = std::move(id);
    entry.origin = origin;
    entry.name = KeyFile::value(*entries, group, "Name").value_or("");
    entry.icon = nonEmpty(*entries, "Icon");
    if (const auto exec = nonEmpty(*entries, "Exec")) {
        if (auto words = KeyFile::splitCommand(*exec)) {
            for (auto& word : *words) {
                // %f, %U and the like are filled in by the desktop when it starts the app.
                if (word.size() == 2 && word.front() == '%') continue;
                // Only a word that is entirely a two-character code is dropped: "edit --new %U"
                // gives "edit" and "--new", while "--file=%f" stays whole.
                entry.command.push_back(std::move(word));
            }
        }
    }
    entry.tryExec = nonEmpty(*entries, "TryExec");
    entry.flatpak = nonEmpty(*entries, "X-Flatpak");
    entry.snap = nonEmpty(*entries, "X-SnapInstanceName");
    entry.application = KeyFile::value(*entries, group, "Type") == "Application";
    entry.noDisplay = isTrue(*entries, "NoDisplay");
    entry.hidden = isTrue(*entries, "Hidden");
    return entry;
}

std::vector<Entry> all(const std::vector<Folder>& folders) {
    std::vector<Entry> entries;
    // Kept apart from entries because a file that fails to parse claims its ID without adding an
    // entry.
    std::vector<std::string> seen;
    auto take = [&](const std::string& file, const std::string& relative, Origin origin) {
        std::string id = desktopID(relative);
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) return;
        seen.push_back(id);
        // An unreadable file still shadows the entries below it, as it does for the desktop.
        if (auto entry = read(file, std::move(id), origin)) entries.push_back(std::move(*entry));
    };
    for (const auto& folder : folders) {
        for (const auto& [name, isFolder] : listing(folder.path)) {
            if (!isFolder) {
                take(folder.path + "/" + name, name, folder.origin);
                continue;
            }
            // Goes one level down and no further: vendor/app.desktop is read, vendor/x/app.desktop
            // is not.
            for (const auto& [inner, innerIsFolder] : listing(folder.path + "/" + name))
                if (!innerIsFolder) take(folder.path + "/" + name + "/" + inner, name + "/" + inner, folder.origin);
        }
    }
    return entries;
}

}  // namespace quillmar::Platform::DesktopEntries
