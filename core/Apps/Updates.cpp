#include "Apps/Updates.h"

#include <expat.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Apps/AppInventory.h"
#include "Concurrency.h"
#include "Platform/HttpsFetch.h"
#include "ChildProcess.h"
#include "Text.h"

namespace quillmar {

std::string_view channelText(AppUpdate::Channel channel) {
    switch (channel) {
        case AppUpdate::Channel::homebrew: return "Homebrew";
        case AppUpdate::Channel::sparkle: return "Sparkle";
        case AppUpdate::Channel::appStore: return "App Store";
    }
    return "Homebrew";
}

std::string AppUpdate::id() const {
    return std::string(channelText(channel)) + ":" + (appPath ? *appPath : name);
}

namespace {

// A release-notes link from a feed is shown and opened by the app, so only web links count: a
// file: or javascript: link, or text that is no address at all, is dropped.
std::optional<std::string> webLink(std::string_view text) {
    std::string_view rest;
    if (Text::startsWithIgnoringASCIICase(text, "https://")) rest = text.substr(8);
    else if (Text::startsWithIgnoringASCIICase(text, "http://")) rest = text.substr(7);
    else return std::nullopt;
    if (rest.empty() || rest.front() == '/') return std::nullopt;
    for (unsigned char c : text)
        if (c <= ' ' || c == 0x7f) return std::nullopt;
    return std::string(text);
}

// Versions and links are short: text past this length in one element is dropped, so a feed of
// one endless element costs no more memory than its bytes.
constexpr size_t longestElementText = 16384;

// Collects one entry per feed item while expat reads the document.
struct FeedReader {
    XML_Parser parser = nullptr;
    std::vector<Appcast::Entry> entries;
    std::optional<Appcast::Entry> current;
    std::string text;

    void characters(const XML_Char* data, int length) {
        const size_t room = longestElementText - std::min(longestElementText, text.size());
        text.append(data, std::min(room, static_cast<size_t>(length)));
    }

    void start(std::string_view name, const XML_Char** attributes) {
        text.clear();
        if (name == "item") {
            current.emplace();
        } else if (name == "enclosure" && current) {
            for (size_t i = 0; attributes[i] && attributes[i + 1]; i += 2) {
                const std::string_view key = attributes[i];
                if (key == "sparkle:shortVersionString") current->shortVersion = attributes[i + 1];
                else if (key == "sparkle:version") current->version = attributes[i + 1];
            }
        }
    }

    void end(std::string_view name) {
        const std::string value(Text::trimmed(text));
        if (name == "sparkle:shortVersionString") {
            if (!value.empty() && current) current->shortVersion = value;
        } else if (name == "sparkle:version") {
            if (!value.empty() && current) current->version = value;
        } else if (name == "sparkle:releaseNotesLink" || name == "sparkle:fullReleaseNotesLink") {
            if (current && !current->notes) current->notes = webLink(value);
        } else if (name == "item") {
            if (current && (current->shortVersion || current->version)) entries.push_back(*current);
            current.reset();
        }
        text.clear();
    }
};

std::string sortKey(const Appcast::Entry& entry) {
    return entry.shortVersion ? *entry.shortVersion : entry.version ? *entry.version : std::string();
}

bool comesBefore(const Appcast::Entry& a, const Appcast::Entry& b) {
    const std::string keyA = sortKey(a), keyB = sortKey(b);
    if (keyA != keyB) return Text::compareNumeric(keyA, keyB) < 0;
    return Text::compareNumeric(a.version.value_or(""), b.version.value_or("")) < 0;
}

// Only an address whose scheme is written exactly "https" is fetched.
bool isHttpsFeed(std::string_view url) { return url.starts_with("https://"); }

std::optional<AppUpdate> checkFeed(const InstalledApp& app) {
    if (!isHttpsFeed(*app.sparkleFeed)) return std::nullopt;
    const auto response = HttpsFetch::get(*app.sparkleFeed);
    if (!response.body) return std::nullopt;
    const auto entry = Appcast::latest(*response.body);
    if (!entry) return std::nullopt;
    const bool hasVersion = app.version && !app.version->empty();
    const bool hasBuild = app.buildVersion && !app.buildVersion->empty();
    bool newer = false;
    if (entry->shortVersion && hasVersion) newer = Updates::isNewer(*entry->shortVersion, *app.version);
    else if (entry->version && hasBuild) newer = Updates::isNewer(*entry->version, *app.buildVersion);
    if (!newer) return std::nullopt;
    AppUpdate update;
    update.name = app.name;
    update.appPath = app.path;
    update.installed = hasVersion ? *app.version : app.buildVersion.value_or("?");
    update.latest = entry->shortVersion ? *entry->shortVersion : entry->version.value_or("?");
    update.channel = AppUpdate::Channel::sparkle;
    update.releaseNotes = entry->notes;
    return update;
}

}  // namespace

std::optional<Appcast::Entry> Appcast::latest(std::string_view feed) {
    // Namespaces off, so names keep their "sparkle:" prefix. No external entity handler is set
    // and parameter entities are never parsed, so a feed cannot make the reader load anything.
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return std::nullopt;
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    FeedReader reader;
    reader.parser = parser;
    XML_SetUserData(parser, &reader);
    // A feed needs no entities of its own. Nested ones can expand a few megabytes into hundreds
    // while staying under expat's amplification guard, so reading ends where they could be
    // declared: at a document type with declarations inside it, before the parser holds even one
    // of them, and at any entity declaration.
    XML_SetStartDoctypeDeclHandler(parser, [](void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                                              int hasDeclarations) {
        if (hasDeclarations) XML_StopParser(static_cast<FeedReader*>(data)->parser, XML_FALSE);
    });
    XML_SetEntityDeclHandler(parser, [](void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                        const XML_Char*, const XML_Char*, const XML_Char*) {
        XML_StopParser(static_cast<FeedReader*>(data)->parser, XML_FALSE);
    });
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            static_cast<FeedReader*>(data)->start(name, attributes);
        },
        [](void* data, const XML_Char* name) { static_cast<FeedReader*>(data)->end(name); });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
        static_cast<FeedReader*>(data)->characters(text, length);
    });
    // Fed in pieces so a length beyond int never reaches the parser.
    constexpr size_t piece = 1u << 20;
    bool failed = false;
    for (size_t offset = 0; !failed;) {
        const size_t length = std::min(piece, feed.size() - offset);
        const bool last = offset + length == feed.size();
        failed = XML_Parse(parser, feed.data() + offset, static_cast<int>(length), last) == XML_STATUS_ERROR;
        offset += length;
        if (last) break;
    }
    XML_ParserFree(parser);
    if (reader.entries.empty()) return std::nullopt;
    const Entry* best = &reader.entries.front();
    for (const auto& entry : reader.entries)
        if (comesBefore(*best, entry)) best = &entry;
    Entry result = *best;
    for (auto* text : {&result.shortVersion, &result.version})
        if (*text) *text = Text::validUTF8(**text);
    return result;
}

