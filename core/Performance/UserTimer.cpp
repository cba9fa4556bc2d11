#include "Performance/UserTimer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "Paths.h"
#include "Platform/AtomicFile.h"
#include "Platform/SafeRemoval.h"
#include "Platform/SystemRoot.h"
#include "Platform/XdgFolders.h"
#include "Text.h"

namespace quillmar::UserTimer {
namespace {

constexpr double systemctlSeconds = 30;

constexpr const char* noSystemctl =
    "The weekly scan needs systemd's user service manager, and this system has none (systemctl is "
    "missing). To scan on a schedule, run \"quillmar scan --json --save\" from a scheduler of your own, "
    "such as cron.";
constexpr const char* noManager =
    "The weekly scan needs systemd's user service manager, and none runs for your session. Log in "
    "through a session that starts it, or run \"quillmar scan --json --save\" from a scheduler of your "
    "own, such as cron.";

std::string wantsLink(const std::string& name) { return unitFolder() + "/timers.target.wants/" + name + ".timer"; }

bool lexists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// systemd reads a unit as UTF-8 lines; a control character would end or bend a line.
bool writable(std::string_view text) {
    if (!Text::isValidUTF8(text)) return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// systemd expands "%" specifiers in every line it reads, so a literal "%" is written "%%".
std::string withoutSpecifiers(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

// The program of an ExecStart line. systemd expands specifiers in it but never variables (so a
// "$" stays as it is), and refuses a program path holding a quote or a backslash however it is
// escaped, or one with "." or ".." parts.
bool namesDirectly(const std::string& program) {
    return Platform::SafeRemoval::isPlainAbsolute(program) && program.find_first_of("'\"\\") == std::string::npos;
}

// An argument of an ExecStart line: quoted, with the escapes systemd reads inside quotes, "%"
// doubled against specifiers and "$" doubled against variable expansion.
std::string argumentWord(std::string_view word) {
    std::string quoted = "\"";
    for (const char c : word) {
        if (c == '\\' || c == '"') quoted += '\\';
        if (c == '%' || c == '$') quoted += c;
        quoted += c;
    }
    return quoted + "\"";
}

// The command as an ExecStart value; absent when systemd could not be made to run it as given.
std::optional<std::string> execStart(const std::vector<std::string>& command) {
    if (command.empty() || command.front().empty() || command.front().front() != '/') return std::nullopt;
    if (!std::all_of(command.begin(), command.end(), [](const std::string& word) { return writable(word); }))
        return std::nullopt;
    const std::string& program = command.front();
    std::string line;
    if (namesDirectly(program)) {
        line = "\"" + withoutSpecifiers(program) + "\"";
    } else {
        // A path systemd refuses as a program is handed to env as its first argument, which
        // systemd takes as it is. env would read a word holding "=" as a variable to set.
        if (program.find('=') != std::string::npos) return std::nullopt;
        line = std::string(SystemRoot::Tool::env) + " " + argumentWord(program);
    }
    for (size_t i = 1; i < command.size(); ++i) line += " " + argumentWord(command[i]);
    return line;
}

// A one-line text for Description=, whatever the job's text holds.
std::string descriptionLine(std::string_view text) {
    std::string line;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        line += byte < 0x20 || byte == 0x7f ? ' ' : c;
    }
    return withoutSpecifiers(line);
}

ChildResult systemctl(const std::vector<std::string>& args) {
    std::vector<std::string> all{"--user"};
    all.insert(all.end(), args.begin(), args.end());
    return ChildProcess::run("systemctl", all, std::nullopt, systemctlSeconds);
}

// What systemctl said, as the end of a sentence.
std::string detail(const ChildResult& result) {
    std::string text(Text::trimmed(result.stderr));
    if (text.empty()) text = "systemctl ended with status " + std::to_string(result.status);
    return text.back() == '.' ? text : text + ".";
}

// Absent when systemd loaded every one of the units, else the end of a sentence saying which one
// it did not, and in what state it holds it instead.
std::optional<std::string> notLoaded(const std::vector<std::string>& units) {
    std::vector<std::string> args{"show", "--property=LoadState", "--value", "--"};
    args.insert(args.end(), units.begin(), units.end());
    const ChildResult shown = systemctl(args);
    if (!shown.ok()) return detail(shown);
    std::vector<std::string_view> states;
    for (const std::string_view line : Text::pieces(shown.stdout, '\n'))
        if (!Text::trimmed(line).empty()) states.push_back(Text::trimmed(line));
    if (states.size() != units.size()) return "systemd did not say whether it loaded " + units.front() + ".";
    for (size_t i = 0; i < units.size(); ++i) {
        if (states[i] == "loaded") continue;
        return "systemd did not accept " + units[i] + " (it holds it as \"" + std::string(states[i]) +
               "\"); \"journalctl --user\" tells why.";
    }
    return std::nullopt;
}

void removeUnits(const std::string& name) {
    unlink(timerPath(name).c_str());
    unlink(servicePath(name).c_str());
}

ChildResult failure(std::string sentence) { return ChildResult{1, "", std::move(sentence)}; }

}  // namespace

std::string unitFolder() {
    return Paths::inUserFolder(Paths::UserFolder::config, "systemd/user");
}

std::string timerPath(const std::string& name) { return unitFolder() + "/" + name + ".timer"; }
std::string servicePath(const std::string& name) { return unitFolder() + "/" + name + ".service"; }

std::optional<std::string> unavailableReason() {
    if (!ChildProcess::which("systemctl")) return std::string(noSystemctl);
    const auto runtime = Platform::XdgFolders::runtimeFolder();
    if (!runtime || !lexists(*runtime + "/systemd/private")) return std::string(noManager);
    return std::nullopt;
}

bool enabled(const std::string& name) { return lexists(timerPath(name)) && lexists(wantsLink(name)); }

std::optional<std::string> serviceUnit(const Job& job) {
    const auto command = execStart(job.command);
    if (!command) return std::nullopt;
    return "[Unit]\nDescription=" + descriptionLine(job.description) +
           "\n\n[Service]\nType=oneshot\nExecStart=" + *command +
           "\n# The result goes to a file of its own; the journal needs no copy of it.\nStandardOutput=null\n"
           "Nice=10\nIOSchedulingClass=idle\n";
}

std::string timerUnit(const Job& job) {
    return "[Unit]\nDescription=" + descriptionLine(job.description) + "\n\n[Timer]\nOnCalendar=" + job.calendar +
           "\nPersistent=true\n\n[Install]\nWantedBy=timers.target\n";
}

ChildResult enable(const Job& job) {
    if (auto reason = unavailableReason()) return failure(*reason);
    const auto service = serviceUnit(job);
    if (!service)
        return failure("The weekly scan can't name " + Paths::pretty(job.command.empty() ? std::string() : job.command.front()) +
                       " in a unit file that systemd accepts. Move Quillmar to a folder whose path has no control "
                       "characters, and no \"=\" together with a quote or a backslash.");
    std::error_code error;
    std::filesystem::create_directories(unitFolder(), error);
    if (error) return failure("Quillmar couldn't create " + Paths::pretty(unitFolder()) + ": " + error.message() + ".");
    for (const auto& [path, text] : {std::pair{servicePath(job.name), *service}, std::pair{timerPath(job.name), timerUnit(job)}}) {
        if (auto written = Platform::AtomicFile::write(path, text)) {
            removeUnits(job.name);
            return failure("Quillmar couldn't write " + Paths::pretty(path) + ": " + *written + ".");
        }
    }
    const auto undo = [&](std::string sentence) {
        removeUnits(job.name);
        systemctl({"daemon-reload"});
        return failure("The weekly scan couldn't be switched on: " + sentence);
    };
    const ChildResult reload = systemctl({"daemon-reload"});
    if (!reload.ok()) return undo(detail(reload));
    // systemd takes a unit it cannot read as one that is there but broken, and enables its timer
    // all the same; only its load state tells.
    if (auto refused = notLoaded({job.name + ".service", job.name + ".timer"})) return undo(*refused);
    const ChildResult start = systemctl({"enable", "--now", job.name + ".timer"});
    if (!start.ok()) return undo(detail(start));
    return ChildResult{};
}

ChildResult disable(const std::string& name) {
    const bool hadUnits = lexists(timerPath(name)) || lexists(servicePath(name));
    const bool haveSystemctl = ChildProcess::which("systemctl").has_value();
    ChildResult stop;
    if (haveSystemctl && lexists(timerPath(name))) stop = systemctl({"disable", "--now", name + ".timer"});
    // Without systemctl nothing can start the timer any more; the link is ours by its name.
    if (!haveSystemctl) unlink(wantsLink(name).c_str());
    if (lexists(wantsLink(name))) return failure("The weekly scan couldn't be switched off: " + detail(stop));
    removeUnits(name);
    if (hadUnits && haveSystemctl) systemctl({"daemon-reload"});
    return ChildResult{};
}

}  // namespace quillmar::UserTimer
