// The apps of this platform's desktop entries on a fixture system: a package, a system and a user
// Flatpak, a Snap, an AppImage and a program in the home folder, with their data, the orphans of
// apps that are gone, and how each is removed.
#include <stdlib.h>

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "ActivityLog.h"
#include "Apps/AppInventory.h"
#include "Apps/DesktopApps.h"
#include "Apps/Leftovers.h"
#include "Cleaning/Executor.h"
#include "Paths.h"
#include "Platform/DesktopEntries.h"
#include "Platform/SystemRoot.h"
#include "Platform/Trash.h"
#include "ChildProcess.h"
#include "Stored.h"
#include "TestSupport.h"

namespace quillmar {
namespace {

using testing::TempDir;
using testing::writeFile;
using testing::writeScript;

// Seconds since the epoch, the given number of days back. daysAgo(60) is now minus 5,184,000; the
// cast makes the product 64-bit.
int64_t daysAgo(int days) {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() -
           int64_t(days) * 86'400;
}

// Text of a minimal desktop entry. The extra lines go in as they are, so each must bring its own
// newline.
std::string entry(const std::string& name, const std::string& exec, const std::string& extra = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
}

// A fixture system: the root holds the system's folders, HOME the user's.
struct DesktopAppsTest : ::testing::Test {
    // Members are initialised in the order they are declared, so root has to stay above share,
    // which is built from it.
    TempDir root;
    TempDir bin;
    std::string home = Paths::home();
    std::string share = root / "usr/share/applications";

