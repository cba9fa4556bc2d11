/*
 * Exercises the search for what an app leaves in the home's Library, in two halves: the entries of
 * an installed app, and orphans whose app is gone. The fixtures build real folder trees, with app
 * bundles under a temporary root and Library entries under the test home, and compare what
 * Leftovers::find and Leftovers::orphans return with those paths. Leftovers::items then turns the
 * findings into CleanItems, and one test sends such items through the Executor to the Trash. The
 * probe tests repeat the search in a child process, which gets the root as an argument and the
 * home through its environment.
 */
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unordered_set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ActivityLog.h"
#include "Apps/Leftovers.h"
#include "Cleaning/Executor.h"
#include "Paths.h"
#include "Platform/SystemRoot.h"
#include "Platform/Trash.h"
#include "ChildProcess.h"
#include "TestSupport.h"

namespace quillmar {
namespace {

using testing::makeDirs;
using testing::TempDir;
using testing::writeAppBundle;
using testing::writeFile;
using testing::writeFileOfSize;

// A system root for the app folders, the test home's Library for the leftovers; both emptied
// after every test.
struct LeftoversTest : ::testing::Test {
    // Must stay above `apps`: members are initialised in the order of declaration, and `apps` is
    // built from this path.
    TempDir root;
    std::string apps = root / "Applications";
    InstalledApp foo;

    // Points the tool search path at a folder that is not created here, so no tool of the real
    // machine is picked up by name. The bundle on disk carries the same path and identifier as
    // `foo`, because find is handed the struct but also looks through the app folders.
    void SetUp() override {
        SystemRoot::setRootForTesting(root.path());
        ChildProcess::setPathForTesting(root / "no-tools");
        writeAppBundle(apps + "/Foo.app", {{"CFBundleIdentifier", "com.foo.app"}});
        foo.path = apps + "/Foo.app";
        foo.name = "Foo";
        foo.bundleID = "com.foo.app";
    }
    // The Library and Applications folders are built from the home path, not from `root`, so they
    // are removed by hand. A cache or a second Foo left there would change what the next test
    // finds.
    void TearDown() override {
        SystemRoot::setRootForTesting("");
        ChildProcess::setPathForTesting("");
        testing::removeAll(Paths::inHome("Library"));
        testing::removeAll(Paths::inHome("Applications"));
    }

    static std::string library(const std::string& relative) { return Paths::inHome("Library/" + relative); }

