// quillmar-probe: exposes core operations that the command line does not, so they can be
// checked and timed from a shell. Test tooling, not part of the product.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "AllocationCounter.h"
#include "DuplicateReport.h"
#include "Apps/AppInventory.h"
#include "Apps/Extensions.h"
#include "Apps/Leftovers.h"
#include "Apps/Updates.h"
#include "Bulk.h"
#include "Clutter/CloudFiles.h"
#include "Clutter/ClutterWalk.h"
#include "Clutter/Duplicates.h"
#include "Clutter/SimilarImages.h"
#include "Json.h"
#include "Map/MapScanner.h"
#include "Performance/Maintenance.h"
#include "Performance/Processes.h"
#include "Performance/Startup.h"
#include "Performance/SystemStats.h"
#include "Platform/CodeSignature.h"
#include "Platform/SystemRoot.h"
#include "Protection/Engines.h"
#include "Protection/MalwareScan.h"
#include "Protection/Persistence.h"
#include "Protection/Privacy.h"
#include "Protection/Quarantine.h"
#include "Protection/Signing.h"
#include "Stored.h"

namespace {

using quillmar::BulkEntry;
using quillmar::SizeResult;
using quillmar::AppUpdate;
using quillmar::testing::minSizeAndRoots;
using quillmar::testing::reportDuplicates;
namespace AppInventory = quillmar::AppInventory;
namespace Appcast = quillmar::Appcast;
namespace Updates = quillmar::Updates;

int usage() {
    std::fputs("usage: quillmar-probe [--root DIR] [--signatures FILE] [--peak-memory] VERB …\n"
               "       quillmar-probe signing PATH\n"
               "       quillmar-probe audit [--login-items]\n"
               "       quillmar-probe audit-disable ID\n"
               "       quillmar-probe quarantine add PATH REASON | list | restore ID | delete ID\n"
               "       quillmar-probe privacy\n"
               "       quillmar-probe updates\n"
               "       quillmar-probe appcast FILE\n"
               "       quillmar-probe size [--single] PATH…\n"
               "       quillmar-probe list PATH\n"
               "       quillmar-probe map [--threshold BYTES] [--width N] [--sequential] PATH\n"
               "       quillmar-probe large [--min-size BYTES] ROOT…\n"
               "       quillmar-probe dupes [--min-size BYTES] ROOT…\n"
               "       quillmar-probe similar [--min-size BYTES] [--cap IMAGES] ROOT…\n"
               "       quillmar-probe cloud\n"
               "       quillmar-probe startup | startup-disable PLIST | startup-enable PLIST\n"
               "       quillmar-probe login-items | login-remove ID\n"
               "       quillmar-probe maintenance [--prompt PROGRAM] ID | snapshots\n"
               "       quillmar-probe apps\n"
               "       quillmar-probe leftovers APP_PATH [--include-app]\n"
               "       quillmar-probe orphans\n"
               "       quillmar-probe addons\n"
               "       quillmar-probe sample N [--interval SECONDS]\n"
               "       quillmar-probe processes N [--interval SECONDS] [--timings]\n"
               "       quillmar-probe malware quick|full [--no-clamav] [--progress] [EXTRA…]\n"
               "       quillmar-probe engines\n",
               stderr);
    return 2;
}

void printJSON(const nlohmann::json& value) {
    // Names that are not valid UTF-8 are shown with U+FFFD; the probe only shows them.
    const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

nlohmann::json sizeJSON(const SizeResult& result) {
    return {{"bytes", result.bytes}, {"files", result.files}, {"newestModTime", result.newestModTime}};
}

// size [--single] PATH…: an object from each path to its size. --single sizes the paths one
// after another on this thread (for like-for-like timing against single-threaded tools).
int sizeCommand(std::vector<std::string> args) {
    bool single = false;
    if (!args.empty() && args.front() == "--single") {
        single = true;
        args.erase(args.begin());
    }
    if (args.empty()) return usage();
    nlohmann::json out = nlohmann::json::object();
    if (single) {
        for (const auto& path : args) out[path] = sizeJSON(quillmar::Sizer::size(path));
    } else {
        for (const auto& [path, result] : quillmar::Sizer::sizes(args)) out[path] = sizeJSON(result);
    }
    printJSON(out);
    return 0;
}

// list PATH: the folder's entries in listing order.
int listCommand(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage();
    nlohmann::json entries = nlohmann::json::array();
    const bool ok = quillmar::Bulk::list(args.front(), [&](BulkEntry& entry) {
        entries.push_back({{"name", entry.name},
                           {"type", entry.type},
                           {"modTime", entry.modTime},
                           {"flags", entry.flags},
                           {"fileID", entry.fileID},
                           {"linkCount", entry.linkCount},
                           {"allocSize", entry.allocSize}});
    });
    if (!ok) {
        std::fprintf(stderr, "The folder %s could not be listed.\n", args.front().c_str());
        return 1;
    }
    printJSON(entries);
    return 0;
}

nlohmann::json nodeJSON(const quillmar::FileNode& node) {
    nlohmann::json children = nlohmann::json::array();
    for (const auto& child : node.children) children.push_back(nodeJSON(*child));
    return {{"name", node.name},           {"isDirectory", node.isDirectory}, {"size", node.size},
            {"fileCount", node.fileCount}, {"modTime", node.modTime},         {"children", std::move(children)}};
}

// map [--threshold BYTES] [--width N] [--sequential] PATH: the storage-map tree as JSON, with the
// progress counter's totals. --sequential builds it with the one-thread walk instead.
int mapCommand(const std::vector<std::string>& args) {
    uint64_t threshold = 4194304;
    int64_t width = 0;
    bool sequential = false;
    std::string root;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--threshold" && i + 1 < args.size()) {
            threshold = std::stoull(args[++i]);
        } else if (args[i] == "--width" && i + 1 < args.size()) {
            width = std::stoll(args[++i]);
        } else if (args[i] == "--sequential") {
            sequential = true;
        } else {
            root = args[i];
        }
    }
    if (root.empty()) return usage();
    quillmar::WalkProgress progress;
    quillmar::FileNode::Ptr tree;
    if (sequential) {
        quillmar::HardLinks links;
        tree = quillmar::MapScanner::walkSync(root, root, links, threshold, &progress);
    } else {
        tree = quillmar::MapScanner{root, threshold}.scan(&progress, width);
    }
    printJSON({{"tree", nodeJSON(*tree)}, {"files", progress.files()}, {"bytes", progress.bytes()}});
    return 0;
}

