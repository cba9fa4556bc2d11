#include "Apps/AppInventory.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "Collation.h"
#include "Concurrency.h"
#include "PathText.h"
#include "Paths.h"
#include "Platform/CodeSignature.h"
#include "Platform/LastUsedDate.h"
#include "Platform/PropertyList.h"
#include "Platform/RunningApps.h"
#include "Platform/SystemRoot.h"
#include "ChildProcess.h"
#include "Text.h"

namespace quillmar {

namespace {

constexpr int64_t inspectionWidth = 8;
constexpr double brewTimeout = 60;
constexpr auto quitPollInterval = std::chrono::milliseconds(200);

// True for a real folder, never a link: a link named like a bundle can point anywhere (at
// /usr/bin, say), and what is listed here is what "Uninstall…" later acts on.
bool isRealFolder(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The ".app" folders of one folder, in listing order.
void appendBundles(const std::string& folder, std::vector<std::string>& bundles) {
    for (auto& path : Paths::children(folder)) {
        if (path.ends_with(".app") && isRealFolder(path)) bundles.push_back(std::move(path));
    }
}

// The operating system's own program and system folders. A bundle is never taken to lie in one,
// whoever owns it (the administrator owns them all).
constexpr std::array<std::string_view, 15> systemFolders{
    "/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/proc", "/run",
    "/sbin", "/snap", "/sys", "/usr", "/System"};

bool inSystemFolder(std::string_view realPath) {
    return std::any_of(systemFolders.begin(), systemFolders.end(), [&](std::string_view folder) {
        return realPath == folder || (realPath.starts_with(folder) && realPath[folder.size()] == '/');
    });
}

// The real path of a bundle the user may quit programs of: the path itself is a real folder (not
// a link) named "*.app" that the user owns, and its real path lies outside the system's folders
// and is neither "/" nor the home folder. Absent otherwise.
std::optional<std::string> ownBundle(const std::string& bundlePath) {
    struct stat status {};
    const std::string path(Paths::withoutTrailingSlashes(bundlePath));
    if (path.empty() || !path.ends_with(".app") || ::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::getuid())
        return std::nullopt;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
    const std::string real(resolved);
    if (!real.ends_with(".app") || real == "/" || inSystemFolder(real)) return std::nullopt;
    char home[PATH_MAX];
    if (::realpath(Paths::home().c_str(), home) != nullptr && real == home) return std::nullopt;
    return real;
}

// The running processes of the user whose executable (as the kernel resolved it) lies below the
// real folder of the bundle.
std::vector<Platform::RunningApps::App> runningBelow(const std::string& realBundle) {
    std::vector<Platform::RunningApps::App> inside;
    for (auto& process : Platform::RunningApps::list()) {
        if (process.executable.starts_with(realBundle + "/")) inside.push_back(std::move(process));
    }
    return inside;
}

}  // namespace

namespace AppSourceInfo {

std::string_view rawValue(AppSource source) {
    switch (source) {
        case AppSource::appStore: return "App Store";
        case AppSource::homebrew: return "Homebrew";
        case AppSource::sparkle: return "Sparkle";
        case AppSource::direct: return "Direct";
    }
    return "Direct";
}

std::optional<AppSource> fromRaw(std::string_view text) {
    for (const AppSource source : allCases) {
        if (rawValue(source) == text) return source;
    }
    return std::nullopt;
}

}  // namespace AppSourceInfo

bool InstalledApp::isUnused(int64_t days) const { return isUnused(days, std::chrono::system_clock::now()); }

bool InstalledApp::isUnused(int64_t days, Date now) const {
    if (!lastUsed) return true;
    return now - *lastUsed > std::chrono::seconds(days) * 86'400;
}

// Equal records have equal paths, so the path alone is a hash that agrees with equality.
size_t hashValue(const InstalledApp& app) { return std::hash<std::string>{}(app.path); }

namespace AppInventory {

std::vector<std::string> bundlePaths() {
    std::vector<std::string> bundles;
    for (const auto& root : {SystemRoot::path(SystemRoot::Location::applications), Paths::inHome("Applications")}) {
        for (auto& path : Paths::children(root)) {
            if (path.ends_with(".app")) {
                if (isRealFolder(path)) bundles.push_back(std::move(path));
            } else if (Paths::isDir(path)) {
                appendBundles(path, bundles);
            }
        }
    }
    return bundles;
}

std::vector<InstalledApp> list() {
    const auto bundles = bundlePaths();
    const CaskMap casks = caskAppNames();
    auto inspected = concurrentMap(bundles, inspectionWidth,
                                   [&](const std::string& path) { return inspect(path, casks); });
    std::vector<InstalledApp> apps;
    for (auto& app : inspected) {
        if (app) apps.push_back(std::move(*app));
    }
    std::stable_sort(apps.begin(), apps.end(),
                     [](const InstalledApp& a, const InstalledApp& b) { return Collation::before(a.name, b.name); });
    return apps;
}

std::string fileStem(const std::string& bundlePath) {
    std::string name = Paths::lastComponent(bundlePath);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

bool isApplesOwn(const std::optional<std::string>& bundleID, bool isAppleSigned) {
    return isAppleSigned && bundleID && bundleID->starts_with("com.apple.");
}

std::optional<InstalledApp> inspect(const std::string& bundlePath, const CaskMap& casks) {
    auto info = Platform::PropertyList::read(bundlePath + "/Contents/Info.plist");
    auto text = [&](std::string_view key) { return info ? info->string(key) : std::nullopt; };

    InstalledApp app;
    app.path = bundlePath;
    app.bundleID = text("CFBundleIdentifier");
    app.name = fileStem(bundlePath);
    if (auto display = text("CFBundleDisplayName"); display && !display->empty()) app.name = std::move(*display);
    auto [teamID, appleSigned] = signing(bundlePath);
    if (isApplesOwn(app.bundleID, appleSigned)) return std::nullopt;
    app.teamID = std::move(teamID);
    app.isAppleSigned = appleSigned;
    app.sparkleFeed = text("SUFeedURL");
    const bool hasReceipt = ::access((bundlePath + "/Contents/_MASReceipt/receipt").c_str(), F_OK) == 0;
    if (auto cask = casks.find(Paths::lastComponent(bundlePath)); cask != casks.end()) app.caskToken = cask->second;
    app.source = hasReceipt         ? AppSource::appStore
                 : app.caskToken    ? AppSource::homebrew
                 : app.sparkleFeed  ? AppSource::sparkle
                                    : AppSource::direct;
    app.version = text("CFBundleShortVersionString");
    app.buildVersion = text("CFBundleVersion");
    app.lastUsed = lastUsed(bundlePath);
    return app;
}

CaskMap caskAppNames() {
    if (!ChildProcess::which("brew")) return {};
    const auto result = ChildProcess::runAsync("brew", {"info", "--installed", "--cask", "--json=v2"}, std::nullopt,
                                        brewTimeout).get();
    if (!result.ok() || !result.complete) return {};
    return caskAppNames(result.stdout);
}

CaskMap caskAppNames(std::string_view brewInfoJSON) {
    const auto root = nlohmann::json::parse(brewInfoJSON, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return {};
    const auto casks = root.find("casks");
    if (casks == root.end() || !casks->is_array()) return {};
    if (!std::all_of(casks->begin(), casks->end(), [](const auto& cask) { return cask.is_object(); })) return {};

    CaskMap map;
    for (const auto& cask : *casks) {
        const auto token = cask.find("token");
        if (token == cask.end() || !token->is_string()) continue;
        // Tokens are later written into commands: one that begins with "-" would be an option.
        if (token->get_ref<const std::string&>().starts_with('-')) continue;
        const auto artifacts = cask.find("artifacts");
        if (artifacts == cask.end() || !artifacts->is_array()) continue;
        if (!std::all_of(artifacts->begin(), artifacts->end(), [](const auto& a) { return a.is_object(); })) continue;
        for (const auto& artifact : *artifacts) {
            const auto apps = artifact.find("app");
            if (apps == artifact.end() || !apps->is_array()) continue;
            for (const auto& element : *apps) {
                std::string key;
                if (element.is_string()) {
                    key = Paths::lastComponent(element.get<std::string>());
                } else if (element.is_object()) {
                    const auto target = element.find("target");
                    if (target == element.end() || !target->is_string()) continue;
                    key = Paths::lastComponent(target->get<std::string>());
                } else {
                    continue;
                }
                map[key] = token->get<std::string>();
            }
        }
    }
    return map;
}

Signing signing(const std::string& bundlePath) {
    // Asked directly, not through the cached signature checks: only the team and one validity
    // check against Apple's anchor are needed here. A bundle that cannot be read is not Apple's.
    const auto code = CodeSignature::staticCode(bundlePath);
    if (!code) return {};
    return {code->teamID, code->validity == 0 && code->satisfiesAnchorApple};
}

std::optional<Date> lastUsed(const std::string& bundlePath) { return Platform::LastUsedDate::read(bundlePath); }

std::vector<Platform::RunningApps::App> processesInside(const std::string& bundlePath) {
    const auto real = ownBundle(bundlePath);
    if (!real) return {};
    return runningBelow(*real);
}

bool quitIfRunning(const std::optional<std::string>& bundleID, double timeoutSeconds) {
    if (!bundleID) return true;
    std::vector<Platform::RunningApps::App> instances;
    for (auto& app : Platform::RunningApps::list()) {
        if (app.bundlePath && app.identifier == *bundleID && ownBundle(*app.bundlePath))
            instances.push_back(std::move(app));
    }
    if (instances.empty()) return true;
    for (const auto& app : instances) Platform::RunningApps::askToQuit(app);

    auto allGone = [&] {
        return std::none_of(instances.begin(), instances.end(), Platform::RunningApps::stillRuns);
    };
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::clamp(timeoutSeconds, 0.0, 86'400.0)));
    while (std::chrono::steady_clock::now() < deadline) {
        if (allGone()) return true;
        std::this_thread::sleep_for(quitPollInterval);
    }
    return allGone();
}

}  // namespace AppInventory

}  // namespace quillmar
