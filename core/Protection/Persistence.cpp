#include "Protection/Persistence.h"

#include <algorithm>
#include <future>

#include <nlohmann/json.hpp>

#include "Collation.h"
#include "Paths.h"
#include "Platform/SystemRoot.h"
#include "StartupFiles.h"

namespace quillmar {

namespace {

struct KindRow {
    PersistenceKind kind;
    std::string_view text;
    std::string_view symbol;
};

constexpr std::array<KindRow, 11> kindRows{{
    {PersistenceKind::userAgent, "Your launch agents", "person.crop.circle"},
    {PersistenceKind::systemAgent, "Launch agents for all users", "person.2"},
    {PersistenceKind::daemon, "Launch daemons", "gearshape.2"},
    {PersistenceKind::loginItem, "Login items", "power"},
    {PersistenceKind::cron, "Scheduled jobs (cron)", "calendar.badge.clock"},
    {PersistenceKind::shellProfile, "Shell startup files", "terminal"},
    {PersistenceKind::browserExtension, "Browser extensions", "puzzlepiece.extension"},
    {PersistenceKind::systemExtension, "System extensions", "cpu"},
    {PersistenceKind::authPlugin, "Authorization plugins", "lock"},
    {PersistenceKind::loginHook, "Login hooks", "arrow.right.to.line"},
    {PersistenceKind::startupItem, "Legacy startup items", "clock.arrow.circlepath"},
}};

const KindRow& rowOf(PersistenceKind kind) { return kindRows[static_cast<size_t>(kind)]; }

}  // namespace

std::string_view PersistenceKindInfo::rawValue(PersistenceKind kind) { return rowOf(kind).text; }
std::string_view PersistenceKindInfo::symbol(PersistenceKind kind) { return rowOf(kind).symbol; }
std::optional<PersistenceKind> PersistenceKindInfo::fromRaw(std::string_view text) {
    for (const auto& row : kindRows)
        if (row.text == text) return row.kind;
    return std::nullopt;
}

bool PersistenceItem::canDisable() const {
    if (path && kind == PersistenceKind::loginItem) return StartupFiles::isUserAutostart(*path);
    return (kind == PersistenceKind::userAgent || kind == PersistenceKind::systemAgent ||
            kind == PersistenceKind::daemon) &&
           path.has_value();
}

nlohmann::ordered_json toJson(const PersistenceItem& item) {
    nlohmann::ordered_json json;
    json["id"] = item.id;
    json["kind"] = PersistenceKindInfo::rawValue(item.kind);
    json["title"] = item.title;
    if (item.subtitle) json["subtitle"] = *item.subtitle;
    if (item.path) json["path"] = *item.path;
    if (item.executable) json["executable"] = *item.executable;
    json["arguments"] = item.arguments;
    if (item.signing) json["signing"] = nlohmann::ordered_json::parse(toJson(*item.signing).dump());
    if (item.installed) json["installed"] = isoDateText(*item.installed);
    if (item.label) json["label"] = *item.label;
    json["runAtLoad"] = item.runAtLoad;
    json["keepAlive"] = item.keepAlive;
    json["disabled"] = item.disabled;
    json["flags"] = item.flags;
    json["verdict"] = static_cast<int>(item.verdict);
    json["details"] = item.details;
    return json;
}

std::optional<PersistenceItem> persistenceItemFromJson(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    auto text = [&](const char* key) -> std::optional<std::string> {
        const auto found = json.find(key);
        return found != json.end() && found->is_string() ? std::optional(found->get<std::string>()) : std::nullopt;
    };
    auto texts = [&](const char* key) -> std::optional<std::vector<std::string>> {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_array()) return std::nullopt;
        std::vector<std::string> list;
        for (const auto& element : *found) {
            if (!element.is_string()) return std::nullopt;
            list.push_back(element.get<std::string>());
        }
        return list;
    };
    auto boolean = [&](const char* key) -> std::optional<bool> {
        const auto found = json.find(key);
        return found != json.end() && found->is_boolean() ? std::optional(found->get<bool>()) : std::nullopt;
    };
    const auto id = text("id"), title = text("title"), kindText = text("kind");
    const auto arguments = texts("arguments"), flags = texts("flags"), details = texts("details");
    const auto runAtLoad = boolean("runAtLoad"), keepAlive = boolean("keepAlive"), disabled = boolean("disabled");
    const auto verdictValue = json.find("verdict");
    if (!id || !title || !kindText || !arguments || !flags || !details || !runAtLoad || !keepAlive || !disabled ||
        verdictValue == json.end() || !verdictValue->is_number_integer())
        return std::nullopt;
    const auto kind = PersistenceKindInfo::fromRaw(*kindText);
    const auto verdict = VerdictInfo::fromRaw(verdictValue->get<int64_t>());
    if (!kind || !verdict) return std::nullopt;
    PersistenceItem item;
    item.id = *id;
    item.kind = *kind;
    item.title = *title;
    item.subtitle = text("subtitle");
    item.path = text("path");
    item.executable = text("executable");
    item.arguments = *arguments;
    if (const auto signing = json.find("signing"); signing != json.end()) {
        item.signing = signingInfoFromJson(*signing);
        if (!item.signing) return std::nullopt;
    }
    if (const auto installed = text("installed")) {
        item.installed = parseISODate(*installed);
        if (!item.installed) return std::nullopt;
    }
    item.label = text("label");
    item.runAtLoad = *runAtLoad;
    item.keepAlive = *keepAlive;
    item.disabled = *disabled;
    item.flags = *flags;
    item.verdict = *verdict;
    item.details = *details;
    return item;
}

