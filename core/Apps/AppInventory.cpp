#include "Apps/AppInventory.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "Collation.h"
#include "Concurrency.h"
#include "Paths.h"
#include "Platform/CodeSignature.h"
#include "Platform/LastUsedDate.h"
#include "Platform/PropertyList.h"
#include "Platform/RunningApps.h"
#include "Platform/SystemRoot.h"
#include "Shell.h"
#include "Text.h"

namespace quillmar {

namespace {

constexpr int64_t inspectionWidth = 8;
constexpr double brewTimeout = 60;
constexpr auto quitPollInterval = std::chrono::milliseconds(200);

// The ".app" entries of one folder, in listing order.
void appendBundles(const std::string& folder, std::vector<std::string>& bundles) {
    for (auto& path : Paths::children(folder)) {
        if (path.ends_with(".app")) bundles.push_back(std::move(path));
    }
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
                bundles.push_back(std::move(path));  // a link named like a bundle counts, unentered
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
    if (!Shell::which("brew")) return {};
    const auto result = Shell::runAsync("brew", {"info", "--installed", "--cask", "--json=v2"}, std::nullopt,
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

bool quitIfRunning(const std::optional<std::string>& bundleID, double timeoutSeconds) {
    if (!bundleID) return true;
    std::vector<Platform::RunningApps::App> instances;
    for (auto& app : Platform::RunningApps::list()) {
        if (app.bundlePath && app.identifier == *bundleID) instances.push_back(std::move(app));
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
