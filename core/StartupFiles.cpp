/*
 * Finds the systemd services and autostart entries that start by themselves, and switches the
 * user's own services through systemctl. A unit listing runs in stages: the names in a folder are
 * grouped by the file they resolve to, each file is parsed, and systemctl's answers are joined to
 * the units by position. When systemctl gives no usable answer, the enabled state is derived from
 * the links on disk. Autostart entries take a separate path, where the user's folder is read
 * before the system's so that its file names win. No state is kept between calls, so each call
 * reads the disk again.
 */
#include "StartupFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Paths.h"
#include "Platform/KeyFile.h"
#include "Platform/ResolvedPath.h"
#include "Platform/SafeRemoval.h"
#include "Platform/SmallFile.h"
#include "Platform/SystemRoot.h"
#include "Text.h"

namespace quillmar::StartupFiles {
namespace {

constexpr double askTimeout = 10;
// With --now, systemctl also starts or stops the unit and by default waits for that job, so
// switching can take longer than a query.
constexpr double switchTimeout = 30;

std::string systemctl() { return SystemRoot::path(SystemRoot::Tool::systemctl); }

// Follows links, so a link to a regular file passes, while a dangling link or a mask pointing at
// /dev/null fails. unitFiles relies on this to tell linked units from masks.
bool isRegularFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool isDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A unit name handed to systemctl: one plain file name, never read as an option.
bool isPlainUnitName(const std::string& name) {
    // The empty test has to come first, because front() on an empty string is undefined.
    // "sync.service" passes; "-x.service", "a/b.service" and "sync.timer" do not.
    return !name.empty() && name.front() != '-' && name.front() != '.' && name.find('/') == std::string::npos &&
           name.ends_with(".service");
}

std::string withoutSuffix(const std::string& name, std::string_view suffix) {
    return name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size()) : name;
}

// A word of a unit's command as systemd hands it over: "%%" is "%" and "%h" the home folder (the
// other specifiers are left as written), and in an argument "$$" is "$".
std::string commandWord(std::string_view word, bool argument) {
    // Pairs are consumed from left to right, so "%%h" becomes the text "%h" and not the home
    // folder, while "%h/bin" becomes the home folder followed by "/bin".
    std::string out;
    for (size_t i = 0; i < word.size(); ++i) {
        // The zero after the last character lets a trailing "%" or "$" fall through to the last
        // branch and be copied as it stands.
        const char next = i + 1 < word.size() ? word[i + 1] : '\0';
        if (word[i] == '%' && next == '%') {
            out += '%';
            ++i;
        } else if (word[i] == '%' && next == 'h') {
            out += Paths::home();
            ++i;
        } else if (argument && word[i] == '$' && next == '$') {
            out += '$';
            ++i;
        } else {
            out += word[i];
        }
    }
    return out;
}

// Looks at the name itself without following it, so a dangling link counts as present.
// switchUserUnit needs this to know whether the name is still taken.
bool present(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// The folders below the user's unit folder whose links enable units.
bool isEnablingFolder(std::string_view name) {
    return name.ends_with(".wants") || name.ends_with(".requires") || name.ends_with(".upholds");
}

}  // namespace

// The last value, `own`, is what lets unitFiles accept links to files outside the folder; the two
// administrator folders pass false.
UnitFolder userUnits() { return {Paths::inUserFolder(Paths::UserFolder::config, "systemd/user"), Manager::user, true}; }
UnitFolder usersUnits() { return {SystemRoot::path(SystemRoot::Location::systemdUserUnits), Manager::user, false}; }
UnitFolder systemUnits() { return {SystemRoot::path(SystemRoot::Location::systemdSystemUnits), Manager::system, false}; }

// Works in two passes: the first groups the folder's names by resolved file, the second turns each
// group into one unit. With a file sync.service and a link backup.service to it, the result is one
// unit named sync.service with the alias backup.service.
std::vector<UnitFile> unitFiles(const UnitFolder& folder) {
    // Every name of the folder, by the file it leads to: a file of the folder, or (in the
    // user's own folder) a file elsewhere that a link brings in.
    struct Name {
        std::string path;
        bool file;  // the entry is the file itself, not a link to it
    };
    std::vector<std::pair<std::string, std::vector<Name>>> byFile;
    for (auto& path : Paths::children(folder.path)) {
        if (!path.ends_with(".service")) continue;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) continue;
        const bool file = S_ISREG(status.st_mode);
        // Links that lead to no file are masks or leftovers, not units.
        if (!file && !(S_ISLNK(status.st_mode) && isRegularFile(path))) continue;
        // The resolved path is the key that brings a file and its links together. A path that
        // cannot be resolved stands for itself and so still forms a group.
        const std::string real = Platform::resolvedPath(path).value_or(path);
        // A linear search over a vector, not a map, keeps the groups in the listing order of their
        // first name.
        auto group = std::find_if(byFile.begin(), byFile.end(), [&](const auto& entry) { return entry.first == real; });
        if (group == byFile.end()) group = byFile.insert(byFile.end(), {real, {}});
        group->second.push_back({std::move(path), file});
    }
    std::vector<UnitFile> files;
    for (auto& [real, names] : byFile) {
        // At most one name in a group can be the file itself; the others are links to it.
        auto own = std::find_if(names.begin(), names.end(), [](const Name& name) { return name.file; });
        UnitFile unit;
        if (own != names.end()) {
            unit.path = own->path;
        } else {
            // In the system's folders a link is another name of a unit installed elsewhere, or a
            // mask; in the user's own a link is a unit file the user linked in, known by the
            // file's own name where a link carries it.
            if (!folder.own) continue;
            unit.path = real;
            own = std::find_if(names.begin(), names.end(), [&](const Name& name) {
                return Paths::lastComponentView(name.path) == Paths::lastComponentView(real);
            });
            // No link carries the file's own name, so the first one listed becomes the unit's name
            // and the rest become aliases.
            if (own == names.end()) own = names.begin();
        }
        unit.name = Paths::lastComponent(own->path);
        // Compares addresses, not text, to leave out exactly the entry that supplied the name.
        for (const auto& name : names)
            if (&name != &*own) unit.aliases.push_back(Paths::lastComponent(name.path));
        files.push_back(std::move(unit));
    }
    return files;
}