// Prints in the stored form: our own writer, "/" escaped, keys sorted, dates in ISO-8601.
void printStored(const nlohmann::json& value) {
    const std::string text = quillmar::Json::pretty(value);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

// Reads "[--min-size BYTES] ROOT…"; false (after saying why) when the size is not a number.
// large [--min-size BYTES] ROOT…: the large-file items of every root, largest first.
int largeCommand(const std::vector<std::string>& args) {
    uint64_t minSize = 52428800;
    std::vector<std::string> roots;
    if (!minSizeAndRoots(args, minSize, roots)) return usage();
    std::vector<quillmar::ClutterWalk::File> files;
    for (const auto& root : roots) {
        auto found = quillmar::LargeFiles::find(minSize, root, nullptr);
        files.insert(files.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.size > b.size; });
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : quillmar::LargeFiles::items(files)) out.push_back(quillmar::Stored::toJson(item));
    printStored(out);
    return 0;
}

// dupes [--min-size BYTES] ROOT…: see DuplicateReport.h.
int dupesCommand(const std::vector<std::string>& args) {
    uint64_t minSize = 1048576;
    std::vector<std::string> roots;
    if (!minSizeAndRoots(args, minSize, roots)) return usage();
    return reportDuplicates(roots, minSize);
}

// similar [--min-size BYTES] [--cap IMAGES] ROOT…: the look-alike photo groups, as the app finds
// them (default threshold, at most 4000 images unless --cap says otherwise), most images first.
int similarCommand(const std::vector<std::string>& args) {
    uint64_t minSize = quillmar::SimilarImages::minimumSize;
    int64_t cap = 4000;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--cap") {
            const std::string text = i + 1 < args.size() ? args[++i] : std::string();
            if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
                std::fprintf(stderr, "The cap must be a whole number of images, not \"%s\".\n", text.c_str());
                return usage();
            }
            cap = std::stoll(text);
        } else {
            rest.push_back(args[i]);
        }
    }
    std::vector<std::string> roots;
    if (!minSizeAndRoots(rest, minSize, roots)) return usage();
    nlohmann::json out = nlohmann::json::array();
    const auto groups = quillmar::SimilarImages::find(roots, quillmar::SimilarImages::defaultThreshold, cap, nullptr,
                                                      minSize);
    for (const auto& group : groups) {
        nlohmann::json images = nlohmann::json::array();
        for (const auto& image : group.images) {
            images.push_back({{"path", image.path},
                              {"size", image.size},
                              {"pixels", image.pixels},
                              {"modified", quillmar::isoDateText(image.modified)}});
        }
        out.push_back({{"best", group.best()}, {"images", std::move(images)}});
    }
    printStored(out);
    return 0;
}