    // The root and the program search path are redirected before anything is listed, so that the
    // machine's own apps and tools stay out of the results. XDG_DATA_DIRS is unset because it
    // could name further folders with entries.
    void SetUp() override {
        SystemRoot::setRootForTesting(root.path());
        ChildProcess::setPathForTesting(bin.path());
        unsetenv("XDG_DATA_DIRS");
        // A package with its entry, icon and files, and one more package that shares a name.
        writeFile(share + "/org.example.Editor.desktop",
                  entry("Text Editor", "gedit %U", "Icon=gedit\n"));
        writeFile(root / "usr/share/icons/hicolor/48x48/apps/gedit.png", "png");
        // Paths in a package's file list have no leading slash and are relative to the root. This
        // line is what ties the editor's entry to the package gedit.
        writeFile(root / "var/lib/dpkg/info/gedit.md5sums",
                  "d41d8cd98f00b204e9800998ecf8427e  usr/share/applications/org.example.Editor.desktop\n");
        // Installed-Size counts units of 1024 bytes, so 2048 becomes 2,097,152 bytes. The last
        // package is deinstalled with only its configuration left, so it must not count as
        // installed: the orphans test expects its data folder to be reported.
        writeFile(root / "var/lib/dpkg/status",
                  "Package: gedit\nStatus: install ok installed\nVersion: 44.2-1\nInstalled-Size: 2048\n"
                  "Description: editor\n long text\n\n"
                  "Package: libreoffice-core\nStatus: install ok installed\nVersion: 7.5\n\n"
                  "Package: removed-thing\nStatus: deinstall ok config-files\nVersion: 1\n");
        writeScript(bin / "gedit", "exit 0");
        // An entry that starts a shell belongs to no package through that shell.
        writeFile(root / "usr/bin/sh", "shell");
        writeFile(root / "var/lib/dpkg/info/dash.md5sums", "0123456789abcdef0123456789abcdef  usr/bin/sh\n");
        // The program here is the shell, which the list above gives to dash. The app must still
        // come out without a package, or removing it would mean removing the shell.
        writeFile(share + "/script.desktop", entry("Script", "/usr/bin/sh -c \"run-something\""));
        // Hidden entries and another type are not apps; a user entry shadows the system's.
        writeFile(share + "/helper.desktop", entry("Helper", "helper", "NoDisplay=true\n"));
        writeFile(share + "/link.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.com\n");
        // Both copies have the same file name, and that is what makes the user's replace the
        // system's; their display names differ so the test can tell which one won.
        writeFile(share + "/shadowed.desktop", entry("System Copy", "shadowed"));
        writeFile(home + "/.local/share/applications/shadowed.desktop", entry("My Copy", "shadowed"));
        // TryExec names a program the fixture never creates, so this entry must not be listed.
        writeFile(share + "/gone.desktop", entry("Gone", "gone", "TryExec=/usr/bin/gone\n"));
        // A Flatpak for every user, one for the user alone, and a snap.
        writeFile(root / "var/lib/flatpak/exports/share/applications/org.example.Paint.desktop",
                  entry("Paint", "/usr/bin/flatpak run org.example.Paint", "X-Flatpak=org.example.Paint\n"));
        writeFile(root / "var/lib/flatpak/app/org.example.Paint/current/files/bin/paint", std::string(5000, 'p'));
        writeFile(home + "/.local/share/flatpak/exports/share/applications/org.example.Notes.desktop",
                  entry("Notes", "/usr/bin/flatpak run org.example.Notes", "X-Flatpak=org.example.Notes\n"));
        writeFile(home + "/.local/share/flatpak/app/org.example.Notes/current/files/notes", "n");
        writeFile(home + "/.var/app/org.example.Notes/config/settings", "keep");
        writeScript(bin / "flatpak", "[ \"$*\" = \"list --app --columns=application,version,installation\" ] || exit 3\n"
                                     "printf 'org.example.Paint\\t2.1\\tsystem\\norg.example.Notes\\t0.9\\tuser\\n'");
        writeFile(root / "var/lib/snapd/desktop/applications/spotify_spotify.desktop",
                  entry("Spotify", "/snap/bin/spotify", "X-SnapInstanceName=spotify\n"));
        // The file name joins the snap's name and revision; the 42 matches the Rev column that the
        // listing below prints.
        writeFile(root / "var/lib/snapd/snaps/spotify_42.snap", std::string(7000, 's'));
        writeScript(bin / "snap", "[ \"$*\" = \"list\" ] || exit 3\n"
                                  "printf 'Name     Version  Rev  Tracking  Publisher  Notes\\n"
                                  "spotify  1.2.3    42   stable    spotify    -\\n'");
        // An AppImage and a program of the user's own, with their data.
        writeFile(home + "/Applications/Tool.AppImage", std::string(3000, 'a'));
        // The path starts with a tilde, which the listing has to expand to the home folder to find
        // the AppImage.
        writeFile(home + "/.local/share/applications/tool.desktop", entry("Tool", "~/Applications/Tool.AppImage"));
        // The program sits two levels below its own folder. The whole folder mytool counts as the
        // app's files, not just the binary.
        writeFile(home + "/.local/opt/mytool/bin/mytool", "program");
        writeFile(home + "/.local/share/applications/mytool.desktop",
                  entry("My Tool", home + "/.local/opt/mytool/bin/mytool"));
        writeFile(home + "/.config/mytool/settings.ini", "x=1");
        writeFile(home + "/.cache/mytool/blob", std::string(4000, 'c'));
    }
    // The overrides are global and the home folder is not one of the fixture's temporary folders,
    // so both are reset by hand. A test that writes to another top-level folder in home must add
    // it to this list.
    void TearDown() override {
        SystemRoot::setRootForTesting("");
        ChildProcess::setPathForTesting("");
        for (const char* folder : {".local", ".config", ".cache", ".var", "snap", "Applications"})
            testing::removeAll(home + "/" + folder);
    }

    // Returns a pointer into the given vector, or null if no app has the name. The vector must
    // outlive the pointer and must not change while it is in use.
    static const InstalledApp* named(const std::vector<InstalledApp>& apps, const std::string& name) {
        const auto found = std::find_if(apps.begin(), apps.end(), [&](const auto& app) { return app.name == name; });
        return found == apps.end() ? nullptr : &*found;
    }
};

TEST_F(DesktopAppsTest, ListsShownEntriesWithTheirPackagesAndKinds) {
    const auto apps = DesktopApps::list();
    std::vector<std::string> names;
    for (const auto& app : apps) names.push_back(app.name);
    // Helper, Site, Gone and System Copy are missing: hidden, not an application, without its
    // program, and shadowed. The comparison also fixes the order, which is by name.
    EXPECT_EQ(names, (std::vector<std::string>{"My Copy", "My Tool", "Notes", "Paint", "Script", "Spotify", "Text Editor",
                                               "Tool"}));
    const auto* script = named(apps, "Script");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->source, AppSource::direct);
    EXPECT_FALSE(script->package);
    // With neither a package nor files of its own to act on, the app is listed but offers no way
    // to remove it.
    EXPECT_EQ(DesktopApps::removal(*script).kind, DesktopApps::Removal::Kind::none);

