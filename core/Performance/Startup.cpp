#include "Performance/Startup.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "Collation.h"
#include "Paths.h"
#include "Platform/AtomicFile.h"
#include "Platform/PropertyList.h"
#include "Platform/SystemRoot.h"
#include "StartupFiles.h"
#include "Text.h"

namespace quillmar {
namespace {

using LabelSet = std::unordered_set<std::string>;

constexpr double labelQueryTimeout = 10;
constexpr double switchTimeout = 15;
constexpr double loginItemsTimeout = 20;

std::string launchctl() { return SystemRoot::path(SystemRoot::Tool::launchctl); }
std::string osascript() { return SystemRoot::path(SystemRoot::Tool::osascript); }
std::string userDomain() { return "gui/" + std::to_string(getuid()); }

// Lines of "launchctl print-disabled": `"label" => disabled` (or "=> true" on older systems).
LabelSet disabledLabels() {
    const ChildResult result = ChildProcess::run(launchctl(), {"print-disabled", userDomain()}, std::nullopt, labelQueryTimeout);
    LabelSet labels;
    for (const std::string_view line : Text::pieces(result.stdout, '\n')) {
        const size_t arrow = line.find("=>");
        if (arrow == std::string_view::npos || line.find("=>", arrow + 2) != std::string_view::npos) continue;
        const std::string_view state = Text::trimmed(line.substr(arrow + 2), Text::blanks);
        if (!state.starts_with("disabled") && !state.starts_with("true")) continue;
        std::string_view label = Text::trimmed(line.substr(0, arrow), Text::blanks);
        while (!label.empty() && label.front() == '"') label.remove_prefix(1);
        while (!label.empty() && label.back() == '"') label.remove_suffix(1);
        labels.emplace(label);
    }
    return labels;
}

// "launchctl list": a header line, then PID, status and label separated by tabs.
LabelSet loadedLabels() {
    const ChildResult result = ChildProcess::run(launchctl(), {"list"}, std::nullopt, labelQueryTimeout);
    const auto lines = Text::pieces(result.stdout, '\n');
    LabelSet labels;
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto fields = Text::pieces(lines[i], '\t');
        if (!fields.empty()) labels.emplace(fields.back());
    }
    return labels;
}

std::string withoutExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::optional<LaunchItem> readItem(const std::string& path, LaunchItem::Scope scope, const LabelSet& disabled,
                                   const LabelSet& loaded) {
    const auto document = Platform::PropertyList::read(path);
    if (!document || !document->isDictionary()) return std::nullopt;
    LaunchItem item;
    item.plist = path;
    item.scope = scope;
    item.label = document->string("Label").value_or(withoutExtension(Paths::lastComponent(path)));
    item.program = document->string("Program");
    if (!item.program) {
        const auto arguments = document->strings("ProgramArguments");
        if (arguments && !arguments->empty()) item.program = arguments->front();
    }
    item.runAtLoad = document->boolean("RunAtLoad").value_or(false);
    item.keepAlive = document->holdsDictionary("KeepAlive") || document->boolean("KeepAlive").value_or(false);
    item.loaded = loaded.count(item.label) != 0;
    // launchd's own disabled list applies to the user's domain only; the system folders count
    // only what their files say.
    item.disabled = document->boolean("Disabled").value_or(false) ||
                    (scope == LaunchItem::Scope::userAgent && disabled.count(item.label) != 0);
    item.modified = Paths::modDate(path);
    return item;
}

// Case-insensitive order of labels: letters compare without their case, everything else by byte.
bool labelBefore(const LaunchItem& a, const LaunchItem& b) { return Collation::before(a.label, b.label); }

// Units of one folder as launch items of the scope: the enabled state from systemctl (or, when it
// cannot answer, from the folder's enablement links), running when systemctl says "active".
void appendUnits(std::vector<LaunchItem>& items, const StartupFiles::UnitFolder& folder, LaunchItem::Scope scope) {
    for (auto& state : StartupFiles::unitsWithState(folder, true)) {
        const StartupFiles::Unit& unit = state.unit;
        LaunchItem item;
        item.label = unit.name;
        item.plist = unit.path;
        item.scope = scope;
        item.program = unit.program;
        item.runAtLoad = unit.wanted;
        item.keepAlive = unit.restarts;
        item.disabled = state.disabled;
        item.loaded = state.active.value_or(false);
        item.modified = Paths::modDate(unit.path);
        item.aliases = unit.aliases;
        items.push_back(std::move(item));
    }
}

ChildResult switchAgent(const LaunchItem& item, const char* setting, const char* now) {
    if (item.isUnit()) {
        if (!item.editable()) return ChildResult{1, "", StartupFiles::refusal(item.label)};
        return StartupFiles::switchUserUnit(item.label, std::string_view(setting) == "enable");
    }
    if (!item.editable()) return ChildResult{1, "", std::string(Startup::notYourAgent)};
    const std::string domain = userDomain();
    // The label and the path are single arguments of a program run without a shell.
    ChildResult lasting = ChildProcess::run(launchctl(), {setting, domain + "/" + item.label}, std::nullopt, switchTimeout);
    ChildProcess::run(launchctl(), {now, domain, item.plist}, std::nullopt, switchTimeout);
    return lasting;
}

}  // namespace

