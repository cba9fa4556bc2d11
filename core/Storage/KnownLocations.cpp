/*
 * Builds the list of cleanable items found at fixed places on disk: editor data, Xcode folders,
 * coding agent state, package caches, Docker and simulators. Most sources return candidates, each
 * a path paired with a function that makes the finished item once size and last use are known, and
 * scan() measures them together. Docker and simulators take another path: they ask external tools
 * and return finished items, which scan() appends afterwards. Each candidate names its own clean
 * action and tier; the code here only describes removals and carries none out. When a file or a
 * tool's answer cannot be read or understood, the usual response is to offer nothing for it.
 */
#include "Storage/KnownLocations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <chrono>
#include <future>
#include <map>
#include <memory>

#include "Concurrency.h"
#include "Format.h"
#include "Json.h"
#include "Paths.h"
#include "Platform/SmallFile.h"
#include "ChildProcess.h"
#include "Storage/Docker.h"
#include "Storage/PackageCaches.h"
#include "Text.h"

namespace quillmar::KnownLocations {

using Locations::item;
using Locations::lastUsedDate;
using Locations::placesOf;
using Locations::simple;

namespace {

// Compares against plain ASCII, so it does not depend on the locale and accepts negative char
// values, which std::isdigit does not.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

using Make = std::function<CleanItem(uint64_t, std::optional<Date>)>;

// Whole seconds since the epoch. lstat reads a symbolic link's own time rather than its target's;
// a failed call gives no value, and callers then skip the entry.
std::optional<int64_t> lstatModTime(const std::string& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return static_cast<int64_t>(status.st_mtime);
}

// ---------------------------------------------------------------------------------------------
// Editors

struct EditorRow {
    const char* support;
    const char* name;
    // Relative to the home folder, unlike `support`; appendOldExtensions resolves it with
    // Paths::inHome.
    const char* extensions;
};

// An editor's data folder is "support" below Library/Application Support there and below the
// settings folder ($XDG_CONFIG_HOME) here.
constexpr EditorRow editorRows[] = {
    {"Code", "VS Code", ".vscode/extensions"},
    {"Cursor", "Cursor", ".cursor/extensions"},
    {"Windsurf", "Windsurf", ".windsurf/extensions"},
    {"VSCodium", "VSCodium", ".vscode-oss/extensions"},
    {"Code - Insiders", "VS Code Insiders", ".vscode-insiders/extensions"},
};

// An editor may have more than one possible data folder, so editors() tests each with isDir before
// using it, while editorTable() hands the list on as it is.
std::vector<std::string> editorFolders(const EditorRow& editor) {
    return placesOf(std::string("Library/Application Support/") + editor.support,
                    {{Paths::UserFolder::config, editor.support}});
}

// Paths relative to an editor's data folder, so nested ones work too. appendEditorData picks out
// "logs" and "WebStorage" by exact spelling to choose wording and tier; renaming either here means
// changing it there.
constexpr const char* editorCacheFolders[] = {
    "Cache", "CachedData", "CachedExtensionVSIXs", "Code Cache", "GPUCache", "DawnCache", "DawnGraphiteCache",
    "Service Worker/CacheStorage", "logs", "CachedProfilesData", "WebStorage",
};

// The first "-<digits>.<digits>" in an extension folder name splits it into id and version.
std::optional<std::pair<std::string, std::string>> splitExtension(const std::string& name) {
    // For "ms-python.python-2024.2.1" the first dash is followed by "p" and is passed over; the
    // second is followed by "2024", a dot and a digit, giving "ms-python.python" and "2024.2.1".
    // Anything after the version, such as a platform suffix, stays in the version part.
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '-') continue;
        size_t j = i + 1;
        while (j < name.size() && isDigit(name[j])) ++j;
        // Requires at least one digit and then a dot, so a dash followed by a bare number, as in
        // "theme-2-dark", does not end the id.
        if (j == i + 1 || j >= name.size() || name[j] != '.') continue;
        if (j + 1 >= name.size() || !isDigit(name[j + 1])) continue;
        return std::pair{name.substr(0, i), name.substr(i + 1)};
    }
    // Names without a version, such as "extensions.json", end here. appendOldExtensions ignores
    // them, so they are never offered for deletion.
    return std::nullopt;
}