    const auto* editor = named(apps, "Text Editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->source, AppSource::package);
    EXPECT_EQ(editor->package, "gedit");
    EXPECT_EQ(editor->version, "44.2-1");
    EXPECT_EQ(editor->packageSize, 2048u * 1024);
    EXPECT_EQ(editor->desktopID, "org.example.Editor");
    // The entry only says Icon=gedit; the listing resolves that name to a file in the icon theme
    // below the root.
    EXPECT_EQ(editor->icon, root / "usr/share/icons/hicolor/48x48/apps/gedit.png");

    const auto* paint = named(apps, "Paint");
    ASSERT_TRUE(paint);
    EXPECT_EQ(paint->source, AppSource::flatpak);
    EXPECT_EQ(paint->version, "2.1");
    EXPECT_EQ(paint->files, (std::vector<std::string>{root / "var/lib/flatpak/app/org.example.Paint"}));
    // The installation a Flatpak belongs to is kept as a separate source, because it decides
    // between --system and --user and whether a password is needed.
    EXPECT_EQ(named(apps, "Notes")->source, AppSource::flatpakUser);

    const auto* spotify = named(apps, "Spotify");
    ASSERT_TRUE(spotify);
    EXPECT_EQ(spotify->source, AppSource::snap);
    EXPECT_EQ(spotify->package, "spotify");
    EXPECT_EQ(spotify->version, "1.2.3");
    EXPECT_EQ(spotify->files, (std::vector<std::string>{root / "var/lib/snapd/snaps/spotify_42.snap"}));

    const auto* tool = named(apps, "Tool");
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->source, AppSource::appImage);
    EXPECT_EQ(tool->files, (std::vector<std::string>{home + "/Applications/Tool.AppImage"}));
    const auto* mine = named(apps, "My Tool");
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->source, AppSource::home);
    EXPECT_EQ(mine->files, (std::vector<std::string>{home + "/.local/opt/mytool"}));
    // The path is that of the user's entry file, which shows that the system's copy was not merely
    // renamed.
    EXPECT_EQ(named(apps, "My Copy")->path, home + "/.local/share/applications/shadowed.desktop");
}

TEST_F(DesktopAppsTest, TheInventoryHoldsTheDesktopAppsBesideTheBundles) {
    const auto apps = AppInventory::list();
    EXPECT_TRUE(named(apps, "Text Editor"));
    EXPECT_TRUE(named(apps, "Spotify"));
}

TEST_F(DesktopAppsTest, EachKindIsRemovedItsOwnWay) {
    const auto apps = DesktopApps::list();
    struct Case {
        std::string app;
        std::string line;  // the command shown, or empty for the Trash
        bool administrator;
    };
    // Apps installed for the whole system need the administrator; a Flatpak in the user's own
    // installation does not. The AppImage and the program in home have no tool to call, so they go
    // to the Trash.
    for (const Case& c : std::vector<Case>{{"Text Editor", "apt-get remove -y gedit", true},
                                           {"Paint", "flatpak uninstall --system -y org.example.Paint", true},
                                           {"Notes", "flatpak uninstall --user -y org.example.Notes", false},
                                           {"Spotify", "snap remove spotify", true},
                                           {"Tool", "", false},
                                           {"My Tool", "", false}}) {
        const auto removal = DesktopApps::removal(*named(apps, c.app));
        if (c.line.empty()) {
            EXPECT_EQ(removal.kind, DesktopApps::Removal::Kind::trash) << c.app;
            continue;
        }
        ASSERT_EQ(removal.kind, DesktopApps::Removal::Kind::command) << c.app;
        EXPECT_EQ(DesktopApps::commandLine(*removal.command), c.line);
        EXPECT_EQ(removal.command->administrator, c.administrator) << c.app;
    }
}

