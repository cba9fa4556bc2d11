/*
 * Works out how much space Docker could give back and describes each part as a clean-up item
 * holding the docker command that would free it; nothing is deleted here. The daemon is probed
 * first, and when it is unreachable or the usage query fails, the result falls back to a single
 * item for Docker Desktop's disk image. Otherwise the usage summary yields items for the build
 * cache, containers and images, and a second, detailed query yields one item for each unused
 * volume. The size texts from both queries are turned into bytes by the same parser and then
 * compared with the caller's floor.
 */
#include "Storage/Docker.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "Bulk.h"
#include "Json.h"
#include "Paths.h"
#include "Platform/DockerDaemon.h"
#include "Platform/SmallFile.h"
#include "ChildProcess.h"
#include "Text.h"

namespace quillmar::Docker {

namespace {

// An unset variable and an empty one give the same empty string, so callers treat `DOCKER_HOST=`
// as not set.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string configFolder() {
    const std::string configured = environment("DOCKER_CONFIG");
    return configured.empty() ? Paths::inHome(".docker") : configured;
}

// Finds a context by the "Name" inside each meta.json, not by its folder's name. Files that cannot
// be read or parsed are passed over, but once the name matches the search ends, even if that
// context holds no usable docker host.
std::optional<std::string> contextEndpoint(const std::string& configFolder, const std::string& context) {
    const std::string meta = Paths::join(configFolder, "contexts/meta");
    for (const auto& folder : Paths::children(meta)) {
        const auto text = Platform::readSmallFile(Paths::join(folder, "meta.json"));
        if (!text) continue;
        const auto json = Json::parse(*text);
        if (!json || !json->is_object()) continue;
        const auto name = json->find("Name");
        if (name == json->end() || !name->is_string() || name->get<std::string>() != context) continue;
        const auto endpoints = json->find("Endpoints");
        if (endpoints == json->end() || !endpoints->is_object()) return std::nullopt;
        const auto docker = endpoints->find("docker");
        if (docker == endpoints->end() || !docker->is_object()) return std::nullopt;
        const auto host = docker->find("Host");
        if (host == docker->end() || !host->is_string()) return std::nullopt;
        return host->get<std::string>();
    }
    return std::nullopt;
}

CleanItem dockerItem(std::string id, std::string title, std::string group, uint64_t size, Tier tier,
                     std::string explanation, std::string tool, std::vector<std::string> args) {
    CleanItem result;
    result.id = std::move(id);
    result.title = std::move(title);
    result.category = Category::docker;
    result.group = std::move(group);
    result.size = size;
    result.tier = tier;
    result.explanation = std::move(explanation);
    // The command is only stored in the item, with its arguments as separate words, so a volume
    // name needs no shell quoting.
    result.action = CleanAction{CleanAction::Command{std::move(tool), std::move(args), std::nullopt}};
    return result;
}

// Reports the first disk image that exists and no others. The caller's floor is not applied, so
// the item appears whatever its size.
std::vector<CleanItem> offline() {
    for (const auto& disk : Platform::DockerDaemon::desktopDiskImages(Paths::home())) {
        if (::access(disk.c_str(), F_OK) != 0) continue;
        const auto start = Platform::DockerDaemon::desktopStartCommand();
        // The command attached here starts Docker and does not free anything; freesNothingByItself
        // recognises the item by this identifier.
        CleanItem result = dockerItem(std::string(offlineItemID), "Docker disk image (Docker not running)", "Docker",
                                      Sizer::size(disk).bytes, Tier::review,
                                      "Docker Desktop's virtual disk uses this much space. Start Docker to see what "
                                      "inside it can be pruned.",
                                      start.tool, start.args);
        result.sizeIsEstimate = true;
        return {std::move(result)};
    }
    return {};
}

// The plain text of a JSON value: a string as is, anything else as written.
std::string plainText(const nlohmann::json& value) {
    // dump() would put quotation marks around a string, and parseSize would then find no digit at
    // the start and read 0.
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

// Accepts a count written as an integer, a float without a fraction or decimal text. Absent means
// it is not a whole number that can be represented here, and volumes then treats the volume as in
// use.
std::optional<int64_t> wholeNumber(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto unsignedValue = value.get<uint64_t>();
            if (unsignedValue > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
            return static_cast<int64_t>(unsignedValue);
        }
        return value.get<int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 9e18 lies below the largest int64_t, about 9.22e18, so the cast stays in range.
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9e18)
            return static_cast<int64_t>(number);
        return std::nullopt;
    }
    std::string_view text;
    // Other kinds of value go through their JSON text: null becomes "null", which fails the digit
    // test below. `held` has to outlive `text`, which is only a view into it.
    std::string held = value.is_string() ? value.get<std::string>() : value.dump();
    text = held;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Eighteen digits reach at most 999,999,999,999,999,999, which fits in an int64_t, so the loop
    // below cannot overflow. A sign on its own leaves nothing and is refused.
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return negative ? -number : number;
}

