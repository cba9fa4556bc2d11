// Known locations: the candidate pipeline and its floor, the package-cache rows and the choice
// between a tool's own command and removal, the generated rows, editors, agents, Xcode and
// simulators, all on fixture folders in the test home with fake tools on the search path.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "Json.h"
#include "Paths.h"
#include "ChildProcess.h"
#include "Storage/KnownLocations.h"
#include "Storage/Locations.h"
#include "Storage/PackageCaches.h"
#include "Stored.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

// Candidates may be built from a path relative to the home, but their rows and items carry the
// absolute path, so expectations go through this helper.
std::string home(const std::string& relative) { return testHome() + "/" + relative; }

// Removes what lies in the test home and leaves the home folder itself standing.
void wipeHome() {
    for (const auto& entry : Paths::children(testHome())) removeAll(entry);
}

int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

// The pointer leads into the caller's vector and is valid only while that vector lives unchanged.
// With a repeated id the first item wins; a missing id gives null.
const CleanItem* find(const std::vector<CleanItem>& items, const std::string& id) {
    for (const auto& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

// As with find, the result points into the vector passed in. Tests therefore keep the rows in a
// named variable before they call make on a result.
const Locations::Candidate* candidate(const std::vector<Locations::Candidate>& candidates,
                                           const std::string& path) {
    for (const auto& c : candidates)
        if (c.path == path) return &c;
    return nullptr;
}

// The position of the row with that path, or absent.
std::optional<size_t> positionOf(const std::vector<Locations::Candidate>& candidates, const std::string& path) {
    for (size_t i = 0; i < candidates.size(); ++i)
        if (candidates[i].path == path) return i;
    return std::nullopt;
}

// The paths of the rows that `rows` holds beyond the fixed ones of an empty home, in order.
std::vector<std::string> generatedPaths(const std::vector<Locations::Candidate>& rows,
                                        const std::vector<Locations::Candidate>& fixed) {
    // Rows are told apart by path alone and keep their order. `fixed` has to be read before a test
    // creates its fixture folders; otherwise the generated rows would count as fixed and the
    // result would come back empty.
    std::vector<std::string> added;
    for (const auto& row : rows)
        if (!candidate(fixed, row.path)) added.push_back(row.path);
    return added;
}

// Every test starts with an empty home and a fresh tools folder that is the whole search path. A
// tool is therefore missing until the test plants a script for it, and the rows a test sees come
// from the folders it made itself.
class KnownLocationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Wiping before the test as well as after it keeps folders left by an interrupted run from
        // turning up as extra rows.
        wipeHome();
        // An empty search path: no real npm, docker or xcrun of this machine is ever found.
        ChildProcess::setPathForTesting(tools.path());
    }
    void TearDown() override { wipeHome(); }

    // Planting a script makes the name findable from then on. Using the same name again replaces
    // the script, which the simulator tests rely on to change what xcrun prints.
    void tool(const std::string& name, const std::string& body = "exit 0") { writeScript(tools / name, body); }

    TempDir tools;
};

// ---------------------------------------------------------------------------------------------
// The pipeline

TEST_F(KnownLocationsTest, FloorIsInclusive) {
    // The floor is 1 MiB: 1,048,576 bytes stay and 1,048,575 are dropped. The third candidate has
    // no entry in the size map, as a folder that could not be measured would not, and is dropped
    // as well.
    std::vector<Locations::Candidate> candidates{
        PackageCaches::cache("/x/at", "At", "G", Tier::safe, "Why."),
        PackageCaches::cache("/x/below", "Below", "G", Tier::safe, "Why."),
        PackageCaches::cache("/x/unmeasured", "Unmeasured", "G", Tier::safe, "Why."),
    };
    // The first number of each result is the size in bytes and the last is the modification time
    // in seconds since 1970, which comes back as lastUsed. The sizes are handed in, so the paths
    // need not exist on disk.
    std::unordered_map<std::string, SizeResult> sizes{
        {"/x/at", {1'048'576, 1, 1'700'000'000}},
        {"/x/below", {1'048'575, 1, 1'700'000'000}},
    };
    const auto items = Locations::itemsAtFloor(candidates, sizes, KnownLocations::floorBytes);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, "/x/at");
    EXPECT_EQ(items[0].size, 1'048'576u);
    ASSERT_TRUE(items[0].lastUsed);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*items[0].lastUsed), 1'700'000'000);
}

// A modification time of 0 stands for "not known". The item then has no date at all instead of
// claiming it was last used in 1970.
TEST_F(KnownLocationsTest, NoModificationTimeGivesNoLastUsed) {
    std::vector<Locations::Candidate> candidates{PackageCaches::cache("/x/old", "Old", "G", Tier::safe, "Why.")};
    const auto items = Locations::itemsAtFloor(candidates, {{"/x/old", {2'000'000, 1, 0}}}, KnownLocations::floorBytes);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FALSE(items[0].lastUsed);
}

TEST_F(KnownLocationsTest, MeasuresExistingFoldersOnDisk) {
    // The folder around this file is modified by the write itself, yet the item ends up without a
    // date once the file's time is 0. A folder's own time therefore must not count towards
    // lastUsed.
    writeFileOfSize(home(".npm/_cacache/blob"), 1'048'576);
    setModTime(home(".npm/_cacache/blob"), 0);  // 1970-01-01: no last-used date
    // 1,044,480 bytes, a full 4096 under the floor. A gap of one byte could vanish where sizes are
    // counted in disk blocks.
    writeFileOfSize(home(".npm/_npx/small"), 1'048'576 - 4096);
    std::vector<Locations::Candidate> candidates{
        PackageCaches::cache(".npm/_cacache", "Cache", "npm", Tier::safe, "Why."),
        PackageCaches::cache(".npm/_npx", "npx", "npm", Tier::safe, "Why."),
        PackageCaches::cache(".missing", "Missing", "npm", Tier::safe, "Why."),
    };
    WalkProgress progress;
    const auto items = Locations::measure(candidates, KnownLocations::floorBytes, &progress);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, home(".npm/_cacache"));
    EXPECT_EQ(items[0].size, 1'048'576u);
    EXPECT_FALSE(items[0].lastUsed);
    // One file in each of the two existing folders. The folder that falls under the floor still
    // counts as walked, and the missing one adds nothing.
    EXPECT_EQ(progress.files(), 2);
}

// The 3,000,000 bytes lie behind the link and are well over the floor, so the list is empty only
// if the link is not followed. Deleting the link would free none of them.
TEST_F(KnownLocationsTest, LinkToLargeFolderIsMeasuredAsTheLink) {
    TempDir elsewhere;
    writeFileOfSize(elsewhere / "big", 3'000'000);
    makeDirs(home(".npm"));
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), home(".npm/_cacache").c_str()), 0);
    const auto items = Locations::measure({PackageCaches::cache(".npm/_cacache", "C", "npm", Tier::safe, "W.")},
                                               KnownLocations::floorBytes, nullptr);
    EXPECT_TRUE(items.empty());
}