// Only a missing path (or a file where a folder should be) is gone; a folder that cannot be
// reached for lack of permission is still there.
bool isGone(const std::string& path) {
    if (::access(path.c_str(), F_OK) == 0) return false;
    // errno is only meaningful straight after the failed access call, so nothing may be placed
    // between the two. Other errors count as "still there", which keeps the state of a folder that
    // merely cannot be reached.
    return errno == ENOENT || errno == ENOTDIR;
}

// Each child of workspaceStorage holds the state of one opened folder or workspace file and names
// it in workspace.json. An entry is offered only if that name can be read, decoded to a local path
// and shown to be missing; any doubt on the way skips the entry.
void appendStaleWorkspaces(std::vector<Candidate>& out, const std::string& base, const std::string& name) {
    for (const auto& entry : Paths::children(Paths::join(base, "User/workspaceStorage"))) {
        const auto text = Platform::readSmallFile(Paths::join(entry, "workspace.json"));
        if (!text) continue;
        const auto json = Json::parse(*text);
        if (!json || !json->is_object()) continue;
        std::string value;
        // "folder" wins when both keys are present; "workspace" is consulted only when "folder" is
        // absent or not a string.
        if (auto folder = json->find("folder"); folder != json->end() && folder->is_string()) {
            value = folder->get<std::string>();
        } else if (auto workspace = json->find("workspace"); workspace != json->end() && workspace->is_string()) {
            value = workspace->get<std::string>();
        } else {
            continue;
        }
        // Other schemes, such as those of remote sessions, name places that cannot be looked up on
        // this disk, so their absence here would prove nothing.
        if (!value.starts_with("file://")) continue;
        const auto path = filePathOfURL(value);
        if (!path) continue;
        // Must come before the existence test has a say: a drive that is merely unplugged looks
        // just like a deleted folder.
        if (onRemovableVolume(*path)) continue;
        if (!isGone(*path)) continue;
        out.push_back(simple(entry, name + " state for deleted folder", Category::editors, name, Tier::safe,
                             "Editor state for " + Paths::pretty(*path) + ", which no longer exists.",
                             CleanAction::Delete{{entry}}));
    }
}

// Works in two passes: the first finds the highest version of each extension id, the second offers
// the folders whose version differs from it. An id with a single folder therefore yields nothing.
void appendOldExtensions(std::vector<Candidate>& out, const EditorRow& editor) {
    const std::string folder = Paths::inHome(editor.extensions);
    struct Parsed {
        std::string name, id, version;
    };
    std::vector<Parsed> parsed;
    for (const auto& entry : Paths::children(folder)) {
        std::string name = Paths::lastComponent(entry);
        // split holds its own copies of the id and version, so moving name away in the same
        // expression leaves them intact.
        if (auto split = splitExtension(name)) parsed.push_back({std::move(name), split->first, split->second});
    }
    // Shared ownership lets the make functions below read the map after this function has
    // returned, without a copy of it in each.
    auto newest = std::make_shared<std::map<std::string, std::string>>();
    for (const auto& p : parsed) {
        auto found = newest->find(p.id);
        if (found == newest->end()) {
            newest->emplace(p.id, p.version);
        } else if (Text::compareNumeric(p.version, found->second) > 0) {
            found->second = p.version;
        }
    }
    const std::string display = editor.name;
    for (const auto& p : parsed) {
        if (auto found = newest->find(p.id); found != newest->end() && found->second == p.version) continue;
        const std::string path = Paths::join(folder, p.name);
        const std::string title = p.id + " " + p.version + " (old)";
        const std::string id = p.id;
        // Runs later, when the size is known, so everything it needs is captured by value; a
        // reference to p or display would dangle by then.
        Make make = [=](uint64_t size, std::optional<Date> lastUsed) {
            const auto current = newest->find(id);
            const std::string inUse = current == newest->end() ? "a newer one" : current->second;
            return item(path, title, Category::editors, display, size, Tier::safe,
                        "An older version of an extension. " + display + " uses " + inUse + ".", lastUsed,
                        CleanAction::Delete{{path}});
        };
        out.push_back({path, std::move(make)});
    }
}

