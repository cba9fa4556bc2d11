/*
 * Gathers add-ons from disk and turns them into items that can be cleaned up. list() walks a table
 * of library folders, once under the user's home and once under the system's library, then appends
 * what the GNOME Shell and Flatpak scans return. The scans record paths, names and kinds; finish()
 * must follow them to fill in sizes and dates and to set the order. items() then maps each record
 * to one CleanItem, choosing wording and action by the record's kind and by whether the Flatpak
 * scan stored an uninstall command.
 */
#include "Apps/Extensions.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Bulk.h"
#include "Paths.h"
#include "Platform/KeyFile.h"
#include "Platform/SmallFile.h"
#include "Platform/SystemRoot.h"
#include "Text.h"

namespace quillmar::AppExtensions {

namespace {

// The text after the last dot of the file name, in lower case; empty without a dot.
std::string extensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : Text::lowercasedASCII(std::string_view(name).substr(dot + 1));
}

// A text field of a JSON object, or absent.
std::optional<std::string> textOf(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    // Integers count as text too, so a "version" of 42 reads "42". Fractions, booleans, null,
    // arrays and objects count as absent.
    if (found->is_string()) return Text::validUTF8(found->get<std::string>());
    if (found->is_number_integer()) return std::to_string(found->get<int64_t>());
    return std::nullopt;
}

// Adds one record per visible subfolder. The folder's name stands in as the title, so an extension
// whose metadata is absent or malformed is still listed.
void addGnomeShellFolder(const std::string& folder, bool systemWide, std::vector<SystemExtensionItem>& found) {
    for (const auto& path : Paths::children(folder)) {
        const std::string uuid = Paths::lastComponent(path);
        if (uuid.starts_with(".") || !Paths::isDir(path)) continue;
        SystemExtensionItem addOn;
        addOn.path = path;
        addOn.name = uuid;
        addOn.kind = std::string(gnomeShellKind);
        addOn.isSystemWide = systemWide;
        if (const auto text = Platform::readSmallFile(path + "/metadata.json", 256 * 1024)) {
            // With exceptions turned off, malformed JSON gives a discarded value instead of
            // throwing, so one broken file cannot end the scan.
            const auto metadata = nlohmann::json::parse(*text, nullptr, false);
            if (!metadata.is_discarded() && metadata.is_object()) {
                // A name made only of blanks is ignored, which keeps the folder name as the title.
                if (auto name = textOf(metadata, "name"); name && !Text::trimmed(*name).empty()) addOn.name = *name;
                addOn.detail = textOf(metadata, "description");
                addOn.version = textOf(metadata, "version-name");
                // "version-name" wins; the plain "version" is only a fallback.
                if (!addOn.version) addOn.version = textOf(metadata, "version");
            }
        }
        found.push_back(std::move(addOn));
    }
}

// "runtime/org.freedesktop.Platform/x86_64/23.08" reads "org.freedesktop.Platform 23.08".
std::string extendedRef(std::string_view ref) {
    const auto parts = Text::pieces(ref, '/');
    // A ref that does not split into exactly four parts is shown as written.
    if (parts.size() == 4) return std::string(parts[1]) + " " + std::string(parts[3]);
    return std::string(ref);
}

// <installation>/runtime/ID/ARCH/BRANCH/active/metadata
void addFlatpakInstallation(const std::string& installation, bool systemWide, std::vector<SystemExtensionItem>& found) {
    for (const auto& idFolder : Paths::children(installation + "/runtime")) {
        const std::string id = Paths::lastComponent(idFolder);
        // Ids ending in ".Locale" hold translations that Flatpak manages alongside their parent,
        // so they are not listed as add-ons.
        if (id.starts_with(".") || id.ends_with(".Locale")) continue;
        for (const auto& archFolder : Paths::children(idFolder)) {
            for (const auto& branchFolder : Paths::children(archFolder)) {
                const auto metadata = Platform::KeyFile::read(branchFolder + "/active/metadata");
                if (!metadata) continue;
                // The ExtensionOf group tells an extension from an ordinary runtime, which lives
                // in the same folder tree; without its "ref" the branch is passed over.
                const auto extends = Platform::KeyFile::value(*metadata, "ExtensionOf", "ref");
                if (!extends) continue;
                const std::string branch = Paths::lastComponent(branchFolder);
                SystemExtensionItem addOn;
                addOn.path = branchFolder;
                addOn.name = id;
                addOn.kind = std::string(flatpakKind);
                addOn.isSystemWide = systemWide;
                addOn.version = branch;
                addOn.detail = "Extends " + extendedRef(*extends);
                // Only the user's own installation gets a command. For a system-wide one the field
                // stays empty, and items() tests exactly that before building a command. The
                // argument has the form ID//BRANCH, with the architecture between the slashes left
                // out: "org.example.Codec" on branch "23.08" gives "org.example.Codec//23.08".
                if (!systemWide)
                    addOn.uninstall = {"flatpak", "uninstall", "--user", "-y", "--noninteractive",
                                       id + "//" + branch};
                found.push_back(std::move(addOn));
            }
        }
    }
}

}  // namespace

std::vector<SystemExtensionItem> gnomeShellExtensions() {
    std::vector<SystemExtensionItem> found;
    addGnomeShellFolder(Paths::inUserFolder(Paths::UserFolder::data, "gnome-shell/extensions"), false, found);
    addGnomeShellFolder(SystemRoot::path(SystemRoot::Location::gnomeShellExtensions), true, found);
    return found;
}

