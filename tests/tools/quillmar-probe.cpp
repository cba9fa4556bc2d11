// quillmar-probe: exposes core operations that the command line does not, so they can be
// checked and timed from a shell. Test tooling, not part of the product.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Bulk.h"
#include "Clutter/CloudFiles.h"
#include "Clutter/ClutterWalk.h"
#include "Clutter/Duplicates.h"
#include "Clutter/SimilarImages.h"
#include "Json.h"
#include "MapScanner.h"
#include "Platform/CodeSignature.h"
#include "Platform/SystemRoot.h"
#include "Protection/Engines.h"
#include "Protection/MalwareScan.h"
#include "Protection/Signing.h"

namespace {

using quillmar::BulkEntry;
using quillmar::SizeResult;

int usage() {
    std::fputs("usage: quillmar-probe [--root DIR] [--signatures FILE] VERB …\n"
               "       quillmar-probe signing PATH\n"
               "       quillmar-probe size [--single] PATH…\n"
               "       quillmar-probe list PATH\n"
               "       quillmar-probe map [--threshold BYTES] [--width N] [--sequential] PATH\n"
               "       quillmar-probe large [--min-size BYTES] ROOT…\n"
               "       quillmar-probe dupes [--min-size BYTES] ROOT…\n"
               "       quillmar-probe similar [--min-size BYTES] ROOT…\n"
               "       quillmar-probe cloud\n"
               "       quillmar-probe malware quick|full [--no-clamav] [EXTRA…]\n"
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
bool minSizeAndRoots(const std::vector<std::string>& args, uint64_t& minSize, std::vector<std::string>& roots) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--min-size") {
            const std::string text = i + 1 < args.size() ? args[++i] : std::string();
            const bool digits = !text.empty() && text.size() <= 19 &&
                                text.find_first_not_of("0123456789") == std::string::npos;
            if (!digits) {
                std::fprintf(stderr, "The minimum size must be a whole number of bytes, not \"%s\".\n", text.c_str());
                return false;
            }
            minSize = std::stoull(text);
        } else {
            roots.push_back(args[i]);
        }
    }
    return !roots.empty();
}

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

// dupes [--min-size BYTES] ROOT…: the duplicate groups in the finder's order.
int dupesCommand(const std::vector<std::string>& args) {
    uint64_t minSize = 1048576;
    std::vector<std::string> roots;
    if (!minSizeAndRoots(args, minSize, roots)) return usage();
    nlohmann::json out = nlohmann::json::array();
    for (const auto& group : quillmar::Duplicates::find(roots, minSize, nullptr)) {
        nlohmann::json files = nlohmann::json::array();
        for (const auto& file : group.files) {
            nlohmann::json entry{{"path", file.path},
                                 {"size", file.size},
                                 {"modified", quillmar::Stored::dateText(file.modified)},
                                 {"privateSize", file.privateSize}};
            if (file.cloneID) entry["cloneID"] = *file.cloneID;
            files.push_back(std::move(entry));
        }
        out.push_back({{"hash", group.hash}, {"size", group.size}, {"files", std::move(files)}});
    }
    printStored(out);
    return 0;
}

// similar [--min-size BYTES] ROOT…: the look-alike photo groups, as the app finds them (default
// threshold, at most 4000 images), most images first.
int similarCommand(const std::vector<std::string>& args) {
    uint64_t minSize = quillmar::SimilarImages::minimumSize;
    std::vector<std::string> roots;
    if (!minSizeAndRoots(args, minSize, roots)) return usage();
    nlohmann::json out = nlohmann::json::array();
    const auto groups = quillmar::SimilarImages::find(roots, quillmar::SimilarImages::defaultThreshold, 4000, nullptr,
                                                      minSize);
    for (const auto& group : groups) {
        nlohmann::json images = nlohmann::json::array();
        for (const auto& image : group.images) {
            images.push_back({{"path", image.path},
                              {"size", image.size},
                              {"pixels", image.pixels},
                              {"modified", quillmar::Stored::dateText(image.modified)}});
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

template <class T>
nlohmann::json orNull(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json();
}

// malware quick|full [--no-clamav] [EXTRA…]: one JSON line per detection as it comes, then the
// summary's line.
int malwareCommand(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    const auto mode = args.front() == "quick" ? quillmar::MalwareScan::Mode::quick
                      : args.front() == "full" ? quillmar::MalwareScan::Mode::full
                                               : std::optional<quillmar::MalwareScan::Mode>();
    if (!mode) return usage();
    bool useClamAV = true;
    std::vector<std::string> extras;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--no-clamav") useClamAV = false;
        else extras.push_back(args[i]);
    }
    std::mutex printing;
    quillmar::MalwareScan scan;
    const auto summary = scan.run(*mode, extras, useClamAV, [&](const quillmar::Detection& detection) {
        std::lock_guard<std::mutex> guard(printing);
        printLine(quillmar::Stored::toJson(detection));
    });
    printLine(quillmar::Stored::toJson(summary));
    return 0;
}

// engines: what the scan would run with, as one JSON object.
int enginesCommand(const std::vector<std::string>& args) {
    if (!args.empty()) return usage();
    namespace Engines = quillmar::MalwareEngines;
    const auto date = [](const std::optional<quillmar::Date>& value) {
        return value ? nlohmann::json(quillmar::Stored::dateText(*value)) : nlohmann::json();
    };
    printStored({{"yr", orNull(Engines::yr())},
                 {"clamscan", orNull(Engines::clamscan())},
                 {"freshclam", orNull(Engines::freshclam())},
                 {"xprotectVersion", orNull(Engines::xprotectVersion())},
                 {"xprotectRuleCount", Engines::xprotectRuleCount()},
                 {"xprotectDate", date(Engines::xprotectDate())},
                 {"clamReady", Engines::clamReady()},
                 {"clamSignatureFiles", Engines::clamSignatureFiles()},
                 {"clamSignatureDate", date(Engines::clamSignatureDate())},
                 {"clamSignatureBytes", Engines::clamSignatureBytes()}});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Test-only options before the verb (the shipped tool has none of them): --root DIR puts a
    // fake system in front of every absolute system location; --signatures FILE answers
    // code-signature questions from a fixture map.
    while (args.size() >= 2 && (args.front() == "--root" || args.front() == "--signatures")) {
        if (args.front() == "--root") quillmar::SystemRoot::setRootForTesting(args[1]);
        else quillmar::CodeSignature::setFixtureForTesting(args[1]);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return usage();
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "size") return sizeCommand(args);
    if (command == "list") return listCommand(args);
    if (command == "map") return mapCommand(args);
    if (command == "large") return largeCommand(args);
    if (command == "dupes") return dupesCommand(args);
    if (command == "similar") return similarCommand(args);
    if (command == "cloud") return cloudCommand(args);
    if (command == "signing") return signingCommand(args);
    if (command == "malware") return malwareCommand(args);
    if (command == "engines") return enginesCommand(args);
    return usage();
}