TEST_F(DesktopAppsTest, AnAppsDataIsFoundByItsNamesAndItsFlatpakID) {
    const auto apps = DesktopApps::list();
    // Reduces the findings to sorted paths, so the comparisons don't depend on the order in which
    // folders are searched.
    auto paths = [](const std::vector<Leftover>& found) {
        std::vector<std::string> out;
        for (const auto& leftover : found) out.push_back(leftover.path);
        std::sort(out.begin(), out.end());
        return out;
    };
    // The folders match by the name mytool, though the app is shown as My Tool.
    EXPECT_EQ(paths(Leftovers::find(*named(apps, "My Tool"))),
              (std::vector<std::string>{home + "/.cache/mytool", home + "/.config/mytool"}));
    // A Flatpak's data lies in a folder named after its application ID, so the display name Notes
    // plays no part.
    EXPECT_EQ(paths(Leftovers::find(*named(apps, "Notes"))),
              (std::vector<std::string>{home + "/.var/app/org.example.Notes"}));
    // A name another app's entry claims says nothing about whose a folder is; a second entry of the
    // same program is the same app.
    writeFile(home + "/.local/share/applications/second.desktop",
              entry("My Tool Again", home + "/.local/opt/mytool/bin/mytool --new-window"));
    // Still two folders, as before: the new entry starts the same program file and so doesn't
    // count as a rival. The apps list is older than this entry, so find must read the entries anew
    // on each call.
    EXPECT_EQ(paths(Leftovers::find(*named(apps, "My Tool"))).size(), 2u);
    // This entry runs mytool by its bare name, which isn't the program in home. The name is now
    // claimed twice, so neither folder may be offered for deletion.
    writeFile(home + "/.local/share/applications/other.desktop", entry("Other", "mytool --other"));
    EXPECT_EQ(paths(Leftovers::find(*named(apps, "My Tool"))), std::vector<std::string>{});
}

TEST_F(DesktopAppsTest, OrphansAreOnlyFoldersNothingInstalledUses) {
    // Everything here is old enough, so only ownership decides. Of the kept folders, gedit and
    // libreoffice have installed packages, the latter under the longer name libreoffice-core,
    // while mytool, Notes and spotify belong to listed apps.
    for (const std::string folder :
         {".config/oldapp", ".cache/oldapp", ".var/app/org.gone.App", "snap/gonesnap", ".config/gnome-shell-extra",
          ".config/tracker3", ".config/git", ".config/gedit", ".config/libreoffice", ".config/Quillmar",
          ".local/share/removed-thing", ".config/mytool", ".var/app/org.example.Notes", "snap/spotify", ".config/go"}) {
        writeFile(home + "/" + folder + "/data", "old data");
        // Ageing has to follow the write, which would set the modification time back to now.
        testing::ageTree(home + "/" + folder, daysAgo(60));
    }
    // No installed app is called recent; being freshly written is what keeps this folder out of
    // the result.
    writeFile(home + "/.config/recent/data", "written today");
    writeFile(home + "/.config/loose-file", "a file, not a folder");
    // The file is aged like the folders, so it is left out for being a file and not for being new.
    testing::ageTree(home + "/.config/loose-file", daysAgo(60));
    // git and go have no desktop entry. They count as in use through a program on the search path
    // and a folder in usr/lib, and both must exist before orphans is called.
    writeScript(bin / "git", "exit 0");
    writeFile(root / "usr/lib/go/VERSION", "go1.22");

    std::vector<std::string> found;
    for (const auto& orphan : Leftovers::orphans(DesktopApps::list())) found.push_back(orphan.path);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{home + "/.cache/oldapp", home + "/.config/oldapp",
                                               home + "/.local/share/removed-thing", home + "/.var/app/org.gone.App",
                                               home + "/snap/gonesnap"}));
}