// Measuring neither merges nor drops repeated paths, and it keeps the order of the candidates.
// That each place appears once has to be ensured by the table, which FixedRowsInOrder checks.
TEST_F(KnownLocationsTest, SameCandidatePathTwiceGivesTwoItems) {
    writeFileOfSize(home("cache/blob"), 2'000'000);
    const auto items = Locations::measure({PackageCaches::cache("cache", "One", "G", Tier::safe, "W."),
                                                PackageCaches::cache("cache", "Two", "G", Tier::safe, "W.")},
                                               KnownLocations::floorBytes, nullptr);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "One");
    EXPECT_EQ(items[1].title, "Two");
}

// ---------------------------------------------------------------------------------------------
// Package caches

TEST_F(KnownLocationsTest, ToolOnSearchPathRunsItsOwnCleanCommand) {
    writeFileOfSize(home(".npm/_cacache/blob"), 2'000'000);
    const auto rows = PackageCaches::candidates();
    const auto* npm = candidate(rows, home(".npm/_cacache"));
    ASSERT_NE(npm, nullptr);

    // Without npm: the folder itself goes.
    CleanItem without = npm->make(2'000'000, std::nullopt);
    // With no tool found, the action deletes exactly the folder that was measured, so the size is
    // not an estimate. When npm cleans its own cache it decides what goes, and the size turns into
    // an estimate.
    EXPECT_EQ(without.action, (CleanAction{CleanAction::Delete{{home(".npm/_cacache")}}}));
    EXPECT_FALSE(without.sizeIsEstimate);

    // The tool is looked up when the item is made, not when the list was built.
    tool("npm");
    // The same row as before is used again, without rebuilding the list, so a different action can
    // only come from a lookup inside make.
    CleanItem with = npm->make(2'000'000, std::nullopt);
    EXPECT_EQ(with.action, (CleanAction{CleanAction::Command{"npm", {"cache", "clean", "--force"}, std::nullopt}}));
    EXPECT_TRUE(with.sizeIsEstimate);
    EXPECT_EQ(with.id, home(".npm/_cacache"));
    EXPECT_EQ(with.title, "npm download cache");
    EXPECT_EQ(with.category, Category::packageCaches);
    EXPECT_EQ(with.group, "npm");
    EXPECT_EQ(with.tier, Tier::safe);
    EXPECT_EQ(with.explanation, "Every package npm has ever downloaded. npm fetches again on demand.");
    EXPECT_FALSE(with.rebuild);
    EXPECT_TRUE(with.warnings.empty());
}

// No tool is planted here, so every sampled row must fall back to deleting its folder, including
// those that would run a command otherwise.
TEST_F(KnownLocationsTest, FixedRowsInOrder) {
    const auto rows = PackageCaches::candidates();
    struct Expect {
        const char* path;
        const char* title;
        const char* group;
        Tier tier;
    };
    // A sample of the table, in its order.
    const Expect expected[] = {
        {".npm/_cacache", "npm download cache", "npm", Tier::safe},
        {"Library/pnpm/store", "pnpm store", "pnpm", Tier::safe},
        {"go/pkg/mod", "Go module cache", "Go", Tier::review},
        {".gradle/caches", "Gradle caches", "Gradle", Tier::review},
        {"Library/Caches/Homebrew", "Homebrew downloads", "Homebrew", Tier::safe},
        {".node-gyp", "node-gyp headers", "npm", Tier::safe},
        {".nuget/packages", "NuGet packages", ".NET", Tier::review},
        {"Code/.toolchains/vcpkg/buildtrees", "vcpkg build trees", "vcpkg", Tier::safe},
        {"Library/Android/sdk/system-images", "Android system images", "Android", Tier::review},
        {"Library/Caches/typescript", "TypeScript type cache", "npm", Tier::safe},
    };
    std::optional<size_t> previous;
    for (const auto& e : expected) {
        SCOPED_TRACE(e.title);
        const auto position = positionOf(rows, home(e.path));
        ASSERT_TRUE(position);
        // Positions have to rise strictly, but other rows may stand between the sampled ones.
        // Adding a row to the table does not break this test; moving one may.
        if (previous) {
            EXPECT_GT(*position, *previous);
        }
        previous = position;
        // A size of 1 byte will do, since the floor is applied when candidates are measured and
        // not when an item is made.
        const CleanItem made = rows[*position].make(1, std::nullopt);
        EXPECT_EQ(made.title, e.title);
        EXPECT_EQ(made.group, e.group);
        EXPECT_EQ(made.tier, e.tier);
        EXPECT_EQ(made.action, (CleanAction{CleanAction::Delete{{home(e.path)}}}));
    }
    EXPECT_EQ(rows.front().path, home(".npm/_cacache"));
    // Each place is offered by one row only.
    std::set<std::string> paths;
    // insert reports false for a path already seen. Measuring does not remove duplicates, so a
    // place listed twice would be offered twice and its size counted twice.
    for (const auto& row : rows) EXPECT_TRUE(paths.insert(row.path).second) << row.path;
}

TEST_F(KnownLocationsTest, EveryToolCommandOfTheTable) {
    struct Expect {
        const char* path;
        const char* tool;
        std::vector<std::string> args;
    };
    const Expect expected[] = {
        {"Library/pnpm/store", "pnpm", {"store", "prune"}},
        {".bun/install/cache", "bun", {"pm", "cache", "rm"}},
        {"Library/Caches/Yarn", "yarn", {"cache", "clean"}},
        {".cache/uv", "uv", {"cache", "clean"}},
        {"Library/Caches/go-build", "go", {"clean", "-cache"}},
        {"go/pkg/mod", "go", {"clean", "-modcache"}},
        {"Library/Caches/Homebrew", "brew", {"cleanup", "--prune=all", "-s"}},
        {"Library/Caches/CocoaPods", "pod", {"cache", "clean", "--all"}},
        {".pub-cache", "dart", {"pub", "cache", "clean", "-f"}},
        {".nuget/packages", "dotnet", {"nuget", "locals", "all", "--clear"}},
    };
    // The tools have to be in place before make is called below. "go" is listed twice because two
    // of its caches have a command each: -cache for the build cache and -modcache for the modules.
    for (const auto& e : expected) tool(e.tool);
    tool("pip");  // the pip row has no command: it is removed even with pip installed
    const auto rows = PackageCaches::candidates();
    for (const auto& e : expected) {
        SCOPED_TRACE(e.path);
        const auto* row = candidate(rows, home(e.path));
        ASSERT_NE(row, nullptr);
        // The arguments are compared one by one and in order, as they are what the tool is run
        // with.
        EXPECT_EQ(row->make(1, std::nullopt).action, (CleanAction{CleanAction::Command{e.tool, e.args, std::nullopt}}));
    }
    EXPECT_EQ(candidate(rows, home("Library/Caches/pip"))->make(1, std::nullopt).action,
              (CleanAction{CleanAction::Delete{{home("Library/Caches/pip")}}}));
}

