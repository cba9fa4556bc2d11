// This platform's package channels: apt, Flatpak and Snap. Each tool is asked only to list; the
// commands that apply updates are built here but run by the caller, after the user has read them.
#include <algorithm>
#include <future>
#include <map>
#include <set>

#include "Apps/Updates.h"
#include "ChildProcess.h"
#include "Text.h"

namespace quillmar::Updates {
namespace {

// flatpak() can make four runs in turn, two for each installation, and each gets this limit of its
// own, so one check may last about four times as long.
constexpr double listTimeout = 120;

// The ranges are compared directly, so the locale plays no part and the bytes of a UTF-8 letter
// such as "é" are refused.
bool isLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Names the tools print become words of a command run with administrator rights, so only plain
// names pass: none begins with "-", none holds a blank, a quote or anything else a tool could
// read as more than a name.
bool isDebianPackage(std::string_view name) {
    // "libc6:i386" is tested as "libc6" and "i386". Without a colon, find gives npos and substr
    // keeps the whole name as the package.
    const size_t colon = name.find(':');
    const std::string_view package = name.substr(0, colon);
    // The size test must come first: it keeps front() off an empty name, such as the one before
    // the colon in ":amd64".
    if (package.size() < 2 || !isLowerOrDigit(package.front())) return false;
    if (!std::all_of(package.begin(), package.end(),
                     [](char c) { return isLowerOrDigit(c) || c == '+' || c == '-' || c == '.'; }))
        return false;
    if (colon == std::string_view::npos) return true;
    const std::string_view arch = name.substr(colon + 1);
    // "libc6:" fails here for its empty architecture, and "a1:b:c" because a second colon is not
    // among the allowed characters.
    return !arch.empty() && isLowerOrDigit(arch.front()) &&
           std::all_of(arch.begin(), arch.end(), [](char c) { return isLowerOrDigit(c) || c == '-'; });
}

// A slash does not pass, so a joined "id//branch" has to be split first and each half tested
// alone, as upgradeCommands() does.
bool isFlatpakWord(std::string_view word) {
    return !word.empty() && word.front() != '-' && word.front() != '.' &&
           std::all_of(word.begin(), word.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || isLowerOrDigit(c) || c == '_' || c == '-' || c == '.';
           });
}

bool isSnapName(std::string_view name) {
    return !name.empty() && name.front() != '-' &&
           std::all_of(name.begin(), name.end(), [](char c) { return isLowerOrDigit(c) || c == '-'; });
}

// Splits at blanks and then at tabs. The words are views into the line, so the text behind it must
// outlive them; the parsers copy what they keep into strings.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    for (std::string_view word : Text::pieces(line, ' '))
        for (std::string_view inner : Text::pieces(word, '\t')) out.push_back(inner);
    return out;
}

// The first line of what a tool said about its failure, as the end of a sentence.
std::string reasonOf(const ChildResult& result, std::string_view tool) {
    // Standard output is used only when the tool wrote nothing at all to standard error. Trimming
    // comes before the cut at the first line break, so that a message opening with an empty line
    // still yields its text.
    std::string_view said = Text::trimmed(result.stderr.empty() ? result.stdout : result.stderr);
    said = said.substr(0, said.find('\n'));
    said = Text::trimmed(said);
    if (said.empty()) return std::string(tool) + " ended with status " + std::to_string(result.status) + ".";
    // The cut counts bytes and can split a UTF-8 sequence, so validUTF8 has to run after it, not
    // before.
    std::string reason = Text::validUTF8(said.substr(0, 300));
    if (reason.back() != '.') reason += '.';
    return reason;
}

// The same name opens the sentence and stands in for a silent tool, as in "Snap could not be
// checked: Snap ended with status 1."
ChannelCheck failed(AppUpdate::Channel channel, std::string_view what, const ChildResult& result) {
    ChannelCheck check;
    check.channel = channel;
    check.outcome = ChannelCheck::Outcome::failed;
    check.problem = std::string(what) + " could not be checked: " + reasonOf(result, what);
    return check;
}

