#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Apps/Extensions.h"
#include "Paths.h"
#include "Platform/SystemRoot.h"
#include "TestSupport.h"

namespace quillmar {
namespace {

using testing::makeDirs;
using testing::TempDir;
using testing::writeFile;
using testing::writeFileOfSize;

// Add-ons in the test home's Library and in a system root's /Library.
struct ExtensionsTest : ::testing::Test {
    TempDir root;

    void SetUp() override {
        SystemRoot::setRootForTesting(root.path());
        const std::string user = Paths::h("Library");
        makeDirs(user + "/PreferencePanes/Foo.PrefPane/Contents");
        writeFileOfSize(user + "/PreferencePanes/Foo.PrefPane/Contents/big", 40'000);
        makeDirs(user + "/PreferencePanes/.Hidden.prefPane");
        writeFile(user + "/PreferencePanes/.DS_Store", "x");
        writeFile(user + "/PreferencePanes/settings.plist", "x");
        makeDirs(user + "/QuickLook/Viewer.qlgenerator");
        makeDirs(user + "/QuickLook/Preview.appex");
        writeFile(user + "/QuickLook/notes.plist", "x");
        makeDirs(user + "/Services/alpha.workflow");
        makeDirs(user + "/Services/Zeta.workflow");
        makeDirs(user + "/Services/Tool.app");  // an app among services is no add-on
        makeDirs(user + "/Input Methods/Keys.app");
        makeDirs(user + "/Spotlight/noext");
        makeDirs(root / "Library/QuickLook/Viewer.qlgenerator");
        makeDirs(root / "Library/Internet Plug-Ins/Flash.plugin");
        testing::setModTime(user + "/Services/Zeta.workflow", 1'700'000'000);
    }
    void TearDown() override {
        SystemRoot::setRootForTesting("");
        testing::removeAll(Paths::h("Library"));
    }
};

TEST_F(ExtensionsTest, ListsUserThenSystemAddOnsSortedByKindAndName) {
    const auto found = AppExtensions::list();
    std::vector<std::string> listed;
    for (const auto& addOn : found) listed.push_back(addOn.kind + "/" + addOn.name + (addOn.isSystemWide ? " (all)" : ""));
    EXPECT_EQ(listed, (std::vector<std::string>{"Input method/Keys", "Internet plug-in/Flash (all)",
                                                "Preference pane/Foo", "Quick Look plugin/Preview",
                                                "Quick Look plugin/Viewer", "Quick Look plugin/Viewer (all)",
                                                "Service/Zeta", "Service/alpha"}));
    const auto pane = std::find_if(found.begin(), found.end(), [](const auto& a) { return a.name == "Foo"; });
    ASSERT_NE(pane, found.end());
    EXPECT_EQ(pane->path, Paths::h("Library/PreferencePanes/Foo.PrefPane"));
    EXPECT_GE(pane->size, 40'000u);
    EXPECT_TRUE(pane->modified);
    const auto system = std::find_if(found.begin(), found.end(), [](const auto& a) { return a.isSystemWide; });
    EXPECT_EQ(system->path, root / "Library/Internet Plug-Ins/Flash.plugin");
}

TEST_F(ExtensionsTest, ItemsMoveEachAddOnToTheTrash) {
    const auto found = AppExtensions::list();
    const auto items = AppExtensions::items(found);
    ASSERT_EQ(items.size(), found.size());
    const CleanItem& keys = items[0];
    EXPECT_EQ(keys.id, "ext:" + Paths::h("Library/Input Methods/Keys.app"));
    EXPECT_EQ(keys.title, "Input method · Keys");
    EXPECT_EQ(keys.group, "Input method");
    EXPECT_EQ(keys.category, Category::leftovers);
    EXPECT_EQ(keys.tier, Tier::review);
    EXPECT_EQ(keys.explanation, "A input method that adds features to macOS. Moved to the Trash, so it can be restored.");
    EXPECT_EQ(keys.action, (CleanAction{CleanAction::Trash{{Paths::h("Library/Input Methods/Keys.app")}}}));
    EXPECT_FALSE(keys.rebuild);
    EXPECT_EQ(items[6].lastUsed, dateFromSeconds(1'700'000'000));
    EXPECT_EQ(items[3].explanation,
              "A quick look plugin that adds features to macOS. Moved to the Trash, so it can be restored.");
}

TEST_F(ExtensionsTest, ProbeOffersOnlyTheUsersAddOns) {
    const auto run = testing::runProgram(testing::probeBinary(), {"--root", root.path(), "addons"},
                                         {{"HOME", Paths::home()}});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto out = nlohmann::json::parse(run.out);
    ASSERT_EQ(out.size(), 6u);
    for (const auto& item : out) EXPECT_TRUE(item["path"].get<std::string>().starts_with(Paths::home())) << item;
    EXPECT_EQ(out[0]["title"], "Input method · Keys");
}

}  // namespace
}  // namespace quillmar
