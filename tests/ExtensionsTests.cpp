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
        const std::string user = Paths::inHome("Library");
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
        testing::removeAll(Paths::inHome("Library"));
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
    EXPECT_EQ(pane->path, Paths::inHome("Library/PreferencePanes/Foo.PrefPane"));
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
    EXPECT_EQ(keys.id, "ext:" + Paths::inHome("Library/Input Methods/Keys.app"));
    EXPECT_EQ(keys.title, "Input method · Keys");
    EXPECT_EQ(keys.group, "Input method");
    EXPECT_EQ(keys.category, Category::leftovers);
    EXPECT_EQ(keys.tier, Tier::review);
    EXPECT_EQ(keys.explanation, "A input method that adds features to macOS. Moved to the Trash, so it can be restored.");
    EXPECT_EQ(keys.action, (CleanAction{CleanAction::Trash{{Paths::inHome("Library/Input Methods/Keys.app")}}}));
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

// GNOME Shell and Flatpak extensions in the test home's data folder and the system root.
struct DesktopExtensionsTest : ::testing::Test {
    TempDir root;
    std::string data = Paths::inUserFolder(Paths::UserFolder::data, "");

    void SetUp() override {
        SystemRoot::setRootForTesting(root.path());
        const std::string user = data + "/gnome-shell/extensions";
        writeFile(user + "/dash-to-dock@micxgx.gmail.com/metadata.json",
                  R"({"name": "Dash to Dock", "description": "A dock for the Gnome Shell.", "version": 89})");
        writeFileOfSize(user + "/dash-to-dock@micxgx.gmail.com/extension.js", 20'000);
        writeFile(user + "/broken@example.com/metadata.json", "{not json");
        writeFile(user + "/.hidden@example.com/metadata.json", "{}");
        writeFile(user + "/stray-file", "x");
        writeFile(root / "usr/share/gnome-shell/extensions/apps-menu@gnome-shell-extensions.gcampax.github.com/metadata.json",
                  R"({"name": "Applications Menu", "version-name": "46.1", "version": 60})");
        const std::string runtime = "/flatpak/runtime/";
        writeFile(data + runtime + "org.freedesktop.Platform.GL.default/x86_64/23.08/active/metadata",
                  "[Runtime]\nname=org.freedesktop.Platform.GL.default\n\n"
                  "[ExtensionOf]\nref=runtime/org.freedesktop.Platform/x86_64/23.08\n");
        writeFile(data + runtime + "org.freedesktop.Platform/x86_64/23.08/active/metadata",
                  "[Runtime]\nname=org.freedesktop.Platform\n");
        writeFile(data + runtime + "org.gimp.GIMP.Locale/x86_64/stable/active/metadata",
                  "[Runtime]\nname=org.gimp.GIMP.Locale\n\n[ExtensionOf]\nref=app/org.gimp.GIMP/x86_64/stable\n");
        writeFile(root / "var/lib/flatpak/runtime/org.freedesktop.Platform.ffmpeg-full/x86_64/23.08/active/metadata",
                  "[Runtime]\nname=org.freedesktop.Platform.ffmpeg-full\n\n"
                  "[ExtensionOf]\nref=runtime/org.freedesktop.Platform/x86_64/23.08\n");
    }
    void TearDown() override {
        SystemRoot::setRootForTesting("");
        testing::removeAll(data + "/gnome-shell");
        testing::removeAll(data + "/flatpak");
    }
};

TEST_F(DesktopExtensionsTest, GnomeShellAndFlatpakExtensionsAreListedWithTheirMetadata) {
    const auto found = AppExtensions::list();
    std::vector<std::string> listed;
    for (const auto& addOn : found)
        listed.push_back(addOn.kind + "/" + addOn.name + (addOn.isSystemWide ? " (all)" : "") + " " +
                         addOn.version.value_or("-"));
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "Flatpak extension/org.freedesktop.Platform.GL.default 23.08",
                          "Flatpak extension/org.freedesktop.Platform.ffmpeg-full (all) 23.08",
                          "GNOME Shell extension/Applications Menu (all) 46.1",
                          "GNOME Shell extension/Dash to Dock 89",
                          "GNOME Shell extension/broken@example.com -",
                      }));
    const auto dock = std::find_if(found.begin(), found.end(), [](const auto& a) { return a.name == "Dash to Dock"; });
    ASSERT_NE(dock, found.end());
    EXPECT_EQ(dock->detail, "A dock for the Gnome Shell.");
    EXPECT_EQ(dock->path, data + "/gnome-shell/extensions/dash-to-dock@micxgx.gmail.com");
    EXPECT_GE(dock->size, 20'000u);
    EXPECT_TRUE(dock->modified);
    EXPECT_EQ(found[0].detail, "Extends org.freedesktop.Platform 23.08");
}

TEST_F(DesktopExtensionsTest, YourGnomeExtensionGoesToTheTrashAndYourFlatpakIsUninstalledByFlatpak) {
    std::vector<SystemExtensionItem> mine;
    for (const auto& addOn : AppExtensions::list())
        if (!addOn.isSystemWide) mine.push_back(addOn);
    const auto items = AppExtensions::items(mine);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].action, (CleanAction{CleanAction::Command{
                                   "flatpak",
                                   {"uninstall", "--user", "-y", "--noninteractive",
                                    "org.freedesktop.Platform.GL.default//23.08"},
                                   std::nullopt}}));
    EXPECT_EQ(items[1].action, (CleanAction{CleanAction::Trash{
                                   {data + "/gnome-shell/extensions/dash-to-dock@micxgx.gmail.com"}}}));
    EXPECT_EQ(items[1].explanation,
              "A GNOME Shell extension that adds features to the desktop. Moved to the Trash, so it can be restored; "
              "the desktop stops running it after you log out and back in.");
    for (const auto& item : items) EXPECT_EQ(item.explanation.find("macOS"), std::string::npos) << item.explanation;
}

}  // namespace
}  // namespace quillmar