// cloud: the cloud providers under the home folder with their downloaded files of 10 MiB or more.
int cloudCommand(const std::vector<std::string>& args) {
    if (!args.empty()) return usage();
    nlohmann::json out = nlohmann::json::array();
    for (const auto& provider : quillmar::CloudFiles::scan(10485760, nullptr)) {
        nlohmann::json files = nlohmann::json::array();
        for (const auto& file : provider.files) {
            files.push_back({{"path", file.path}, {"size", file.size}, {"modTime", file.modTime}, {"fileID", file.fileID}});
        }
        out.push_back({{"name", provider.name},
                       {"root", provider.root},
                       {"symbol", provider.symbol},
                       {"downloadedBytes", provider.downloadedBytes()},
                       {"files", std::move(files)}});
    }
    printStored(out);
    return 0;
}

// Start-up items, login items and maintenance routines: one function per verb.

nlohmann::json shellResultJSON(const quillmar::ChildResult& result) {
    return {{"status", result.status}, {"stdout", result.stdout}, {"stderr", result.stderr}};
}

nlohmann::json launchItemJSON(const quillmar::LaunchItem& item) {
    nlohmann::json out{{"label", item.label},
                       {"plist", item.plist},
                       {"scope", std::string(quillmar::LaunchScope::rawValue(item.scope))},
                       {"runAtLoad", item.runAtLoad},
                       {"keepAlive", item.keepAlive},
                       {"disabled", item.disabled},
                       {"loaded", item.loaded},
                       {"editable", item.editable()},
                       {"displayName", item.displayName()},
                       {"aliases", item.aliases}};
    if (item.program) out["program"] = *item.program;
    if (item.modified) out["modified"] = quillmar::isoDateText(*item.modified);
    return out;
}

// startup: the launch items of the three folders, sorted as the screen lists them.
int startupCommand(const std::vector<std::string>& args) {
    if (!args.empty()) return usage();
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : quillmar::Startup::launchItems()) out.push_back(launchItemJSON(item));
    printStored(out);
    return 0;
}

// startup-disable PLIST / startup-enable PLIST: switches the listed item with that property list.
int startupSwitchCommand(const std::vector<std::string>& args, bool enable) {
    if (args.size() != 1) return usage();
    for (const auto& item : quillmar::Startup::launchItems()) {
        if (item.plist != args.front()) continue;
        printStored(shellResultJSON(enable ? quillmar::Startup::enable(item) : quillmar::Startup::disable(item)));
        return 0;
    }
    std::fprintf(stderr, "No launch item has the property list %s.\n", args.front().c_str());
    return 1;
}