// Matches anywhere in the name and returns the first word in list order, so "pgdata" gives "pg"
// and not "data". The pointer leads to a string literal and stays valid.
const char* databaseHint(const std::string& name) {
    const std::string lower = Text::lowercasedASCII(name);
    for (const char* word : {"postgres", "pg", "mysql", "maria", "mongo", "redis", "db", "data", "sql", "elastic",
                             "clickhouse", "minio"})
        if (lower.find(word) != std::string::npos) return word;
    return nullptr;
}

}  // namespace

// The first setting found wins: DOCKER_HOST, then DOCKER_CONTEXT, then currentContext in
// config.json, then the standard local socket. Absent means a context was named but no endpoint
// was found for it.
std::optional<std::string> daemonEndpoint() {
    const std::string host = environment("DOCKER_HOST");
    if (!host.empty()) return host;
    const std::string config = configFolder();
    std::string context = environment("DOCKER_CONTEXT");
    if (context.empty()) {
        if (const auto text = Platform::readSmallFile(Paths::join(config, "config.json"))) {
            if (const auto json = Json::parse(*text); json && json->is_object()) {
                const auto current = json->find("currentContext");
                if (current != json->end() && current->is_string()) context = current->get<std::string>();
            }
        }
    }
    // A named context without an endpoint does not fall back to the local socket, which could
    // belong to a different daemon. "default" is not looked up and leads to that socket.
    if (!context.empty() && context != "default") return contextEndpoint(config, context);
    return std::string("unix:///var/run/docker.sock");
}

std::vector<CleanItem> items(uint64_t floorBytes) {
    // Without the docker tool the list is empty, and even the disk image item is left out.
    if (!ChildProcess::which("docker")) return {};
    // Without a daemon the tool can wait long before giving up; a closed socket answers at once.
    if (Platform::DockerDaemon::probe(daemonEndpoint(), 1.0) == Platform::DockerDaemon::Reach::unreachable) return offline();
    const ChildResult usage = ChildProcess::run("docker", {"system", "df", "--format", "{{json .}}"}, std::nullopt, 30);
    if (usage.status != 0) return offline();

    struct Kind {
        const char* type;
        const char* id;
        const char* title;
        Tier tier;
        std::vector<std::string> args;
        const char* why;
    };
    // The "f" in each prune command skips docker's confirmation question. Each `type` must match
    // docker's own "Type" text exactly, or that row is ignored.
    static const Kind kinds[] = {
        {"Build Cache", "docker:buildcache", "Build cache", Tier::safe, {"builder", "prune", "-af"},
         "Layers cached by docker build. Builds will be slower the first time."},
        {"Containers", "docker:containers", "Stopped containers", Tier::review, {"container", "prune", "-f"},
         "Containers that have exited. Anything a container wrote outside a volume is deleted for good; volumes are "
         "kept."},
        {"Images", "docker:images", "Images not used by any container", Tier::review, {"image", "prune", "-af"},
         "Pulled or built images that no container uses. They are pulled or built again when needed."},
    };

    std::vector<CleanItem> result;
    size_t start = 0;
    const std::string& text = usage.stdout;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack a newline, so the end of the text closes it.
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        // Advanced before any `continue` below, so a skipped line cannot be read again and stall
        // the loop.
        start = end + 1;
        if (line.empty()) continue;
        const auto json = Json::parse(line);
        if (!json || !json->is_object()) continue;
        const auto type = json->find("Type");
        const auto reclaimable = json->find("Reclaimable");
        if (type == json->end() || !type->is_string() || reclaimable == json->end() || !reclaimable->is_string())
            continue;
        // The text may carry a percentage, as in "1.2GB (50%)"; parseSize reads only the first
        // word, giving 1,200,000,000 bytes.
        const uint64_t bytes = parseSize(reclaimable->get<std::string>());
        if (bytes < floorBytes) continue;
        // Rows with no entry in the table, such as "Local Volumes", add nothing here; volumes()
        // covers those one by one.
        for (const auto& kind : kinds) {
            if (type->get<std::string>() != kind.type) continue;
            CleanItem found = dockerItem(kind.id, kind.title, "Docker", bytes, kind.tier, kind.why, "docker", kind.args);
            found.sizeIsEstimate = true;
            result.push_back(std::move(found));
        }
    }
    auto unused = volumes(floorBytes);
    result.insert(result.end(), std::make_move_iterator(unused.begin()), std::make_move_iterator(unused.end()));
    return result;
}

