// Things found where this platform keeps them: developer caches and logs below the XDG folders,
// browser profiles below ~/.config and ~/.mozilla, systemd units and autostart entries. The
// command-line tests run the built programs on a fixture home, as a new user would.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Json.h"
#include "Paths.h"
#include "Platform/KeyFile.h"
#include "Platform/SystemRoot.h"
#include "Protection/MalwareScan.h"
#include "Protection/Persistence.h"
#include "Protection/Privacy.h"
#include "StartupFiles.h"
#include "Storage/KnownLocations.h"
#include "Storage/Locations.h"
#include "Storage/PackageCaches.h"
#include "Storage/SystemJunk.h"
#include "Stored.h"
#include "TestSupport.h"

namespace quillmar {
namespace {

using testing::ProcessOutput;
using testing::runProgram;
using testing::TempDir;
using testing::writeFile;
using testing::writeFileOfSize;

constexpr uint64_t mib = 1'048'576;

// EXPECT records a failure without ending the test, so output that cannot be read gives an empty
// list and the caller goes on to fail at its own lookups. The output is attached to the failure,
// since the program ran in another process and nothing else shows what it printed.
std::vector<CleanItem> itemsOf(const std::string& out) {
    const auto json = Json::parse(out);
    EXPECT_TRUE(json.has_value()) << out;
    if (!json) return {};
    const auto decoded = Stored::itemsFromJson(*json);
    EXPECT_TRUE(decoded.value.has_value()) << decoded.error;
    return decoded.value.value_or(std::vector<CleanItem>{});
}

// The pointer leads into the list passed in, so that list has to be kept in a variable if the item
// is used later. A call on a temporary list is good for a comparison with nullptr and nothing
// more.
const CleanItem* byPath(const std::vector<CleanItem>& items, const std::string& path) {
    for (const auto& item : items)
        if (item.path == path) return &item;
    return nullptr;
}

// A home folder as a new user of this platform has it: tool caches below ~/.cache, user logs.
class PlatformPlacesCommand : public ::testing::Test {
protected:
    // Three kinds of data lie side by side: six tool caches that belong to the dev command, two
    // logs, and the cache of an ordinary app that belongs to the junk command. The tests check
    // that each shows up under its own command and the tool caches under no other.
    void SetUp() override {
        home = dir / "home";
        for (const char* cache : {"pip", "go-build", "yarn", "ms-playwright", "JetBrains", "uv"})
            writeFileOfSize(home + "/.cache/" + cache + "/blob", 3 * mib);
        writeFileOfSize(home + "/.xsession-errors", mib);
        writeFileOfSize(home + "/.local/share/xorg/Xorg.0.log", mib);
        writeFileOfSize(home + "/.cache/someapp/data", mib);
    }

    // emplace leaves an existing key alone, so a variable the caller passes wins over the two
    // defaults. Both defaults point into the fixture home, which keeps the program away from the
    // real user's folders.
    ProcessOutput run(const std::vector<std::string>& args, std::map<std::string, std::string> environment = {}) {
        environment.emplace("HOME", home);
        environment.emplace("XDG_DATA_HOME", home + "/.local/share");
        return runProgram(testing::quillmarBinary(), args, environment);
    }

    TempDir dir;
    std::string home;
};

// The command runs twice on the same home: once as text, where the title has to appear, and once
// as JSON, where the fields can be compared one by one. Playwright's browsers are the one row
// graded for review; the other five are safe.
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
        // The item stands for the tool's whole folder, so it is looked up by that path and not by
        // the blob inside.
        const CleanItem* item = byPath(items, home + "/.cache/" + row.folder);
        ASSERT_NE(item, nullptr) << result.out;
        EXPECT_EQ(item->title, row.title);
        EXPECT_EQ(item->group, row.group);
        EXPECT_EQ(item->tier, row.tier);
        EXPECT_EQ(item->explanation, row.why);
        EXPECT_EQ(item->category, Category::packageCaches);
        // The blob alone is 3 × 1,048,576 = 3,145,728 bytes; whatever is counted on top of that
        // passes.
        EXPECT_GE(item->size, 3 * mib);
    }
}

// The variable replaces the default folder and does not add to it: with XDG_CACHE_HOME set, pip's
// cache is found in the new place, and the one in ~/.cache, which still exists, is no longer
// listed.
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