namespace PersistenceAudit {

const std::array<ProfilePattern, 9> profilePatterns{{
    {R"((curl|wget)[^|\n]*\|\s*(sudo\s+)?(ba|z|da)?sh)", "Downloads and runs a script"},
    {R"(base64\s+(-d|--decode|-D))", "Decodes hidden base64 content"},
    {R"(\bosascript\b)", "Runs AppleScript"},
    {R"(eval\s+"?\$\((curl|wget))", "Runs code fetched from the internet"},
    {R"(nohup\s+(/private)?/tmp/)", "Starts a background program from /tmp"},
    {R"((/private)?/tmp/[^\s]+\s*&\s*$)", "Starts a background program from /tmp"},
    {R"(launchctl\s+(load|submit|bootstrap))", "Installs a launch agent"},
    {R"(DYLD_INSERT_LIBRARIES)", "Injects a library into programs"},
    {R"(\bnc\s+(-e|-c)\b|/dev/tcp/)", "Opens a network shell"},
}};

std::vector<PersistenceItem> run(const Options& options) {
    const std::string home = Paths::home();
    auto userAgents = std::async(std::launch::async, [&] {
        return launchItems(home + "/Library/LaunchAgents", PersistenceKind::userAgent);
    });
    auto systemAgents = std::async(std::launch::async, [] {
        return launchItems(SystemRoot::path(SystemRoot::Location::launchAgents), PersistenceKind::systemAgent);
    });
    auto daemons = std::async(std::launch::async, [] {
        return launchItems(SystemRoot::path(SystemRoot::Location::launchDaemons), PersistenceKind::daemon);
    });
    auto units = std::async(std::launch::async, [] {
        auto items = unitItems(StartupFiles::userUnits(), PersistenceKind::userAgent);
        for (auto& item : unitItems(StartupFiles::usersUnits(), PersistenceKind::systemAgent)) items.push_back(std::move(item));
        for (auto& item : unitItems(StartupFiles::systemUnits(), PersistenceKind::daemon)) items.push_back(std::move(item));
        return items;
    });
    auto extensions = std::async(std::launch::async, [] { return browserExtensions(); });
    auto system = std::async(std::launch::async, [] { return systemExtensions(); });

    std::vector<PersistenceItem> items;
    auto append = [&](std::vector<PersistenceItem> more) {
        for (auto& item : more) items.push_back(std::move(item));
    };
    append(userAgents.get());
    append(systemAgents.get());
    append(daemons.get());
    append(units.get());
    append(cron());
    append(shellProfiles());
    append(extensions.get());
    append(system.get());
    append(authPlugins());
    append(loginHooks());
    append(startupItems());
    // Autostart entries are read from their files, with nothing to ask permission of.
    append(autostartItems());
    if (options.includeLoginItems) append(loginItems());
    std::stable_sort(items.begin(), items.end(), [](const PersistenceItem& a, const PersistenceItem& b) {
        if (a.verdict != b.verdict) return a.verdict > b.verdict;
        return Collation::before(a.title, b.title);
    });
    return items;
}

}  // namespace PersistenceAudit
}  // namespace quillmar