TEST_F(KnownLocationsTest, OlderGradleDistributions) {
    // Read while the home is still empty, so that every later addition is a generated row.
    const auto fixed = PackageCaches::candidates();
    makeDirs(home(".gradle/wrapper/dists/gradle-8.9-bin"));
    // A single distribution stays.
    EXPECT_EQ(generatedPaths(PackageCaches::candidates(), fixed), std::vector<std::string>{});

    // Versions compare by number: 8.10 is newer than 8.9, although as text "8.10" sorts first. A
    // plain text comparison would keep the old distribution and offer the one in use.
    makeDirs(home(".gradle/wrapper/dists/gradle-8.10-bin"));
    const auto rows = PackageCaches::candidates();
    const std::string older = home(".gradle/wrapper/dists/gradle-8.9-bin");
    ASSERT_EQ(generatedPaths(rows, fixed), std::vector<std::string>{older});
    const CleanItem made = candidate(rows, older)->make(5, std::nullopt);
    // The title takes the folder name without its "gradle-" prefix, so the "-bin" stays.
    EXPECT_EQ(made.title, "Gradle 8.9-bin");
    EXPECT_EQ(made.group, "Gradle");
    EXPECT_EQ(made.tier, Tier::safe);
    EXPECT_EQ(made.explanation, "An older Gradle distribution. Projects that pin it download it again on first build.");
    EXPECT_EQ(made.action, (CleanAction{CleanAction::Delete{{older}}}));
}

TEST_F(KnownLocationsTest, OlderAgentVersionsKeepTheTwoNewest) {
    const auto fixed = PackageCaches::candidates();
    // Two versions are within the number that is kept, so nothing is offered yet. The third,
    // 1.0.8, is the one that goes, although as text it sorts after 1.0.10.
    makeDirs(home(".local/share/claude/versions/1.0.9"));
    makeDirs(home(".local/share/claude/versions/1.0.10"));
    EXPECT_EQ(generatedPaths(PackageCaches::candidates(), fixed), std::vector<std::string>{});

    makeDirs(home(".local/share/claude/versions/1.0.8"));
    // Versions are counted for each agent separately. This agent has a single version, which
    // stays; counted together with the three above it would change which ones are offered.
    makeDirs(home(".local/share/cursor-agent/versions/2025.1"));
    const auto rows = PackageCaches::candidates();
    const std::string oldest = home(".local/share/claude/versions/1.0.8");
    ASSERT_EQ(generatedPaths(rows, fixed), std::vector<std::string>{oldest});
    const CleanItem made = candidate(rows, oldest)->make(5, std::nullopt);
    EXPECT_EQ(made.id, oldest);
    EXPECT_EQ(made.title, "Claude Code 1.0.8 (old)");
    EXPECT_EQ(made.group, "Claude Code");
    EXPECT_EQ(made.explanation, "A previous version kept after an auto-update.");
}

// The two newest versions, v22.1.0 and v20.11.0, stay in every case, and so does a version the
// default alias points to. The rest is offered, newest first, whatever order the folders were made
// in.
TEST_F(KnownLocationsTest, NodeVersionsAgainstTheDefaultAlias) {
    const auto fixed = PackageCaches::candidates();
    for (const char* version : {"v16.20.2", "v22.1.0", "v18.19.0", "v20.11.0"})
        makeDirs(home(std::string(".nvm/versions/node/") + version));

    struct Case {
        std::optional<std::string> alias;
        std::vector<std::string> offered;
    };
    // With "v18" the alias saves v18.19.0 and leaves v16.20.2. A name such as "lts/iron" matches
    // no version number, so it acts like a missing alias. Spaces and the line break around the
    // alias are ignored, and the leading v may be absent.
    const Case cases[] = {
        {"v18\n", {"v16.20.2"}},
        {"lts/iron", {"v18.19.0", "v16.20.2"}},
        {std::nullopt, {"v18.19.0", "v16.20.2"}},
        {"  16.20.2 \n", {"v18.19.0"}},
        {"v1", {"v18.19.0", "v16.20.2"}},  // 1 is not a prefix of 18.19.0 at a full stop
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alias.value_or("(none)"));
        // The alias of the previous case has to go first, or the case without one would still read
        // it.
        removeAll(home(".nvm/alias"));
        if (c.alias) writeFile(home(".nvm/alias/default"), *c.alias);
        std::vector<std::string> offered;
        for (const auto& path : generatedPaths(PackageCaches::candidates(), fixed))
            offered.push_back(Paths::lastComponent(path));
        EXPECT_EQ(offered, c.offered);
    }
    writeFile(home(".nvm/alias/default"), "v18\n");
    // The generated rows come after the fixed ones, and with alias v18 there is a single Node row,
    // so the last candidate is v16.20.2.
    const CleanItem made = PackageCaches::candidates().back().make(5, std::nullopt);
    EXPECT_EQ(made.title, "Node v16.20.2");
    EXPECT_EQ(made.group, "nvm");
    EXPECT_EQ(made.tier, Tier::review);
    EXPECT_EQ(made.rebuild, "nvm install v16.20.2");
    EXPECT_EQ(made.explanation, "An older Node version installed by nvm, with its global packages.");
}

// ---------------------------------------------------------------------------------------------
// Editors

