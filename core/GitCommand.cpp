#include "GitCommand.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "Text.h"

namespace quillmar::GitCommand {
namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

std::map<std::string, std::string> environmentWith(const Settings& settings) {
    std::map<std::string, std::string> environment{{"GIT_OPTIONAL_LOCKS", "0"}};
    environment["GIT_CONFIG_COUNT"] = std::to_string(settings.size());
    for (size_t i = 0; i < settings.size(); ++i) {
        environment["GIT_CONFIG_KEY_" + std::to_string(i)] = settings[i].first;
        environment["GIT_CONFIG_VALUE_" + std::to_string(i)] = settings[i].second;
    }
    return environment;
}

const Settings& fixedSettings() {
    static const Settings settings{{"core.fsmonitor", "false"}, {"log.showSignature", "false"}};
    return settings;
}

}  // namespace

std::optional<RepositorySettings> readSettings(const std::vector<std::string>& paths) {
    Settings settings = fixedSettings();
    std::vector<std::string> drivers;
    std::optional<std::string> remote;
    for (size_t p = 0; p < paths.size(); ++p) {
        // Reading configuration runs no program. One read answers both questions; entries arrive as
        // "name\nvalue\0", or "name\0" for a setting without a value.
        const ChildResult listed =
            ChildProcess::run("git", {"-C", paths[p], "config", "--null", "--get-regexp", "^filter\\.|^remote\\.origin\\.url$"},
                       std::nullopt, 10, environmentWith(fixedSettings()));
        // Exit status 1 means no such setting; anything else (or a cut-off answer) is unknown.
        if (!listed.complete || (listed.status != 0 && listed.status != 1)) return std::nullopt;
        for (const std::string_view entry : Text::pieces(listed.stdout, '\0')) {
            const size_t newline = entry.find('\n');
            const std::string_view name = entry.substr(0, newline);
            if (name == "remote.origin.url") {
                // Like `git config --get`, the last value wins.
                if (p == 0) remote = newline == std::string_view::npos ? "" : std::string(Text::trimmed(entry.substr(newline + 1)));
                continue;
            }
            // A driver name that is not valid UTF-8 arrives changed and could not be switched off.
            if (name.find("\xEF\xBF\xBD") != std::string_view::npos) return std::nullopt;
            const size_t dot = name.rfind('.');
            if (dot == std::string_view::npos || dot <= 7) continue;
            std::string driver(name.substr(0, dot));
            if (std::find(drivers.begin(), drivers.end(), driver) != drivers.end()) continue;
            for (const char* key : {".clean", ".smudge", ".process"}) settings.emplace_back(driver + key, "");
            settings.emplace_back(driver + ".required", "false");
            drivers.push_back(std::move(driver));
        }
    }
    if (remote && remote->empty()) remote.reset();
    return RepositorySettings{environmentWith(settings), std::move(remote)};
}

ChildResult run(const std::string& path, std::vector<std::string> args, double timeout,
                const std::map<std::string, std::string>& environment) {
    args.insert(args.begin(), {"-C", path});
    return ChildProcess::run("git", args, std::nullopt, timeout, environment);
}

ChildResult removeWorktree(const std::string& repo, const std::string& worktree, double timeout) {
    // Removal first checks the worktree for changes, which would run its filters.
    const auto settings = readSettings({repo, worktree});
    if (!settings) {
        ChildResult refused;
        refused.status = 1;
        refused.stderr = "git could not read the repository's settings, so the worktree was left in place.";
        return refused;
    }
    return run(repo, {"worktree", "remove", worktree}, timeout, settings->environment);
}

}  // namespace quillmar::GitCommand