// An empty list is a real answer here: the tool ran and found nothing to update, which a screen
// must be able to tell from missing and failed.
ChannelCheck checked(AppUpdate::Channel channel, std::vector<AppUpdate> updates) {
    ChannelCheck check;
    check.channel = channel;
    check.outcome = ChannelCheck::Outcome::checked;
    check.updates = std::move(updates);
    return check;
}

// The outcome comes from the default in ChannelCheck, which is Outcome::missing; changing that
// default changes this result.
ChannelCheck missing(AppUpdate::Channel channel) {
    ChannelCheck check;
    check.channel = channel;
    return check;
}

// Tab-separated columns of application and branch to the third column, the version.
std::map<std::pair<std::string, std::string>, std::string> flatpakVersions(std::string_view list) {
    std::map<std::pair<std::string, std::string>, std::string> versions;
    for (std::string_view line : Text::pieces(list, '\n')) {
        const auto columns = Text::pieces(line, '\t');
        // Headings and empty lines have no third column and are skipped, which also keeps the
        // indexes below in range.
        if (columns.size() < 3) continue;
        // The branch is part of the key because one application can be installed in several
        // branches with different versions. If a pair is listed twice, the later line wins.
        versions[{std::string(Text::trimmed(columns[0])), std::string(Text::trimmed(columns[1]))}] =
            std::string(Text::trimmed(columns[2]));
    }
    return versions;
}

}  // namespace

// A line "vim/stable 2:9.1 amd64 [upgradable from: 2:9.0]" gives the name and package "vim", the
// latest version "2:9.1" and the installed version "2:9.0".
std::vector<AppUpdate> parseAptUpgradable(std::string_view output) {
    // name/suite version arch [upgradable from: installed]
    std::vector<AppUpdate> updates;
    // The first line of a name keeps the bare name and later ones add their architecture, so
    // "libc6" for amd64 followed by "libc6" for i386 become "libc6" and "libc6:i386". The result
    // therefore depends on the order of the lines.
    std::set<std::string> seen;
    for (std::string_view line : Text::pieces(output, '\n')) {
        constexpr std::string_view marker = "[upgradable from: ";
        const size_t from = line.find(marker);
        const size_t slash = line.find('/');
        // A line without the marker is a heading or a message. The slash must stand before the
        // marker, since the name is cut at it.
        if (from == std::string_view::npos || slash == std::string_view::npos || slash > from) continue;
        const auto fields = words(line.substr(0, from));
        if (fields.size() < 2) continue;
        const std::string name(line.substr(0, slash));
        std::string_view installed = line.substr(from + marker.size());
        installed = installed.substr(0, installed.find(']'));
        AppUpdate update;
        update.channel = AppUpdate::Channel::apt;
        update.name = name;
        update.latest = std::string(fields[1]);
        update.installed = installed.empty() ? "?" : std::string(Text::trimmed(installed));
        // The same package of a second architecture is named with its architecture.
        update.package = seen.insert(name).second || fields.size() < 3 ? name : name + ":" + std::string(fields[2]);
        // The test comes after the architecture has been added, so an odd architecture drops the
        // line as well as an odd name.
        if (!isDebianPackage(*update.package)) continue;
        updates.push_back(std::move(update));
    }
    return updates;
}