// Both commands look below ~/.cache, so the tool caches would be counted twice if junk did not
// leave them to dev. The last loop holds that border, and someapp shows that an unknown folder is
// still picked up.
TEST_F(PlatformPlacesCommand, JunkListsUserLogsAndAppCachesButNotTheToolCaches) {
    const auto listed = run({"junk"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("X session logs"), std::string::npos) << listed.out;
    const auto result = run({"junk", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto items = itemsOf(result.out);
    const std::string why = "Log files written by apps and macOS. Only useful when debugging a problem.";
    // The first path is a single file and the second a folder: Xorg's log lies in the folder, and
    // the item covers the folder as a whole.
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
    // The folder is emptied and stays, while the single log file is deleted. as<>() gives nullptr
    // when the action is of another kind, so these two lines check the kind.
    EXPECT_NE(byPath(items, home + "/.local/share/xorg")->action.as<CleanAction::DeleteContents>(), nullptr);
    EXPECT_NE(byPath(items, home + "/.xsession-errors")->action.as<CleanAction::Delete>(), nullptr);
    const CleanItem* app = byPath(items, home + "/.cache/someapp");
    ASSERT_NE(app, nullptr) << result.out;
    // There is no table row for this app, so its title is made from the folder's name.
    EXPECT_EQ(app->title, "someapp cache");
    EXPECT_EQ(app->group, "User caches");
    for (const char* cache : {"pip", "go-build", "yarn", "ms-playwright", "JetBrains", "uv"})
        EXPECT_EQ(byPath(items, home + "/.cache/" + cache), nullptr) << cache;
}

// ---------------------------------------------------------------------------------------------
// Browsers and start-up places, through the probe on a fixture home and a fake system root.

class PlatformPlacesProbe : public ::testing::Test {
protected:
    // Everything here is read by another process, so it all has to be on disk before a test calls
    // probe. The browsers' files lie in the home, the system's units and the fake systemctl below
    // root.
    void SetUp() override {
        home = dir / "home";
        root = dir / "root";
        // Chrome keeps its profiles below the settings folder and their caches below the cache folder.
        const std::string chrome = home + "/.config/google-chrome/Default";
        writeFileOfSize(chrome + "/History", 20000);
        writeFileOfSize(chrome + "/Network/Cookies", 8192);
        // The cache repeats the profile's path below another base: .config/google-chrome/Default
        // has its cache in .cache/google-chrome/Default. The privacy test expects one item for
        // each place.
        writeFileOfSize(home + "/.cache/google-chrome/Default/Cache/Cache_Data/data_0", 9000);
        writeFile(chrome + "/Extensions/" + extensionID + "/1.2_0/manifest.json",
                  R"({"name":"Tab Helper","permissions":["<all_urls>"]})");
        // Firefox names its profiles in profiles.ini.
        writeFile(home + "/.mozilla/firefox/profiles.ini",
                  "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default-release\nIsRelative=1\n"
                  "Path=abc.default-release\nDefault=1\n\n[Profile1]\nName=escape\nIsRelative=1\nPath=../outside\n");
        writeFileOfSize(home + "/.mozilla/firefox/abc.default-release/places.sqlite", 8192);
        writeFileOfSize(home + "/.mozilla/firefox/abc.default-release/cookies.sqlite", 8192);
        writeFileOfSize(home + "/.cache/mozilla/firefox/abc.default-release/cache2/entries/x", 9000);
        // The second profile's path, ../outside, leads here. The file exists so that following the
        // path would produce a cookies item; the privacy test counts its items exactly and would
        // notice it.
        writeFileOfSize(home + "/.mozilla/outside/cookies.sqlite", 8192);
        // Start-up places: an autostart entry, the user's unit running a program from /tmp, and
        // a unit of the system.
        testing::writeScript(root + "/tmp/evil", "exit 0");
        // %U is a placeholder for files to open, filled in by whoever starts the entry. The audit
        // has to drop it, leaving --tray as the one argument.
        writeFile(home + "/.config/autostart/notes.desktop",
                  "[Desktop Entry]\nType=Application\nName=Notes\nExec=/usr/bin/true --tray %U\n");
        // Each line feeds a check of the audit test: the path below tmp gives the flag and the
        // verdict, Restart=always gives keepAlive, and default.target gives runAtLoad.
        writeFile(home + "/.config/systemd/user/evil.service",
                  "[Unit]\nDescription=Updater\n\n[Service]\nExecStart=" + root +
                      "/tmp/evil --quiet\nRestart=always\n\n[Install]\nWantedBy=default.target\n");
        writeFile(root + "/etc/systemd/system/backup.service",
                  "[Service]\nExecStart=/usr/bin/true\n[Install]\nWantedBy=multi-user.target\n");
        // systemctl logs every call and answers is-enabled and is-active for every unit asked about.
        testing::writeScript(root + "/usr/bin/systemctl",
                             "printf '%s ' \"$@\" >> " + root + "/systemctl.log; echo >> " + root +
                                 "/systemctl.log\n"
                                 "case \"$2\" in is-enabled) shift 3; for u; do echo enabled; done;;\n"
                                 "  is-active) shift 3; for u; do echo active; done;; esac\n"
                                 "case \"$1\" in is-enabled) shift 2; for u; do echo enabled; done;; esac\n"
                                 "exit 0");
    }

    // The root option goes before the command and its arguments. HOME and XDG_DATA_HOME are set
    // here, so the probe reads and writes in the fixture and not in the home of whoever runs the
    // tests.
    ProcessOutput probe(const std::vector<std::string>& args) {
        std::vector<std::string> all{"--root", root};
        all.insert(all.end(), args.begin(), args.end());
        return runProgram(testing::probeBinary(), all,
                          {{"HOME", home}, {"XDG_DATA_HOME", home + "/.local/share"}});
    }

    // Parsing with exceptions turned off gives a discarded value for bad text, so the failure can
    // be reported together with the output. A command that exits with anything but 0 fails here
    // too, which is why refusals that use the exit status are checked without this function.
    nlohmann::json jsonOf(const ProcessOutput& result) {
        EXPECT_EQ(result.status, 0) << result.err;
        auto json = nlohmann::json::parse(result.out, nullptr, false);
        EXPECT_FALSE(json.is_discarded()) << result.out;
        return json;
    }

    // The pointer leads into the list passed in, which has to outlive it. Elements without an id
    // compare as empty and are passed over.
    const nlohmann::json* withID(const nlohmann::json& list, const std::string& id) {
        for (const auto& element : list)
            if (element.value("id", "") == id) return &element;
        return nullptr;
    }

    // Set when the fixture object is built, so SetUp can already use it in the extension's path.
    const std::string extensionID = std::string(32, 'k');
    TempDir dir;
    std::string home, root;
};

// Checks the exact list in its order: Chrome's three kinds of trace, then Firefox's two. Cache
// items carry the cache folder in their id while the others carry the profile folder, because the
// two lie in different places on this platform.
TEST_F(PlatformPlacesProbe, PrivacyListsChromeAndFirefoxTracesWhereThisPlatformKeepsThem) {
    const auto items = itemsOf(probe({"privacy"}).out);
    const std::string chrome = home + "/.config/google-chrome/Default";
    const std::string firefox = home + "/.mozilla/firefox/abc.default-release";
    struct Expect {
        std::string id, title;
        Tier tier;
    };
    const std::vector<Expect> expected{
        {"privacy:history:" + chrome, "Chrome browsing history", Tier::careful},
        {"privacy:cookies:" + chrome, "Chrome cookies", Tier::careful},
        {"privacy:cache:" + home + "/.cache/google-chrome/Default", "Chrome cache", Tier::safe},
        {"privacy:cookies:" + firefox, "Firefox cookies · abc.default-release", Tier::careful},
        {"privacy:cache:" + home + "/.cache/mozilla/firefox/abc.default-release/cache2",
         "Firefox cache · abc.default-release", Tier::safe},
    };
    // The exact count matters: a profile path followed out of the Firefox folder would add a sixth
    // item. It is asserted before the loop, which indexes items by the positions of expected.
    ASSERT_EQ(items.size(), expected.size()) << probe({"privacy"}).out;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(items[i].id, expected[i].id);
        EXPECT_EQ(items[i].title, expected[i].title);
        EXPECT_EQ(items[i].tier, expected[i].tier);
    }
    // Firefox keeps history together with bookmarks: its cookies item says to clear it in Firefox.
    EXPECT_EQ(items[3].explanation,
              "Removing cookies signs you out of most websites. Firefox stores history together with bookmarks, so "
              "clear history from Firefox itself.");
    // The action has to be a move to the Trash, and its paths have to be the History file alone,
    // so clearing history cannot take the rest of the profile with it.
    ASSERT_NE(items[0].action.as<CleanAction::Trash>(), nullptr);
    EXPECT_EQ(items[0].action.as<CleanAction::Trash>()->paths, std::vector<std::string>{chrome + "/History"});
}

// One audit run has to bring together four sources: the user's units, the system's units,
// autostart entries and browser extensions. Units are reported under the names of launch agents
// and launch daemons, and autostart entries under login items.
TEST_F(PlatformPlacesProbe, AuditListsTheExtensionTheAutostartEntryAndTheUnits) {
    const auto items = jsonOf(probe({"audit"}));
    const std::string unit = home + "/.config/systemd/user/evil.service";
    const auto* evil = withID(items, unit);
    ASSERT_NE(evil, nullptr) << items.dump(2);
    EXPECT_EQ((*evil)["kind"], "Your launch agents");
    EXPECT_EQ((*evil)["title"], "evil.service");
    EXPECT_EQ((*evil)["executable"], root + "/tmp/evil");
    EXPECT_EQ((*evil)["arguments"], nlohmann::json::array({"--quiet"}));
    // In JSON the verdict is a number, unlike the kind, which is written as display text.
    EXPECT_EQ((*evil)["verdict"], static_cast<int>(Verdict::suspicious));
    EXPECT_EQ((*evil)["runAtLoad"], true);
    EXPECT_EQ((*evil)["keepAlive"], true);
    EXPECT_EQ((*evil)["disabled"], false);
    EXPECT_NE(std::find((*evil)["flags"].begin(), (*evil)["flags"].end(), "Runs from a temporary or shared folder"),
              (*evil)["flags"].end());
    EXPECT_EQ(items.front()["id"], unit);  // most suspicious first

    const auto* notes = withID(items, home + "/.config/autostart/notes.desktop");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ((*notes)["kind"], "Login items");
    EXPECT_EQ((*notes)["title"], "Notes");
    EXPECT_EQ((*notes)["executable"], "/usr/bin/true");
    EXPECT_EQ((*notes)["arguments"], nlohmann::json::array({"--tray"}));

    const auto* backup = withID(items, root + "/etc/systemd/system/backup.service");
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ((*backup)["kind"], "Launch daemons");

    const auto* extension = withID(items, "ext:Chrome:Default:" + extensionID);
    ASSERT_NE(extension, nullptr);
    EXPECT_EQ((*extension)["title"], "Tab Helper");
    EXPECT_EQ((*extension)["kind"], "Browser extensions");
}

// Goes through the whole round: switch off, look at the quarantine, restore, and then a refusal.
// The log is cleared before each step that is checked, so that the calls seen belong to that step.
TEST_F(PlatformPlacesProbe, AUserUnitSwitchedOffGoesIntoQuarantineAndComesBackAsItWas) {
    const std::string unit = home + "/.config/systemd/user/evil.service";
    const std::string log = root + "/systemctl.log";
    testing::removeAll(log);
    const auto entry = jsonOf(probe({"audit-disable", unit}));
    EXPECT_FALSE(Paths::exists(unit));
    EXPECT_EQ(entry["originalPath"], unit);
    auto calls = testing::linesOf(testing::readFile(log));
    // Looked for anywhere in the log, because questions about the unit's state may come before it.
    // The -- keeps a unit name from being read as an option.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "--user disable --now -- evil.service "), calls.end()) << testing::readFile(log);
    // The reload has to be last: by then the unit's file has left the folder, and systemd rereads
    // its units without it.
    EXPECT_EQ(calls.back(), "--user daemon-reload ");
    const auto listed = jsonOf(probe({"quarantine", "list"}));
    ASSERT_EQ(listed.size(), 1u);

    testing::removeAll(log);
    // Restoring goes by the entry's own id, taken from the list, and not by the unit's path.
    const auto restored = probe({"quarantine", "restore", listed[0]["id"].get<std::string>()});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_TRUE(Paths::exists(unit));
    // It ran when it was switched off, so it starts again; it had no enabling link to put back.
    EXPECT_EQ(testing::linesOf(testing::readFile(log)),
              (std::vector<std::string>{"--user daemon-reload ", "--user start -- evil.service "}));

    // A unit of the system is refused with the reason, and systemctl is only asked about states.
    testing::removeAll(log);
    const auto refused = probe({"audit-disable", root + "/etc/systemd/system/backup.service"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "backup.service is not one of your own units, so Quillmar cannot switch it off; an administrator can, "
              "with systemctl.\n");
    EXPECT_TRUE(Paths::exists(root + "/etc/systemd/system/backup.service"));
    // Questions such as is-enabled and is-active contain "is-" while disable, stop and
    // daemon-reload do not, so this passes only if no call changed anything.
    for (const auto& call : testing::linesOf(testing::readFile(log))) EXPECT_NE(call.find("is-"), std::string::npos) << call;
}

// The list holds units alone: the fixture's autostart entry does not appear, so two items are
// expected. The system's unit comes first and cannot be edited, the user's own can.
TEST_F(PlatformPlacesProbe, StartupItemsShowTheUnitsAsAgentsAndDaemons) {
    const auto items = jsonOf(probe({"startup"}));
    ASSERT_EQ(items.size(), 2u) << items.dump(2);
    EXPECT_EQ(items[0]["label"], "backup.service");
    EXPECT_EQ(items[0]["scope"], "Launch daemons");
    EXPECT_EQ(items[0]["editable"], false);
    EXPECT_EQ(items[1]["label"], "evil.service");
    EXPECT_EQ(items[1]["scope"], "Your launch agents");
    EXPECT_EQ(items[1]["program"], root + "/tmp/evil");
    EXPECT_EQ(items[1]["disabled"], false);
    // This comes from the fake systemctl, which answers "active" for each of the user's units it
    // is asked about.
    EXPECT_EQ(items[1]["loaded"], true);
    EXPECT_EQ(items[1]["editable"], true);

    // The probe itself exits with 0 and carries the refusal inside its JSON, as a status and an
    // error text. The audit's refusal came as a real exit status, with a newline at the end of the
    // text.
    const auto refused = jsonOf(probe({"startup-disable", root + "/etc/systemd/system/backup.service"}));
    EXPECT_EQ(refused["status"], 1);
    EXPECT_EQ(refused["stderr"],
              "backup.service is not one of your own units, so Quillmar cannot switch it off; an administrator can, "
              "with systemctl.");
    testing::removeAll(root + "/systemctl.log");
    const auto switched = jsonOf(probe({"startup-disable", home + "/.config/systemd/user/evil.service"}));
    EXPECT_EQ(switched["status"], 0);
    // Here disabling is the last call and no reload follows, since the unit's file stays where it
    // is.
    EXPECT_EQ(testing::linesOf(testing::readFile(root + "/systemctl.log")).back(), "--user disable --now -- evil.service ");
}

// ---------------------------------------------------------------------------------------------
// Links in the user's unit folder: a unit the user linked in from elsewhere ("systemctl --user
// link"), and a unit with an alias (Alias=backupd.service), both enabled. systemctl here does
// what systemd does with links: disable takes away every link that leads to the unit's file, the
// one that linked it in too; is-enabled says "linked" for a unit only linked in.

class UnitLinks : public PlatformPlacesProbe {
protected:
    // The base fixture has to come first, because its systemctl is overwritten here by one that
    // really works on links. The evil unit it wrote stays and shows up in the listings below.
    void SetUp() override {
        PlatformPlacesProbe::SetUp();
        units = home + "/.config/systemd/user";
        synced = home + "/src/sync/sync.service";
        writeFile(synced, "[Service]\nExecStart=/usr/bin/true\n[Install]\nWantedBy=default.target\n");
        writeFile(units + "/backup.service",
                  "[Service]\nExecStart=/usr/bin/true\n[Install]\nWantedBy=default.target\nAlias=backupd.service\n");
        // Each pair is a link and the exact text it holds. The alias is written as a relative name
        // and the other three as full paths, so a restore that rewrote targets would be noticed
        // even if the link still led to the same file.
        before = {{units + "/sync.service", synced},
                  {units + "/default.target.wants/sync.service", units + "/sync.service"},
                  {units + "/backupd.service", "backup.service"},
                  {units + "/default.target.wants/backup.service", units + "/backup.service"}};
        for (const auto& [link, target] : before) {
            testing::makeDirs(Paths::parent(link));
            EXPECT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
        }
        // In disable the links in the .wants folders are handled before those in the unit folder.
        // default.target.wants/sync.service leads through units/sync.service, so if that went
        // first the longer chain would no longer resolve to the file and its link would be left
        // behind. is-enabled starts from "disabled", turns to "linked" for a link in the unit
        // folder, and to "enabled" once some .wants link leads to the file.
        testing::writeScript(root + "/usr/bin/systemctl", R"SH(PATH=/usr/bin:/bin
printf '%s ' "$@" >> )SH" + log() + R"SH(; echo >> )SH" + log() + R"SH(
units="$HOME/.config/systemd/user"
[ "$1" = --user ] && shift
verb="$1"; shift
[ "$1" = --now ] && shift
[ "$1" = -- ] && shift
case "$verb" in
  disable) for name; do
      file=$(readlink -f "$units/$name")
      for link in "$units"/*.wants/* "$units"/*; do
        [ -L "$link" ] && [ "$(readlink -f "$link")" = "$file" ] && rm -f "$link"
      done
    done ;;
  enable) for name; do
      [ -f "$units/$name" ] || { echo "Failed to enable unit: Unit file $name does not exist." >&2; exit 1; }
      mkdir -p "$units/default.target.wants"; ln -sf "$units/$name" "$units/default.target.wants/$name"
    done ;;
  is-enabled) for name; do
      file=$(readlink -f "$units/$name"); state=disabled
      [ -L "$units/$name" ] && state=linked
      for link in "$units"/*.wants/*; do
        [ -L "$link" ] && [ "$(readlink -f "$link")" = "$file" ] && state=enabled
      done
      echo $state
    done ;;
  is-active) for name; do echo active; done ;;
esac
exit 0
)SH");
    }

    std::string log() const { return root + "/systemctl.log"; }
    // No log means that systemctl was not called since the log was last removed, which is an empty
    // list here and no error.
    std::vector<std::string> calls() const {
        return Paths::exists(log()) ? testing::linesOf(testing::readFile(log())) : std::vector<std::string>{};
    }
    // Every link of the unit folder, with what it holds.
    std::map<std::string, std::string> links() const {
        // Looks in the unit folder and one level below it, which is where the .wants folders keep
        // their links.
        std::map<std::string, std::string> found;
        std::vector<std::string> places = Paths::children(units);
        for (const auto& child : Paths::children(units))
            if (Paths::isDir(child)) for (auto& inner : Paths::children(child)) places.push_back(std::move(inner));
        for (const auto& place : places) {
            char target[4096];
            // readlink gives the stored text without following it and without a terminating zero,
            // so the length it returns bounds the string. For a plain file or a folder it returns
            // -1, which leaves the entry out.
            const ssize_t length = readlink(place.c_str(), target, sizeof target);
            if (length > 0) found[place] = std::string(target, static_cast<size_t>(length));
        }
        return found;
    }
    // The user's own item of that label (the fixture's system has a backup.service of its own).
    const nlohmann::json* withLabel(const nlohmann::json& list, const std::string& label) {
        // The scope has to match as well as the label, or backup.service could give the system's
        // unit, which comes earlier in the list.
        for (const auto& element : list)
            if (element.value("label", "") == label && element.value("scope", "") == "Your launch agents") return &element;
        return nullptr;
    }

    std::string units, synced;
    std::map<std::string, std::string> before;
};

// Regression: every link of the unit folder was listed as a unit of its own, by the link.
TEST_F(UnitLinks, AUnitIsListedOnceByItsRealFileWithItsAliases) {
    // Two units are called backup.service, the system's and the user's, so the label is expected
    // twice. The alias and the .wants links add nothing, though they are entries of the same
    // folders.
    const auto items = jsonOf(probe({"startup"}));
    std::vector<std::string> labels;
    for (const auto& item : items) labels.push_back(item["label"]);
    EXPECT_EQ(labels, (std::vector<std::string>{"backup.service", "backup.service", "evil.service", "sync.service"}))
        << items.dump(2);
    const auto* backup = withLabel(items, "backup.service");
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ((*backup)["plist"], units + "/backup.service");
    // Asking with a default gives null when the field is absent, so an absent list fails the
    // comparison and does not pass for an empty one.
    EXPECT_EQ(backup->value("aliases", nlohmann::json()), nlohmann::json::array({"backupd.service"}));
    EXPECT_EQ((*backup)["disabled"], false);
    const auto* sync = withLabel(items, "sync.service");
    ASSERT_NE(sync, nullptr);
    // The unit is known by the file its link leads to, outside the unit folder, and keeps the
    // scope of the user's agents all the same.
    EXPECT_EQ((*sync)["plist"], synced);
    EXPECT_EQ(sync->value("aliases", nlohmann::json()), nlohmann::json::array());
    EXPECT_EQ((*sync)["scope"], "Your launch agents");
    EXPECT_EQ((*sync)["disabled"], false);

    const auto audit = jsonOf(probe({"audit"}));
    // No audit item may have the path of a link as its id, neither the alias nor the link that
    // brought the unit in.
    for (const char* name : {"backupd.service", "sync.service"})
        EXPECT_EQ(withID(audit, units + "/" + std::string(name)), nullptr) << name;
    const auto* audited = withID(audit, units + "/backup.service");
    ASSERT_NE(audited, nullptr);
    EXPECT_NE(std::find((*audited)["details"].begin(), (*audited)["details"].end(), "Also named backupd.service."),
              (*audited)["details"].end())
        << audited->dump(2);
    ASSERT_NE(withID(audit, synced), nullptr);
    EXPECT_EQ((*withID(audit, synced))["title"], "sync.service");
}

// Regression: switching off a unit linked in from elsewhere, or one through its alias, lost its
// links: systemctl took them away, nothing (or only the file) went into the quarantine, and what
// came back was not what had been there. Now the quarantine holds the unit's file and its links,
// and restoring brings back exactly those, started again as it ran.
TEST_F(UnitLinks, SwitchingOffQuarantinesTheRealFileAndRestoringBringsBackItsLinks) {
    struct Case {
        std::string id;    // the audit's item
        std::string name;  // the unit's own name
        std::string file;  // what goes into the quarantine
        std::vector<std::string> links;
    };
    // The two cases differ in where the file lies. sync.service is in a source folder and is
    // reached through a link in the unit folder, so both links count. backup.service is itself in
    // the unit folder, and its links are the alias and the enabling one.
    const std::vector<Case> cases = {
        {synced, "sync.service", synced, {units + "/sync.service", units + "/default.target.wants/sync.service"}},
        {units + "/backup.service", "backup.service", units + "/backup.service",
         {units + "/backupd.service", units + "/default.target.wants/backup.service"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the unit is switched off, because afterwards the links are gone and their
        // texts can't be read any more.
        const auto all = links();
        testing::removeAll(log());
        const auto entry = jsonOf(probe({"audit-disable", c.id}));
        EXPECT_EQ(entry["originalPath"], c.file);
        EXPECT_EQ(entry["unit"], c.name);
        EXPECT_EQ(entry["running"], true);
        std::map<std::string, std::string> kept;
        for (const auto& link : entry["links"]) kept[link["path"]] = link["target"];
        std::map<std::string, std::string> expected;
        // at() throws if a link in the case was not there to begin with, so a wrong table cannot
        // pass as an empty expectation.
        for (const auto& link : c.links) expected[link] = all.at(link);
        EXPECT_EQ(kept, expected);
        EXPECT_FALSE(Paths::exists(c.file));
        // The folder is read again for each link, since it has to show the state after the switch
        // and not the one saved in all.
        for (const auto& link : c.links) EXPECT_EQ(links().count(link), 0u) << link;
        const auto switched = calls();
        EXPECT_NE(std::find(switched.begin(), switched.end(), "--user disable --now -- " + c.name + " "), switched.end());
        EXPECT_EQ(switched.back(), "--user daemon-reload ");

        const auto listed = jsonOf(probe({"quarantine", "list"}));
        // One entry in both rounds: restoring the first unit took its entry out of the quarantine
        // again.
        ASSERT_EQ(listed.size(), 1u);
        testing::removeAll(log());
        const auto restored = probe({"quarantine", "restore", listed[0]["id"].get<std::string>()});
        ASSERT_EQ(restored.status, 0) << restored.err;
        EXPECT_TRUE(Paths::exists(c.file));
        EXPECT_EQ(links(), all);
        // There is no enable call. The links are put back from the quarantine entry, so systemctl
        // has just to reread the units and start this one.
        EXPECT_EQ(calls(), (std::vector<std::string>{"--user daemon-reload ", "--user start -- " + c.name + " "}));
    }
    // After both rounds the folder matches the links SetUp made, so neither unit's restore
    // disturbed the other's.
    EXPECT_EQ(links(), before);
}

// When the file cannot go into the quarantine, the unit is put back as it was: its links, and
// running.
TEST_F(UnitLinks, AQuarantineThatFailsPutsTheLinksBack) {
    // A plain file stands where the quarantine needs a folder, so nothing can be created below it
    // and the move has to fail.
    writeFile(home + "/Library/Application Support/Quillmar/Quarantine", "in the way");
    const auto refused = probe({"audit-disable", synced});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Paths::exists(synced));
    // The links are compared with their texts, so putting them back in another form would count as
    // a difference.
    EXPECT_EQ(links(), before);
    // The unit had been running, so starting it again is the last step, after its links are back.
    EXPECT_EQ(calls().back(), "--user start -- sync.service ");
}

// The switch of the start-up list turns a unit linked in from elsewhere off and on again: it stays
// linked in, and only its enabling link goes and comes.
TEST_F(UnitLinks, TheStartupSwitchKeepsAUnitLinkedInFromElsewhere) {
    // For this unit systemctl's disable also takes away the link that brought it in, so the switch
    // has to put that one back. What remains is the state before, less the one link in
    // default.target.wants.
    const auto off = jsonOf(probe({"startup-disable", synced}));
    EXPECT_EQ(off["status"], 0) << off.dump();
    auto expected = before;
    expected.erase(units + "/default.target.wants/sync.service");
    EXPECT_EQ(links(), expected);
    const auto items = jsonOf(probe({"startup"}));
    const auto* listed = withLabel(items, "sync.service");
    ASSERT_NE(listed, nullptr);
    // With its enabling link gone the unit is reported as "linked", and the list shows that as
    // disabled.
    EXPECT_EQ((*listed)["disabled"], true);

    const auto on = jsonOf(probe({"startup-enable", synced}));
    EXPECT_EQ(on["status"], 0) << on.dump();
    // Enabling writes a link holding units/sync.service, the same text as at the start, so the
    // whole map can be compared with before.
    EXPECT_EQ(links(), before);
    const auto again = jsonOf(probe({"startup"}));
    ASSERT_NE(withLabel(again, "sync.service"), nullptr);
    EXPECT_EQ((*withLabel(again, "sync.service"))["disabled"], false);
}

// ---------------------------------------------------------------------------------------------
// The location tables, on the test program's own fixture home.

class LocationTables : public ::testing::Test {
protected:
    // Everything a test wrote lies below the test program's own home folder.
    void TearDown() override {
        // Guards the loop below, which deletes everything in the home folder. ASSERT leaves the
        // function at once, so if the home is not the test's own nothing is removed.
        ASSERT_EQ(Paths::home(), testing::testHome());
        for (const auto& entry : Paths::children(Paths::home())) testing::removeAll(entry);
        // Several tests here move the cache folder for the whole process; left set, the variable
        // would change the paths the next test expects.
        unsetenv("XDG_CACHE_HOME");
        SystemRoot::setRootForTesting("");
    }
};

// Each folder is tried in three states of its variable: unset, a full path and a relative path.
// The home folder has no variable, so for it just the fallback is checked.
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
        // Copied at once, because the text getenv points to may change with the next setenv or
        // unsetenv. Later the pointer is used merely to tell whether the variable was set.
        const std::string kept = before ? before : "";
        if (variable) unsetenv(variable);
        EXPECT_EQ(Paths::userFolder(folder), fallback);
        EXPECT_EQ(Paths::inUserFolder(folder, "x/y"), fallback + "/x/y");
        if (variable) {
            // The trailing slash has to go, or a path joined to this folder would hold two slashes
            // in a row.
            setenv(variable, "/elsewhere/", 1);
            EXPECT_EQ(Paths::userFolder(folder), "/elsewhere");
            // A relative value would depend on the folder the program runs in, so it is ignored
            // and the fallback holds.
            setenv(variable, "relative", 1);
            EXPECT_EQ(Paths::userFolder(folder), fallback);
            if (before) setenv(variable, kept.c_str(), 1);
            else unsetenv(variable);
        }
    }
}

// Ties the table of rows to what a scan does with them. Places and titles are collected first,
// then each place is filled, and at the end each has to come back as an item with its row's title.
// A place claimed by two rows fails early, since its title could not be certain.
TEST_F(LocationTables, EveryPackageCachePlaceGivesItsRowsItem) {
    const auto table = PackageCaches::table();
    ASSERT_FALSE(table.empty());
    std::map<std::string, std::string> titleOf;
    std::map<std::string, std::vector<std::string>> placesOfRow;
    for (const auto& row : table) {
        ASSERT_FALSE(row.paths.empty());
        placesOfRow[row.title] = row.paths;
        for (const auto& path : row.paths) {
            EXPECT_TRUE(path.starts_with(Paths::home() + "/")) << path;
            // emplace does not overwrite, and its second value is false when the path was there
            // already, so a duplicate shows at once.
            EXPECT_TRUE(titleOf.emplace(path, row.title).second) << path << " is a place of two rows";
        }
    }
    // pip keeps its own place and the cache folder's; uv's own place is the cache folder's, kept once.
    EXPECT_EQ(placesOfRow["pip cache"],
              (std::vector<std::string>{Paths::inHome("Library/Caches/pip"), Paths::inHome(".cache/pip")}));
    EXPECT_EQ(placesOfRow["uv cache"], std::vector<std::string>{Paths::inHome(".cache/uv")});
    // Each place gets 1 MiB so that it measures above the floor passed to measure below; an empty
    // place would not be listed.
    for (const auto& [path, title] : titleOf) writeFileOfSize(path + "/blob", mib);

    // The scan's candidates are the table's places, each once.
    auto candidates = PackageCaches::candidates();
    // Two lists together make up the candidates. Neither may repeat a place of the other, which
    // the set below checks.
    for (auto& candidate : PackageCaches::candidatesHere()) candidates.push_back(std::move(candidate));
    std::set<std::string> candidatePaths;
    for (const auto& candidate : candidates) EXPECT_TRUE(candidatePaths.insert(candidate.path).second) << candidate.path;
    std::set<std::string> tablePaths;
    for (const auto& [path, title] : titleOf) tablePaths.insert(path);
    EXPECT_EQ(candidatePaths, tablePaths);
    const auto items = Locations::measure(candidates, KnownLocations::floorBytes, nullptr);
    // The item's id is its path here, so the map can be asked by place. It holds pointers into
    // items, which has to stay unchanged while they are used.
    std::map<std::string, const CleanItem*> made;
    for (const auto& item : items) made.emplace(item.id, &item);
    for (const auto& [path, title] : titleOf) {
        ASSERT_TRUE(made.count(path)) << path;
        EXPECT_EQ(made[path]->title, title) << path;
    }
    // Both places of one row make the same item apart from the path.
    const CleanItem* there = made[Paths::inHome("Library/Caches/pip")];
    const CleanItem* here = made[Paths::inHome(".cache/pip")];
    // Indexing the map with an unknown path gives a null pointer, so both have to be checked
    // before they are read.
    ASSERT_NE(there, nullptr);
    ASSERT_NE(here, nullptr);
    // Titles, tier, texts and category are compared as one tuple; the path and size are left out
    // because they may differ between the two places.
    EXPECT_EQ(std::tie(here->title, here->group, here->tier, here->explanation, here->rebuild, here->category),
              std::tie(there->title, there->group, there->tier, there->explanation, there->rebuild, there->category));
}

TEST_F(LocationTables, APlaceThatIsTheRowsOwnLocationIsMeasuredOnce) {
    // The row's own location and the cache folder's uv are the same path here, ~/.cache/uv, so the
    // second is dropped.
    const auto paths = Locations::placesOf(".cache/uv", {{Paths::UserFolder::cache, "uv"}});
    EXPECT_EQ(paths, std::vector<std::string>{Paths::inHome(".cache/uv")});
    // With the cache folder moved the two are different places and both are kept, the row's own
    // first. An absolute location, as in the last check, is taken as it is and not put below the
    // home.
    setenv("XDG_CACHE_HOME", "/elsewhere", 1);
    EXPECT_EQ(Locations::placesOf(".cache/uv", {{Paths::UserFolder::cache, "uv"}}),
              (std::vector<std::string>{Paths::inHome(".cache/uv"), "/elsewhere/uv"}));
    EXPECT_EQ(Locations::placesOf("/abs/x", {}), std::vector<std::string>{"/abs/x"});
}

// Each editor has two possible data folders, one below Library and one below .config. Cached data
// is written to the second alone, and the item found there still gets the editor's name and the
// folder's name as its title.
TEST_F(LocationTables, EditorDataIsReadFromTheSettingsFolderToo) {
    const auto table = KnownLocations::editorTable();
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[0].title, "VS Code");
    EXPECT_EQ(table[0].paths, (std::vector<std::string>{Paths::inHome("Library/Application Support/Code"),
                                                        Paths::inHome(".config/Code")}));
    writeFileOfSize(Paths::inHome(".config/Code/CachedData/x"), mib);
    const auto items = Locations::measure(KnownLocations::editors(), KnownLocations::floorBytes, nullptr);
    const CleanItem* item = byPath(items, Paths::inHome(".config/Code/CachedData"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->title, "VS Code · CachedData");
    EXPECT_EQ(item->explanation, "VS Code's cache, recreated automatically. Quit VS Code first for the cleanest result.");
}

// Each list gives the Library folder first and this platform's folder after it. The log places are
// listed whether or not they exist: nothing has been written to the home at that point.
TEST_F(LocationTables, JunkFoldersOfBothPlatforms) {
    EXPECT_EQ(SystemJunk::userCacheFolders(),
              (std::vector<std::string>{Paths::inHome("Library/Caches"), Paths::inHome(".cache")}));
    EXPECT_EQ(SystemJunk::appSupportFolders(),
              (std::vector<std::string>{Paths::inHome("Library/Application Support"), Paths::inHome(".config")}));
    std::vector<std::string> logs;
    for (const auto& place : SystemJunk::logPlaces()) logs.push_back(place.path);
    EXPECT_EQ(logs, (std::vector<std::string>{Paths::inHome(".xsession-errors"), Paths::inHome(".xsession-errors.old"),
                                              Paths::inHome(".local/share/xorg"), Paths::inHome(".npm/_logs")}));
    // This is what keeps junk from listing a tool cache that has a row of its own, while an
    // unknown folder such as someapp stays with junk.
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

// Checks where each browser keeps its profiles and its caches. The folders below Library have no
// separate cache folder in this table, so caches is empty for that row; the others name one,
// including those of Flatpak and Snap, which lie inside the app's own area.
TEST_F(LocationTables, ChromiumFamilyFoldersOfBothPlatforms) {
    const std::string home = Paths::home();
    const auto installs = PersistenceAudit::chromiumInstalls();
    // Looked up by folder and not by browser, because one browser has several installs, as Chrome
    // does here with three.
    const auto find = [&](const std::string& folder) -> const ChromiumInstall* {
        for (const auto& install : installs)
            if (install.folder == folder) return &install;
        return nullptr;
    };
    struct Expect {
        std::string browser, folder;
        std::optional<std::string> caches;
    };
    const std::vector<Expect> expected{
        {"Chrome", home + "/Library/Application Support/Google/Chrome", std::nullopt},
        {"Chrome", home + "/.config/google-chrome", home + "/.cache/google-chrome"},
        {"Chrome", home + "/.var/app/com.google.Chrome/config/google-chrome",
         home + "/.var/app/com.google.Chrome/cache/google-chrome"},
        {"Brave", home + "/.config/BraveSoftware/Brave-Browser", home + "/.cache/BraveSoftware/Brave-Browser"},
        {"Edge", home + "/.config/microsoft-edge", home + "/.cache/microsoft-edge"},
        {"Chromium", home + "/.config/chromium", home + "/.cache/chromium"},
        {"Chromium", home + "/snap/chromium/common/chromium", home + "/snap/chromium/common/.cache/chromium"},
        {"Vivaldi", home + "/.config/vivaldi", home + "/.cache/vivaldi"},
        {"Opera", home + "/.config/opera", home + "/.cache/opera"},
    };
    for (const auto& row : expected) {
        SCOPED_TRACE(row.folder);
        const ChromiumInstall* install = find(row.folder);
        ASSERT_NE(install, nullptr);
        EXPECT_EQ(install->browser, row.browser);
        EXPECT_EQ(install->caches, row.caches);
    }
    // The settings and cache folders follow their variables; Flatpak's home does not.
    setenv("XDG_CACHE_HOME", "/elsewhere", 1);
    const auto moved = PersistenceAudit::chromiumInstalls();
    // Goes by position: entry 1 is Chrome below the settings folder and entry 2 its Flatpak
    // install. Just the first follows XDG_CACHE_HOME, because the second has its own home.
    EXPECT_EQ(moved[1].caches, "/elsewhere/google-chrome");
    EXPECT_EQ(moved[2].caches, home + "/.var/app/com.google.Chrome/cache/google-chrome");

    // A profile's cache on either platform.
    EXPECT_EQ(Privacy::chromiumCacheOf({"Chrome", "Profile 1", home + "/.config/google-chrome/Profile 1"}),
              "/elsewhere/google-chrome/Profile 1");
    EXPECT_EQ(Privacy::chromiumCacheOf({"Brave", "Default", home + "/Library/Application Support/BraveSoftware/Brave-Browser/Default"}),
              home + "/Library/Caches/BraveSoftware/Brave-Browser/Default");
    EXPECT_EQ(Privacy::chromiumCacheOf({"Comet", "Default", home + "/Library/Application Support/Comet/Default"}),
              std::nullopt);
}

TEST_F(LocationTables, FirefoxProfilesOfEveryHomeFromTheirProfileLists) {
    const std::string home = Paths::home();
    // Covers the forms a path can take. Without IsRelative it is relative to the folder of
    // profiles.ini, with IsRelative=0 it is used as it is, and one with .. in it is dropped. The
    // Install section has no profile of its own, so its Default line must not add one.
    writeFile(home + "/snap/firefox/common/.mozilla/firefox/profiles.ini",
              "[Profile0]\nPath=snappy.default\n[Profile1]\nPath=/abs/other.profile\nIsRelative=0\n"
              "[Profile2]\nPath=a/../../x\n[Install4F96D1932A9F858E]\nDefault=snappy.default\n");
    // Lines end in a carriage return and a newline here; if the carriage return stayed, it would
    // become part of the profile's path.
    writeFile(home + "/.mozilla/firefox/profiles.ini", "[Profile0]\r\nPath=z.default\r\nIsRelative=1\r\n");
    const auto profiles = Privacy::firefoxProfiles();
    // The profiles of ~/.mozilla come before those of Snap although they were written second. For
    // the absolute path the cache is found by its last part, other.profile, below the cache folder
    // of the home whose list named it. No profile folder exists, so the list alone decides.
    EXPECT_EQ(profiles,
              (std::vector<std::pair<std::string, std::string>>{
                  {home + "/.mozilla/firefox/z.default", home + "/.cache/mozilla/firefox/z.default/cache2"},
                  {home + "/snap/firefox/common/.mozilla/firefox/snappy.default",
                   home + "/snap/firefox/common/.cache/mozilla/firefox/snappy.default/cache2"},
                  {"/abs/other.profile", home + "/snap/firefox/common/.cache/mozilla/firefox/other.profile/cache2"},
              }));
}

// Follows a unit file from its text to the parsed fields, then through links and names to
// autostart entries. The steps build on each other: the same a.service is first read, then linked
// into a .wants folder, then linked from another folder under an alias.
TEST_F(LocationTables, UnitAndAutostartFiles) {
    const std::string home = Paths::home();
    EXPECT_EQ(StartupFiles::userUnits().path, home + "/.config/systemd/user");
    EXPECT_TRUE(StartupFiles::userUnits().own);
    EXPECT_EQ(StartupFiles::usersUnits().path, "/etc/systemd/user");
    EXPECT_EQ(StartupFiles::systemUnits().path, "/etc/systemd/system");
    EXPECT_EQ(StartupFiles::systemUnits().manager, StartupFiles::Manager::system);

    const std::string unit = home + "/.config/systemd/user/a.service";
    // An empty ExecStart= clears what came before, so /bin/old is gone. In the line after it the
    // leading - is no part of the path, %h stands for the home folder, the quoted words stay one
    // argument, and the backslash joins the next line, which adds --more.
    writeFile(unit, "# comment\n[Unit]\nDescription=A thing\n[Service]\nExecStart=/bin/old\nExecStart=\n"
                    "ExecStart=-%h/bin/tool \"two words\" \\\n  --more\nRestart=no\n");
    const auto read = StartupFiles::readUnit(unit);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->name, "a.service");
    EXPECT_EQ(read->description, "A thing");
    EXPECT_EQ(read->program, home + "/bin/tool");
    EXPECT_EQ(read->arguments, (std::vector<std::string>{"two words", "--more"}));
    // There is no [Install] section, so nothing wants this unit, and Restart=no means it is not
    // restarted.
    EXPECT_FALSE(read->wanted);
    EXPECT_FALSE(read->restarts);
    EXPECT_TRUE(StartupFiles::isUserUnit(unit));
    EXPECT_FALSE(StartupFiles::isUserUnit("/etc/systemd/user/a.service"));
    // Asked before and after the link is made, so the answer has to come from the .wants folder
    // and not from the unit's own text.
    EXPECT_FALSE(StartupFiles::linkedIn(home + "/.config/systemd/user", "a.service"));
    testing::makeDirs(home + "/.config/systemd/user/default.target.wants");
    ASSERT_EQ(symlink(unit.c_str(), (home + "/.config/systemd/user/default.target.wants/a.service").c_str()), 0);
    EXPECT_TRUE(StartupFiles::linkedIn(home + "/.config/systemd/user", "a.service"));
    // The link in default.target.wants adds neither a second unit nor an alias; an alias would be
    // a link of another name.
    EXPECT_EQ(StartupFiles::unitFiles(StartupFiles::userUnits()),
              (std::vector<StartupFiles::UnitFile>{{unit, "a.service", {}}}));
    // An alias of a unit installed elsewhere is no unit of the system's folder.
    TempDir system;
    ASSERT_EQ(symlink(unit.c_str(), (system / "alias.service").c_str()), 0);
    EXPECT_TRUE(StartupFiles::unitFiles({system.path(), StartupFiles::Manager::system, false}).empty());

    // A name that could be read as an option is never handed to systemctl.
    EXPECT_EQ(StartupFiles::ask(StartupFiles::Manager::user, "is-enabled", {"--now.service"}), std::nullopt);
    EXPECT_EQ(StartupFiles::switchUserUnit("-x.service", false).status, 1);

    // The system's entries come from the test root, here with one that the user's own file of
    // the same name overrides.
    TempDir root;
    SystemRoot::setRootForTesting(root.path());
    // Three rules meet here: the user's file wins over the system's of the same name, an entry
    // without Name= is called after its file, and files without the .desktop suffix are passed
    // over. So four files give two entries, the user's first.
    writeFile(root / "etc/xdg/autostart/a.desktop", "[Desktop Entry]\nName=System's\nExec=/bin/true\n");
    writeFile(root / "etc/xdg/autostart/b.desktop", "[Desktop Entry]\nExec=/bin/b\n");
    writeFile(home + "/.config/autostart/a.desktop", "[Desktop Entry]\nName=Mine\nExec=tool --open %f\nHidden=true\n");
    writeFile(home + "/.config/autostart/notes.txt", "[Desktop Entry]\nName=Skipped\n");
    const auto entries = StartupFiles::autostartEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "b");
    EXPECT_TRUE(entries[1].system);
    EXPECT_FALSE(StartupFiles::isUserAutostart(entries[1].path));
    EXPECT_EQ(entries[0].name, "Mine");
    EXPECT_EQ(entries[0].program, "tool");
    EXPECT_EQ(entries[0].arguments, std::vector<std::string>{"--open"});
    // Hidden=true does not take the entry out of the list. It is kept and marked, and still covers
    // the system's entry of that name.
    EXPECT_TRUE(entries[0].hidden);
    EXPECT_FALSE(entries[0].system);
    EXPECT_TRUE(StartupFiles::isUserAutostart(entries[0].path));
}

// An entry that cannot be read is listed with why, and still overrides the system's entry of
// its file name; the audit shows it as worth a look, with the same note.
TEST_F(LocationTables, AnUnreadableAutostartEntryIsListedWithANoteAndStillHoldsItsName) {
    const std::string home = Paths::home();
    TempDir root;
    SystemRoot::setRootForTesting(root.path());
    writeFile(root / "etc/xdg/autostart/sync.desktop", "[Desktop Entry]\nName=Sync\nExec=/usr/bin/sync\n");
    writeFile(root / "etc/xdg/autostart/other.desktop", "[Desktop Entry]\nName=Other\nExec=/usr/bin/other\n");
    // The single byte 0xe9 before a newline is not valid UTF-8, so nothing in the file is used:
    // the name comes from the file name, and /opt/mine is not reported as the program.
    writeFile(home + "/.config/autostart/sync.desktop", "[Desktop Entry]\nName=Caf\xe9\nExec=/opt/mine\n");
    // A folder with the right suffix is not an entry, so the count stays at two.
    testing::makeDirs(home + "/.config/autostart/folder.desktop");
    const auto entries = StartupFiles::autostartEntries();
    ASSERT_EQ(entries.size(), 2u) << "a folder is no entry";
    EXPECT_EQ(entries[0].path, home + "/.config/autostart/sync.desktop");
    EXPECT_EQ(entries[0].name, "sync");
    EXPECT_EQ(entries[0].unreadable, "it is not UTF-8 text");
    EXPECT_EQ(entries[0].program, std::nullopt);
    EXPECT_FALSE(entries[0].hidden);
    EXPECT_EQ(entries[1].name, "Other");
    EXPECT_EQ(entries[1].unreadable, std::nullopt);

    // The audit goes through the same entries, so the first item is the unreadable one again. It
    // has no executable to judge, so its verdict comes from the unread file alone.
    const auto items = PersistenceAudit::autostartItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, entries[0].path);
    EXPECT_EQ(items[0].title, "sync");
    EXPECT_EQ(items[0].flags, std::vector<std::string>{"The settings file could not be read"});
    EXPECT_EQ(items[0].details, std::vector<std::string>{"Quillmar could not read this entry's file (it is not UTF-8 text), "
                                                         "so it leaves the file as it is."});
    EXPECT_EQ(items[0].verdict, Verdict::unusual);
    EXPECT_EQ(items[0].executable, std::nullopt);
}

TEST_F(LocationTables, KeyFilesAndCommandLines) {
    using Platform::KeyFile::Entry;
    // Shows the rules of the format one by one: a line before the first group is dropped, spaces
    // around key and value are trimmed, the first = splits the line so that "v = w" stays whole, a
    // line starting with ; is a comment, a line without = is skipped, and an empty value is kept.
    EXPECT_EQ(Platform::KeyFile::parse("ignored=1\n[A]\n key = v = w \n;c\nbad\n[B]\nk=\n"),
              (std::vector<Entry>{{"A", "key", "v = w"}, {"B", "k", ""}}));
    struct Case {
        std::string line;
        std::optional<std::vector<std::string>> words;
    };
    // A quote that is never closed gives no result, while an empty line gives an empty list, so a
    // caller can tell a broken command from none. Inside double quotes a backslash protects a
    // quote, and outside quotes it keeps a space in the word.
    const std::vector<Case> cases{
        {"/bin/a b  c", std::vector<std::string>{"/bin/a", "b", "c"}},
        {"'/opt/my app/run' \"x \\\"y\\\"\"", std::vector<std::string>{"/opt/my app/run", "x \"y\""}},
        {"a\\ b", std::vector<std::string>{"a b"}},
        {"\"open", std::nullopt},
        {"", std::vector<std::string>{}},
    };
    for (const auto& c : cases) EXPECT_EQ(Platform::KeyFile::splitCommand(c.line), c.words) << c.line;
}

TEST_F(LocationTables, QuickScanAlsoWalksThisPlatformsTemporaryAndStartUpFolders) {
    // The start-up folders are walked whole; the temporary folders only for what can run or open.
    EXPECT_EQ(MalwareScan::rootsHere(MalwareScan::Mode::quick),
              (std::vector<std::string>{Paths::home() + "/.config/systemd/user", Paths::home() + "/.config/autostart"}));
    // Checked by membership and not as a whole list, so further temporary folders may be there
    // too.
    const auto temporary = MalwareScan::temporaryFolders();
    for (const char* folder : {"/tmp", "/var/tmp", "/dev/shm"})
        EXPECT_NE(std::find(temporary.begin(), temporary.end(), folder), temporary.end()) << folder;
    // The full scan gets no extra start-up roots from this function; the two folders above are
    // given for the quick mode.
    EXPECT_TRUE(MalwareScan::rootsHere(MalwareScan::Mode::full).empty());
}

}  // namespace
}  // namespace quillmar