    // Keeps the order of the result, so comparing with a list checks the sorting as well as the
    // members.
    static std::vector<std::string> pathsOf(const std::vector<Leftover>& found) {
        std::vector<std::string> out;
        for (const auto& leftover : found) out.push_back(leftover.path);
        return out;
    }
};

// Two names come close and must stay out: com.foo.application.plist begins with com.foo.app but
// goes on without a dot, and com.foo.app.sync is a different identifier as far as Containers is
// concerned.
TEST_F(LeftoversTest, FindsTheAppsEntriesLargestFirstAndNothingWhileAnotherCopyIsInstalled) {
    writeFileOfSize(library("Caches/com.foo.app/cache.db"), 200'000);
    writeFileOfSize(library("Preferences/com.foo.app.plist"), 5'000);
    writeFileOfSize(library("Preferences/com.foo.application.plist"), 5'000);
    makeDirs(library("Containers/com.foo.app"));  // empty: listed with size 0
    writeFile(library("Containers/com.foo.app.sync/x"), "x");

    const auto found = Leftovers::find(foo);
    // Sizes fall along the list: about 200 kB, then 5 kB, then 0 for the empty container.
    EXPECT_EQ(pathsOf(found), (std::vector<std::string>{library("Caches/com.foo.app"),
                                                        library("Preferences/com.foo.app.plist"),
                                                        library("Containers/com.foo.app")}));
    EXPECT_EQ(found[0].kind, "Cache");
    EXPECT_EQ(found[0].tier, Tier::safe);
    // A lower bound, so the check holds whether the size counts bytes or disk blocks.
    EXPECT_GE(found[0].size, 200'000u);
    EXPECT_EQ(found[1].kind, "Preferences");
    EXPECT_EQ(found[1].tier, Tier::review);
    EXPECT_EQ(found[2].size, 0u);
    // The set drops equal entries, so the same count in both means that nothing was listed twice.
    const std::unordered_set<Leftover> unique(found.begin(), found.end());
    EXPECT_EQ(unique.size(), found.size());

    // A second copy in the home folder's Applications with the same identifier in other letters.
    writeAppBundle(Paths::inHome("Applications/Foo Beta.app"), {{"CFBundleIdentifier", "COM.Foo.App"}});
    // COM.Foo.App equals com.foo.app once case is ignored. With two copies under one identifier
    // the entries cannot be assigned to either, so the whole result is empty, cache included.
    EXPECT_TRUE(Leftovers::find(foo).empty());
}

// Asks matchesIdentifier about one entry name in one folder per row. Preferences, Saved
// Application State and Cookies want their own ending, while Caches and Containers want the bare
// identifier. Group Containers accepts a part in front of it but none behind, and LaunchAgents
// also accepts a match on the Label inside the file.
TEST_F(LeftoversTest, EachLocationHasItsOwnNamingRule) {
    const std::string agents = library("LaunchAgents");
    // The file name says nothing about the app, so just the Label can match. COM.foo.app.agent is
    // the identifier, in other letters, followed by a dot and one more part.
    writeFile(agents + "/labelled.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Label</key><string>COM.foo.app.agent</string>"
              "</dict></plist>");
    // The counterpart: com.foo.appx begins with com.foo.app, but the next character is an x and
    // not a dot, so the label belongs to another app.
    writeFile(agents + "/other.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Label</key><string>com.foo.appx</string>"
              "</dict></plist>");
    // The names and the identifier are already in lower case in these rows; capitals occur just in
    // the Label of labelled.plist.
    struct Case { std::string_view folder; std::string name; bool matches; };
    const Case cases[] = {
        {"Library/Preferences", "com.foo.app.plist", true},
        {"Library/Preferences", "com.foo.app.lssharedfilelist.plist", true},
        {"Library/Preferences", "com.foo.application.plist", false},
        {"Library/Preferences", "com.foo.app", false},
        {"Library/Saved Application State", "com.foo.app.savedstate", true},
        {"Library/Saved Application State", "com.foo.app", false},
        {"Library/Cookies", "com.foo.app.binarycookies", true},
        {"Library/Containers", "com.foo.app", true},
        {"Library/Containers", "com.foo.app.sync", false},
        {"Library/Group Containers", "com.foo.app", true},
        {"Library/Group Containers", "abcde12345.com.foo.app", true},
        {"Library/Group Containers", "group.com.foo.app", true},
        {"Library/Group Containers", "group.com.foo.app.shared", false},
        {"Library/LaunchAgents", "com.foo.app.updater.plist", true},
        {"Library/LaunchAgents", "com.foo.app", true},
        {"Library/LaunchAgents", "labelled.plist", true},
        {"Library/LaunchAgents", "other.plist", false},
        {"Library/LaunchAgents", "missing.plist", false},
        {"Library/Caches", "com.foo.app", true},
        {"Library/Caches", "com.foo.app.plist", false},
    };
    for (const auto& item : cases) {
        // The path is needed to read a Label, and of these names just labelled.plist and
        // other.plist were written. For missing.plist neither the name nor a file can match, and
        // the answer is false rather than an error.
        EXPECT_EQ(Leftovers::matchesIdentifier(item.folder, item.name, "com.foo.app", agents + "/" + item.name),
                  item.matches)
            << item.folder << " " << item.name;
    }
}

// FOO matches Foo whatever the case, but a bare name counts just in Application Support, Caches
// and Logs. The fourth FOO folder, in Containers, stays out.
TEST_F(LeftoversTest, MatchesByNameOnlyInThreeFoldersAndOnlyWhenNoOtherAppSharesTheName) {
    for (const auto& folder : {"Application Support", "Caches", "Logs", "Containers"}) makeDirs(library(folder) + "/FOO");
    makeDirs(library("Caches/com.foo.app"));
    EXPECT_EQ(Leftovers::find(foo).size(), 4u);  // three by name, one by identifier

    writeAppBundle(apps + "/Foo Pro.app", {{"CFBundleIdentifier", "com.foo.pro"}});
    // Foo Pro shares the word Foo, so a folder called FOO could belong to either app. The three
    // matches by name disappear and the match by identifier stays.
    EXPECT_EQ(pathsOf(Leftovers::find(foo)), (std::vector<std::string>{library("Caches/com.foo.app")}));

    InstalledApp plain;  // no identifier: only folders named exactly like it
    // The bundle's file name and the app's name differ, and each is tried: Logs/plain matches
    // Plain.app, Logs/plain tool matches Plain Tool. Preferences/plain is left out because a name
    // does not count in that folder.
    plain.path = apps + "/Plain.app";
    plain.name = "Plain Tool";
    makeDirs(library("Logs/plain"));
    makeDirs(library("Logs/plain tool"));
    makeDirs(library("Preferences/plain"));
    auto found = pathsOf(Leftovers::find(plain));
    // Both folders are empty and tie on size, so the paths are sorted here instead of relying on
    // how find orders equals.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{library("Logs/plain"), library("Logs/plain tool")}));
}

// Identifiers and names come from a bundle's own property list, so they are data.
TEST_F(LeftoversTest, AnIdentifierThatCouldLeaveItsFolderOrIsEmptyMatchesNothing) {
    // An empty identifier would fit the Preferences rule here: nothing, then a dot, then more text
    // ending in .plist, just as com.foo.app.lssharedfilelist.plist fits com.foo.app.
    writeFile(library("Preferences/.GlobalPreferences.plist"), "global");
    // Here the identifier \"..\" followed by .plist would give exactly this name.
    writeFile(library("Preferences/...plist"), "dots");
    makeDirs(library("Caches/x"));
    // Joined to a Library folder these would name the folder itself, its parent or a place
    // elsewhere. For example x/.. below Caches resolves to Caches, which is why Caches/x exists
    // for this test.
    for (const std::string id : {"", "..", "../Caches", "x/..", "com.foo/..", "/"}) {
        foo.bundleID = id;
        foo.name = "Foo";
        EXPECT_TRUE(Leftovers::find(foo).empty()) << id;
    }
    for (const std::string_view id : {"", "..", "a/b"}) {
        EXPECT_FALSE(Leftovers::matchesIdentifier("Library/Preferences", ".globalpreferences.plist", id, ""));
        // Caches accepts an entry named like the identifier, so equal strings would match here if
        // an unusable identifier were not refused as such.
        EXPECT_FALSE(Leftovers::matchesIdentifier("Library/Caches", id, id, ""));
    }
}

// Three links, told apart by where they end: the one in Caches leads to another tree, the one in
// Preferences to nothing, the one in Application Support to a neighbour in the same folder. Just
// the last stays within the folder that holds it, so it alone is listed.
TEST_F(LeftoversTest, ALinkLeadingOutOfItsFolderIsNeverOffered) {
    TempDir outside;
    writeFile(outside / "precious/data", "keep");
    makeDirs(library("Caches"));
    makeDirs(library("Preferences"));
    makeDirs(library("Application Support/real"));
    std::filesystem::create_directory_symlink(outside / "precious", library("Caches/com.foo.app"));
    std::filesystem::create_symlink(library("Application Support/real"), library("Application Support/com.foo.app"));
    // The target is not created, so the link dangles and cannot be shown to stay inside.
    std::filesystem::create_symlink(outside / "gone", library("Preferences/com.foo.app.plist"));
    EXPECT_EQ(pathsOf(Leftovers::find(foo)), (std::vector<std::string>{library("Application Support/com.foo.app")}));
    // A path that does not exist gets false, not an error, so a caller does not have to check for
    // it first.
    EXPECT_FALSE(Leftovers::staysInside(library("Caches"), library("Caches/missing")));
}

// A bundle named like this app, by its name or its identifier, must not be offered this app's own
// data folder, which holds the quarantine and the history.
TEST_F(LeftoversTest, ABundleNamedLikeThisAppIsNeverOfferedThisAppsOwnData) {
    const std::string own = Paths::dataFolder();
    // Stops the test if the data folder lies elsewhere, because the checks below would then pass
    // without having met it.
    ASSERT_EQ(own, library("Application Support/Quillmar"));
    writeFile(own + "/Quarantine/slot/item/x", "kept");
    makeDirs(library("Caches/Quillmar"));
    writeAppBundle(apps + "/Quillmar.app", {{"CFBundleIdentifier", "Quillmar"}});
    // First without an identifier, so that a match can come by name alone; the second search adds
    // the identifier as a further way in.
    InstalledApp namesake;
    namesake.path = apps + "/Quillmar.app";
    namesake.name = "Quillmar";
    // The folder of the same name in Caches is still offered: the data folder is what is held
    // back, not everything that bears the name.
    EXPECT_EQ(pathsOf(Leftovers::find(namesake)), (std::vector<std::string>{library("Caches/Quillmar")}));
    namesake.bundleID = "Quillmar";
    EXPECT_EQ(pathsOf(Leftovers::find(namesake)), (std::vector<std::string>{library("Caches/Quillmar")}));
    // Nor through a link named like the app that leads to it.
    makeDirs(library("Application Support"));
    // The link differs from the real folder by its small q alone, which needs a file system that
    // tells case apart. Its target lies in Application Support too, so the rule about links
    // leading out does not exclude it; the target has to be recognised as the data folder.
    std::filesystem::create_directory_symlink(own, library("Application Support/quillmar"));
    EXPECT_EQ(pathsOf(Leftovers::find(namesake)), (std::vector<std::string>{library("Caches/Quillmar")}));
}

// The paths are made up and not created, so items has to take kinds, sizes and tiers from its
// arguments rather than from the disk.
TEST(LeftoversItems, TheAppItemAndItsLeftoversWithTheirTexts) {
    InstalledApp app;
    app.path = "/Applications/Foo.app";
    app.name = "Foo";
    app.version = "2.1";
    app.caskToken = "foo";
    app.lastUsed = dateFromSeconds(1'700'000'000);
    const std::vector<Leftover> leftovers{{"/h/Library/Caches/com.foo.app", "Cache", 300, Tier::safe},
                                          {"/h/Library/Preferences/com.foo.app.plist", "Preferences", 20, Tier::review}};

    // The flag at the end asks for the bundle itself. It comes first, followed by the leftovers in
    // the order given: one and two make three items.
    const auto all = Leftovers::items(app, leftovers, 9000, true);
    ASSERT_EQ(all.size(), 3u);
    const CleanItem& bundle = all[0];
    // The prefix and the path together form the id, so a bundle and a leftover cannot share one
    // even at the same path.
    EXPECT_EQ(bundle.id, "app:/Applications/Foo.app");
    EXPECT_EQ(bundle.title, "Foo.app");
    EXPECT_EQ(bundle.group, "Foo");
    EXPECT_EQ(bundle.path, "/Applications/Foo.app");
    EXPECT_EQ(bundle.size, 9000u);
    EXPECT_EQ(bundle.tier, Tier::review);
    EXPECT_EQ(bundle.explanation, "The application itself, version 2.1. Moved to the Trash.");
    // Built from the cask token, so the command exists just for an app that has one; the end of
    // this test covers the app without it.
    EXPECT_EQ(bundle.rebuild, "brew install --cask foo");
    EXPECT_EQ(bundle.lastUsed, app.lastUsed);
    EXPECT_EQ(bundle.category, Category::leftovers);
    EXPECT_EQ(bundle.action, (CleanAction{CleanAction::Trash{{"/Applications/Foo.app"}}}));
    EXPECT_FALSE(bundle.sizeIsEstimate);

    const CleanItem& cache = all[1];
    EXPECT_EQ(cache.id, "leftover:/h/Library/Caches/com.foo.app");
    // The kind and the last component of the path, joined by a middle dot.
    EXPECT_EQ(cache.title, "Cache · com.foo.app");
    EXPECT_EQ(cache.group, "Foo");
    EXPECT_EQ(cache.tier, Tier::safe);
    EXPECT_EQ(cache.size, 300u);
    EXPECT_EQ(cache.explanation, "Cache written by Foo. Recreated if you use the app again.");
    EXPECT_FALSE(cache.rebuild);
    // The app has a last use, but it goes to the bundle's item alone and is not passed on to what
    // the app left.
    EXPECT_FALSE(cache.lastUsed);
    EXPECT_EQ(cache.action, (CleanAction{CleanAction::Trash{{"/h/Library/Caches/com.foo.app"}}}));
    EXPECT_TRUE(cache.warnings.empty());

    // Without the flag the list is the same minus its first item, and the app's size of 9000 plays
    // no part.
    EXPECT_EQ(Leftovers::items(app, leftovers, 9000, false), std::vector<CleanItem>(all.begin() + 1, all.end()));
    // Without a version the sentence has to close up, with no dangling comma or empty number, and
    // without a token there is no install command to offer.
    app.version.reset();
    app.caskToken.reset();
    const auto onlyApp = Leftovers::items(app, {}, 9000, true);
    ASSERT_EQ(onlyApp.size(), 1u);
    EXPECT_EQ(onlyApp[0].explanation, "The application itself. Moved to the Trash.");
    EXPECT_FALSE(onlyApp[0].rebuild);
}

// Kinds are compared letter by letter. \"Cache\" gets the sentence about being recreated, while
// \"cache\" falls through to the cautious one that also serves Application data and Shared
// container.
TEST(LeftoversItems, ExplanationsByKind) {
    struct Case { std::string_view kind; std::string text; };
    const Case cases[] = {
        {"Cache", "Cache written by Foo. Recreated if you use the app again."},
        {"Logs", "Logs written by Foo. Recreated if you use the app again."},
        {"Saved window state", "Saved window state written by Foo. Recreated if you use the app again."},
        {"Web storage", "Web storage written by Foo. Recreated if you use the app again."},
        {"Web data", "Web data written by Foo. Recreated if you use the app again."},
        {"Preferences", "Foo's settings. Removing them resets the app to defaults."},
        {"Launch agent", "A background job Foo installed to run at login."},
        {"Application data",
         "Application data belonging to Foo. It may hold documents, accounts or history the app created."},
        {"Shared container",
         "Shared container belonging to Foo. It may hold documents, accounts or history the app created."},
        {"cache", "cache belonging to Foo. It may hold documents, accounts or history the app created."},
    };
    for (const auto& item : cases) EXPECT_EQ(Leftovers::explanation(item.kind, "Foo"), item.text) << item.kind;
}

// Follows entries all the way from find through items to Executor::run, once with an untouched
// folder and once with a folder swapped after it was listed.
TEST_F(LeftoversTest, TheExecutorTrashesALeftoverAndNeverFollowsOneThatBecameALink) {
    writeFile(library("Caches/com.foo.app/cache.db"), "cached");
    makeDirs(library("Logs/com.foo.app"));
    const auto leftovers = Leftovers::find(foo);
    ASSERT_EQ(leftovers.size(), 2u);
    const auto items = Leftovers::items(foo, leftovers, 0, false);

    // Picked by path, so the test does not depend on which of the two find puts first.
    const CleanItem& cache = items[0].path == library("Caches/com.foo.app") ? items[0] : items[1];
    const CleanItem& logs = items[0].path == library("Caches/com.foo.app") ? items[1] : items[0];
    EXPECT_TRUE(Executor::run(cache).ok);
    EXPECT_FALSE(Paths::exists(library("Caches/com.foo.app")));
    // The folder keeps its name under files, and a .trashinfo of the same name stands under info.
    // In the freedesktop.org Trash layout that second file records where the entry came from.
    EXPECT_EQ(testing::readFile(Platform::Trash::filesFolder(Paths::home()) + "/com.foo.app/cache.db"), "cached");
    EXPECT_TRUE(Paths::exists(Platform::Trash::infoFolder(Paths::home()) + "/com.foo.app.trashinfo"));

    // Between listing and removal the logs folder is replaced by a link to a folder elsewhere.
    TempDir outside;
    writeFile(outside / "work/report.txt", "keep");
    testing::removeAll(library("Logs/com.foo.app"));
    std::filesystem::create_directory_symlink(outside / "work", library("Logs/com.foo.app"));
    // The item was made before the swap and still names the old path. The outcome is left open on
    // purpose of the check: whether the link is refused or moved itself, the folder it points to
    // must keep its file.
    Executor::run(logs);
    EXPECT_EQ(testing::readFile(outside / "work/report.txt"), "keep");
    EXPECT_TRUE(Paths::isDir(outside / "work"));
    // The Trash lies outside the two folders that TearDown removes, so it is emptied here.
    testing::removeAll(Platform::Trash::folder(Paths::home()));
}

// The child gets a home of its own, apart from the fixture's, while the root with Foo.app is
// shared.
TEST_F(LeftoversTest, ProbeListsTheCleanItemsWithTheAppFirstWhenAsked) {
    TempDir home;
    writeFileOfSize(home / "Library/Caches/com.foo.app/data", 100'000);
    writeFileOfSize(home / "Library/Preferences/com.foo.app.plist", 1'000);
    writeFileOfSize(home / "Library/Preferences/com.foo.application.plist", 1'000);
    // Puts extra arguments after the app's path, expects status 0 and parses standard output as
    // JSON. On failure the child's error text is shown.
    auto probe = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{"--root", root.path(), "leftovers", foo.path};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto run = testing::runProgram(testing::probeBinary(), args, {{"HOME", home.path()}});
        EXPECT_EQ(run.status, 0) << run.err;
        return nlohmann::json::parse(run.out);
    };
    const auto items = probe({});
    // Three files were written and two come back, the larger first; com.foo.application.plist
    // belongs to another identifier.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["id"], "leftover:" + home.path() + "/Library/Caches/com.foo.app");
    EXPECT_EQ(items[0]["explanation"], "Cache written by Foo. Recreated if you use the app again.");
    EXPECT_EQ(items[0]["category"], "App leftovers");
    EXPECT_EQ(items[1]["path"], home.path() + "/Library/Preferences/com.foo.app.plist");
    EXPECT_EQ(items[1]["explanation"], "Foo's settings. Removing them resets the app to defaults.");

    const auto withApp = probe({"--include-app"});
    ASSERT_EQ(withApp.size(), 3u);
    EXPECT_EQ(withApp[0]["id"], "app:" + foo.path);
    EXPECT_EQ(withApp[0]["title"], "Foo.app");

    writeAppBundle(home / "Applications/Foo Copy.app", {{"CFBundleIdentifier", "com.foo.app"}});
    // A second copy is an ordinary outcome for the probe: it still ends with status 0 and prints
    // an empty list.
    EXPECT_TRUE(probe({}).empty());
}

// ---------------------------------------------------------------------------------------------
// Orphans

int64_t daysAgo(int64_t days) {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
               .count() -
           days * 86'400;
}

// The Library of an uninstalled com.foo.gone beside entries that must never be orphans.
struct OrphansTest : LeftoversTest {
    // What orphans is told about installed apps. com.bar.editor has to stay first, because a test
    // erases the first element to take that maker away.
    std::vector<InstalledApp> installed;

    // The base runs first because it sets the root and fills `foo`, which is added to the list
    // below.
    void SetUp() override {
        LeftoversTest::SetUp();
        // No bundles are written for these three, so their protection comes from the list alone.
        // The probe, which gets no such list, does not know them.
        for (const std::string id : {"com.bar.editor", "com.foo.bar.pro", "com.x.y"}) {
            InstalledApp app;
            app.path = apps + "/" + id + ".app";
            app.name = id;
            app.bundleID = id;
            installed.push_back(app);
        }
        installed.push_back(foo);
        // One identifier in four folders, with sizes falling from 300 kB to 8 kB, which gives each
        // entry a fixed place in the sorted result.
        writeFileOfSize(library("Caches/com.foo.gone/big"), 300'000);
        writeFileOfSize(library("Group Containers/ABCDE12345.com.foo.gone/shared"), 100'000);
        writeFileOfSize(library("Preferences/com.foo.gone.plist"), 20'000);
        writeFileOfSize(library("Saved Application State/com.foo.gone.savedState/windows"), 8'000);
        makeDirs(library("Caches/com.zero.gone"));  // nothing in it: not an orphan
        writeFile(library("Logs/com.vostrel.quillmar.scan/log"), "ours");
        writeFile(library("Caches/com.apple.Safari/x"), "apple");
        writeFile(library("Caches/apple.awd/x"), "apple");
        writeFile(library("Caches/Google/x"), "no identifier");
        writeFile(library("Caches/com.foo/x"), "two parts");
        writeFile(library("LaunchAgents/com.old.agent.plist"), "never examined");
        // Protection works in both directions: here the entry is the leading part of an installed
        // identifier, and in the next line an installed identifier is the leading part of the
        // entry.
        writeFile(library("Caches/com.foo.bar/x"), "protected by com.foo.bar.pro");
        writeFile(library("Caches/com.x.y.sync/x"), "protected by com.x.y");
        // Both entries share com.bar with the installed com.bar.editor. That holds back a recent
        // entry but not an old one: 10 days stays out, 40 days is reported. The limit lies
        // somewhere between and is not pinned down here.
        writeFile(library("Caches/com.bar.oldtool/x"), "recent, maker still installed");
        writeFile(library("Caches/com.bar.ancient/x"), "old, maker still installed");
        // Known is missing from `installed`, so it has to be found on disk, and com.known.Tool has
        // to match the container com.known.tool despite the capital.
        writeAppBundle(apps + "/a/b/Known.app", {{"CFBundleIdentifier", "com.known.Tool"}});
        writeFile(library("Containers/com.known.tool/x"), "the app folders still hold it");
        // Ageing comes after the writing, since adding a file to a folder sets the folder's
        // modification time anew.
        ageTree(library("Caches/com.foo.gone"), daysAgo(40));
        ageTree(library("Group Containers/ABCDE12345.com.foo.gone"), daysAgo(40));
        ageTree(library("Saved Application State/com.foo.gone.savedState"), daysAgo(40));
        testing::setModTime(library("Preferences/com.foo.gone.plist"), daysAgo(40));
        ageTree(library("Caches/com.bar.oldtool"), daysAgo(10));
        ageTree(library("Caches/com.bar.ancient"), daysAgo(40));
    }
    static void ageTree(const std::string& folder, int64_t seconds) { testing::ageTree(folder, seconds); }
};

TEST_F(OrphansTest, FindsWhatUninstalledAppsLeftAndNothingElse) {
    const auto found = Leftovers::orphans(installed);
    std::vector<std::string> paths;
    for (const auto& orphan : found) paths.push_back(orphan.path);
    // Ordered by size: 300, 100, 20 and 8 kB, then the few bytes of com.bar.ancient.
    EXPECT_EQ(paths, (std::vector<std::string>{library("Caches/com.foo.gone"),
                                               library("Group Containers/ABCDE12345.com.foo.gone"),
                                               library("Preferences/com.foo.gone.plist"),
                                               library("Saved Application State/com.foo.gone.savedState"),
                                               library("Caches/com.bar.ancient")}));
    // Bounded by found.size() too, because the count is asserted just after the loop and a short
    // result must not be read past its end.
    for (size_t i = 0; i < 4 && i < found.size(); ++i) {
        EXPECT_EQ(found[i].bundleID, "com.foo.gone") << found[i].path;
        EXPECT_EQ(Leftovers::inferredName(found[i].bundleID), "gone");
    }
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[1].kind, "Shared container");
    EXPECT_GE(found[0].size, 300'000u);
    ASSERT_TRUE(found[0].lastModified);
    // Allows 120 seconds on 40 days, for the time that passes between setup and this check.
    EXPECT_NEAR(std::chrono::duration<double>(std::chrono::system_clock::now() - *found[0].lastModified).count(),
                40 * 86'400, 120);

    // This overload takes orphans and no app, so the group comes from the name inferred from the
    // identifier: com.foo.gone gives gone.
    const auto items = Leftovers::items(found);
    ASSERT_EQ(items.size(), found.size());
    EXPECT_EQ(items[0].id, "orphan:" + library("Caches/com.foo.gone"));
    EXPECT_EQ(items[0].title, "Cache · com.foo.gone");
    EXPECT_EQ(items[0].group, "gone");
    // The same kind of entry is safe when it belongs to an installed app; as an orphan it asks for
    // review.
    EXPECT_EQ(items[0].tier, Tier::review);
    EXPECT_EQ(items[0].category, Category::leftovers);
    EXPECT_EQ(items[0].lastUsed, found[0].lastModified);
    EXPECT_EQ(items[0].explanation,
              "Left behind by com.foo.gone, which is no longer installed. Moved to the Trash, so it can be restored.");
    EXPECT_EQ(items[0].action, (CleanAction{CleanAction::Trash{{library("Caches/com.foo.gone")}}}));

    // Without the maker's app installed, its recent entry is an orphan too.
    installed.erase(installed.begin());
    // The erased element was com.bar.editor. No installed identifier shares com.bar any more, so
    // an age of 10 days no longer holds the entry back.
    const auto withoutEditor = Leftovers::orphans(installed);
    EXPECT_TRUE(std::any_of(withoutEditor.begin(), withoutEditor.end(),
                            [&](const auto& orphan) { return orphan.path == library("Caches/com.bar.oldtool"); }));
}

TEST_F(OrphansTest, AnEntryThatIsALinkOutOfItsFolderIsNoOrphan) {
    TempDir outside;
    writeFileOfSize(outside / "project/file", 50'000);
    makeDirs(library("Application Support"));
    std::filesystem::create_directory_symlink(outside / "project", library("Application Support/com.gone.linked"));
    // The name has the form of an identifier and no installed app is related to it, but its target
    // lies outside Application Support.
    for (const auto& orphan : Leftovers::orphans(installed)) EXPECT_NE(orphan.bundleID, "com.gone.linked");
}

// The app folder, a and b are the three levels. Known.app in a/b is found and protects its
// container, while Deeper.app in a/b/c is not, so its cache is reported.
TEST_F(OrphansTest, AppsAreLookedForThreeFolderLevelsDownTheAppFolders) {
    writeAppBundle(apps + "/a/b/c/Deeper.app", {{"CFBundleIdentifier", "com.deeper.tool"}});
    writeAppBundle(root / "System/Applications/Utilities/Sys.app", {{"CFBundleIdentifier", "com.sys.tool"}});
    writeAppBundle(Paths::inHome("Applications/Mine.app"), {{"CFBundleIdentifier", "com.mine.tool"}});
    for (const auto& id : {"com.deeper.tool", "com.sys.tool", "com.mine.tool"}) {
        writeFile(library(std::string("Caches/") + id + "/x"), "x");
        // Aged, so that being recent cannot be the reason why two of these entries stay out.
        ageTree(library(std::string("Caches/") + id), daysAgo(40));
    }
    std::vector<std::string> ids;
    for (const auto& orphan : Leftovers::orphans(installed)) ids.push_back(orphan.bundleID);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "com.deeper.tool"), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "com.sys.tool"), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "com.mine.tool"), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "com.known.tool"), 0);
}

// Undoes the naming of entries. Endings such as .savedState and .plist are taken off, even two in
// a row, and in Group Containers a team prefix, group. or both. What remains needs at least three
// parts, none empty, a familiar first part such as com, and no space or slash.
TEST(OrphanNames, IdentifiersAreReadFromEntryNamesByLocation) {
    struct Case { std::string name; std::string_view location; std::optional<std::string> id; };
    const Case cases[] = {
        {"com.foo.gone", "Library/Caches", "com.foo.gone"},
        {"com.foo.Gone.plist", "Library/Preferences", "com.foo.Gone"},
        {"com.foo.gone.savedState", "Library/Saved Application State", "com.foo.gone"},
        {"com.foo.gone.binarycookies", "Library/Cookies", "com.foo.gone"},
        {"com.foo.gone.savedState.plist", "Library/Caches", "com.foo.gone"},
        {"ABCDE12345.com.foo.gone", "Library/Group Containers", "com.foo.gone"},
        {"group.com.foo.gone", "Library/Group Containers", "com.foo.gone"},
        {"ABCDE12345.group.com.foo.gone", "Library/Group Containers", "com.foo.gone"},
        {"abcde12345.com.foo.gone", "Library/Group Containers", std::nullopt},
        {"ABCDE12345.com.foo.gone", "Library/Caches", std::nullopt},
        {"com.foo", "Library/Caches", std::nullopt},
        {"Google", "Library/Caches", std::nullopt},
        {"MyApp", "Library/Application Support", std::nullopt},
        {"xyz.foo.bar", "Library/Caches", std::nullopt},
        {"COM.Foo.Bar", "Library/Caches", "COM.Foo.Bar"},
        {"com..foo.bar", "Library/Caches", std::nullopt},
        {"com.foo.bar.", "Library/Caches", std::nullopt},
        {"com.foo bar.baz", "Library/Caches", std::nullopt},
        {"com.foo.bär-x_2", "Library/Caches", "com.foo.bär-x_2"},
        {"com.foo.a/b", "Library/Caches", std::nullopt},
    };
    for (const auto& item : cases) EXPECT_EQ(Leftovers::bundleID(item.name, item.location), item.id) << item.name;

    struct Name { std::string_view id; std::string name; };
    // The last part that is not generic becomes the name, whatever its case: com.foo.bar.agent
    // gives bar, and com.Mac.App.Helper passes over three parts to reach com. The identifier
    // itself is returned when it has just two parts or when each part is generic.
    const Name names[] = {{"com.foo.Bar", "Bar"}, {"com.foo.bar.agent", "bar"}, {"com.foo.app", "foo"},
                          {"com.foo", "com.foo"}, {"com.helper.app", "com"}, {"com.Mac.App.Helper", "com"},
                          {"app.agent.helper", "app.agent.helper"}};
    for (const auto& item : names) EXPECT_EQ(Leftovers::inferredName(item.id), item.name) << item.id;
}

TEST_F(OrphansTest, ProbeGroupsTheOrphansWithTheirItems) {
    // The child is given the fixture's home, so it reads the Library that SetUp filled, but it has
    // to find the installed apps by itself.
    const auto run = testing::runProgram(testing::probeBinary(), {"--root", root.path(), "orphans"},
                                         {{"HOME", Paths::home()}});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto out = nlohmann::json::parse(run.out);
    // Nothing is installed for the probe but Foo and Known, so the makers' guard is gone too.
    std::vector<std::string> ids;
    for (const auto& orphan : out) ids.push_back(orphan["bundleID"]);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "com.foo.gone"), 4);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "com.known.tool"), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "com.zero.gone"), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "com.vostrel.quillmar.scan"), 0);
    const auto& first = out[0];
    EXPECT_EQ(first["path"], library("Caches/com.foo.gone"));
    EXPECT_EQ(first["kind"], "Cache");
    EXPECT_TRUE(first["lastModified"].is_string());
    // Each orphan carries its finished CleanItem under \"item\", beside its own fields.
    EXPECT_EQ(first["item"]["group"], "gone");
    EXPECT_EQ(first["item"]["id"], "orphan:" + library("Caches/com.foo.gone"));
}

}  // namespace
}  // namespace quillmar