// Paths are compared as text without resolving them, so `path` has to be spelled as the folder
// listing spells it. For a unit linked in from elsewhere, both the outside file and the link in
// the folder match.
std::optional<UnitFile> userUnitOf(const std::string& path) {
    const UnitFolder folder = userUnits();
    for (auto& unit : unitFiles(folder)) {
        if (unit.path == path || Paths::join(folder.path, unit.name) == path) return std::move(unit);
        for (const auto& alias : unit.aliases)
            if (Paths::join(folder.path, alias) == path) return std::move(unit);
    }
    return std::nullopt;
}

std::vector<Link> userLinksTo(const std::string& file) {
    const auto real = Platform::resolvedPath(file);
    // A file that cannot be resolved has no links as far as this function can tell, so the links
    // must be collected while the file is still in place.
    if (!real) return {};
    std::vector<Link> links;
    const auto collect = [&](const std::string& folder) {
        for (const auto& path : Paths::children(folder)) {
            const auto target = Platform::linkTarget(path);
            // Comparing resolved paths also finds links that reach the file through other links. A
            // link that resolves to nothing never equals `real`, which holds a value here.
            if (target && Platform::resolvedPath(path) == real) links.push_back({path, *target});
        }
    };
    const std::string folder = userUnits().path;
    collect(folder);
    // Enabling links stand one level down, for example in default.target.wants, so the same
    // collection runs once more in each such folder.
    for (const auto& child : Paths::children(folder))
        if (isEnablingFolder(Paths::lastComponentView(child)) && Paths::isDir(child)) collect(child);
    return links;
}

