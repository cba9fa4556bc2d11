// Things found where this platform keeps them: developer caches and logs below the XDG folders,
// browser profiles below ~/.config and ~/.mozilla, systemd units and autostart entries. The
// command-line tests run the built programs on a fixture home, as a new user would.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "Json.h"
#include "KnownLocations.h"
#include "Paths.h"
#include "Stored.h"
#include "SystemJunk.h"
#include "TestSupport.h"

namespace quillmar {
namespace {

using testing::ProcessOutput;
using testing::runProgram;
using testing::TempDir;
using testing::writeFile;
using testing::writeFileOfSize;

constexpr uint64_t mib = 1'048'576;

std::vector<CleanItem> itemsOf(const std::string& out) {
    const auto json = Json::parse(out);
    EXPECT_TRUE(json.has_value()) << out;
    if (!json) return {};
    const auto decoded = Stored::itemsFromJson(*json);
    EXPECT_TRUE(decoded.value.has_value()) << decoded.error;
    return decoded.value.value_or(std::vector<CleanItem>{});
}

const CleanItem* byPath(const std::vector<CleanItem>& items, const std::string& path) {
    for (const auto& item : items)
        if (item.path == path) return &item;
    return nullptr;
}

// A home folder as a new user of this platform has it: tool caches below ~/.cache, user logs.
class PlatformPlacesCommand : public ::testing::Test {
protected:
    void SetUp() override {
        home = dir / "home";
        for (const char* cache : {"pip", "go-build", "yarn", "ms-playwright", "JetBrains", "uv"})
            writeFileOfSize(home + "/.cache/" + cache + "/blob", 3 * mib);
        writeFileOfSize(home + "/.xsession-errors", mib);
        writeFileOfSize(home + "/.local/share/xorg/Xorg.0.log", mib);
        writeFileOfSize(home + "/.cache/someapp/data", mib);
    }

    ProcessOutput run(const std::vector<std::string>& args, std::map<std::string, std::string> environment = {}) {
        environment.emplace("HOME", home);
        environment.emplace("XDG_DATA_HOME", home + "/.local/share");
        return runProgram(testing::quillmarBinary(), args, environment);
    }