// login-items: {"items": [{"name", "path" (an autostart entry's), "note" (when unreadable)}, …]},
// {"notAuthorized": text} or {"failed": text}.
int loginItemsCommand(const std::vector<std::string>& args) {
    if (!args.empty()) return usage();
    using Kind = quillmar::Startup::LoginItemsResult::Kind;
    const auto result = quillmar::Startup::loginItems();
    nlohmann::json items = nlohmann::json::array();
    for (const auto& item : result.items) {
        nlohmann::json row = {{"name", item.name}};
        if (!item.path.empty()) row["path"] = item.path;
        if (item.note) row["note"] = *item.note;
        items.push_back(std::move(row));
    }
    switch (result.kind) {
        case Kind::items: printStored({{"items", items}}); break;
        case Kind::notAuthorized: printStored({{"notAuthorized", result.message}}); break;
        case Kind::failed: printStored({{"failed", result.message}}); break;
    }
    return 0;
}

// login-remove ID: removes the listed login item of that id (an autostart entry's file, else the
// name System Events gives).
int loginRemoveCommand(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage();
    for (const auto& item : quillmar::Startup::loginItems().items) {
        if (item.id() != args.front()) continue;
        printStored(shellResultJSON(quillmar::Startup::removeLoginItem(item)));
        return 0;
    }
    std::fprintf(stderr, "No login item has the id %s.\n", args.front().c_str());
    return 1;
}

// maintenance [--prompt PROGRAM] ID: runs the routine of that id (any other id included, which
// runs nothing). --prompt puts PROGRAM in place of the administrator prompt, even as root.
int maintenanceCommand(std::vector<std::string> args) {
    if (args.size() == 3 && args.front() == "--prompt") {
        quillmar::ChildProcess::setAdminPromptForTesting(args[1]);
        quillmar::ChildProcess::setAlwaysPromptForTesting(true);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 1) return usage();
    quillmar::MaintenanceTask task = quillmar::MaintenanceTask::named(args.front()).value_or(quillmar::MaintenanceTask{});
    task.id = args.front();
    printStored(shellResultJSON(task.run()));
    return 0;
}

// snapshots: the number of local snapshots the purgeable-space routine would remove.
int snapshotsCommand(const std::vector<std::string>& args) {
    if (!args.empty()) return usage();
    std::printf("%d\n", quillmar::MaintenanceTask::localSnapshotCount());
    return 0;
}

// updates: the three update channels as one object; appStore is null when mas is missing.
nlohmann::json optionalJSON(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json updateJSON(const AppUpdate& update) {
    return {{"id", update.id()},
            {"name", update.name},
            {"appPath", optionalJSON(update.appPath)},
            {"installed", update.installed},
            {"latest", update.latest},
            {"channel", quillmar::channelText(update.channel)},
            {"caskToken", optionalJSON(update.caskToken)},
            {"releaseNotes", optionalJSON(update.releaseNotes)},
            {"masID", optionalJSON(update.masID)}};
}

nlohmann::json updatesJSON(const std::vector<AppUpdate>& updates) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& update : updates) list.push_back(updateJSON(update));
    return list;
}

int updatesCommand() {
    auto homebrew = std::async(std::launch::async, [] { return Updates::homebrew(); });
    auto appStore = std::async(std::launch::async, [] { return Updates::appStore(); });
    const auto sparkle = Updates::sparkle(AppInventory::list());
    const auto store = appStore.get();
    printJSON({{"homebrew", updatesJSON(homebrew.get())},
               {"sparkle", updatesJSON(sparkle)},
               {"appStore", store ? updatesJSON(*store) : nlohmann::json(nullptr)}});
    return 0;
}

// appcast FILE: the feed's newest release, or null.
int appcastCommand(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage();
    std::ifstream file(args[0], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "quillmar-probe: %s could not be read.\n", args[0].c_str());
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto entry = Appcast::latest(bytes);
    printJSON(entry ? nlohmann::json{{"shortVersion", optionalJSON(entry->shortVersion)},
                                     {"version", optionalJSON(entry->version)},
                                     {"notes", optionalJSON(entry->notes)}}
                    : nlohmann::json(nullptr));
    return 0;
}

// --- System load: sample and processes. Both read the kernel's files below --root (default "/").

struct Sampling {
    long count = 0;
    double interval = 1;
    bool timings = false;
};

