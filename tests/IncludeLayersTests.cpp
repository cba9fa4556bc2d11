// The layers of the core and the app, read from every #include "…" of core/ and app/, and the
// layer map in README.md that describes them. A lower layer never includes a higher one, and a
// feature folder never includes another feature folder:
//
//   core: leaf helpers < core/Platform/ < records and services (with core/Cleaning/) < feature folders
//   app:  app/Platform/ < Kit < Shell < feature folders (the core below them all)
//
// Inside core/Storage the three scanners that the storage scan runs never include one another,
// and the parts they are assembled from include no scanner.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// The rules

// The files at the top of core/ that include nothing of ours, so every layer can use them. Every
// other file there is a record or a service.
const std::set<std::string> coreLeafHelpers = {"Concurrency", "Date", "Hashing", "PathText", "Text"};

// Feature folders whose files sit on tiers, highest first: a file includes only files of lower
// tiers and the folder's parts (its files on no tier), never a peer of its own tier, and a part
// includes no file on a tier.
const std::map<std::string, std::vector<std::set<std::string>>> coreFeatureTiers = {
    {"Storage", {{"Scan"}, {"ProjectScanner", "KnownLocations", "SystemJunk"}}},
};

// The app's folders below its features, lowest first.
const std::vector<std::string> appLowerFolders = {"Platform", "Kit", "Shell"};

// The one file of Shell that includes every feature model: the registrations.
const std::string appRegistrations = "app/Shell/Features.cpp";

// Includes of the app that go up a layer or across to another feature, not yet mended. While
// this is true they are reported and let pass, and only a new one fails; set it to false (and
// empty the list) to hold the app to its layers as the core is held.
constexpr bool appKnownCrossingsAllowed = true;
const std::set<std::string> appKnownCrossings = {
    "app/MenuBar/MenuBarController.cpp -> app/Performance/PerformanceModel.h",
    "app/MenuBar/MenuBarController.cpp -> app/Performance/PerformanceText.h",
    "app/MenuBar/MenuBarController.cpp -> app/Performance/ScreenCleaner.h",
    "app/Shell/DebugHook.cpp -> app/MenuBar/MenuBarGlyph.h",
    "app/Shell/QuillmarApp.cpp -> app/MenuBar/MenuBarTray.h",
};

// A file's place in the layers: its layer's rank (higher includes lower), its folder, and for
// the core its module (the path without extension below core/).
struct Place {
    int rank = 0;
    std::string folder;
    std::string module;
    bool app = false;
    std::string layerName;
};

std::string withoutExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

// `path` is relative to the repository, starting with "core/" or "app/".
Place placeOf(const std::string& path) {
    Place place;
    const fs::path relative = fs::path(path).lexically_relative(path.starts_with("app/") ? "app" : "core");
    const std::string first = relative.begin()->string();
    const bool nested = std::distance(relative.begin(), relative.end()) > 1;
    if (path.starts_with("app/")) {
        place.app = true;
        place.folder = first;
        const auto lower = std::find(appLowerFolders.begin(), appLowerFolders.end(), first);
        place.rank = lower == appLowerFolders.end() ? 10 + static_cast<int>(appLowerFolders.size())
                                                    : 10 + static_cast<int>(lower - appLowerFolders.begin());
        place.layerName = lower == appLowerFolders.end() ? "the app feature " + first : "the app's " + first;
        return place;
    }
    place.module = withoutExtension(relative.string());
    if (!nested) {
        const bool leaf = coreLeafHelpers.count(place.module) != 0;
        place.rank = leaf ? 0 : 2;
        place.layerName = leaf ? "the leaf helper " + place.module : "the records and services";
    } else if (first == "Cleaning") {
        // The cleaning executor is the one gate every removal goes through: a service below the
        // features, kept in a folder of its own.
        place.rank = 2;
        place.folder = first;
        place.layerName = "the cleaning service core/Cleaning";
    } else if (first == "Platform") {
        place.rank = 1;
        place.folder = first;
        place.layerName = "core/Platform";
    } else {
        place.rank = 3;
        place.folder = first;
        place.layerName = "the feature folder core/" + first;
    }
    return place;
}