std::vector<SystemExtensionItem> flatpakExtensions() {
    std::vector<SystemExtensionItem> found;
    addFlatpakInstallation(Paths::inUserFolder(Paths::UserFolder::data, "flatpak"), false, found);
    addFlatpakInstallation(SystemRoot::path(SystemRoot::Location::flatpakInstallation), true, found);
    return found;
}

// Zero stands for "not measured yet": a size already set is kept, as is a date already set.
void finish(std::vector<SystemExtensionItem>& found) {
    std::vector<std::string> paths;
    for (const auto& addOn : found)
        if (addOn.size == 0) paths.push_back(addOn.path);
    // All paths are measured in one call; a path missing from the result keeps size zero.
    const auto sizes = Sizer::sizes(paths);
    for (auto& addOn : found) {
        if (const auto size = sizes.find(addOn.path); addOn.size == 0 && size != sizes.end()) addOn.size = size->second.bytes;
        if (!addOn.modified) addOn.modified = Paths::modDate(addOn.path);
    }
    // Byte order of UTF-8 text is code-point order.
    std::stable_sort(found.begin(), found.end(), [](const SystemExtensionItem& a, const SystemExtensionItem& b) {
        // Sorts by kind, then by name, with capitals before small letters: "Zoom" precedes
        // "adblock". Because the sort is stable, records equal in both keep the order in which
        // they were found.
        return a.kind != b.kind ? a.kind < b.kind : a.name < b.name;
    });
}

std::vector<SystemExtensionItem> list() {
    std::vector<SystemExtensionItem> found;
    for (const auto& location : locations) {
        // Each folder in the table must start with "Library", as its first seven characters are
        // cut off unchecked: "Library/Example" leaves "/Example", which is then appended to the
        // system's library path.
        const std::string_view below = location.folder.substr(std::string_view("Library").size());
        const std::pair<std::string, bool> roots[] = {
            {Paths::inHome(location.folder), false},
            {SystemRoot::path(SystemRoot::Location::library) + std::string(below), true},
        };
        for (const auto& [folder, systemWide] : roots) {
            for (const auto& path : Paths::children(folder)) {
                const std::string name = Paths::lastComponent(path);
                if (name.starts_with(".")) continue;
                const std::string extension = extensionOf(name);
                // The name's extension was put in lower case, so the table's extensions must be
                // lower case to match.
                if (extension.empty() ||
                    std::find(location.extensions.begin(), location.extensions.end(), extension) ==
                        location.extensions.end())
                    continue;
                SystemExtensionItem addOn;
                addOn.path = path;
                // Only the last extension goes: "My.Tool.plugin" becomes "My.Tool". A dot is
                // certain here, since names without one were skipped above.
                addOn.name = name.substr(0, name.rfind('.'));
                addOn.kind = std::string(location.kind);
                addOn.isSystemWide = systemWide;
                found.push_back(std::move(addOn));
            }
        }
    }
    // Each list is taken by value because the elements of an initializer list are const; the
    // records can be moved only out of a copy.
    for (auto more : {gnomeShellExtensions(), flatpakExtensions()})
        found.insert(found.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    finish(found);
    return found;
}

// Returns one item per record, in the order given. An empty input gives an empty result.
std::vector<CleanItem> items(const std::vector<SystemExtensionItem>& addOns) {
    std::vector<CleanItem> out;
    for (const auto& addOn : addOns) {
        std::string explanation = "A " + Text::lowercasedASCII(addOn.kind) +
                                  " that adds features to macOS. Moved to the Trash, so it can be restored.";
        // The Trash is the default action; only the Flatpak branch below replaces it.
        CleanAction action{CleanAction::Trash{{addOn.path}}};
        if (addOn.kind == gnomeShellKind) {
            explanation = "A GNOME Shell extension that adds features to the desktop. Moved to the Trash, so it can be "
                          "restored; the desktop stops running it after you log out and back in.";
        } else if (addOn.kind == browserKind) {
            explanation = "A browser extension" + (addOn.detail ? " of " + *addOn.detail : std::string()) +
                          ". Moved to the Trash, so it can be restored. Quit the browser first: a browser that is "
                          "running, or that syncs your extensions, may put it back.";
        } else if (addOn.kind == flatpakKind && !addOn.uninstall.empty()) {
            explanation = "A Flatpak extension of your own installation. Flatpak uninstalls it; install it again with "
                          "Flatpak if an app needs it.";
            // The stored words are split into the program, "flatpak", and its arguments, from
            // "uninstall" on. front() relies on the emptiness test in the condition above.
            action = CleanAction{CleanAction::Command{addOn.uninstall.front(),
                                                      {addOn.uninstall.begin() + 1, addOn.uninstall.end()},
                                                      std::nullopt}};
        }
        // The path makes the id distinct, so the same add-on installed for the user and
        // system-wide yields two items. The date passed as last use is the modification date set
        // by finish().
        out.push_back(CleanItem::create({.id = "ext:" + addOn.path,
                                         .title = addOn.kind + " · " + addOn.name,
                                         .category = Category::leftovers,
                                         .group = addOn.kind,
                                         .path = addOn.path,
                                         .size = addOn.size,
                                         .tier = Tier::review,
                                         .explanation = std::move(explanation),
                                         .lastUsed = addOn.modified,
                                         .action = std::move(action)}));
    }
    return out;
}

}  // namespace quillmar::AppExtensions