// Reads "N [--interval SECONDS] [--timings]"; false (after saying why) on anything else.
bool samplingArguments(const std::vector<std::string>& args, bool allowTimings, Sampling& sampling) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--interval" && i + 1 < args.size()) {
            char* end = nullptr;
            sampling.interval = std::strtod(args[++i].c_str(), &end);
            if (*end != '\0' || !(sampling.interval >= 0 && sampling.interval <= 3600)) {
                std::fprintf(stderr, "The interval must be a number of seconds from 0 to 3600, not \"%s\".\n",
                             args[i].c_str());
                return false;
            }
        } else if (allowTimings && args[i] == "--timings") {
            sampling.timings = true;
        } else if (sampling.count == 0 && !args[i].empty() &&
                   args[i].find_first_not_of("0123456789") == std::string::npos && args[i].size() <= 6) {
            sampling.count = std::stol(args[i]);
        } else {
            std::fprintf(stderr, "Unknown or incomplete argument \"%s\".\n", args[i].c_str());
            return false;
        }
    }
    if (sampling.count < 1) std::fputs("Give the number of samples, at least 1.\n", stderr);
    return sampling.count >= 1;
}

void pause(const Sampling& sampling, long taken) {
    if (taken < sampling.count) std::this_thread::sleep_for(std::chrono::duration<double>(sampling.interval));
}

// sample N: N snapshots, one JSON object per line.
int sampleCommand(const std::vector<std::string>& args) {
    Sampling sampling;
    if (!samplingArguments(args, false, sampling)) return usage();
    quillmar::StatsSampler sampler(quillmar::SystemRoot::root());
    for (long taken = 1; taken <= sampling.count; ++taken) {
        const auto snapshot = sampler.sample();
        nlohmann::json line{{"cpu", snapshot.cpu},
                            {"memoryUsed", snapshot.memoryUsed},
                            {"memoryTotal", snapshot.memoryTotal},
                            {"pressure", static_cast<int>(snapshot.pressure)},
                            {"pressureLabel", quillmar::MemoryPressureInfo::label(snapshot.pressure)},
                            {"swapUsed", snapshot.swapUsed},
                            {"disk", {{"total", snapshot.disk.total}, {"free", snapshot.disk.free}}},
                            {"netIn", snapshot.netIn},
                            {"netOut", snapshot.netOut},
                            {"uptime", snapshot.uptime}};
        if (const auto& battery = snapshot.battery) {
            line["battery"] = {{"percent", battery->percent}, {"charging", battery->charging}, {"onAC", battery->onAC}};
            if (battery->cycleCount) line["battery"]["cycleCount"] = *battery->cycleCount;
            if (battery->condition) line["battery"]["condition"] = *battery->condition;
        }
        std::printf("%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        std::fflush(stdout);
        pause(sampling, taken);
    }
    return 0;
}

// processes N: the groups of the last of N samples, most memory first. --timings prints each
// sample's duration and allocations on standard error.
int processesCommand(const std::vector<std::string>& args) {
    Sampling sampling;
    if (!samplingArguments(args, true, sampling)) return usage();
    quillmar::ProcessSampler sampler(quillmar::SystemRoot::root());
    std::vector<quillmar::AppUsage> groups;
    for (long taken = 1; taken <= sampling.count; ++taken) {
        groups.clear();
        const uint64_t allocatedBefore = quillmar::testing::allocationCount();
        const auto start = std::chrono::steady_clock::now();
        groups = sampler.sample();
        const auto duration = std::chrono::steady_clock::now() - start;
        const uint64_t allocated = quillmar::testing::allocationCount() - allocatedBefore;
        if (sampling.timings) {
            int64_t processes = 0;
            for (const auto& group : groups) processes += group.processCount;
            std::fprintf(stderr, "sample %ld: %lld ns, %llu allocations, %lld processes, %zu groups\n", taken,
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count()),
                         static_cast<unsigned long long>(allocated), static_cast<long long>(processes), groups.size());
        }
        pause(sampling, taken);
    }
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return a.memory != b.memory ? a.memory > b.memory : a.key < b.key;
    });
    nlohmann::json out = nlohmann::json::array();
    for (const auto& group : groups) {
        nlohmann::json entry{{"key", group.key},
                             {"name", group.name},
                             {"memory", group.memory},
                             {"cpu", group.cpu},
                             {"processCount", group.processCount},
                             {"pids", group.pids},
                             {"mainProcessMemory", group.mainProcessMemory},
                             {"ownedByUser", group.ownedByUser}};
        if (group.bundlePath) entry["bundlePath"] = *group.bundlePath;
        if (group.mainProcess) entry["mainProcess"] = *group.mainProcess;
        out.push_back(std::move(entry));
    }
    printJSON(out);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Installed apps, leftovers, add-ons and orphans: the records with their own field names, dates