std::string LaunchItem::displayName() const { return program ? Paths::lastComponent(*program) : label; }

namespace LaunchScope {

std::string_view rawValue(LaunchItem::Scope scope) {
    switch (scope) {
        case LaunchItem::Scope::userAgent: return "Your launch agents";
        case LaunchItem::Scope::systemAgent: return "Launch agents for all users";
        case LaunchItem::Scope::daemon: return "Launch daemons";
    }
    return {};
}

std::string folder(LaunchItem::Scope scope) {
    switch (scope) {
        case LaunchItem::Scope::userAgent: return Paths::join(Paths::home(), "Library/LaunchAgents");
        case LaunchItem::Scope::systemAgent: return SystemRoot::path(SystemRoot::Location::launchAgents);
        case LaunchItem::Scope::daemon: return SystemRoot::path(SystemRoot::Location::launchDaemons);
    }
    return {};
}

}  // namespace LaunchScope

namespace Startup {

std::vector<LaunchItem> launchItems() {
    const LabelSet disabled = disabledLabels();
    const LabelSet loaded = loadedLabels();
    std::vector<LaunchItem> items;
    for (const LaunchItem::Scope scope : LaunchScope::all) {
        for (const std::string& path : Paths::children(LaunchScope::folder(scope))) {
            const std::string name = Paths::lastComponent(path);
            if (name.size() < 6 || name.compare(name.size() - 6, 6, ".plist") != 0) continue;
            if (auto item = readItem(path, scope, disabled, loaded)) items.push_back(std::move(*item));
        }
    }
    // This platform's services: the user's units as their own agents, the administrator's units
    // for every user's session as agents for all users, the system's units as daemons.
    appendUnits(items, StartupFiles::userUnits(), LaunchItem::Scope::userAgent);
    appendUnits(items, StartupFiles::usersUnits(), LaunchItem::Scope::systemAgent);
    appendUnits(items, StartupFiles::systemUnits(), LaunchItem::Scope::daemon);
    std::stable_sort(items.begin(), items.end(), labelBefore);
    return items;
}

ChildResult disable(const LaunchItem& item) { return switchAgent(item, "disable", "bootout"); }

ChildResult enable(const LaunchItem& item) { return switchAgent(item, "enable", "bootstrap"); }

namespace {

// This platform has no login-item service: where its tool is missing, the login items are the
// desktop's autostart entries that are not switched off.
bool hasLoginItemTool() { return access(osascript().c_str(), X_OK) == 0; }

// The entry's text with "Hidden=true" as the first key of its [Desktop Entry] group and every
// other Hidden line of that group left out.
std::string hiddenEntryText(std::string_view text) {
    std::string out;
    bool inEntry = false;
    for (const std::string_view line : Text::pieces(text, '\n')) {
        const std::string_view trimmed = Text::trimmed(line);
        if (trimmed.starts_with('[')) {
            inEntry = trimmed == "[Desktop Entry]";
            out.append(line).append("\n");
            if (inEntry) out.append("Hidden=true\n");
            continue;
        }
        if (inEntry && trimmed.starts_with("Hidden") && Text::trimmed(trimmed.substr(6), Text::blanks).starts_with('='))
            continue;
        out.append(line).append("\n");
    }
    return out;
}

// Switches the autostart entry of this file off as the desktop itself does: the user's own entry
// gets Hidden=true; a system entry gets a user entry of the same file name that hides it, which
// overrides it and can be taken back by deleting that file. No file is ever removed, a file that
// was not read whole is never written, and the hiding entry is only ever made new.
ChildResult hideAutostartEntry(const std::string& path) {
    const auto entries = StartupFiles::autostartEntries();
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.path == path; });
    if (entry == entries.end() || entry->hidden)
        return ChildResult{1, "", "There is no login item in " + Paths::pretty(path) +
                                      " any more. Reload the list to see the current ones."};
    const StartupFiles::EntryText read = StartupFiles::readAutostartText(path);
    if (!read.text)
        return ChildResult{1, "", "Quillmar could not read " + Paths::pretty(path) + " (" + read.unreadable +
                                      "), so it leaves that file as it is. To switch the item off yourself, add the "
                                      "line Hidden=true to its [Desktop Entry] group."};
    const std::string text = hiddenEntryText(*read.text);
    if (!entry->system) {
        if (const auto failure = Platform::AtomicFile::write(path, text))
            return ChildResult{1, "", Paths::pretty(path) + " could not be written (" + *failure +
                                          "). Check that the folder is yours and writable, then try again."};
        return ChildResult{0, "", ""};
    }
    const std::string folder = Paths::inUserFolder(Paths::UserFolder::config, "autostart");
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string target = Paths::join(folder, entry->fileName);
    if (const auto failure = Platform::AtomicFile::create(target, text)) {
        if (failure->existed)
            return ChildResult{1, "", "You already have a file of its name, " + Paths::pretty(target) +
                                          ", which Quillmar leaves as it is. Reload the list to see the entry it holds."};
        return ChildResult{1, "", Paths::pretty(target) + " could not be written (" + failure->text +
                                      "). Check that the folder is yours and writable, then try again."};
    }
    return ChildResult{0, "", ""};
}

}  // namespace