// Columns "org.example.App", "stable" and "2.1" give the package "org.example.App//stable" and the
// latest version "2.1". The installed version is looked up by ID and branch together.
std::vector<AppUpdate> parseFlatpakUpdates(std::string_view output, std::string_view installedList, bool user) {
    const auto installed = flatpakVersions(installedList);
    std::vector<AppUpdate> updates;
    for (std::string_view line : Text::pieces(output, '\n')) {
        const auto columns = Text::pieces(line, '\t');
        if (columns.empty()) continue;
        const std::string id(Text::trimmed(columns[0]));
        const std::string branch(columns.size() > 1 ? Text::trimmed(columns[1]) : std::string_view());
        if (!isFlatpakWord(id) || id.find('.') == std::string::npos) continue;  // a heading, not an ID
        if (!branch.empty() && !isFlatpakWord(branch)) continue;
        AppUpdate update;
        update.channel = AppUpdate::Channel::flatpak;
        update.name = id;
        update.package = branch.empty() ? id : id + "//" + branch;
        update.userInstallation = user;
        // Without a version column the update is still reported, and its latest version stays "?".
        if (columns.size() > 2 && !Text::trimmed(columns[2]).empty()) update.latest = std::string(Text::trimmed(columns[2]));
        // Both sides of this lookup are trimmed in the same way; otherwise equal IDs could miss
        // each other and the installed version would stay "?".
        if (const auto found = installed.find({id, branch}); found != installed.end() && !found->second.empty())
            update.installed = found->second;
        updates.push_back(std::move(update));
    }
    return updates;
}

std::vector<AppUpdate> parseSnapRefreshList(std::string_view output, std::string_view installedList) {
    std::map<std::string, std::string> installed;
    for (std::string_view line : Text::pieces(installedList, '\n')) {
        const auto fields = words(line);
        if (fields.size() >= 2 && fields[0] != "Name") installed[std::string(fields[0])] = std::string(fields[1]);
    }
    std::vector<AppUpdate> updates;
    for (std::string_view line : Text::pieces(output, '\n')) {
        const auto fields = words(line);
        // Besides the heading this drops messages: a line such as "All snaps up to date." fails
        // isSnapName by its capital letter.
        if (fields.size() < 2 || fields[0] == "Name" || !isSnapName(fields[0])) continue;
        AppUpdate update;
        update.channel = AppUpdate::Channel::snap;
        update.name = std::string(fields[0]);
        update.package = update.name;
        update.latest = std::string(fields[1]);
        if (const auto found = installed.find(update.name); found != installed.end()) update.installed = found->second;
        updates.push_back(std::move(update));
    }
    return updates;
}

ChannelCheck apt() {
    const auto tool = ChildProcess::which("apt");
    if (!tool) return missing(AppUpdate::Channel::apt);
    const auto result = ChildProcess::run(*tool, {"list", "--upgradable"}, std::nullopt, listTimeout);
    // Output not marked complete counts as a failure even if the tool ended well, so a partial
    // list is never shown as a finished check.
    if (!result.ok() || !result.complete) return failed(AppUpdate::Channel::apt, "apt", result);
    return checked(AppUpdate::Channel::apt, parseAptUpgradable(result.stdout));
}