TEST_F(KnownLocationsTest, EditorCacheFoldersAndTexts) {
    // Only the support folder is made, none of the caches in it. That folder alone decides whether
    // the editor gets its rows; cache folders that do not exist drop out later, when they are
    // measured.
    makeDirs(home("Library/Application Support/Code"));
    const auto list = KnownLocations::editors();
    ASSERT_EQ(list.size(), 12u);  // 11 cache folders and the local history
    const std::string base = home("Library/Application Support/Code");
    EXPECT_EQ(list[0].path, base + "/Cache");
    EXPECT_EQ(list[7].path, base + "/Service Worker/CacheStorage");
    EXPECT_EQ(list[11].path, base + "/User/History");

    const CleanItem logs = list[8].make(1, std::nullopt);
    EXPECT_EQ(logs.title, "VS Code · logs");
    EXPECT_EQ(logs.explanation, "VS Code's logs, recreated automatically. Quit VS Code first for the cleanest result.");
    const CleanItem cache = list[0].make(1, std::nullopt);
    EXPECT_EQ(cache.explanation, "VS Code's cache, recreated automatically. Quit VS Code first for the cleanest result.");
    // The folder is emptied and not removed itself, unlike the Delete action used for extensions
    // and workspace state.
    EXPECT_EQ(cache.action, (CleanAction{CleanAction::DeleteContents{base + "/Cache"}}));
    EXPECT_EQ(cache.category, Category::editors);
    EXPECT_EQ(cache.group, "VS Code");
    // Of the 11 cache folders, the one at index 10 asks for a review and the others are in the
    // safe tier.
    for (size_t i = 0; i < 11; ++i)
        EXPECT_EQ(list[i].make(1, std::nullopt).tier, i == 10 ? Tier::review : Tier::safe) << list[i].path;

    const CleanItem history = list[11].make(1, std::nullopt);
    EXPECT_EQ(history.title, "VS Code local history");
    EXPECT_EQ(history.tier, Tier::review);
    EXPECT_EQ(history.explanation,
              "Snapshots VS Code saves on every edit, separate from git. Useful only for recovering uncommitted work.");
}

TEST_F(KnownLocationsTest, EditorSupportFolderThatIsALinkIsSkippedWithItsExtensions) {
    TempDir real;
    makeDirs(home("Library/Application Support"));
    ASSERT_EQ(::symlink(real.path().c_str(), home("Library/Application Support/Cursor").c_str()), 0);
    // These two versions would normally make a-1.0.0 an offer. Nothing may appear, because a
    // support folder that is a link turns off the whole editor and not just its caches.
    makeDirs(home(".cursor/extensions/a-1.0.0"));
    makeDirs(home(".cursor/extensions/a-2.0.0"));
    EXPECT_TRUE(KnownLocations::editors().empty());
}

