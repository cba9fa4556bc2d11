#include "Performance/Routines.h"

#include <sys/stat.h>
#include <unistd.h>

#include "ActivityLog.h"
#include "Json.h"
#include "Paths.h"
#include "Platform/AtomicFile.h"
#include "Platform/SystemRoot.h"

namespace quillmar::ScheduledScan {
namespace {

// The saved result of a large home can be big; anything beyond this is not ours.
constexpr size_t maxSavedBytes = size_t(512) << 20;

// There is no app bundle with an in-bundle agent on this platform, so the agent can never be
// registered; the same text as for a build without the agent says so.
constexpr const char* bundleReason = "Available when Quillmar runs from its app bundle.";

constexpr const char* noServiceManager =
    "The weekly scan can't be switched on here: this system has no service manager for Quillmar's "
    "background agent. To scan on a schedule, run \"quillmar scan --json --save\" from your own "
    "scheduler, for example cron.";

}  // namespace

State state() { return State::off; }

std::optional<std::string> unavailableReason() { return std::string(bundleReason); }

ShellResult enable() {
    removeLegacyAgent();
    return ShellResult{1, "", noServiceManager};
}

ShellResult disable() {
    removeLegacyAgent();
    // Nothing is registered, so the agent is off as asked.
    return ShellResult{0, "", ""};
}

void openLoginItemsSettings() {}

std::string legacyPlistPath() { return Paths::h(std::string("Library/LaunchAgents/") + plistName); }

void migrateLegacyAgent() {
    if (access(legacyPlistPath().c_str(), F_OK) != 0 || unavailableReason()) return;
    enable();
}

void removeLegacyAgent() {
    const std::string path = legacyPlistPath();
    if (access(path.c_str(), F_OK) != 0) return;
    Shell::run(SystemRoot::path(SystemRoot::Tool::launchctl), {"bootout", "gui/" + std::to_string(getuid()), path}, std::nullopt, 15);
    unlink(path.c_str());
}

std::string outputPath() { return ActivityLog::directory() + "/last-scan.json"; }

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
    const auto bytes = Paths::readSmallFile(path, maxSavedBytes);
    if (!bytes || bytes->empty()) return std::nullopt;
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return std::nullopt;
    const auto json = Json::parse(*bytes);
    if (!json) return std::nullopt;
    const auto items = Stored::itemsFromJson(*json);
    if (!items) return std::nullopt;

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