ChannelCheck flatpak() {
    const auto tool = ChildProcess::which("flatpak");
    if (!tool) return missing(AppUpdate::Channel::flatpak);
    std::vector<AppUpdate> updates;
    for (const bool user : {false, true}) {
        const std::string installation = user ? "--user" : "--system";
        const auto remote = ChildProcess::run(*tool, {"remote-ls", "--updates", installation, "--columns=application,branch,version"},
                                       std::nullopt, listTimeout);
        // A failure in either installation fails the whole channel, and updates already found for
        // the system are discarded with it.
        if (!remote.ok() || !remote.complete) return failed(AppUpdate::Channel::flatpak, "Flatpak", remote);
        // With no updates there are no installed versions to look up, so the second run is spared.
        if (Text::trimmed(remote.stdout).empty()) continue;
        const auto list =
            ChildProcess::run(*tool, {"list", installation, "--columns=application,branch,version"}, std::nullopt, listTimeout);
        // A failed list costs only the installed versions, which stay "?"; the updates themselves
        // are kept.
        auto found = parseFlatpakUpdates(remote.stdout, list.ok() ? list.stdout : std::string(), user);
        updates.insert(updates.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return checked(AppUpdate::Channel::flatpak, std::move(updates));
}

ChannelCheck snap() {
    const auto tool = ChildProcess::which("snap");
    if (!tool) return missing(AppUpdate::Channel::snap);
    const auto result = ChildProcess::run(*tool, {"refresh", "--list"}, std::nullopt, listTimeout);
    if (!result.ok() || !result.complete) return failed(AppUpdate::Channel::snap, "Snap", result);
    // Nothing to refresh is a completed check with no updates, and snap list need not run.
    if (Text::trimmed(result.stdout).empty()) return checked(AppUpdate::Channel::snap, {});
    const auto list = ChildProcess::run(*tool, {"list"}, std::nullopt, listTimeout);
    return checked(AppUpdate::Channel::snap, parseSnapRefreshList(result.stdout, list.ok() ? list.stdout : std::string()));
}

std::vector<ChannelCheck> packageChannels() {
    // The async policy is needed: a deferred task would start only at get(), and the checks would
    // run one after another. Snap uses the calling thread, so the call lasts about as long as the
    // slowest channel.
    auto aptCheck = std::async(std::launch::async, [] { return apt(); });
    auto flatpakCheck = std::async(std::launch::async, [] { return flatpak(); });
    ChannelCheck snapCheck = snap();
    return {aptCheck.get(), flatpakCheck.get(), std::move(snapCheck)};
}

// Names are tested again here although the parsers already did so, because this function accepts
// updates from any caller.
std::vector<UpgradeCommand> upgradeCommands(const std::vector<AppUpdate>& updates) {
    std::vector<std::string> debian, systemFlatpaks, userFlatpaks, snaps;
    // Keeps the order in which names first appear and drops repeats, so a package is named once in
    // its command.
    auto once = [](std::vector<std::string>& list, const std::string& name) {
        if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
    };
    for (const AppUpdate& update : updates) {
        if (!update.package) continue;
        const std::string& package = *update.package;
        switch (update.channel) {
            case AppUpdate::Channel::apt:
                if (isDebianPackage(package)) once(debian, package);
                break;
            case AppUpdate::Channel::flatpak: {
                const size_t slashes = package.find("//");
                // The npos test must precede the second substr: npos + 2 wraps round to 1 and
                // would test the wrong text. "id//" is refused, as its branch is empty.
                const bool plain = isFlatpakWord(package.substr(0, slashes)) &&
                                   (slashes == std::string::npos || isFlatpakWord(package.substr(slashes + 2)));
                if (plain) once(update.userInstallation ? userFlatpaks : systemFlatpaks, package);
                break;
            }
            case AppUpdate::Channel::snap:
                if (isSnapName(package)) once(snaps, package);
                break;
            default: break;
        }
    }
    std::vector<UpgradeCommand> commands;
    auto add = [&](std::vector<std::string> words, const std::vector<std::string>& names, bool asAdministrator) {
        // This check is essential: "snap refresh" or "flatpak update" without names would update
        // everything installed.
        if (names.empty()) return;
        words.insert(words.end(), names.begin(), names.end());
        commands.push_back({std::move(words), asAdministrator});
    };
    // Only what is already installed is upgraded, and nothing is removed to make room: apt-get
    // stops instead of asking, as nobody can answer it here.
    add({"apt-get", "install", "--only-upgrade", "-y", "--no-remove"}, debian, true);
    add({"flatpak", "update", "--system", "-y", "--noninteractive"}, systemFlatpaks, true);
    add({"snap", "refresh"}, snaps, true);
    // Your own Flatpak installation is yours to update: as root it would be root's instead.
    add({"flatpak", "update", "--user", "-y", "--noninteractive"}, userFlatpaks, false);
    return commands;
}

// Nothing is quoted, so an argument holding a blank would read as two words. The names
// upgradeCommands() lets through hold none.
std::string commandText(const UpgradeCommand& command) {
    std::string text;
    for (size_t i = 0; i < command.arguments.size(); ++i) text += (i > 0 ? " " : "") + command.arguments[i];
    return text;
}

}  // namespace quillmar::Updates
