#include "Performance/UserTimer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Paths.h"
#include "Platform/AtomicFile.h"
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

// One word of an ExecStart line: quoted, with the C escapes systemd reads inside quotes, and
// "%" and "$" doubled so that no specifier or variable is expanded.
std::optional<std::string> execWord(const std::string& word) {
    std::string quoted = "\"";
    for (const char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return std::nullopt;
        if (c == '\\' || c == '"') quoted += '\\';
        if (c == '%' || c == '$') quoted += c;
        quoted += c;
    }
    return quoted + "\"";
}

ShellResult systemctl(const std::vector<std::string>& args) {
    std::vector<std::string> all{"--user"};
    all.insert(all.end(), args.begin(), args.end());
    return Shell::run("systemctl", all, std::nullopt, systemctlSeconds);
}

// What systemctl said, as the end of a sentence.
std::string detail(const ShellResult& result) {
    std::string text(Text::trimmed(result.stderr));
    if (text.empty()) text = "systemctl ended with status " + std::to_string(result.status);
    return text.back() == '.' ? text : text + ".";
}

void removeUnits(const std::string& name) {
    unlink(timerPath(name).c_str());
    unlink(servicePath(name).c_str());
}

ShellResult failure(std::string sentence) { return ShellResult{1, "", std::move(sentence)}; }

}  // namespace

std::string unitFolder() {
    return Paths::inUserFolder(Paths::UserFolder::config, "systemd/user");
}

std::string timerPath(const std::string& name) { return unitFolder() + "/" + name + ".timer"; }
std::string servicePath(const std::string& name) { return unitFolder() + "/" + name + ".service"; }

std::optional<std::string> unavailableReason() {
    if (!Shell::which("systemctl")) return std::string(noSystemctl);
    const auto runtime = Platform::XdgFolders::runtimeFolder();
    if (!runtime || !lexists(*runtime + "/systemd/private")) return std::string(noManager);
    return std::nullopt;
}

bool enabled(const std::string& name) { return lexists(timerPath(name)) && lexists(wantsLink(name)); }

std::optional<std::string> serviceUnit(const Job& job) {
    if (job.command.empty() || job.command.front().empty() || job.command.front().front() != '/') return std::nullopt;
    std::string line = "ExecStart=";
    for (size_t i = 0; i < job.command.size(); ++i) {
        const auto word = execWord(job.command[i]);
        if (!word) return std::nullopt;
        line += (i ? " " : "") + *word;
    }
    return "[Unit]\nDescription=" + job.description +
           "\n\n[Service]\nType=oneshot\n" + line +
           "\n# The result goes to a file of its own; the journal needs no copy of it.\nStandardOutput=null\n"
           "Nice=10\nIOSchedulingClass=idle\n";
}

std::string timerUnit(const Job& job) {
    return "[Unit]\nDescription=" + job.description + "\n\n[Timer]\nOnCalendar=" + job.calendar +
           "\nPersistent=true\n\n[Install]\nWantedBy=timers.target\n";
}

ShellResult enable(const Job& job) {
    if (auto reason = unavailableReason()) return failure(*reason);
    const auto service = serviceUnit(job);
    if (!service) return failure("The weekly scan's command can't be written into a unit file. Move Quillmar to a folder whose path has no control characters.");
    std::error_code error;
    std::filesystem::create_directories(unitFolder(), error);
    if (error) return failure("Quillmar couldn't create " + Paths::pretty(unitFolder()) + ": " + error.message() + ".");
    for (const auto& [path, text] : {std::pair{servicePath(job.name), *service}, std::pair{timerPath(job.name), timerUnit(job)}}) {
        if (auto written = Platform::AtomicFile::write(path, text)) {
            removeUnits(job.name);
            return failure("Quillmar couldn't write " + Paths::pretty(path) + ": " + *written + ".");
        }
    }
    ShellResult reload = systemctl({"daemon-reload"});
    ShellResult start = reload.ok() ? systemctl({"enable", "--now", job.name + ".timer"}) : reload;
    if (start.ok()) return ShellResult{};
    removeUnits(job.name);
    systemctl({"daemon-reload"});
    return failure("The weekly scan couldn't be switched on: " + detail(start));
}

ShellResult disable(const std::string& name) {
    const bool hadUnits = lexists(timerPath(name)) || lexists(servicePath(name));
    const bool haveSystemctl = Shell::which("systemctl").has_value();
    ShellResult stop;
    if (haveSystemctl && lexists(timerPath(name))) stop = systemctl({"disable", "--now", name + ".timer"});
    // Without systemctl nothing can start the timer any more; the link is ours by its name.
    if (!haveSystemctl) unlink(wantsLink(name).c_str());
    if (lexists(wantsLink(name))) return failure("The weekly scan couldn't be switched off: " + detail(stop));
    removeUnits(name);
    if (hadUnits && haveSystemctl) systemctl({"daemon-reload"});
    return ShellResult{};
}

}  // namespace quillmar::UserTimer