// The tier of a file in its feature folder: 0 for the highest, the tier count for a part.
size_t tierOf(const Place& place) {
    const auto tiers = coreFeatureTiers.find(place.folder);
    if (tiers == coreFeatureTiers.end()) return 0;
    const std::string name = fs::path(place.module).filename().string();
    for (size_t i = 0; i < tiers->second.size(); ++i)
        if (tiers->second[i].count(name) != 0) return i;
    return tiers->second.size();
}

// What is wrong with `from` including `to` (both relative to the repository), or nothing.
std::optional<std::string> judge(const std::string& from, const std::string& to) {
    const Place a = placeOf(from), b = placeOf(to);
    if (a.app && !b.app) return std::nullopt;  // the core lies below the whole app
    if (!a.app && b.app) return "the core includes the app";
    if (!a.app && a.module == b.module) return std::nullopt;  // a file's own header
    if (!a.app && a.rank == 0) return a.layerName + " includes " + to + ": leaf helpers include nothing of ours";
    if (b.rank > a.rank) return "goes up from " + a.layerName + " to " + b.layerName;
    const bool features = a.app ? a.rank == 10 + static_cast<int>(appLowerFolders.size()) : a.rank == 3;
    if (features && b.rank == a.rank && a.folder != b.folder)
        return "goes across from " + a.layerName + " to " + b.layerName;
    if (!a.app && features && a.folder == b.folder) {
        const size_t tiers = coreFeatureTiers.count(a.folder) ? coreFeatureTiers.at(a.folder).size() : 0;
        const size_t tierA = tierOf(a), tierB = tierOf(b);
        if (tierB < tierA) return "goes up within core/" + a.folder + ": " + to + " assembles " + from;
        if (tierB == tierA && tierA < tiers) return "goes across within core/" + a.folder + " between peers";
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Reading the includes

const fs::path& repository() {
    static const fs::path root = fs::path(QUILLMAR_TEST_SOURCE_DIR).parent_path();
    return root;
}

std::string relativeToRepository(const fs::path& path) {
    return path.lexically_normal().lexically_relative(repository()).generic_string();
}

std::vector<std::string> quotedIncludes(const fs::path& file) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> names;
    std::ifstream in(file);
    std::string line;
    std::smatch match;
    while (std::getline(in, line))
        if (std::regex_search(line, match, include)) names.push_back(match[1]);
    return names;
}

std::vector<fs::path> sourcesBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Where the compiler finds a quoted include: beside the including file, then (for the app) below
// app/ and in every app folder, then below core/. Absent for a header that is none of ours.
std::optional<fs::path> resolve(const fs::path& file, const std::string& name,
                                const std::map<std::string, fs::path>& appHeaders) {
    const fs::path core = repository() / "core", app = repository() / "app";
    std::vector<fs::path> candidates{file.parent_path() / name};
    if (relativeToRepository(file).starts_with("app/")) {
        candidates.push_back(app / name);
        if (const auto found = appHeaders.find(name); found != appHeaders.end()) candidates.push_back(found->second);
    }
    candidates.push_back(core / name);
    for (const auto& candidate : candidates)
        if (fs::is_regular_file(candidate)) return candidate;
    return std::nullopt;
}

struct Crossing {
    std::string from, to, why;
    std::string text() const { return from + " -> " + to; }
};

std::vector<Crossing> crossingsInTree() {
    std::map<std::string, fs::path> appHeaders;
    for (const auto& file : sourcesBelow(repository() / "app"))
        if (file.extension() == ".h") appHeaders.emplace(file.filename().string(), file);
    std::vector<Crossing> crossings;
    for (const char* top : {"core", "app"}) {
        for (const auto& file : sourcesBelow(repository() / top)) {
            for (const auto& name : quotedIncludes(file)) {
                const auto target = resolve(file, name, appHeaders);
                if (!target) continue;
                const std::string from = relativeToRepository(file), to = relativeToRepository(*target);
                if (auto why = judge(from, to)) crossings.push_back({from, to, *why});
            }
        }
    }
    return crossings;
}

// ---------------------------------------------------------------------------------------------
// README's layer map

std::string layoutSection() {
    std::ifstream in(repository() / "README.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const size_t start = all.find("\n## Layout\n");
    if (start == std::string::npos) return "";
    const size_t end = all.find("\n## ", start + 1);
    return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The names written in backticks in the bullet of the layout that begins with `opening`
// (up to the next bullet of the same or a higher level), without their extensions.
std::set<std::string> namesInBullet(const std::string& layout, const std::string& opening) {
    std::set<std::string> names;
    const size_t start = layout.find(opening);
    if (start == std::string::npos) return names;
    const size_t lineStart = layout.rfind('\n', start) + 1;
    const std::string indent = layout.substr(lineStart, layout.find_first_not_of(' ', lineStart) - lineStart);
    size_t end = start;
    for (;;) {
        end = layout.find('\n', end + 1);
        if (end == std::string::npos) break;
        const size_t next = layout.find_first_not_of(' ', end + 1);
        if (next == std::string::npos) break;
        if (layout.compare(next, 2, "- ") == 0 && next - (end + 1) <= indent.size()) break;
    }
    static const std::regex quoted("`([^`]+)`");
    const std::string bullet = layout.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (std::sregex_iterator it(bullet.begin(), bullet.end(), quoted), done; it != done; ++it) {
        std::string name = (*it)[1];
        if (name.ends_with(".cpp") || name.ends_with(".h")) name = withoutExtension(name);
        names.insert(name);
    }
    return names;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The rules themselves, on planted includes

TEST(IncludeLayers, TheRulesCatchEveryIncludeThatGoesUpOrAcross) {
    struct Case {
        std::string from, to;
        bool allowed;
    };
    const std::vector<Case> cases = {
        // Leaf helpers include nothing of ours but their own header.
        {"core/Text.cpp", "core/Text.h", true},
        {"core/Hashing.h", "core/Date.h", false},
        {"core/Date.h", "core/Paths.h", false},
        // The platform layer: other platform headers and the leaf helpers only.
        {"core/Platform/Trash.cpp", "core/PathText.h", true},
        {"core/Platform/Trash.cpp", "core/Platform/XdgFolders.h", true},
        {"core/Platform/Trash.cpp", "core/Paths.h", false},
        {"core/Platform/Trash.cpp", "core/Cleaning/Executor.h", false},
        // Records and services: each other, the platform layer, the leaf helpers.
        {"core/Paths.cpp", "core/Platform/XdgFolders.h", true},
        {"core/ActivityLog.cpp", "core/Json.h", true},
        {"core/Paths.cpp", "core/Storage/Scan.h", false},
        {"core/Bulk.cpp", "core/Clutter/ClutterWalk.h", false},
        // Features: everything below, their own folder, never another feature folder.
        {"core/Cleaning/Executor.cpp", "core/GitCommand.h", true},
        {"core/Cleaning/Executor.cpp", "core/Storage/Git.h", false},
        {"core/Apps/Leftovers.cpp", "core/Protection/Persistence.h", false},
        {"core/Clutter/Duplicates.cpp", "core/Clutter/ClutterWalk.h", true},
        {"core/Map/MapScanner.cpp", "core/Storage/ProjectScanner.h", false},
        // Inside the storage folder: the scan assembles the scanners, the scanners their parts.
        {"core/Storage/Scan.cpp", "core/Storage/SystemJunk.h", true},
        {"core/Storage/KnownLocations.cpp", "core/Storage/Docker.h", true},
        {"core/Storage/Git.cpp", "core/Storage/GitLibrary.h", true},
        {"core/Storage/SystemJunk.cpp", "core/Storage/KnownLocations.h", false},
        {"core/Storage/ProjectScanner.cpp", "core/Storage/SystemJunk.h", false},
        {"core/Storage/Git.cpp", "core/Storage/ProjectScanner.h", false},
        {"core/Storage/SystemJunk.cpp", "core/Storage/Scan.h", false},
        // The core never sees the app.
        {"core/Model.h", "app/Shell/AppModel.h", false},
        // The app: any core header; its platform < Kit < Shell < features.
        {"app/Platform/FileManager.cpp", "core/Paths.h", true},
        {"app/Platform/FileManager.cpp", "app/Kit/TextFormat.h", false},
        {"app/Kit/TextFormat.cpp", "app/Shell/AppModel.h", false},
        {"app/Shell/BackgroundJobs.cpp", "app/Kit/TextFormat.h", true},
        {"app/Shell/QuillmarApp.cpp", "app/MenuBar/MenuBarTray.h", false},
        {"app/Home/HomeController.cpp", "app/Shell/AppModel.h", true},
        {"app/Home/HomeController.cpp", "app/Platform/FileManager.h", true},
        {"app/MenuBar/MenuBarController.cpp", "app/Performance/PerformanceModel.h", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!judge(c.from, c.to).has_value(), c.allowed) << c.from << " -> " << c.to;
}

// ---------------------------------------------------------------------------------------------
// The tree

TEST(IncludeLayers, TheCoreKeepsItsLayers) {
    for (const auto& crossing : crossingsInTree())
        if (crossing.from.starts_with("core/")) ADD_FAILURE() << crossing.text() << ": " << crossing.why;
}

TEST(IncludeLayers, TheAppKeepsItsLayersButForTheKnownCrossings) {
    std::set<std::string> found;
    for (const auto& crossing : crossingsInTree()) {
        if (!crossing.from.starts_with("app/") || crossing.from == appRegistrations) continue;
        found.insert(crossing.text());
        if (appKnownCrossingsAllowed && appKnownCrossings.count(crossing.text()) != 0) {
            std::cout << "Known, not yet mended: " << crossing.text() << " (" << crossing.why << ")\n";
            continue;
        }
        ADD_FAILURE() << crossing.text() << ": " << crossing.why;
    }
    for (const auto& known : appKnownCrossings)
        if (found.count(known) == 0) std::cout << "Mended, take it off the known list: " << known << "\n";
}

TEST(IncludeLayers, TheReadmeMapNamesEveryCoreFileInItsLayer) {
    const std::string layout = layoutSection();
    ASSERT_FALSE(layout.empty()) << "README.md has no Layout section.";
    const auto leaves = namesInBullet(layout, "- Leaf helpers");
    const auto platform = namesInBullet(layout, "- `core/Platform/`");
    const auto services = namesInBullet(layout, "- Records and services");
    const auto features = namesInBullet(layout, "- Features");
    ASSERT_FALSE(leaves.empty() || platform.empty() || services.empty() || features.empty())
        << "README.md's Layout lost one of its core bullets (Leaf helpers, `core/Platform/`, Records and services, "
           "Features).";
    std::set<std::string> modules;
    for (const auto& file : sourcesBelow(repository() / "core")) {
        const std::string path = relativeToRepository(file);
        const Place place = placeOf(path);
        if (!modules.insert(place.module).second) continue;
        const std::string name = fs::path(place.module).filename().string();
        switch (place.rank) {
            case 0:
                EXPECT_TRUE(leaves.count(name)) << path << " is not named among README's leaf helpers.";
                break;
            case 1:
                EXPECT_TRUE(platform.count(name)) << path << " is not named in README's core/Platform/ bullet.";
                break;
            case 2:
                EXPECT_TRUE(services.count(name)) << path << " is not named among README's records and services.";
                break;
            default:
                EXPECT_TRUE(features.count("core/" + place.folder + "/")) << "README's Features do not name core/"
                                                                          << place.folder << "/.";
                EXPECT_TRUE(features.count(name)) << path << " is not named in README's Features bullet.";
        }
    }
}