TEST_F(DesktopAppsTest, APackagesRemovalIsCheckedWithApt) {
    const auto apps = DesktopApps::list();
    const InstalledApp& editor = *named(apps, "Text Editor");
    struct Case {
        std::string output;
        bool fine;
    };
    // The removal is fine only if the simulation removes the package itself and nothing else. An
    // architecture suffix such as :amd64 still means the same package, and a run that removes
    // nothing is a problem too.
    for (const Case& c : std::vector<Case>{{"Remv gedit [44.2-1]\n", true},
                                           {"Remv gedit:amd64 [44.2-1]\n", true},
                                           {"Remv gedit [44.2-1]\nRemv gedit-plugins [44]\nRemv desktop-meta [1]\n", false},
                                           {"0 upgraded, 0 newly installed, 0 to remove\n", false}}) {
        // The output goes through a file, so its newlines and brackets need no quoting in the
        // script. Each case overwrites both files.
        writeFile(bin / "listing", c.output);
        writeScript(bin / "apt-get",
                    "[ \"$*\" = \"remove --simulate gedit\" ] || exit 3\nexec /bin/cat '" + (bin / "listing") + "'");
        const auto problem = DesktopApps::removalProblem(editor);
        EXPECT_EQ(!problem.has_value(), c.fine) << c.output << problem.value_or("");
        if (!c.fine && c.output.find("plugins") != std::string::npos) {
            // Three packages would go; without gedit itself, the two others remain and are joined
            // with "and" in the message.
            EXPECT_NE(problem->find("would also remove gedit-plugins and desktop-meta"), std::string::npos) << *problem;
        }
    }
}

TEST_F(DesktopAppsTest, APackageIsRemovedThroughTheAdministratorPromptWithEachArgumentOneWord) {
    const auto apps = DesktopApps::list();
    // No leftovers are passed, so the command is the only item. It has no path, since the package
    // manager and not the Trash takes the files away.
    const auto items = Leftovers::items(*named(apps, "Text Editor"), {}, 2048u * 1024, true);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].action.summary(), "apt-get remove -y gedit");
    EXPECT_FALSE(items[0].path.has_value());

    writeScript(bin / "apt-get", "exit 0");
    writeScript(bin / "pkexec", testing::keepArgumentsIn(bin / "prompted"));
    ChildProcess::setAdminPromptForTesting(bin / "pkexec");
    // Forces the prompt whoever runs the tests. Both overrides are taken back straight after the
    // call, as they would otherwise affect later tests.
    ChildProcess::setAlwaysPromptForTesting(true);
    const ActionResult result = Executor::perform(items[0]);
    ChildProcess::setAdminPromptForTesting("");
    ChildProcess::setAlwaysPromptForTesting(false);
    EXPECT_TRUE(result.ok) << result.message.value_or("");
    // The prompt gets one shell command in which each word is quoted on its own, so a space or a
    // semicolon in an argument could neither split it nor start another command.
    EXPECT_EQ(testing::keptArguments(bin / "prompted"),
              (std::vector<std::string>{"/bin/sh", "-c", "'" + (bin / "apt-get") + "' 'remove' '-y' 'gedit'"}));
}

TEST_F(DesktopAppsTest, AHomeAppGoesToTheTrashWithItsDataOneHistoryLineEach) {
    const auto apps = DesktopApps::list();
    const InstalledApp& mine = *named(apps, "My Tool");
    const auto items = Leftovers::items(mine, Leftovers::find(mine), 1234, true);
    std::vector<std::string> ids;
    for (const auto& item : items) ids.push_back(item.id);
    // The order is part of the check: the desktop entry, the app's own folder, then its data. The
    // prefix of an id tells these three apart.
    EXPECT_EQ(ids, (std::vector<std::string>{"app:" + home + "/.local/share/applications/mytool.desktop",
                                             "app-file:" + home + "/.local/opt/mytool",
                                             "leftover:" + home + "/.config/mytool",
                                             "leftover:" + home + "/.cache/mytool"}));
    // The log may already hold lines from elsewhere, so only the growth is compared: four items
    // must add four lines.
    const size_t before = ActivityLog::load().size();
    for (const auto& item : items) {
        const ActionResult result = Executor::perform(item);
        EXPECT_TRUE(result.ok) << item.id << ": " << result.message.value_or("");
        ASSERT_TRUE(item.path);
        EXPECT_FALSE(Paths::exists(*item.path)) << *item.path;
    }
    EXPECT_EQ(ActivityLog::load().size(), before + items.size());
    const std::string trash = Platform::Trash::filesFolder(home);
    for (const std::string name : {"mytool.desktop", "mytool"})
        EXPECT_TRUE(Paths::exists(trash + "/" + name)) << name;
    // Three of the four items are folders called mytool, so the Trash has to give them different
    // names. Four entries show that none replaced another; the count relies on the Trash being
    // empty at the start.
    EXPECT_EQ(Paths::children(trash).size(), items.size());
}