bool Updates::isNewer(std::string_view a, std::string_view b) { return Text::compareNumeric(a, b) > 0; }

std::vector<AppUpdate> Updates::parseBrewOutdated(const nlohmann::json& answer) {
    std::vector<AppUpdate> updates;
    if (!answer.is_object()) return updates;
    const auto casks = answer.find("casks");
    // A list that holds anything but dictionaries is not the answer we know how to read, so
    // none of it is trusted.
    if (casks == answer.end() || !casks->is_array() ||
        !std::all_of(casks->begin(), casks->end(), [](const auto& cask) { return cask.is_object(); }))
        return updates;
    for (const auto& cask : *casks) {
        const auto name = cask.find("name");
        if (name == cask.end() || !name->is_string()) continue;
        // The name is later passed to brew to upgrade the cask: one that begins with "-" would be
        // read there as an option.
        if (name->get_ref<const std::string&>().starts_with('-')) continue;
        std::string installed = "?";
        if (const auto versions = cask.find("installed_versions"); versions != cask.end()) {
            if (versions->is_array() && !versions->empty() && std::all_of(versions->begin(), versions->end(),
                                                                          [](const auto& v) { return v.is_string(); }))
                installed = versions->front().template get<std::string>();
            else if (versions->is_string())
                installed = versions->template get<std::string>();
        }
        std::string latest = "?";
        if (const auto current = cask.find("current_version"); current != cask.end() && current->is_string())
            latest = current->template get<std::string>();
        if (installed == "latest" && latest == "latest") continue;
        AppUpdate update;
        update.name = name->get<std::string>();
        update.caskToken = update.name;
        update.installed = installed;
        update.latest = latest;
        update.channel = AppUpdate::Channel::homebrew;
        updates.push_back(std::move(update));
    }
    return updates;
}

std::vector<AppUpdate> Updates::homebrew() {
    const auto brew = ChildProcess::which("brew");
    if (!brew) return {};
    const auto result = ChildProcess::run(*brew, {"outdated", "--cask", "--greedy", "--json=v2"}, std::nullopt, 120);
    const auto answer = nlohmann::json::parse(result.stdout, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) return {};
    return parseBrewOutdated(answer);
}

std::vector<AppUpdate> Updates::sparkle(const std::vector<InstalledApp>& apps) {
    std::vector<InstalledApp> fed;
    for (const auto& app : apps)
        if (app.source == AppSource::sparkle && app.sparkleFeed) fed.push_back(app);
    const auto checked = concurrentMap(fed, 8, [](const InstalledApp& app) { return checkFeed(app); });
    std::vector<AppUpdate> updates;
    for (const auto& update : checked)
        if (update) updates.push_back(*update);
    return updates;
}

std::vector<AppUpdate> Updates::parseMasOutdated(std::string_view output) {
    std::vector<AppUpdate> updates;
    for (std::string_view line : Text::pieces(output, '\n')) {
        line = Text::trimmed(line, Text::blanks);
        const size_t blank = line.find(' ');
        if (line.empty() || blank == std::string_view::npos) continue;
        AppUpdate update;
        update.channel = AppUpdate::Channel::appStore;
        update.masID = std::string(line.substr(0, blank));
        const std::string_view rest = line.substr(blank + 1);
        const size_t open = rest.rfind('('), close = rest.rfind(')');
        if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
            const std::string_view versions = rest.substr(open + 1, close - open - 1);
            const size_t arrow = versions.find(" -> ");
            update.installed = std::string(versions.substr(0, arrow));
            update.latest = std::string(arrow == std::string_view::npos ? versions : versions.substr(versions.rfind(" -> ") + 4));
            update.name = std::string(Text::trimmed(rest.substr(0, open), Text::blanks));
        } else {
            update.name = std::string(rest);
        }
        updates.push_back(std::move(update));
    }
    return updates;
}

std::optional<std::vector<AppUpdate>> Updates::appStore() {
    const auto mas = ChildProcess::which("mas");
    if (!mas) return std::nullopt;
    const auto result = ChildProcess::run(*mas, {"outdated"}, std::nullopt, 60);
    if (result.status != 0) return std::vector<AppUpdate>{};
    return parseMasOutdated(result.stdout);
}

}  // namespace quillmar