std::vector<CleanItem> volumes(uint64_t floorBytes) {
    const ChildResult listed =
        ChildProcess::run("docker", {"system", "df", "-v", "--format", "{{json .Volumes}}"}, std::nullopt, 60);
    if (listed.status != 0) return {};
    const auto json = Json::parse(listed.stdout);
    if (!json || !json->is_array()) return {};
    // A single element that is not an object means the output does not have the expected form, so
    // no volume is offered at all.
    for (const auto& volume : *json)
        if (!volume.is_object()) return {};

    constexpr const char* forGood = "Deleted for good. Docker volumes can't go to the Trash.";
    std::vector<CleanItem> result;
    for (const auto& volume : *json) {
        const auto name = volume.find("Name");
        if (name == volume.end() || !name->is_string()) continue;
        const std::string volumeName = name->get<std::string>();
        // Volume names never begin with "-"; one that does would be read as an option by `volume rm`.
        if (volumeName.empty() || volumeName.front() == '-') continue;
        const auto links = volume.find("Links");
        // A missing link count is taken as 1, meaning in use. Only a count that is present,
        // readable and exactly 0 lets a volume be offered for deletion.
        const auto count = links == volume.end() ? std::optional<int64_t>(1) : wholeNumber(*links);
        if (!count || *count != 0) continue;
        const auto size = volume.find("Size");
        // A missing size becomes "0", so such a volume is listed only when the floor is 0.
        const uint64_t bytes = parseSize(size == volume.end() ? std::string("0") : plainText(*size));
        if (bytes < floorBytes) continue;
        CleanItem found = dockerItem("docker:vol:" + volumeName, "Volume · " + volumeName, "Docker volumes", bytes,
                                     Tier::careful, "", "docker", {"volume", "rm", volumeName});
        if (const char* hint = databaseHint(volumeName)) {
            found.explanation = std::string("An unused volume whose name suggests it holds database data (") + hint +
                                "). Deleting it deletes that data for good.";
            found.warnings = {"Possibly a database. Export it first if you need it.", forGood};
        } else {
            found.explanation =
                "A volume no container uses. Volumes are where containers keep data that should survive restarts.";
            found.warnings = {forGood};
        }
        result.push_back(std::move(found));
    }
    return result;
}

uint64_t parseSize(std::string_view text) {
    std::string_view piece = text;
    {
        size_t at = 0;
        while (at < text.size() && text[at] == ' ') ++at;
        if (at < text.size()) {
            const size_t end = text.find(' ', at);
            piece = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        }
    }
    size_t numberLength = 0;
    while (numberLength < piece.size() &&
           ((piece[numberLength] >= '0' && piece[numberLength] <= '9') || piece[numberLength] == '.'))
        ++numberLength;
    const std::string number(piece.substr(0, numberLength));
    double value = 0;
    // Refuses a lone point and numbers with more than one, so "1.2.3" counts as 0.
    if (!number.empty() && std::count(number.begin(), number.end(), '.') <= 1 && number != ".") {
        char* end = nullptr;
        value = std::strtod(number.c_str(), &end);
        // If strtod stops before the end, the number was only partly understood and is dropped
        // rather than used cut short.
        if (end != number.c_str() + number.size()) value = 0;
    }
    std::string unit(piece.substr(numberLength));
    // The unsigned char parameter matters, because toupper is undefined for negative values other
    // than EOF.
    std::transform(unit.begin(), unit.end(), unit.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    double factor = 1;
    if (unit == "KB" || unit == "KIB") factor = 1e3;
    else if (unit == "MB" || unit == "MIB") factor = 1e6;
    else if (unit == "GB" || unit == "GIB") factor = 1e9;
    else if (unit == "TB" || unit == "TIB") factor = 1e12;
    const double product = value * factor;
    // Clamp rather than convert blindly: the conversion of a value out of range is undefined.
    if (!(product > 0)) return 0;
    // The constant is 2 to the power of 64, one more than UINT64_MAX and exactly representable as
    // a double, so whatever passes this test fits the cast.
    if (product >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<uint64_t>(product);
}

// Both conditions are needed: the identifier marks the disk image item, and the command is the one
// that merely starts Docker.
bool freesNothingByItself(const CleanItem& item) {
    return item.id == offlineItemID && item.action.as<CleanAction::Command>() != nullptr;
}

}  // namespace quillmar::Docker