// A command that runs behind the password prompt stays one when stored and read back, and the
// stored form of every other command is unchanged.
TEST(DesktopAppsParsing, TheAdministratorFlagIsStoredOnlyWhenSet) {
    // The last value is the administrator flag. The plain command below leaves it out and gets the
    // default, and its stored form must then lack the key altogether.
    const CleanAction elevated{CleanAction::Command{"apt-get", {"remove", "-y", "gedit"}, std::nullopt, true}};
    const auto json = Stored::toJson(elevated);
    EXPECT_EQ(json["command"]["administrator"], true);
    const auto back = Stored::actionFromJson(json);
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(*back.value, elevated);
    const CleanAction plain{CleanAction::Command{"brew", {"cleanup"}, std::nullopt}};
    EXPECT_FALSE(Stored::toJson(plain)["command"].contains("administrator"));
    EXPECT_NE(std::hash<CleanAction>{}(plain), std::hash<CleanAction>{}(elevated));
    auto wrong = json;
    // A flag of the wrong type makes the whole action unreadable, instead of being taken as true
    // or dropped.
    wrong["command"]["administrator"] = "yes";
    EXPECT_FALSE(Stored::actionFromJson(wrong));
}

TEST(DesktopAppsParsing, ToolListingsAndNames) {
    // Two of the five lines survive. An ID with a leading dash could be read as an option by the
    // tool, and a line without tabs has no columns; an empty version is allowed. Keys begin with
    // the installation, so the same ID can exist for the system and for the user.
    const auto flatpaks = DesktopApps::parseFlatpakList("org.a.B\t1.0\tsystem\n-bad.id.x\t1\tuser\nshort\t1\tuser\n"
                                                        "org.c.D\t\tuser\nno tabs here\n");
    EXPECT_EQ(flatpaks.size(), 2u);
    EXPECT_TRUE(flatpaks.contains("system/org.a.B"));
    EXPECT_TRUE(flatpaks.at("user/org.c.D").user);
    // The header row is skipped, and -x is refused for its leading dash, which leaves core22 with
    // the third column as its revision.
    const auto snaps = DesktopApps::parseSnapList("Name Version Rev Tracking Publisher Notes\ncore22 2024 1380 "
                                                  "latest/stable canonical base\n-x 1 2\n");
    EXPECT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps.at("core22").revision, "1380");
    // An entry in a subfolder takes the folder into its ID, with the slash turned into a dash.
    EXPECT_EQ(Platform::DesktopEntries::desktopID("kde/org.kde.Kate.desktop"), "kde-org.kde.Kate");
    // Names end up in command lines and paths, so a leading dash or dot, a space, a slash, a
    // semicolon and the empty name are all refused.
    for (const std::string_view name : {"-rf", "a b", "", "../x", "x;y", ".hidden"})
        EXPECT_FALSE(DesktopApps::isPlainName(name)) << name;
    EXPECT_TRUE(DesktopApps::isPlainName("org.gnome.Maps"));
    // Only the Remv lines count, and the architecture is cut off: c:i386 gives c.
    EXPECT_EQ(DesktopApps::simulatedRemovals("Remv a [1]\nInst b\nRemv c:i386 [2]\n"),
              (std::vector<std::string>{"a", "c"}));
    // The key loses its .desktop ending. The second application is dropped because its time is not
    // a number, without spoiling the first.
    const auto seen = DesktopApps::parseApplicationState(
        "<context id=\"\"><application id=\"firefox.desktop\" score=\"3\" last-seen=\"1700000000\"/>"
        "<application id=\"bad.desktop\" last-seen=\"soon\"/></context>");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.at("firefox"), dateFromSeconds(1700000000));
}

}  // namespace
}  // namespace quillmar