LoginItemsResult loginItems() {
    if (!hasLoginItemTool()) {
        LoginItemsResult answer;
        for (const auto& entry : StartupFiles::autostartEntries()) {
            if (entry.hidden) continue;
            answer.items.push_back({entry.name, entry.path,
                                    entry.unreadable ? std::optional(StartupFiles::unreadableNote(entry)) : std::nullopt});
        }
        return answer;
    }
    // One name per line: System Events' own list form joins names with ", ", which a name may hold.
    const ChildResult result = ChildProcess::run(osascript(),
                                          {"-e", "tell application \"System Events\" to set itemNames to name of every login item",
                                           "-e", "set AppleScript's text item delimiters to linefeed",
                                           "-e", "return itemNames as text"},
                                          std::nullopt, loginItemsTimeout);
    LoginItemsResult answer;
    if (result.status == 0) {
        // Names are kept exactly as given (a space at either end included), so each can be removed.
        for (const std::string_view line : Text::pieces(result.stdout, '\n')) {
            if (!Text::trimmed(line).empty()) answer.items.push_back({std::string(line), "", std::nullopt});
        }
        return answer;
    }
    const std::string lowered = Text::lowercasedASCII(result.stderr);
    if (lowered.find("-1743") != std::string::npos || lowered.find("not authori") != std::string::npos) {
        answer.kind = LoginItemsResult::Kind::notAuthorized;
        answer.message = automationRefused;
    } else {
        answer.kind = LoginItemsResult::Kind::failed;
        answer.message = Text::trimmed(result.stderr);
    }
    return answer;
}

ChildResult removeLoginItem(const LoginItem& item) {
    if (!item.path.empty()) return hideAutostartEntry(item.path);
    if (!hasLoginItemTool())
        return ChildResult{1, "", "There is no login item named " + item.name +
                                      " any more. Reload the list to see the current ones."};
    // "--" ends the options, so a name beginning with "-" cannot be read as one (such as "-e",
    // which would add script text).
    return ChildProcess::run(osascript(),
                      {"-e", "on run argv", "-e", "tell application \"System Events\" to delete login item (item 1 of argv)",
                       "-e", "end run", "--", item.name},
                      std::nullopt, loginItemsTimeout);
}

}  // namespace Startup
}  // namespace quillmar