// as ISO-8601 text and absent values as null.

template <class T>
nlohmann::json orNull(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json orNull(const std::optional<quillmar::Date>& date) {
    return date ? nlohmann::json(quillmar::isoDateText(*date)) : nlohmann::json(nullptr);
}

// apps: the installed apps in the inventory's order.
int appsCommand(const std::vector<std::string>& args) {
    if (!args.empty()) return usage();
    nlohmann::json out = nlohmann::json::array();
    for (const auto& app : quillmar::AppInventory::list()) {
        out.push_back({{"path", app.path},
                       {"name", app.name},
                       {"bundleID", orNull(app.bundleID)},
                       {"version", orNull(app.version)},
                       {"buildVersion", orNull(app.buildVersion)},
                       {"lastUsed", orNull(app.lastUsed)},
                       {"source", quillmar::AppSourceInfo::rawValue(app.source)},
                       {"caskToken", orNull(app.caskToken)},
                       {"sparkleFeed", orNull(app.sparkleFeed)},
                       {"teamID", orNull(app.teamID)},
                       {"isAppleSigned", app.isAppleSigned}});
    }
    printStored(out);
    return 0;
}

// leftovers APP_PATH [--include-app]: the clean items of the app's leftovers, the app's own first
// when asked.
int leftoversCommand(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--include-app")) return usage();
    const auto app = quillmar::AppInventory::inspect(args[0], quillmar::AppInventory::caskAppNames());
    if (!app) {
        std::fprintf(stderr, "%s is one of Apple's own apps, which are not uninstalled.\n", args[0].c_str());
        return 1;
    }
    const auto leftovers = quillmar::Leftovers::find(*app);
    const uint64_t appSize = quillmar::Sizer::size(app->path).bytes;
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : quillmar::Leftovers::items(*app, leftovers, appSize, args.size() == 2))
        out.push_back(quillmar::Stored::toJson(item));
    printStored(out);
    return 0;
}

// orphans: the orphaned leftovers of the apps that are not installed, each with its clean item.
int orphansCommand(const std::vector<std::string>& args) {
    if (!args.empty()) return usage();
    nlohmann::json out = nlohmann::json::array();
    for (const auto& orphan : quillmar::Leftovers::orphans(quillmar::AppInventory::list())) {
        out.push_back({{"path", orphan.path},
                       {"bundleID", orphan.bundleID},
                       {"kind", orphan.kind},
                       {"size", orphan.size},
                       {"lastModified", orNull(orphan.lastModified)},
                       {"item", quillmar::Stored::toJson(quillmar::Leftovers::items({orphan}).front())}});
    }
    printStored(out);
    return 0;
}

// addons: the clean items of the user's add-ons, the ones offered for removal, in list order.
int addonsCommand(const std::vector<std::string>& args) {
    if (!args.empty()) return usage();
    std::vector<quillmar::SystemExtensionItem> users;
    for (auto& addOn : quillmar::AppExtensions::list()) {
        if (!addOn.isSystemWide) users.push_back(std::move(addOn));
    }
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : quillmar::AppExtensions::items(users)) out.push_back(quillmar::Stored::toJson(item));
    printStored(out);
    return 0;
}