TEST_F(KnownLocationsTest, StateOfDeletedWorkspaceFolders) {
    const std::string storage = home("Library/Application Support/Code/User/workspaceStorage");
    // The space in the name matters: the URL says still%20here, and a path that was not decoded
    // would look deleted and be offered by mistake.
    makeDirs(home("still here"));
    struct Case {
        const char* entry;
        std::string json;
        bool offered;
    };
    const std::string homeURL = "file://" + testHome();
    // A row is offered only for a local path that is known to be gone. Folders below /Volumes,
    // /media, /mnt and /run/media may sit on a disk that is merely unplugged, and a remote or
    // another host cannot be checked from here. Text that is malformed, not an object or without a
    // string for the folder says nothing about a folder, so its state stays.
    const Case cases[] = {
        {"deleted", R"({"folder":")" + homeURL + R"(/old%20site"})", true},
        {"deletedWorkspace", R"({"workspace":")" + homeURL + R"(/gone.code-workspace"})", true},
        {"existing", R"({"folder":")" + homeURL + R"(/still%20here"})", false},
        {"volumes", R"({"folder":"file:///Volumes/Disk/gone"})", false},
        {"media", R"({"folder":"file:///media/usb/gone"})", false},
        {"mnt", R"({"folder":"file:///mnt/share/gone"})", false},
        {"runMedia", R"({"folder":"file:///run/media/me/usb/gone"})", false},
        {"remote", R"({"folder":"vscode-remote://ssh-remote+box/home/me/gone"})", false},
        {"otherHost", R"({"folder":"file://server/share/gone"})", false},
        {"badEscape", R"({"folder":"file:///tmp/gone%zz"})", false},
        {"notObject", R"(["file:///gone"])", false},
        {"notString", R"({"folder":3})", false},
        {"broken", R"({"folder":)", false},
    };
    for (const auto& c : cases) writeFile(storage + "/" + c.entry + "/workspace.json", c.json);
    // A state folder without workspace.json names no folder, so there is nothing to look for and
    // it is left alone.
    makeDirs(storage + "/noJson");

    const auto list = KnownLocations::editors();
    for (const auto& c : cases)
        EXPECT_EQ(candidate(list, storage + "/" + c.entry) != nullptr, c.offered) << c.entry;
    EXPECT_EQ(candidate(list, storage + "/noJson"), nullptr);

    const CleanItem made = candidate(list, storage + "/deleted")->make(3, std::nullopt);
    EXPECT_EQ(made.title, "VS Code state for deleted folder");
    EXPECT_EQ(made.tier, Tier::safe);
    // The explanation shows the decoded path, with the home shortened to ~.
    EXPECT_EQ(made.explanation, "Editor state for ~/old site, which no longer exists.");
    EXPECT_EQ(made.action, (CleanAction{CleanAction::Delete{{storage + "/deleted"}}}));
}

TEST_F(KnownLocationsTest, FileURLPaths) {
    // An empty host and "localhost" both mean this machine; any other host gives no path. Escapes
    // are decoded, a slash at the end is dropped, and a query or fragment is cut off. A cut-short
    // escape is refused, and so is %00, since a NUL byte would end the path early in a system
    // call.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"file:///Users/me/old%20site", "/Users/me/old site"},
        {"file://localhost/tmp/x", "/tmp/x"},
        {"file:///tmp/a%2Fb/", "/tmp/a/b"},
        {"file:///tmp/caf%C3%A9", "/tmp/caf\xC3\xA9"},
        {"file:///tmp/x?query#frag", "/tmp/x"},
        {"file://host/share", std::nullopt},
        {"file:///tmp/%2", std::nullopt},
        {"file:///tmp/%00", std::nullopt},
        {"file://", std::nullopt},
        {"http:///tmp/x", std::nullopt},
    };
    for (const auto& [url, path] : cases) EXPECT_EQ(KnownLocations::filePathOfURL(url), path) << url;
}

TEST_F(KnownLocationsTest, OlderExtensionVersions) {
    makeDirs(home("Library/Application Support/Code"));
    // Extension a has three versions, of which 1.10.0 is the newest by number. The linter's names
    // carry a platform after the version, and 2024.10.0 beats 2024.2.1 in the same way.
    // extensions.json has no version, and b has a single one, so neither may be offered.
    for (const char* name : {"a-1.2.0", "a-1.10.0", "a-1.9.3", "extensions.json", "acme.linter-2024.2.1-darwin-arm64",
                             "acme.linter-2024.10.0-darwin-arm64", "b-1.0.0"})
        makeDirs(home(std::string(".vscode/extensions/") + name));
    const auto list = KnownLocations::editors();
    std::vector<std::string> offered;
    // The first 12 rows are the 11 caches and the local history. No workspace state exists in this
    // home, so what follows is extensions. They are sorted here because their order is not what is
    // being tested.
    for (size_t i = 12; i < list.size(); ++i) offered.push_back(Paths::lastComponent(list[i].path));
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, (std::vector<std::string>{"a-1.2.0", "a-1.9.3", "acme.linter-2024.2.1-darwin-arm64"}));

    const CleanItem made = candidate(list, home(".vscode/extensions/a-1.9.3"))->make(1, std::nullopt);
    EXPECT_EQ(made.title, "a 1.9.3 (old)");
    // The text names the version that stays, 1.10.0, not the one being offered.
    EXPECT_EQ(made.explanation, "An older version of an extension. VS Code uses 1.10.0.");
    EXPECT_EQ(made.group, "VS Code");
    EXPECT_EQ(made.action, (CleanAction{CleanAction::Delete{{home(".vscode/extensions/a-1.9.3")}}}));
    const CleanItem acme = candidate(list, home(".vscode/extensions/acme.linter-2024.2.1-darwin-arm64"))->make(1, {});
    // The platform part counts as belonging to the version, so it shows in the title and the
    // extension's name stays "acme.linter".
    EXPECT_EQ(acme.title, "acme.linter 2024.2.1-darwin-arm64 (old)");
}

// ---------------------------------------------------------------------------------------------
// Coding agents

TEST_F(KnownLocationsTest, AgentFixedRowsInOrder) {
    // The home is empty here, and the 12 rows are listed all the same: unlike the editors, agents
    // need no folder to be present. Measuring removes the ones that do not exist.
    const auto list = KnownLocations::agents();
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(list[0].path, home(".t3/userdata/logs"));
    EXPECT_EQ(list[3].path, home(".claude/file-history"));
    EXPECT_EQ(list[11].path, home(".cursor/ai-tracking"));
    const CleanItem sessions = list[10].make(1, std::nullopt);
    EXPECT_EQ(sessions.title, "Codex sessions");
    EXPECT_EQ(sessions.tier, Tier::review);
    EXPECT_EQ(sessions.action, (CleanAction{CleanAction::DeleteContents{home(".codex/sessions")}}));
    EXPECT_EQ(sessions.category, Category::editors);
}

TEST_F(KnownLocationsTest, OldUsageCaches) {
    writeFile(home(".t3/userdata/usage-scan-cache-3.json"), "x");
    // A single usage cache is the current one, whatever its number, so the count stays at the 12
    // fixed rows.
    EXPECT_EQ(KnownLocations::agents().size(), 12u);
    // 10 is newer than 3 by number. By text "3" would come last, and the cache in use would be
    // offered for deletion.
    writeFile(home(".t3/userdata/usage-scan-cache-10.json"), "x");
    const auto list = KnownLocations::agents();
    ASSERT_EQ(list.size(), 13u);
    // The generated row is placed in the middle of the list, not at its end: it takes index 3,
    // where .claude/file-history stands when there is no old cache.
    const CleanItem made = list[3].make(1, std::nullopt);
    EXPECT_EQ(made.id, home(".t3/userdata/usage-scan-cache-3.json"));
    EXPECT_EQ(made.title, "T3 Code old usage cache");
    EXPECT_EQ(made.explanation, "An older version of the usage cache; usage-scan-cache-10.json is current.");
    EXPECT_EQ(made.action, (CleanAction{CleanAction::Delete{{made.id}}}));
}

TEST_F(KnownLocationsTest, PreviousStateDatabaseNeedsMoreThanADay) {
    const std::string v1 = home(".t3/userdata/state.sqlite"), v2 = home(".t3/userdata/statev2.sqlite");
    writeFile(v1, "one");
    // This file's modification time is left at the present moment. The date and the age in the
    // explanation must come from the database file alone, or the old database would look as if it
    // had just been written.
    writeFile(v1 + "-wal", "wal");
    writeFile(v2, "two");
    // An hour past whole days keeps the texts steady while the test runs.
    const int64_t written = now() - 10 * 86'400 - 3'600;
    setModTime(v1, written);
    // Exactly 86,400 seconds after the old database is not enough to offer it; the 86,401 set
    // further down are. The margin keeps a database that was in use until recently off the list.
    setModTime(v2, written + 86'400);
    EXPECT_EQ(candidate(KnownLocations::agents(), v1), nullptr);

    setModTime(v2, written + 86'401);
    const auto list = KnownLocations::agents();
    const auto* c = candidate(list, v1);
    ASSERT_NE(c, nullptr);
    // Comparing the pointers checks the position as well: the row sits at index 3, right after the
    // first three.
    EXPECT_EQ(c, &list[3]);
    // The date passed in, five seconds into 1970, is ignored by this row, which reports the write
    // time of the old database instead.
    const CleanItem made = c->make(4096, Date{} + std::chrono::seconds(5));
    EXPECT_EQ(made.title, "T3 Code previous state database");
    EXPECT_EQ(made.tier, Tier::careful);
    ASSERT_TRUE(made.lastUsed);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*made.lastUsed), written);
    // The old file is 10 days and one hour old. The current one is 86,401 seconds younger, which
    // is 9 days and 59 minutes 59 seconds. Both ages are cut to whole days.
    EXPECT_EQ(made.explanation,
              "The v1 state database, last written 10 days ago. The current one is statev2.sqlite (written 9 days ago). "
              "Moved to Trash so it can be restored. Quit T3 Code first.");
    // SQLite's write-ahead log can hold commits that have not reached the main file yet, so both
    // are moved together; a database restored without its log could lack its latest changes.
    EXPECT_EQ(made.action, (CleanAction{CleanAction::Trash{{v1, v1 + "-wal"}}}));
}

TEST_F(KnownLocationsTest, OldClaudeProjectSessions) {
    const std::string recent = home(".claude/projects/-Users-me-Code-shop");
    const std::string old = home(".claude/projects/-Users-me-Code-old-site");
    const std::string single = home(".claude/projects/scratch");
    makeDirs(recent);
    makeDirs(old);
    makeDirs(single);
    // 59 and 61 days lie on either side of a limit of about two months, measured by the
    // modification time of the project folder. The times are set after all the folders are made,
    // so that nothing written later changes them.
    setModTime(recent, now() - 59 * 86'400);
    setModTime(old, now() - 61 * 86'400);
    setModTime(single, now() - 400 * 86'400);
    const auto list = KnownLocations::agents();
    EXPECT_EQ(candidate(list, recent), nullptr);
    ASSERT_NE(candidate(list, old), nullptr);
    const CleanItem made = candidate(list, old)->make(1, std::nullopt);
    // The leading path is taken off the folder name, but the dash inside "old-site" stays, so the
    // title is not simply what follows the last dash. A name without dashes, like "scratch", is
    // shown whole.
    EXPECT_EQ(made.title, "Claude Code sessions · old-site");
    EXPECT_EQ(made.tier, Tier::review);
    EXPECT_EQ(made.action, (CleanAction{CleanAction::Trash{{old}}}));
    EXPECT_EQ(candidate(list, single)->make(1, std::nullopt).title, "Claude Code sessions · scratch");
}

// ---------------------------------------------------------------------------------------------
// Xcode and simulators

TEST_F(KnownLocationsTest, XcodeFoldersDeviceSupportAndArchives) {
    // 17.10 is the newest by number and is kept; 17.9 and 16.4 are offered in that order, newest
    // first.
    for (const char* version : {"16.4", "17.10", "17.9"})
        makeDirs(home(std::string("Library/Developer/Xcode/iOS DeviceSupport/") + version));
    // Each platform keeps its own newest version. The single watchOS folder is therefore not
    // offered, although 10.0 is lower than every iOS version here.
    makeDirs(home("Library/Developer/Xcode/watchOS DeviceSupport/10.0"));
    makeDirs(home("Library/Developer/Xcode/Archives/2025-01-02/App 1.xcarchive"));
    // Neither this entry nor the next may be listed: this one lacks the .xcarchive extension, and
    // Top.xcarchive lies directly in Archives instead of in a folder below it.
    makeDirs(home("Library/Developer/Xcode/Archives/2025-01-02/notes.txt"));
    makeDirs(home("Library/Developer/Xcode/Archives/Top.xcarchive"));

    const auto list = KnownLocations::xcode();
    // Six fixed folders, two older iOS versions and one archive, in that order; the indexes below
    // depend on it.
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list[0].path, home("Library/Developer/Xcode/DerivedData"));
    const CleanItem derived = list[0].make(1, std::nullopt);
    EXPECT_EQ(derived.title, "DerivedData");
    EXPECT_EQ(derived.group, "Xcode");
    EXPECT_EQ(derived.action, (CleanAction{CleanAction::DeleteContents{list[0].path}}));
    EXPECT_EQ(list[5].path, home("Library/Developer/XCPGDevices"));

    EXPECT_EQ(Paths::lastComponent(list[6].path), "17.9");
    EXPECT_EQ(Paths::lastComponent(list[7].path), "16.4");
    const CleanItem symbols = list[6].make(1, std::nullopt);
    EXPECT_EQ(symbols.title, "iOS 17.9 symbols");
    EXPECT_EQ(symbols.group, "Device support");
    EXPECT_EQ(symbols.explanation,
              "Debug symbols copied from a device running 17.9. Xcode copies them again if you plug that device in.");

    const CleanItem archive = list[8].make(1, std::nullopt);
    EXPECT_EQ(archive.title, "Archive · App 1.xcarchive");
    EXPECT_EQ(archive.tier, Tier::careful);
    // An archive is moved to the Trash, so it can be brought back, while DerivedData above is
    // emptied for good.
    EXPECT_EQ(archive.action, (CleanAction{CleanAction::Trash{{list[8].path}}}));
}

TEST_F(KnownLocationsTest, SimulatorsNeedTheToolAndTheDevicesFolder) {
    // Each half of this test leaves out one of the two conditions: first the folder exists and the
    // tool does not, then the tool answers and the folder is gone.
    makeDirs(home("Library/Developer/CoreSimulator/Devices"));
    EXPECT_TRUE(KnownLocations::simulators().empty());  // no xcrun
    tool("xcrun", "echo '{\"devices\":{}}'");
    removeAll(home("Library/Developer/CoreSimulator/Devices"));
    EXPECT_TRUE(KnownLocations::simulators().empty());  // no devices folder
}

TEST_F(KnownLocationsTest, SimulatorItems) {
    const std::string devices = home("Library/Developer/CoreSimulator/Devices/");
    const std::string big = "AAAAAAAA-0000-0000-0000-000000000001";
    const std::string small = "AAAAAAAA-0000-0000-0000-000000000002";
    const std::string gone1 = "AAAAAAAA-0000-0000-0000-000000000003";
    const std::string gone2 = "AAAAAAAA-0000-0000-0000-000000000004";
    // 52,428,800 bytes are 50 MiB, and a simulator of that size is listed. The next one is 64 KiB
    // smaller and has to be left out, a gap wide enough that disk blocks or folder entries do not
    // blur it.
    writeFileOfSize(devices + big + "/data/disk", 52'428'800);
    writeFileOfSize(devices + small + "/data/disk", 52'428'800 - 65'536);
    // The expected size is measured the same way the scan does it, because the total for the
    // folder may exceed the length of the one file in it.
    const uint64_t bigSize = Sizer::size(devices + big).bytes;
    ASSERT_GE(bigSize, 52'428'800u);
    writeFileOfSize(devices + gone1 + "/data/disk", 8192);
    writeFileOfSize(devices + gone2 + "/data/disk", 4096);
    // The first device has no isAvailable and counts as available. The entry without an id is
    // skipped, and so is the id "all": ids are passed on to "simctl delete", where that word would
    // mean every simulator.
    writeFile(tools / "devices.json",
              R"({"devices":{"com.apple.CoreSimulator.SimRuntime.iOS-17-2":[)"
              R"({"udid":")" + big + R"(","name":"iPhone 15"},)"
              R"({"udid":")" + small + R"(","name":"iPad","isAvailable":true},)"
              R"({"name":"No id"},)"
              R"({"udid":"all","name":"Not a device id"},)"
              R"({"udid":")" + gone1 + R"(","name":"Old","isAvailable":false}],)"
              R"("com.apple.CoreSimulator.SimRuntime.watchOS-9-0":[)"
              R"({"udid":")" + gone2 + R"(","name":"Old watch","isAvailable":false}]}})");
    // The script fails with status 3 unless it is called with exactly these arguments, so a
    // changed command line shows up as an empty list. cat is named by its full path because the
    // search path holds only the planted tools.
    tool("xcrun", "[ \"$*\" = 'simctl list devices -j' ] || exit 3\nexec /bin/cat '" + tools / "devices.json" + "'");

    const auto items = KnownLocations::simulators();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, "sim:" + big);
    // The title takes the end of the runtime's identifier and turns its dashes into spaces, so
    // iOS-17-2 reads "iOS 17 2".
    EXPECT_EQ(items[0].title, "iPhone 15 · iOS 17 2");
    EXPECT_EQ(items[0].path, devices + big);
    EXPECT_EQ(items[0].size, bigSize);
    EXPECT_EQ(items[0].tier, Tier::review);
    EXPECT_EQ(items[0].group, "Simulators");
    // It says "today" because the disk file was written a moment ago.
    EXPECT_EQ(items[0].explanation,
              "Simulator with its installed apps and data, last used today. Xcode can create a fresh one.");
    EXPECT_EQ(items[0].action, (CleanAction{CleanAction::Command{"xcrun", {"simctl", "delete", big}, std::nullopt}}));

    // All unavailable devices share one item, since one command removes them together. Its size is
    // their sum, 8192 + 4096 = 12,288 bytes, which shows that the 50 MiB limit does not apply to
    // it. It covers several folders and so has no path.
    EXPECT_EQ(items[1].id, "sim:unavailable");
    EXPECT_EQ(items[1].size, 12'288u);
    EXPECT_EQ(items[1].tier, Tier::safe);
    EXPECT_FALSE(items[1].path);
    EXPECT_EQ(items[1].action,
              (CleanAction{CleanAction::Command{"xcrun", {"simctl", "delete", "unavailable"}, std::nullopt}}));
}

TEST_F(KnownLocationsTest, SimulatorListOfTheWrongShapeGivesNothing) {
    makeDirs(home("Library/Developer/CoreSimulator/Devices"));
    // Each output breaks the expected shape one level deeper: no JSON at all, an array at the top,
    // an array in place of the runtimes, and a number in place of a device.
    for (const char* output : {"not json", "[]", "{\"devices\":[]}", "{\"devices\":{\"r\":[1]}}"}) {
        tool("xcrun", std::string("echo '") + output + "'");
        EXPECT_TRUE(KnownLocations::simulators().empty()) << output;
    }
    tool("xcrun", "echo '{\"devices\":{}}'; exit 1");
    EXPECT_TRUE(KnownLocations::simulators().empty());
}

// ---------------------------------------------------------------------------------------------
// The whole scan

TEST_F(KnownLocationsTest, ScanListsMeasuredItemsThenContainersThenSimulators) {
    // Of the three folders here, two exceed the 1 MiB floor, and the 1000 bytes under _npx must
    // not appear in the result.
    writeFileOfSize(home(".gradle/caches/blob"), 2'000'000);
    writeFileOfSize(home("Library/Developer/Xcode/DerivedData/App/blob"), 3'000'000);
    writeFileOfSize(home(".npm/_npx/tiny"), 1000);
    const std::string sim = "BBBBBBBB-0000-0000-0000-000000000001";
    // 60,000,000 bytes, over the 50 MiB a simulator needs to be listed.
    writeFileOfSize(home("Library/Developer/CoreSimulator/Devices/" + sim + "/data/disk"), 60'000'000);
    writeFile(tools / "devices.json", R"({"devices":{"iOS-18-0":[{"udid":")" + sim + R"(","name":"Phone"}]}})");
    tool("xcrun", "exec /bin/cat '" + tools / "devices.json" + "'");
    // Docker: installed, no daemon, a virtual disk present.
    tool("docker", "exit 1");
    ::setenv("DOCKER_HOST", ("unix://" + tools / "no.sock").c_str(), 1);
    // 100,000 bytes would fail the 1 MiB floor, yet the item is expected below: the disk image of
    // a Docker that is not running is listed without regard to that floor.
    writeFileOfSize(home("Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw"), 100'000);

    WalkProgress progress;
    // DOCKER_HOST is set for the whole process, so the scan has to run between setenv and
    // unsetenv. It points to a socket that does not exist, which keeps a real daemon on this
    // machine from answering.
    const auto items = KnownLocations::scan(&progress);
    ::unsetenv("DOCKER_HOST");
    std::vector<std::string> ids;
    for (const auto& item : items) ids.push_back(item.id);
    // Comparing the whole vector checks the order of the families and also that nothing else got
    // in.
    EXPECT_EQ(ids, (std::vector<std::string>{home(".gradle/caches"), home("Library/Developer/Xcode/DerivedData"),
                                             "docker:offline", "sim:" + sim}));
    EXPECT_GT(progress.files(), 0);
    EXPECT_EQ(find(items, home(".gradle/caches"))->action,
              (CleanAction{CleanAction::Delete{{home(".gradle/caches")}}}));
}

TEST_F(KnownLocationsTest, ScanOfAnEmptyHomeIsEmpty) {
    // The fixed rows are still built, but none of their folders exists, so none survives
    // measuring. The call also shows that progress may be null.
    EXPECT_TRUE(KnownLocations::scan(nullptr).empty());
}

// ---------------------------------------------------------------------------------------------
// The command line on a fixture home holding a sample of every family

TEST(ScanJsonOnAFixtureHome, EveryFamilyWithItsFloors) {
    // This test runs the built program as a separate process, so the search path set for the other
    // tests has no effect on it. The home is a folder of its own, reached through the environment
    // alone.
    TempDir dir;
    const std::string h = dir / "home";
    const auto at = [&](const std::string& relative) { return h + "/" + relative; };
    // Two floors are at work: 1 MiB for the known locations and 512 KiB for the caches of the
    // system junk. Both are tried with a folder exactly at the floor and one 4096 bytes under it.
    constexpr uint64_t mib = 1'048'576, kib512 = 524'288;
    const int64_t now = static_cast<int64_t>(std::time(nullptr));

    writeFileOfSize(at(".gradle/caches/blob"), 2 * mib);
    writeFileOfSize(at(".gradle/wrapper/dists/gradle-8.9-bin/zip"), 2 * mib);
    writeFileOfSize(at(".gradle/wrapper/dists/gradle-8.10-bin/zip"), 2 * mib);
    writeFileOfSize(at(".npm/_cacache/blob"), 2 * mib);
    writeScript(at(".local/bin/npm"), "exit 0");  // on the tool search path through the home folder
    // With the alias v18, v22.1.0 and v20.11.0 stay as the two newest and v18.19.0 stays as the
    // default, so v16.20.2 is the one Node version expected.
    for (const char* version : {"v22.1.0", "v20.11.0", "v18.19.0", "v16.20.2"})
        writeFileOfSize(at(std::string(".nvm/versions/node/") + version + "/lib/blob"), 2 * mib);
    writeFile(at(".nvm/alias/default"), "v18\n");
    writeFileOfSize(at(".cargo/registry/cache/exact"), mib);               // exactly at the floor
    writeFileOfSize(at(".cargo/registry/src/under"), mib - 4096);          // just under it
    writeFileOfSize(at("Library/Application Support/Code/Cache/blob"), 2 * mib);
    const std::string stale = at("Library/Application Support/Code/User/workspaceStorage/abc");
    writeFile(stale + "/workspace.json", "{\"folder\":\"file://" + h + "/old%20site\"}");
    // Without this file the state folder would hold only a few bytes of JSON and fall under the
    // floor, however surely its project is gone.
    writeFileOfSize(stale + "/state.vscdb", 2 * mib);
    writeFileOfSize(at(".claude/debug/log"), 2 * mib);
    writeFileOfSize(at("Library/Developer/Xcode/DerivedData/App/blob"), 2 * mib);
    writeFileOfSize(at("Library/Developer/Xcode/iOS DeviceSupport/17.10/blob"), 2 * mib);
    writeFileOfSize(at("Library/Developer/Xcode/iOS DeviceSupport/17.9/blob"), 2 * mib);
    writeFileOfSize(at("Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw"), 3 * mib);
    writeFileOfSize(at("Library/Caches/com.example.app/blob"), kib512);     // exactly at the junk floor
    writeFileOfSize(at("Library/Caches/com.example.small/blob"), kib512 - 4096);
    writeFileOfSize(at("Library/Logs/DiagnosticReports/a.crash"), mib);
    writeFileOfSize(at(".local/share/Trash/files/old"), mib);
    writeFileOfSize(at("Downloads/Tool.dmg"), mib);
    writeFileOfSize(at("Library/Application Support/MobileSync/Backup/abc/blob"), mib);
    // The backup's title and date come from this file: "Phone" becomes "Phone backup", and
    // lastUsed is the date written here instead of the time the files were made.
    writeFile(at("Library/Application Support/MobileSync/Backup/abc/Info.plist"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
              "<key>Device Name</key><string>Phone</string>"
              "<key>Last Backup Date</key><date>2024-01-02T03:04:05Z</date></dict></plist>");
    // An empty file is not a property list and counts as broken. The valid one beside it has to be
    // left out.
    writeFile(at("Library/Preferences/empty.plist"), "");
    writeFile(at("Library/Preferences/valid.plist"),
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><true/></dict></plist>");
    setModTime(at(".claude/debug/log"), now - 3600);

    // XDG_DATA_HOME is set along with HOME, since a value inherited from the user's session would
    // lead the scan to the real Trash. The Docker socket does not exist, so the disk image is
    // reported as offline.
    const auto result = runProgram(quillmarBinary(), {"scan", "--json"},
                                   {{"HOME", h}, {"XDG_DATA_HOME", h + "/.local/share"},
                                    {"DOCKER_HOST", "unix://" + dir / "no-daemon.sock"}});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto json = Json::parse(result.out);
    ASSERT_TRUE(json);
    const auto decoded = Stored::itemsFromJson(*json);
    ASSERT_TRUE(decoded) << decoded.error;
    // The map keeps the first item of each id, so the count checked further down is one of
    // distinct ids.
    std::map<std::string, CleanItem> byID;
    for (const auto& item : *decoded.value) byID.emplace(item.id, item);

    struct Expect {
        std::string id, title;
        Tier tier;
        std::string action;
    };
    // The list is complete, and the order does not matter because items are looked up by id. The
    // last column is the action's summary: "Empty folder" keeps the folder itself, while "Delete"
    // removes it.
    const Expect expected[] = {
        {at(".gradle/caches"), "Gradle caches", Tier::review, "Delete"},
        {at(".gradle/wrapper/dists/gradle-8.9-bin"), "Gradle 8.9-bin", Tier::safe, "Delete"},
        {at(".npm/_cacache"), "npm download cache", Tier::safe, "npm cache clean --force"},
        {at(".nvm/versions/node/v16.20.2"), "Node v16.20.2", Tier::review, "Delete"},
        {at(".cargo/registry/cache"), "Cargo crate archives", Tier::safe, "Delete"},
        {at("Library/Application Support/Code/Cache"), "VS Code · Cache", Tier::safe, "Empty folder"},
        {stale, "VS Code state for deleted folder", Tier::safe, "Delete"},
        {at(".claude/debug"), "Claude Code debug logs", Tier::safe, "Empty folder"},
        {at("Library/Developer/Xcode/DerivedData"), "DerivedData", Tier::safe, "Empty folder"},
        {at("Library/Developer/Xcode/iOS DeviceSupport/17.9"), "iOS 17.9 symbols", Tier::safe, "Delete"},
        {"docker:offline", "Docker disk image (Docker not running)", Tier::review,
         "systemctl --user start docker-desktop"},
        {at("Library/Caches/com.example.app"), "com.example.app cache", Tier::safe, "Empty folder"},
        {at("Library/Logs/DiagnosticReports"), "Crash reports", Tier::safe, "Empty folder"},
        {"trash", "Trash", Tier::safe, "Empty folder"},
        {at("Downloads/Tool.dmg"), "Tool.dmg", Tier::review, "Move to Trash"},
        {at("Library/Application Support/MobileSync/Backup/abc"), "Phone backup", Tier::careful, "Move to Trash"},
        {at("Library/Preferences/empty.plist"), "Broken preference · empty.plist", Tier::safe, "Move to Trash"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        const auto found = byID.find(e.id);
        ASSERT_NE(found, byID.end());
        EXPECT_EQ(found->second.title, e.title);
        EXPECT_EQ(found->second.tier, e.tier);
        EXPECT_EQ(found->second.action.summary(), e.action);
    }
    // This is what catches items that should not be there, such as the newest Gradle distribution,
    // the default Node version or a folder just under its floor. On a mismatch the whole output is
    // printed.
    EXPECT_EQ(byID.size(), std::size(expected)) << result.out;
    // The script in .local/bin counts as an installed npm, so the item runs npm's own command and
    // its size is an estimate.
    EXPECT_TRUE(byID.at(at(".npm/_cacache")).sizeIsEstimate);
    EXPECT_TRUE(byID.at("docker:offline").sizeIsEstimate);
    EXPECT_EQ(byID.at(stale).explanation, "Editor state for ~/old site, which no longer exists.");
    // The file holds no bytes at all, yet it is reported with 4096.
    EXPECT_EQ(byID.at(at("Library/Preferences/empty.plist")).size, 4096u);
    EXPECT_EQ(byID.at(at("Library/Application Support/MobileSync/Backup/abc")).lastUsed,
              parseISODate("2024-01-02T03:04:05Z"));
    // The Trash item has a fixed id instead of its path, so its location is checked here; it
    // follows XDG_DATA_HOME.
    EXPECT_EQ(byID.at("trash").path, h + "/.local/share/Trash/files");
}

}  // namespace