    TempDir dir;
    std::string home;
};

TEST_F(PlatformPlacesCommand, DevListsTheToolCachesOfTheCacheFolderWithTheirRowsTexts) {
    struct Expect {
        std::string folder, title, group;
        Tier tier;
        std::string why;
    };
    const std::vector<Expect> expected{
        {"pip", "pip cache", "Python", Tier::safe, "Wheels downloaded by pip."},
        {"go-build", "Go build cache", "Go", Tier::safe, "Go's compiled package cache."},
        {"yarn", "Yarn cache", "Yarn", Tier::safe, "Yarn's offline package cache."},
        {"ms-playwright", "Playwright browsers", "Playwright", Tier::review,
         "Browser builds downloaded by Playwright. `npx playwright install` restores them."},
        {"JetBrains", "JetBrains caches", "JetBrains", Tier::safe, "IDE indexes and caches, rebuilt when a project opens."},
        {"uv", "uv cache", "Python", Tier::safe, "uv's package cache."},
    };
    const auto listed = run({"dev"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const auto result = run({"dev", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto items = itemsOf(result.out);
    for (const auto& row : expected) {
        SCOPED_TRACE(row.folder);
        EXPECT_NE(listed.out.find(row.title), std::string::npos) << listed.out;
        const CleanItem* item = byPath(items, home + "/.cache/" + row.folder);
        ASSERT_NE(item, nullptr) << result.out;
        EXPECT_EQ(item->title, row.title);
        EXPECT_EQ(item->group, row.group);
        EXPECT_EQ(item->tier, row.tier);
        EXPECT_EQ(item->explanation, row.why);
        EXPECT_EQ(item->category, Category::packageCaches);
        EXPECT_GE(item->size, 3 * mib);
    }
}

TEST_F(PlatformPlacesCommand, CacheFolderFollowsItsVariable) {
    const std::string elsewhere = dir / "caches";
    writeFileOfSize(elsewhere + "/pip/blob", 2 * mib);
    const auto result = run({"dev", "--json"}, {{"XDG_CACHE_HOME", elsewhere}});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto items = itemsOf(result.out);
    ASSERT_NE(byPath(items, elsewhere + "/pip"), nullptr) << result.out;
    EXPECT_EQ(byPath(items, home + "/.cache/pip"), nullptr);
    // A relative value is no folder of this user's: the default holds.
    const auto relative = run({"dev", "--json"}, {{"XDG_CACHE_HOME", "caches"}});
    EXPECT_NE(byPath(itemsOf(relative.out), home + "/.cache/pip"), nullptr);
}

TEST_F(PlatformPlacesCommand, JunkListsUserLogsAndAppCachesButNotTheToolCaches) {
    const auto listed = run({"junk"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("X session logs"), std::string::npos) << listed.out;
    const auto result = run({"junk", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto items = itemsOf(result.out);
    const std::string why = "Log files written by apps and macOS. Only useful when debugging a problem.";
    for (const auto& [path, title] : std::vector<std::pair<std::string, std::string>>{
             {home + "/.xsession-errors", "X session logs"}, {home + "/.local/share/xorg", "Xorg logs"}}) {
        const CleanItem* item = byPath(items, path);
        ASSERT_NE(item, nullptr) << path << "\n" << result.out;
        EXPECT_EQ(item->title, title);
        EXPECT_EQ(item->category, Category::logs);
        EXPECT_EQ(item->group, "Logs");
        EXPECT_EQ(item->tier, Tier::safe);
        EXPECT_EQ(item->explanation, why);
    }
    ASSERT_NE(byPath(items, home + "/.local/share/xorg"), nullptr);
    EXPECT_NE(byPath(items, home + "/.local/share/xorg")->action.as<CleanAction::DeleteContents>(), nullptr);
    EXPECT_NE(byPath(items, home + "/.xsession-errors")->action.as<CleanAction::Delete>(), nullptr);
    const CleanItem* app = byPath(items, home + "/.cache/someapp");
    ASSERT_NE(app, nullptr) << result.out;
    EXPECT_EQ(app->title, "someapp cache");
    EXPECT_EQ(app->group, "User caches");
    for (const char* cache : {"pip", "go-build", "yarn", "ms-playwright", "JetBrains", "uv"})
        EXPECT_EQ(byPath(items, home + "/.cache/" + cache), nullptr) << cache;
}

// ---------------------------------------------------------------------------------------------
// The location tables, on the test program's own fixture home.

class LocationTables : public ::testing::Test {
protected:
    // Everything a test wrote lies below the test program's own home folder.
    void TearDown() override {
        ASSERT_EQ(Paths::home(), testing::testHome());
        for (const auto& entry : Paths::children(Paths::home())) testing::removeAll(entry);
        unsetenv("XDG_CACHE_HOME");
    }
};

TEST_F(LocationTables, UserFoldersFollowTheirVariablesOrTheHomeFolder) {
    using F = Paths::UserFolder;
    const std::string home = Paths::home();
    const std::vector<std::tuple<F, const char*, std::string>> rows{
        {F::home, nullptr, home},
        {F::cache, "XDG_CACHE_HOME", home + "/.cache"},
        {F::config, "XDG_CONFIG_HOME", home + "/.config"},
        {F::data, "XDG_DATA_HOME", home + "/.local/share"},
        {F::state, "XDG_STATE_HOME", home + "/.local/state"},
    };
    for (const auto& [folder, variable, fallback] : rows) {
        SCOPED_TRACE(fallback);
        const char* before = variable ? std::getenv(variable) : nullptr;
        const std::string kept = before ? before : "";
        if (variable) unsetenv(variable);
        EXPECT_EQ(Paths::userFolder(folder), fallback);
        EXPECT_EQ(Paths::inUserFolder(folder, "x/y"), fallback + "/x/y");
        if (variable) {
            setenv(variable, "/elsewhere/", 1);
            EXPECT_EQ(Paths::userFolder(folder), "/elsewhere");
            setenv(variable, "relative", 1);
            EXPECT_EQ(Paths::userFolder(folder), fallback);
            if (before) setenv(variable, kept.c_str(), 1);
            else unsetenv(variable);
        }
    }
}

TEST_F(LocationTables, EveryPackageCachePlaceGivesItsRowsItem) {
    const auto table = KnownLocations::cacheTable();
    ASSERT_EQ(table.size(), 45u);
    std::map<std::string, std::string> titleOf;
    size_t herePlaces = 0;
    for (const auto& row : table) {
        ASSERT_FALSE(row.paths.empty());
        herePlaces += row.paths.size() - 1;
        for (const auto& path : row.paths) {
            EXPECT_TRUE(path.starts_with(Paths::home() + "/")) << path;
            titleOf.emplace(path, row.title);
        }
    }
    EXPECT_EQ(herePlaces, 14u);  // five of them are the rows' own locations when the variables are unset
    for (const auto& [path, title] : titleOf) writeFileOfSize(path + "/blob", mib);

    auto candidates = KnownLocations::packageCaches();
    for (auto& candidate : KnownLocations::packageCachesHere()) candidates.push_back(std::move(candidate));
    EXPECT_EQ(candidates.size(), 45u + 14u);
    const auto items = KnownLocations::measure(candidates, KnownLocations::floorBytes, nullptr);
    std::map<std::string, const CleanItem*> made;
    for (const auto& item : items) made.emplace(item.id, &item);
    for (const auto& [path, title] : titleOf) {
        ASSERT_TRUE(made.count(path)) << path;
        EXPECT_EQ(made[path]->title, title) << path;
    }
    // Both places of one row make the same item apart from the path.
    const CleanItem* there = made[Paths::inHome("Library/Caches/pip")];
    const CleanItem* here = made[Paths::inHome(".cache/pip")];
    ASSERT_NE(there, nullptr);
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(std::tie(here->title, here->group, here->tier, here->explanation, here->rebuild, here->category),
              std::tie(there->title, there->group, there->tier, there->explanation, there->rebuild, there->category));
}

TEST_F(LocationTables, APlaceThatIsTheRowsOwnLocationIsMeasuredOnce) {
    const auto paths = KnownLocations::placesOf(".cache/uv", {{Paths::UserFolder::cache, "uv"}});
    EXPECT_EQ(paths, std::vector<std::string>{Paths::inHome(".cache/uv")});
    setenv("XDG_CACHE_HOME", "/elsewhere", 1);
    EXPECT_EQ(KnownLocations::placesOf(".cache/uv", {{Paths::UserFolder::cache, "uv"}}),
              (std::vector<std::string>{Paths::inHome(".cache/uv"), "/elsewhere/uv"}));
    EXPECT_EQ(KnownLocations::placesOf("/abs/x", {}), std::vector<std::string>{"/abs/x"});
}

TEST_F(LocationTables, EditorDataIsReadFromTheSettingsFolderToo) {
    const auto table = KnownLocations::editorTable();
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[0].title, "VS Code");
    EXPECT_EQ(table[0].paths, (std::vector<std::string>{Paths::inHome("Library/Application Support/Code"),
                                                        Paths::inHome(".config/Code")}));
    writeFileOfSize(Paths::inHome(".config/Code/CachedData/x"), mib);
    const auto items = KnownLocations::measure(KnownLocations::editors(), KnownLocations::floorBytes, nullptr);
    const CleanItem* item = byPath(items, Paths::inHome(".config/Code/CachedData"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->title, "VS Code · CachedData");
    EXPECT_EQ(item->explanation, "VS Code's cache, recreated automatically. Quit VS Code first for the cleanest result.");
}

TEST_F(LocationTables, JunkFoldersOfBothPlatforms) {
    EXPECT_EQ(SystemJunk::userCacheFolders(),
              (std::vector<std::string>{Paths::inHome("Library/Caches"), Paths::inHome(".cache")}));
    EXPECT_EQ(SystemJunk::appSupportFolders(),
              (std::vector<std::string>{Paths::inHome("Library/Application Support"), Paths::inHome(".config")}));
    std::vector<std::string> logs;
    for (const auto& place : SystemJunk::logPlaces()) logs.push_back(place.path);
    EXPECT_EQ(logs, (std::vector<std::string>{Paths::inHome(".xsession-errors"), Paths::inHome(".xsession-errors.old"),
                                              Paths::inHome(".local/share/xorg"), Paths::inHome(".npm/_logs")}));
    EXPECT_TRUE(SystemJunk::measuredAsKnownLocation(Paths::inHome(".cache/go-build")));
    EXPECT_FALSE(SystemJunk::measuredAsKnownLocation(Paths::inHome(".cache/someapp")));

    // An Electron app's web caches in its settings folder.
    writeFileOfSize(Paths::inHome(".config/Chatter/GPUCache/x"), mib);
    const auto items = SystemJunk::scan(nullptr);
    const CleanItem* web = byPath(items, Paths::inHome(".config/Chatter/GPUCache"));
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->title, "Chatter · GPUCache");
    EXPECT_EQ(web->group, "App web caches");
}

}  // namespace
}  // namespace quillmar