// signing PATH: the path's SigningInfo as JSON, with its summary.
int signingCommand(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage();
    const auto info = quillmar::Signing::check(args[0]);
    auto json = quillmar::toJson(info);
    json["summary"] = info.summary();
    printJSON(json);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Malware engines and scans

void printLine(const nlohmann::json& value) {
    const std::string text = quillmar::Json::compact(value) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// malware quick|full [--no-clamav] [--progress] [EXTRA…]: one JSON line per detection as it
// comes, then the summary's line. With --progress, a line {"seconds", "checked", "planned"} on
// the standard error every 0.25 s while the scan runs.
int malwareCommand(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    const auto mode = args.front() == "quick" ? quillmar::MalwareScan::Mode::quick
                      : args.front() == "full" ? quillmar::MalwareScan::Mode::full
                                               : std::optional<quillmar::MalwareScan::Mode>();
    if (!mode) return usage();
    bool useClamAV = true;
    bool progress = false;
    std::vector<std::string> extras;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--no-clamav") useClamAV = false;
        else if (args[i] == "--progress") progress = true;
        else extras.push_back(args[i]);
    }
    std::mutex printing;
    quillmar::MalwareScan scan;
    std::atomic<bool> done{false};
    std::thread reporter;
    if (progress) {
        reporter = std::thread([&] {
            const auto start = std::chrono::steady_clock::now();
            while (!done) {
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const auto planned = scan.planned();
                const std::string line = quillmar::Json::compact(
                                             {{"seconds", seconds},
                                              {"checked", scan.checked()},
                                              {"planned", planned ? nlohmann::json(*planned) : nlohmann::json()}}) +
                                         "\n";
                std::fwrite(line.data(), 1, line.size(), stderr);
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });
    }
    const auto summary = scan.run(*mode, extras, useClamAV, [&](const quillmar::Detection& detection) {
        std::lock_guard<std::mutex> guard(printing);
        printLine(quillmar::Stored::toJson(detection));
    });
    done = true;
    if (reporter.joinable()) reporter.join();
    printLine(quillmar::Stored::toJson(summary));
    return 0;
}

// engines: what the scan would run with, as one JSON object.
int enginesCommand(const std::vector<std::string>& args) {
    if (!args.empty()) return usage();
    namespace Engines = quillmar::MalwareEngines;
    printStored({{"yr", orNull(Engines::yr())},
                 {"clamscan", orNull(Engines::clamscan())},
                 {"freshclam", orNull(Engines::freshclam())},
                 {"xprotectVersion", orNull(Engines::xprotectVersion())},
                 {"xprotectRuleCount", Engines::xprotectRuleCount()},
                 {"xprotectDate", orNull(Engines::xprotectDate())},
                 {"clamReady", Engines::clamReady()},
                 {"clamSignatureFiles", Engines::clamSignatureFiles()},
                 {"clamSignatureDate", orNull(Engines::clamSignatureDate())},
                 {"clamSignatureBytes", Engines::clamSignatureBytes()}});
    return 0;
}

// audit [--login-items]: the persistence audit's sorted items as JSON, keys in field order.
int auditCommand(const std::vector<std::string>& args) {
    if (args.size() > 1 || (args.size() == 1 && args[0] != "--login-items")) return usage();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& item : quillmar::PersistenceAudit::run({.includeLoginItems = !args.empty()}))
        list.push_back(quillmar::toJson(item));
    std::puts(list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return 0;
}


// audit-disable ID: switches the audit's item of that id off into the quarantine and prints the
// entry; a failure's sentence on standard error with status 1.
int auditDisableCommand(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage();
    for (const auto& item : quillmar::PersistenceAudit::run({})) {
        if (item.id != args[0]) continue;
        try {
            printJSON(quillmar::toJson(quillmar::Quarantine::disable(item)));
            return 0;
        } catch (const quillmar::Quarantine::Failure& failure) {
            std::fprintf(stderr, "%s\n", failure.what());
            return 1;
        }
    }
    std::fprintf(stderr, "No audit item has the id %s.\n", args[0].c_str());
    return 1;
}

// quarantine add PATH REASON | list | restore ID | delete ID: the store's entries as JSON; a
// failure's sentence on standard error with status 1.
int quarantineCommand(const std::vector<std::string>& args) {
    namespace Quarantine = quillmar::Quarantine;
    auto byID = [](const std::string& id) -> std::optional<quillmar::QuarantineEntry> {
        for (auto& entry : Quarantine::list())
            if (entry.id == id) return entry;
        return std::nullopt;
    };
    try {
        if (args.size() == 3 && args[0] == "add") {
            printJSON(quillmar::toJson(Quarantine::add(args[1], args[2])));
        } else if (args.size() == 1 && args[0] == "list") {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& entry : Quarantine::list()) list.push_back(quillmar::toJson(entry));
            printJSON(list);
        } else if (args.size() == 2 && (args[0] == "restore" || args[0] == "delete")) {
            const auto entry = byID(args[1]);
            if (!entry) throw Quarantine::Failure("No quarantined item has the id " + args[1] + ".");
            if (args[0] == "restore") Quarantine::restore(*entry);
            else Quarantine::remove(*entry);
        } else {
            return usage();
        }
    } catch (const Quarantine::Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}

// privacy: the privacy clean items in their stored JSON form.
int privacyCommand(const std::vector<std::string>& args) {
    if (!args.empty()) return usage();
    nlohmann::json list = nlohmann::json::array();
    for (const auto& item : quillmar::Privacy::scan()) list.push_back(quillmar::Stored::toJson(item));
    printStored(list);
    return 0;
}

// The most memory this process has held resident, in KiB, as the kernel counts it for the
// process's own address space (VmHWM); -1 when unknown. The rusage figure a parent gets would
// also count the parent's own memory, which a child started with vfork shares until it runs this
// program.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

int runCommand(const std::string& command, const std::vector<std::string>& args);

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Test-only options before the verb (the shipped tool has none of them): --root DIR puts a
    // fake system in front of every absolute system location; --signatures FILE answers
    // code-signature questions from a fixture map; --peak-memory ends the standard error output
    // with the line "Peak memory: N KiB".
    bool peakMemory = false;
    while (!args.empty() && (args.front() == "--peak-memory" ||
                             (args.size() >= 2 && (args.front() == "--root" || args.front() == "--signatures")))) {
        if (args.front() == "--peak-memory") {
            peakMemory = true;
            args.erase(args.begin());
            continue;
        }
        if (args.front() == "--root") quillmar::SystemRoot::setRootForTesting(args[1]);
        else quillmar::CodeSignature::setFixtureForTesting(args[1]);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return usage();
    const std::string command = args.front();
    args.erase(args.begin());
    const int status = runCommand(command, args);
    if (peakMemory) std::fprintf(stderr, "Peak memory: %ld KiB\n", peakResidentKiB());
    return status;
}

namespace {

int runCommand(const std::string& command, const std::vector<std::string>& args) {
    if (command == "size") return sizeCommand(args);
    if (command == "list") return listCommand(args);
    if (command == "map") return mapCommand(args);
    if (command == "large") return largeCommand(args);
    if (command == "dupes") return dupesCommand(args);
    if (command == "similar") return similarCommand(args);
    if (command == "cloud") return cloudCommand(args);
    if (command == "updates") return updatesCommand();
    if (command == "appcast") return appcastCommand(args);
    if (command == "startup") return startupCommand(args);
    if (command == "startup-disable") return startupSwitchCommand(args, false);
    if (command == "startup-enable") return startupSwitchCommand(args, true);
    if (command == "login-items") return loginItemsCommand(args);
    if (command == "login-remove") return loginRemoveCommand(args);
    if (command == "maintenance") return maintenanceCommand(args);
    if (command == "snapshots") return snapshotsCommand(args);
    if (command == "apps") return appsCommand(args);
    if (command == "leftovers") return leftoversCommand(args);
    if (command == "orphans") return orphansCommand(args);
    if (command == "addons") return addonsCommand(args);
    if (command == "signing") return signingCommand(args);
    if (command == "malware") return malwareCommand(args);
    if (command == "engines") return enginesCommand(args);
    if (command == "audit") return auditCommand(args);
    if (command == "audit-disable") return auditDisableCommand(args);
    if (command == "quarantine") return quarantineCommand(args);
    if (command == "privacy") return privacyCommand(args);
    if (command == "sample") return sampleCommand(args);
    if (command == "processes") return processesCommand(args);
    return usage();
}

}  // namespace