// Judges the spelling alone, so it also holds for a link that has since been removed. For
// ".../systemd/user/default.target.wants/sync.service" the ".wants" folder is stepped over once,
// and what remains ends with "/systemd/user".
bool isUnitLinkPlace(const std::string& path) {
    if (!Platform::SafeRemoval::isPlainAbsolute(path) || !isPlainUnitName(Paths::lastComponent(path))) return false;
    std::string folder = Paths::parent(path);
    if (isEnablingFolder(Paths::lastComponentView(folder))) folder = Paths::parent(folder);
    return folder.ends_with("/systemd/user");
}

std::optional<Unit> readUnit(const std::string& path) {
    const auto entries = Platform::KeyFile::read(path, true);
    if (!entries) return std::nullopt;
    Unit unit;
    unit.path = path;
    unit.name = Paths::lastComponent(path);
    unit.description = Platform::KeyFile::value(*entries, "Unit", "Description");
    // An empty ExecStart= clears the ones before it; the first of those left is what starts.
    std::optional<std::string> command;
    // The lines a, empty, b leave b as the command; the lines a, b leave a.
    for (const auto& entry : *entries) {
        if (entry.section != "Service" || entry.key != "ExecStart") continue;
        if (entry.value.empty()) command.reset();
        else if (!command) command = entry.value;
    }
    if (command) {
        std::string_view line = *command;
        // Prefix characters may be combined, so they are stripped until another character comes:
        // "-@/usr/bin/x" becomes "/usr/bin/x".
        while (!line.empty() && std::string_view("@-:+!").find(line.front()) != std::string_view::npos)
            line.remove_prefix(1);
        // A command that cannot be split leaves `program` absent, but the unit is still returned
        // with its other fields.
        if (auto words = Platform::KeyFile::splitCommand(line); words && !words->empty()) {
            unit.program = commandWord((*words)[0], false);
            for (size_t i = 1; i < words->size(); ++i) unit.arguments.push_back(commandWord((*words)[i], true));
        }
    }
    for (const auto& entry : *entries)
        if (entry.section == "Install" && (entry.key == "WantedBy" || entry.key == "RequiredBy") && !entry.value.empty())
            unit.wanted = true;
    const auto restart = Platform::KeyFile::value(*entries, "Service", "Restart");
    // A missing or empty Restart= counts as "no", which is systemd's default.
    unit.restarts = restart && !restart->empty() && *restart != "no";
    return unit;
}

// The answers carry no names and are matched to the units by position alone, so any doubt about
// the match makes the whole result absent.
std::optional<std::vector<std::string>> ask(Manager manager, std::string_view verb, const std::vector<std::string>& names) {
    if (names.empty()) return std::vector<std::string>{};
    // One unsuitable name refuses the whole request, since leaving it out would shift the later
    // answers by one place.
    if (!std::all_of(names.begin(), names.end(), isPlainUnitName)) return std::nullopt;
    std::vector<std::string> args;
    if (manager == Manager::user) args.emplace_back("--user");
    args.emplace_back(verb);
    args.emplace_back("--");
    args.insert(args.end(), names.begin(), names.end());
    // A unit that is not enabled or not active makes the status non-zero: the words still count.
    const ChildResult result = ChildProcess::run(systemctl(), args, std::nullopt, askTimeout);
    if (result.status == 127 || result.status == 126 || !result.complete) return std::nullopt;
    std::vector<std::string> words;
    for (const auto line : Text::pieces(result.stdout, '\n')) {
        const auto word = Text::trimmed(line);
        if (!word.empty()) words.emplace_back(word);
    }
    // With three names and two words there is no telling which unit went unanswered, so none of
    // the words is used.
    if (words.size() != names.size()) return std::nullopt;
    return words;
}

bool linkedIn(const std::string& folder, const std::string& name) {
    for (const auto& entry : Paths::children(folder)) {
        const std::string_view last = Paths::lastComponentView(entry);
        if (!last.ends_with(".wants") && !last.ends_with(".requires")) continue;
        struct stat status {};
        // The link's own presence is what enables the unit, so it is not followed and a dangling
        // one counts too.
        if (::lstat(Paths::join(entry, name).c_str(), &status) == 0) return true;
    }
    return false;
}

