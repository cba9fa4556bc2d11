/*
 * Switches a weekly scan on and off through UserTimer, then stores and summarises what the scan
 * found. Nothing is cached here: state() asks the timer on each call, and the result lives in one
 * file that save() writes and lastResult() reads, both through outputPath(). enable() and
 * disable() each begin by clearing away the older launchctl agent.
 */
#include "Performance/Routines.h"

#include <sys/stat.h>
#include <unistd.h>

#include "ActivityLog.h"
#include "DedupedSize.h"
#include "Json.h"
#include "Paths.h"
#include "Platform/AtomicFile.h"
#include "Platform/SmallFile.h"
#include "Platform/SystemRoot.h"
#include "Stored.h"

namespace quillmar::ScheduledScan {
namespace {

// The saved result of a large home can be big; anything beyond this is not ours.
constexpr size_t maxSavedBytes = size_t(512) << 20;

}  // namespace

State state() { return UserTimer::enabled(unitName) ? State::on : State::off; }

std::optional<std::string> unavailableReason(const std::string& tool) {
    if (auto reason = UserTimer::unavailableReason()) return reason;
    // A relative path such as "quillmar" is refused before access() could resolve it against the
    // working folder.
    if (tool.empty() || tool.front() != '/' || access(tool.c_str(), X_OK) != 0)
        return "The weekly scan runs Quillmar's command-line tool, which should lie beside the app at " +
               Paths::pretty(tool) + " but isn't there. Reinstall Quillmar to bring it back.";
    return std::nullopt;
}

UserTimer::Job job(const std::string& tool) {
    return {unitName, "Quillmar weekly scan (finds reclaimable space, never deletes)", calendar,
            {tool, "scan", "--json", "--save"}};
}

ChildResult enable(const std::string& tool) {
    removeLegacyAgent();
    // The older agent's removal has already run here, even when this returns status 1.
    if (auto reason = unavailableReason(tool)) return ChildResult{1, "", *reason};
    return UserTimer::enable(job(tool));
}

ChildResult disable() {
    removeLegacyAgent();
    return UserTimer::disable(unitName);
}

void openLoginItemsSettings() {}

std::string legacyPlistPath() { return Paths::inHome(std::string("Library/LaunchAgents/") + plistName); }

void migrateLegacyAgent(const std::string& tool) {
    // Availability is tested before enable(), which removes the older agent ahead of its own
    // check; otherwise a machine that cannot run the timer would lose the old schedule and gain
    // none.
    if (access(legacyPlistPath().c_str(), F_OK) != 0 || unavailableReason(tool)) return;
    enable(tool);
}

void removeLegacyAgent() {
    const std::string path = legacyPlistPath();
    if (access(path.c_str(), F_OK) != 0) return;
    // bootout is given the plist's path, so it has to run before the unlink. Its result is
    // ignored: the file is deleted even if the agent was not loaded. User id 501 gives the domain
    // "gui/501".
    ChildProcess::run(SystemRoot::path(SystemRoot::Tool::launchctl), {"bootout", "gui/" + std::to_string(getuid()), path}, std::nullopt, 15);
    unlink(path.c_str());
}

std::string outputPath() { return Paths::dataFolder() + "/last-scan.json"; }

std::optional<std::string> save(const std::vector<CleanItem>& items) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& item : items) array.push_back(Stored::toJson(item));
    const std::string path = outputPath();
    if (auto error = Platform::AtomicFile::write(path, Json::compact(array)))
        return "Quillmar could not write " + Paths::pretty(path) + ": " + *error + ".";
    return std::nullopt;
}

std::optional<Summary> lastResult() {
    const std::string path = outputPath();
    const auto bytes = Platform::readSmallFile(path, maxSavedBytes);
    if (!bytes || bytes->empty()) return std::nullopt;
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return std::nullopt;
    const auto json = Json::parse(*bytes);
    if (!json) return std::nullopt;
    const auto items = Stored::itemsFromJson(*json);
    if (!items) return std::nullopt;

    // Each list is deduplicated on its own, and the total covers the safe items too, so the two
    // sizes must not be added together.
    std::vector<CleanItem> safeItems;
    for (const auto& item : *items.value)
        if (item.tier == Tier::safe) safeItems.push_back(item);
    Summary summary;
    summary.date = std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec);
    summary.safe = dedupedSize(safeItems);
    summary.total = dedupedSize(*items.value);
    return summary;
}

}  // namespace quillmar::ScheduledScan