void appendEditorData(std::vector<Candidate>& out, const std::string& base, const std::string& name) {
    // Converting each entry to std::string makes the comparisons with "logs" and "WebStorage"
    // below compare text; on the raw const char* they would compare addresses.
    for (const std::string folder : editorCacheFolders) {
        const std::string path = base + "/" + folder;
        const std::string what = folder == "logs" ? "logs" : "cache";
        out.push_back(simple(path, name + " · " + folder, Category::editors, name,
                             folder == "WebStorage" ? Tier::review : Tier::safe,
                             name + "'s " + what + ", recreated automatically. Quit " + name +
                                 " first for the cleanest result.",
                             CleanAction::DeleteContents{path}));
    }
    appendStaleWorkspaces(out, base, name);
    const std::string history = base + "/User/History";
    // Local history can hold the sole copy of uncommitted work, hence review rather than the safe
    // tier given to most of the caches above.
    out.push_back(simple(history, name + " local history", Category::editors, name, Tier::review,
                         "Snapshots " + name +
                             " saves on every edit, separate from git. Useful only for recovering uncommitted work.",
                         CleanAction::DeleteContents{history}));
}

// ---------------------------------------------------------------------------------------------
// Coding agents

std::string projectLabel(const std::string& name) {
    // Agents' project folders are named after a path with dashes for separators, and the last two
    // parts are enough to recognise one: "-Users-ana-code-my-app" becomes "my-app". Leading,
    // trailing and doubled dashes produce empty parts, which are dropped; a name of dashes alone
    // gives an empty label.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t dash = name.find('-', start);
        const size_t end = dash == std::string::npos ? name.size() : dash;
        if (end > start) parts.push_back(name.substr(start, end - start));
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    if (parts.empty()) return "";
    if (parts.size() == 1) return parts[0];
    return parts[parts.size() - 2] + "-" + parts.back();
}

// ---------------------------------------------------------------------------------------------
// Simulators

struct Device {
    std::string udid, name, runtime;
    // Stays true unless simctl says otherwise, since a device marked unavailable is counted into
    // the bulk removal instead of getting its own row.
    bool available = true;
    // Also the key under which simulators() finds this device's measured size, so it must be the
    // same string that was passed to Sizer.
    std::string dataFolder;
};

// Device ids are UUIDs. Anything else is refused: the id is handed to `simctl delete`, where
// words such as "all" or "unavailable" select other devices.
bool isDeviceID(const std::string& udid) {
    // all_of is true for an empty string, so that case needs its own test, and a leading dash
    // could be taken as a command option. The allowed characters also exclude "/" and ".", so an
    // accepted id stays a single folder name when it is appended to the Devices path.
    if (udid.empty() || udid.front() == '-') return false;
    return std::all_of(udid.begin(), udid.end(), [](char c) {
        return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
    });
}

// Keeps what follows the last dot and turns dashes into spaces:
// "com.apple.CoreSimulator.SimRuntime.iOS-17-2" becomes "iOS 17 2". A key without a dot is used
// whole.
std::string runtimeLabel(const std::string& key) {
    const size_t dot = key.rfind('.');
    std::string last = dot == std::string::npos ? key : key.substr(dot + 1);
    std::replace(last.begin(), last.end(), '-', ' ');
    return last;
}

}  // namespace