// Words not listed here, such as "enabled" or "static", count as not switched off.
bool switchedOff(std::string_view state) {
    return state == "disabled" || state == "masked" || state == "masked-runtime" || state == "bad" ||
           state == "linked" || state == "linked-runtime";
}

std::vector<UnitState> unitsWithState(const UnitFolder& folder, bool askActive) {
    std::vector<UnitState> states;
    std::vector<std::string> names;
    for (auto& file : unitFiles(folder)) {
        if (auto unit = readUnit(file.path)) {
            // readUnit names the unit after its file, but a link may bring it in under another
            // name. The folder's name replaces it before systemctl is asked, because that is the
            // name the manager knows.
            unit->name = std::move(file.name);
            unit->aliases = std::move(file.aliases);
            // `names` and `states` grow together, and unreadable units enter neither, so index i
            // means the same unit in both and in the answers. The name is copied before the unit
            // is moved away on the next statement.
            names.push_back(unit->name);
            states.push_back({std::move(*unit), false, std::nullopt});
        }
    }
    const auto enabled = ask(folder.manager, "is-enabled", names);
    const auto active = askActive ? ask(folder.manager, "is-active", names) : std::nullopt;
    for (size_t i = 0; i < states.size(); ++i) {
        UnitState& state = states[i];
        if (enabled) {
            state.disabled = switchedOff((*enabled)[i]);
        } else {
            // Enabled under any of its names.
            bool linked = linkedIn(folder.path, state.unit.name);
            for (const auto& alias : state.unit.aliases) linked = linked || linkedIn(folder.path, alias);
            // A unit with no [Install] target is not reported as disabled here, since it does not
            // ask to be linked in. One that does ask and has no link under any name is.
            state.disabled = state.unit.wanted && !linked;
        }
        // Other answers, such as "failed" or "activating", count as not active.
        if (active) state.active = (*active)[i] == "active";
    }
    return states;
}

ChildResult switchUserUnit(const std::string& name, bool on) {
    if (!isPlainUnitName(name)) return ChildResult{1, "", refusal(name)};
    const std::string own = Paths::join(userUnits().path, name);
    // The link's target must be read before systemctl runs, because disable removes the link and
    // the target would be lost with it.
    const auto broughtIn = on ? std::nullopt : Platform::linkTarget(own);
    ChildResult result =
        ChildProcess::run(systemctl(), {"--user", on ? "enable" : "disable", "--now", "--", name}, std::nullopt, switchTimeout);
    // The link is restored only if its name is now free, with the target as originally written so
    // that a relative link still leads to the same file. The reload then lets the manager see the
    // unit again. The result returned is still that of the disable command.
    if (broughtIn && !present(own) && ::symlink(broughtIn->c_str(), own.c_str()) == 0) reloadUserUnits();
    return result;
}

void reloadUserUnits() { ChildProcess::run(systemctl(), {"--user", "daemon-reload"}, std::nullopt, switchTimeout); }

void startUserUnit(const std::string& name) {
    if (isPlainUnitName(name)) ChildProcess::run(systemctl(), {"--user", "start", "--", name}, std::nullopt, switchTimeout);
}

std::string refusal(const std::string& name) {
    return name + " is not one of your own units, so Quillmar cannot switch it off; an administrator can, with "
                  "systemctl.";
}

// Compares the parent folder as text, so a link inside a ".wants" folder does not count, and the
// file need not exist.
bool isUserUnit(const std::string& path) {
    return Paths::parent(path) == userUnits().path && path.ends_with(".service");
}