std::vector<CleanItem> scan(WalkProgress* progress) {
    std::vector<Candidate> candidates = PackageCaches::candidates();
    // These functions share one signature, so another source of candidates can join by being added
    // to this list; its candidates are then measured with the rest.
    for (auto* list : {&PackageCaches::candidatesHere, &xcode, &editors, &agents}) {
        auto more = (*list)();
        candidates.insert(candidates.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    // Candidates are measured before the probes start. The probes' results need no measuring here,
    // because Docker::items and simulators() return items that already carry sizes.
    std::vector<CleanItem> items = Locations::measure(candidates, floorBytes, progress);

    // The two tool probes wait on child processes; run them side by side.
    // Without threads to be had they are asked one after the other, each exactly once.
    auto dockerTask = startOrRunLater([] { return Docker::items(floorBytes); });
    auto simulatorTask = startOrRunLater([] { return simulators(); });
    // The results are collected in a fixed order, so containers come before simulators whichever
    // probe finishes first.
    std::vector<CleanItem> containers = dockerTask.get();
    std::vector<CleanItem> devices = simulatorTask.get();
    items.insert(items.end(), std::make_move_iterator(containers.begin()), std::make_move_iterator(containers.end()));
    items.insert(items.end(), std::make_move_iterator(devices.begin()), std::make_move_iterator(devices.end()));
    return items;
}

// ---------------------------------------------------------------------------------------------
// Xcode

std::vector<Candidate> xcode() {
    std::vector<Candidate> out;
    // Each row is title, path below the home folder, and explanation. All share the safe tier and
    // DeleteContents, so only folders whose whole content can be made or fetched again belong
    // here.
    static const std::array<std::array<const char*, 3>, 6> folders{{
        {"DerivedData", "Library/Developer/Xcode/DerivedData",
         "Build products and indexes for every Xcode project. Xcode rebuilds them."},
        {"Xcode cache", "Library/Caches/com.apple.dt.Xcode", "Xcode's own cache."},
        {"SwiftUI preview data", "Library/Developer/Xcode/UserData/Previews", "Builds made for SwiftUI previews."},
        {"Simulator caches", "Library/Developer/CoreSimulator/Caches",
         "Dyld and runtime caches for simulators, recreated on boot."},
        {"Xcode Cloud products", "Library/Developer/Xcode/Products", "Downloaded Xcode Cloud build products."},
        {"Playground devices", "Library/Developer/XCPGDevices", "Simulators made for playgrounds."},
    }};
    for (const auto& [title, folder, why] : folders) {
        const std::string path = Paths::inHome(folder);
        out.push_back(simple(path, title, Category::xcode, "Xcode", Tier::safe, why, CleanAction::DeleteContents{path}));
    }

    for (const char* platform : {"iOS DeviceSupport", "watchOS DeviceSupport", "tvOS DeviceSupport",
                                 "visionOS DeviceSupport"}) {
        auto entries = Paths::children(Paths::inHome(std::string("Library/Developer/Xcode/") + platform));
        // With a single version there is nothing older to offer; it is the one to keep.
        if (entries.size() < 2) continue;
        // The entries share the same parent path, so their last components decide the order. Index
        // 0 is then the highest version and the loop starts at 1 to spare it: with 17.2, 16.4 and
        // 15.0 present, 16.4 and 15.0 are offered.
        Text::sortNumericDescending(entries);
        const std::string system = Text::replacingAll(platform, " DeviceSupport", "");
        for (size_t i = 1; i < entries.size(); ++i) {
            const std::string version = Paths::lastComponent(entries[i]);
            out.push_back(simple(entries[i], system + " " + version + " symbols", Category::xcode, "Device support",
                                 Tier::safe,
                                 "Debug symbols copied from a device running " + version +
                                     ". Xcode copies them again if you plug that device in.",
                                 CleanAction::Delete{{entries[i]}}));
        }
    }

    // Archives sit two levels down, grouped in folders, and only the .xcarchive bundles themselves
    // are offered. Unlike the symbols above, Xcode cannot copy these again from a device, so they
    // go to Trash at the careful tier.
    for (const auto& dated : Paths::children(Paths::inHome("Library/Developer/Xcode/Archives"))) {
        for (const auto& archive : Paths::children(dated)) {
            if (!archive.ends_with(".xcarchive")) continue;
            out.push_back(simple(archive, "Archive · " + Paths::lastComponent(archive), Category::xcode, "Archives",
                                 Tier::careful,
                                 "An archived build. It holds the debug symbols needed to read crash reports from "
                                 "that release.",
                                 CleanAction::Trash{{archive}}));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Editors

std::vector<Candidate> editors() {
    std::vector<Candidate> out;
    for (const auto& editor : editorRows) {
        bool found = false;
        for (const auto& base : editorFolders(editor)) {
            if (!Paths::isDir(base)) continue;
            found = true;
            appendEditorData(out, base, editor.name);
        }
        // The extensions folder belongs to the editor, not to one data folder. Calling this inside
        // the loop would offer the same old versions once per data folder found.
        if (found) appendOldExtensions(out, editor);
    }
    return out;
}

// Lists the places looked at for each editor, whether or not the editor is installed. It shares
// editorRows and editorFolders with editors(), so the two cannot drift apart.
std::vector<RowPlaces> editorTable() {
    std::vector<RowPlaces> table;
    for (const auto& editor : editorRows) table.push_back({editor.name, editorFolders(editor)});
    return table;
}

// ---------------------------------------------------------------------------------------------
// Coding agents

std::vector<Candidate> agents() {
    std::vector<Candidate> out;
    // With contents set, the action empties the folder at path; otherwise it removes path itself,
    // as the old usage cache files need.
    const auto a = [&out](const std::string& path, const std::string& title, const std::string& group, Tier tier,
                          const std::string& why, bool contents) {
        CleanAction::Value action = contents ? CleanAction::Value{CleanAction::DeleteContents{path}}
                                             : CleanAction::Value{CleanAction::Delete{{path}}};
        out.push_back(simple(path, title, Category::editors, group, tier, why, std::move(action)));
    };
    // Shorthand for fixed folders below the home folder, which are always emptied rather than
    // removed.
    const auto fixed = [&a](const char* path, const char* title, const char* group, Tier tier, const char* why) {
        a(Paths::inHome(path), title, group, tier, why, true);
    };

    fixed(".t3/userdata/logs", "T3 Code logs", "T3 Code", Tier::safe, "Server and provider logs.");
    fixed(".t3/caches", "T3 Code caches", "T3 Code", Tier::safe, "Recreated on demand.");
    fixed(".t3/userdata/browser-artifacts", "T3 Code browser artifacts", "T3 Code", Tier::review,
          "Screenshots and recordings from preview sessions.");

    const std::string data = Paths::inHome(".t3/userdata");
    {
        std::vector<std::string> caches;
        for (auto& entry : Paths::children(data))
            if (Paths::lastComponent(entry).starts_with("usage-scan-cache")) caches.push_back(std::move(entry));
        // Puts the highest version first, and that one is kept as current. With
        // usage-scan-cache-v3 and usage-scan-cache-v2, only v2 is offered.
        Text::sortNumericDescending(caches);
        if (caches.size() >= 2) {
            const std::string current = Paths::lastComponent(caches.front());
            for (size_t i = 1; i < caches.size(); ++i)
                a(caches[i], "T3 Code old usage cache", "T3 Code", Tier::safe,
                  "An older version of the usage cache; " + current + " is current.", false);
        }
    }

    {
        const std::string current = data + "/statev2.sqlite", previous = data + "/state.sqlite";
        if (Paths::exists(current) && Paths::exists(previous)) {
            const auto currentTime = lstatModTime(current), previousTime = lstatModTime(previous);
            // The old database counts as left behind only once the new one was written more than a
            // day (86,400 seconds) after it. With the old one at 1,000,000 the new one must be
            // later than 1,086,400, so a recent changeover or an old database still in use yields
            // nothing.
            if (currentTime && previousTime && *currentTime > *previousTime + 86'400) {
                const Date written = Date{} + std::chrono::seconds(*previousTime);
                const Date currentWritten = Date{} + std::chrono::seconds(*currentTime);
                Make make = [=](uint64_t size, std::optional<Date>) {
                    std::vector<std::string> files;
                    // SQLite keeps recent writes and shared state in the -wal and -shm files
                    // beside a database, so they move with it; a database restored without its
                    // -wal could lack its latest changes. Existence is tested when the item is
                    // made, so only files present then are listed.
                    for (const auto& file : {previous, previous + "-wal", previous + "-shm"})
                        if (Paths::exists(file)) files.push_back(file);
                    // The measured last use is ignored in favour of the database's own
                    // modification time, so the date shown agrees with the one in the explanation.
                    return item(previous, "T3 Code previous state database", Category::editors, "T3 Code", size,
                                Tier::careful,
                                "The v1 state database, last written " + Format::ago(written) +
                                    ". The current one is statev2.sqlite (written " + Format::ago(currentWritten) +
                                    "). Moved to Trash so it can be restored. Quit T3 Code first.",
                                written, CleanAction::Trash{std::move(files)});
                };
                out.push_back({previous, std::move(make)});
            }
        }
    }

    fixed(".claude/file-history", "Claude Code file history", "Claude Code", Tier::review,
          "Snapshots taken before each edit, used by rewind.");
    fixed(".claude/shell-snapshots", "Claude Code shell snapshots", "Claude Code", Tier::safe,
          "Captured shell environments from past sessions.");
    fixed(".claude/debug", "Claude Code debug logs", "Claude Code", Tier::safe, "Debug logs.");
    fixed(".claude/todos", "Claude Code todo lists", "Claude Code", Tier::safe, "Task lists from past sessions.");
    fixed(".claude/statsig", "Claude Code telemetry cache", "Claude Code", Tier::safe, "Feature-flag cache.");
    fixed(".claude/plugins/cache", "Claude Code plugin cache", "Claude Code", Tier::safe, "Downloaded plugin copies.");

    {
        // Taken once, so all project folders are judged against the same moment.
        const auto now = std::chrono::system_clock::now();
        for (const auto& entry : Paths::children(Paths::inHome(".claude/projects"))) {
            const auto changed = lstatModTime(entry);
            if (!changed) continue;
            const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
                                     now - (Date{} + std::chrono::seconds(*changed)))
                                     .count();
            // 5,184,000 seconds are 60 days of 86,400; a folder changed exactly 60 days ago is
            // still left out. A modification time in the future gives a negative value and is left
            // out as well.
            if (elapsed <= 5'184'000) continue;
            out.push_back(simple(entry, "Claude Code sessions · " + projectLabel(Paths::lastComponent(entry)),
                                 Category::editors, "Claude Code", Tier::review,
                                 "Transcripts of past sessions for a project, untouched for 2+ months. Needed only to "
                                 "resume those sessions. Memory files live here too.",
                                 CleanAction::Trash{{entry}}));
        }
    }

    fixed(".codex/log", "Codex logs", "Codex", Tier::safe, "Codex CLI logs.");
    fixed(".codex/sessions", "Codex sessions", "Codex", Tier::review,
          "Past session transcripts, needed only to resume them.");
    fixed(".cursor/ai-tracking", "Cursor AI tracking", "Cursor", Tier::safe, "Local usage tracking database.");
    return out;
}

// ---------------------------------------------------------------------------------------------
// Simulators

std::vector<CleanItem> simulators() {
    // The two cheap checks come first, so a machine without Xcode's tools or without a simulator
    // folder never pays for starting simctl.
    if (!ChildProcess::which("xcrun")) return {};
    if (!Paths::isDir(Paths::inHome("Library/Developer/CoreSimulator/Devices"))) return {};
    const ChildResult listed = ChildProcess::run("xcrun", {"simctl", "list", "devices", "-j"}, std::nullopt, 30);
    if (listed.status != 0) return {};
    const auto json = Json::parse(listed.stdout);
    if (!json || !json->is_object()) return {};
    const auto runtimes = json->find("devices");
    if (runtimes == json->end() || !runtimes->is_object()) return {};
    // Checks the shape of the whole answer before using any of it. One unexpected entry gives an
    // empty result instead of a partial list, and the loop below can then look up fields without
    // testing the type of each entry again.
    for (const auto& [key, list] : runtimes->items()) {
        if (!list.is_array()) return {};
        for (const auto& device : list)
            if (!device.is_object()) return {};
    }

    std::vector<Device> devices;
    for (const auto& [key, list] : runtimes->items()) {
        const std::string label = runtimeLabel(key);
        for (const auto& object : list) {
            const auto udid = object.find("udid");
            const auto name = object.find("name");
            // A device without an id cannot be deleted and one without a name cannot be shown, so
            // it is passed over while the others are kept.
            if (udid == object.end() || !udid->is_string() || name == object.end() || !name->is_string()) continue;
            Device device;
            device.udid = udid->get<std::string>();
            if (!isDeviceID(device.udid)) continue;
            device.name = name->get<std::string>();
            device.runtime = label;
            const auto available = object.find("isAvailable");
            // Only an explicit false makes a device unavailable; a missing flag or one of another
            // type counts as available.
            device.available = available == object.end() || !available->is_boolean() || available->get<bool>();
            device.dataFolder = Paths::inHome("Library/Developer/CoreSimulator/Devices/" + device.udid);
            devices.push_back(std::move(device));
        }
    }

    std::vector<std::string> folders;
    for (const auto& device : devices) folders.push_back(device.dataFolder);
    // One call measures all the folders, unavailable devices included, since their sizes feed the
    // summary row.
    const auto sizes = Sizer::sizes(folders);

    std::vector<CleanItem> items;
    uint64_t unavailableTotal = 0;
    for (const auto& device : devices) {
        const auto found = sizes.find(device.dataFolder);
        // A folder with no measurement counts as zero bytes, so it adds nothing to the total and
        // an available device falls below the limit that follows.
        const SizeResult size = found == sizes.end() ? SizeResult{} : found->second;
        // Must stay ahead of the size limit: simctl removes unavailable devices together, so even
        // small ones belong in the total.
        if (!device.available) {
            unavailableTotal += size.bytes;
            continue;
        }
        // 52,428,800 bytes are 50 MiB (50 × 1024 × 1024); smaller available devices are not worth
        // a row.
        if (size.bytes < 52'428'800) continue;
        const auto lastUsed = lastUsedDate(size.newestModTime);
        // Removal goes through simctl instead of deleting the folder, so that CoreSimulator's own
        // record of the device goes too.
        CleanItem device_ = item(device.dataFolder, device.name + " · " + device.runtime, Category::xcode, "Simulators",
                                 size.bytes, Tier::review,
                                 "Simulator with its installed apps and data, last used " + Format::ago(lastUsed) +
                                     ". Xcode can create a fresh one.",
                                 lastUsed, CleanAction::Command{"xcrun", {"simctl", "delete", device.udid}, std::nullopt});
        // Uses the device id because two simulators may share a name and runtime. The "sim:"
        // prefix is shared with the summary row, whose "unavailable" cannot clash, as isDeviceID
        // refuses that word.
        device_.id = "sim:" + device.udid;
        items.push_back(std::move(device_));
    }
    // If the unavailable devices take no measured space, there is no row for them.
    if (unavailableTotal != 0) {
        CleanItem summary;
        summary.id = "sim:unavailable";
        summary.title = "Simulators for removed runtimes";
        summary.category = Category::xcode;
        summary.group = "Simulators";
        summary.size = unavailableTotal;
        summary.tier = Tier::safe;
        summary.explanation = "Simulators whose iOS runtime is no longer installed. They cannot boot.";
        // The keyword selects every unavailable device when the command runs, which is why this
        // row stands for all of them and has no path of its own.
        summary.action = CleanAction{CleanAction::Command{"xcrun", {"simctl", "delete", "unavailable"}, std::nullopt}};
        items.push_back(std::move(summary));
    }
    return items;
}

// ---------------------------------------------------------------------------------------------
// Small parsers

std::optional<std::string> filePathOfURL(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    if (!url.starts_with(scheme)) return std::nullopt;
    url.remove_prefix(scheme.size());
    const size_t slash = url.find('/');
    const std::string_view host = url.substr(0, slash == std::string_view::npos ? url.size() : slash);
    // Only an empty host or "localhost" means this machine; a path on another host cannot be
    // checked here.
    if (!host.empty() && host != "localhost") return std::nullopt;
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view encoded = url.substr(slash);
    // The query and fragment are cut before decoding, so an escaped "%3F" or "%23" in a folder
    // name survives as a literal "?" or "#".
    if (const size_t end = encoded.find_first_of("?#"); end != std::string_view::npos) encoded = encoded.substr(0, end);
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string path;
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            path.push_back(encoded[i]);
            continue;
        }
        // Two characters must follow the percent sign: "%41" at the very end passes, "%4" does
        // not.
        if (i + 2 >= encoded.size()) return std::nullopt;
        const int high = hex(encoded[i + 1]), low = hex(encoded[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%20" gives 2 × 16 + 0 = 32, a space. Bytes are appended one by one, so a UTF-8 letter
        // such as "%C3%A9" comes out as its two bytes.
        const char byte = static_cast<char>(high * 16 + low);
        // A zero byte would end the string early in C calls such as access, which would then test
        // a different, shorter path.
        if (byte == '\0') return std::nullopt;
        path.push_back(byte);
        // Skips the two hex digits; the loop's own step passes the percent sign.
        i += 2;
    }
    if (path.empty()) return std::nullopt;
    // A trailing "/" names the same folder.
    return std::string(Paths::withoutTrailingSlashes(path));
}

// Judges by the text of the path alone, so it also works while the drive is absent. The closing
// slash in each prefix keeps "/mntdata/x" from matching "/mnt/".
bool onRemovableVolume(std::string_view path) {
    for (std::string_view prefix : {"/Volumes/", "/media/", "/mnt/", "/run/media/"})
        if (path.starts_with(prefix)) return true;
    return false;
}

}  // namespace quillmar::KnownLocations