EntryText readAutostartText(const std::string& path) {
    constexpr size_t limit = 1 << 20;
    auto text = Platform::readSmallFile(path, limit);
    if (text && Text::isValidUTF8(*text)) return {std::move(text), ""};
    if (text) return {std::nullopt, "it is not UTF-8 text"};
    // Why the read failed, asked afresh; the answers only explain, they decide nothing.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        // Saved at once, because the lstat below can overwrite errno.
        const int error = errno;
        struct stat link {};
        // stat follows the link and lstat does not, so a missing file with an existing link means
        // the link dangles.
        if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return {std::nullopt, "it is a link to a file that does not exist"};
        return {std::nullopt, "it cannot be opened (" + std::string(std::strerror(error)) + ")"};
    }
    if (!S_ISREG(status.st_mode)) return {std::nullopt, "it is not a regular file"};
    if (static_cast<uint64_t>(status.st_size) > limit) return {std::nullopt, "it is larger than 1 MiB"};
    // stat can succeed on a file that may not be read, so opening it brings out a permission
    // error. O_NONBLOCK keeps the open from hanging should a pipe now stand at that path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {std::nullopt, "it cannot be opened (" + std::string(std::strerror(errno)) + ")"};
    ::close(fd);
    return {std::nullopt, "it could not be read whole"};
}

std::string unreadableNote(const AutostartEntry& entry) {
    return "Quillmar could not read this entry's file (" + entry.unreadable.value_or("") +
           "), so it leaves the file as it is.";
}

AutostartEntry readAutostart(const std::string& path, bool system) {
    AutostartEntry entry;
    entry.path = path;
    entry.fileName = Paths::lastComponent(path);
    entry.system = system;
    // A provisional name, set before reading so that an unreadable entry has one too. A non-empty
    // Name= replaces it further down.
    entry.name = withoutSuffix(entry.fileName, ".desktop");
    const EntryText read = readAutostartText(path);
    if (!read.text) {
        entry.unreadable = read.unreadable;
        return entry;
    }
    const auto entries = Platform::KeyFile::parse(*read.text);
    constexpr std::string_view group = "Desktop Entry";
    if (auto name = Platform::KeyFile::value(entries, group, "Name"); name && !name->empty()) entry.name = std::move(*name);
    entry.hidden = Platform::KeyFile::value(entries, group, "Hidden") == "true";
    if (const auto exec = Platform::KeyFile::value(entries, group, "Exec")) {
        if (auto words = Platform::KeyFile::splitCommand(*exec); words && !words->empty()) {
            entry.program = (*words)[0];
            for (size_t i = 1; i < words->size(); ++i) {
                const std::string& word = (*words)[i];
                // Only a word that is nothing but the code is dropped; "--file=%f" stays as
                // written.
                if (word.size() == 2 && word.front() == '%') continue;  // a field code the desktop fills in
                entry.arguments.push_back(word);
            }
        }
    }
    return entry;
}

bool isUserAutostart(const std::string& path) {
    return Paths::parent(path) == Paths::inUserFolder(Paths::UserFolder::config, "autostart") && path.ends_with(".desktop");
}

std::vector<AutostartEntry> autostartEntries() {
    std::vector<AutostartEntry> entries;
    std::vector<std::string> names;
    const auto add = [&](const std::string& folder, bool system) {
        for (const auto& path : Paths::children(folder)) {
            const std::string name = Paths::lastComponent(path);
            if (!name.ends_with(".desktop")) continue;
            // A folder of that name is no entry; anything else is one, read or not.
            struct stat status {};
            // lstat lets a dangling link through, so that it is listed as unreadable, while
            // isDirectory follows links and so also skips a link to a folder.
            if (::lstat(path.c_str(), &status) != 0 || isDirectory(path)) continue;
            // The first entry with a file name wins: a user's sync.desktop keeps the system's
            // sync.desktop off the list.
            if (std::find(names.begin(), names.end(), name) != names.end()) continue;
            names.push_back(name);
            entries.push_back(readAutostart(path, system));
        }
    };
    // The user's folder has to be added first, because the name check above keeps whichever entry
    // came earlier.
    add(Paths::inUserFolder(Paths::UserFolder::config, "autostart"), false);
    add(SystemRoot::path(SystemRoot::Location::autostart), true);
    return entries;
}

}  // namespace quillmar::StartupFiles
