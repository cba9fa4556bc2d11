/*
 * Checks how Startup lists and switches launch items and how it lists and removes login items,
 * without touching the real system. The fixture points SystemRoot at a temporary folder and puts
 * scripts there in place of launchctl and osascript; tests steer them through small text files and
 * read back the arguments they recorded. Where no osascript is installed, login items come from
 * desktop files in the autostart folders, and those tests compare the files before and after a
 * removal. User folders lie outside the temporary root, so they have to be cleared separately. The
 * last test goes through the probe program and its JSON.
 */
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Paths.h"
#include "Performance/Startup.h"
#include "Platform/SystemRoot.h"
#include "ChildProcess.h"
#include "TestSupport.h"

namespace quillmar {
namespace {

using testing::linesOf;
using testing::readFile;
using testing::writeFile;
using testing::writeScript;

// Wraps the entries of one dictionary in a complete property list. The body goes in unescaped, so
// callers pass ready XML.
std::string plist(const std::string& dictionaryBody) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>" +
           dictionaryBody + "</dict></plist>\n";
}

// The launchctl domain of the current user's login session; user id 501 gives "gui/501".
std::string userDomain() { return "gui/" + std::to_string(getuid()); }

// A fake system under a test root: the two system folders, the user's agents in the test home,
// and fake launchctl and osascript that log every call, one line per call, each argument in [].
class StartupTest : public ::testing::Test {
protected:
    // The user's agents lie in the test home and not under root, so they outlive the temporary
    // folder. They are cleared before and after each test to keep one test's files out of the next
    // one's list.
    void SetUp() override {
        SystemRoot::setRootForTesting(root.path());
        testing::removeAll(userAgents());
    }
    void TearDown() override {
        // Runs while root still exists, since members are destroyed after TearDown, so SystemRoot
        // stops pointing at the folder before it goes away.
        SystemRoot::setRootForTesting("");
        testing::removeAll(userAgents());
    }

    static std::string userAgents() { return Paths::join(testing::testHome(), "Library/LaunchAgents"); }
    std::string systemAgents() const { return root / "Library/LaunchAgents"; }
    std::string daemons() const { return root / "Library/LaunchDaemons"; }
    // Nothing creates this file up front: it appears with the first launchctl call, so its absence
    // proves that no call was made.
    std::string log() const { return root / "calls.log"; }

    // launchctl prints root/disabled.txt and root/list.txt, and exits with the status kept in
    // root/status.<verb> (0 when there is none).
    void fakeLaunchctl() {
        // Each argument is printed in its own brackets and the echo ends the line, so "launchctl
        // disable gui/501/x" logs "[disable][gui/501/x]". An argument split at a space would show
        // as two brackets. The call is logged before the status file is consulted, so a failing
        // step still leaves its line.
        writeScript(root / "bin/launchctl",
                    "r=" + ChildProcess::quote(root.path()) +
                        "\n"
                        "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> \"$r/calls.log\"; echo >> \"$r/calls.log\"\n"
                        "case \"$1\" in print-disabled) cat \"$r/disabled.txt\";; list) cat \"$r/list.txt\";; esac\n"
                        "[ -f \"$r/status.$1\" ] && exit \"$(cat \"$r/status.$1\")\"\n"
                        "exit 0");
    }

    // osascript logs its arguments NUL-separated and answers from root/login-items (one name per
    // line); a removal deletes the line equal to the name after "--". root/osascript.fail, when
    // present, is printed to standard error with status 1 instead.
    void fakeOsascript() {
        // $2 is the first line of script text, and 'on run argv' there marks a removal. "shift 7"
        // then drops three pairs of -e and text plus the "--", leaving the name as $1. IFS= and -r
        // keep spaces and backslashes as they are. The kept file is created empty first, so
        // removing the last name still leaves a file to move. Each name in login-items needs its
        // newline, because the loop does not process an unterminated last line.
        writeScript(root / "usr/bin/osascript",
                    "r=" + ChildProcess::quote(root.path()) + "\n" + testing::keepArgumentsIn(root / "osascript.args") +
                        "if [ -f \"$r/osascript.fail\" ]; then cat \"$r/osascript.fail\" >&2; exit 1; fi\n"
                        "case \"$2\" in\n"
                        "'on run argv') shift 7; touch \"$r/login-items\"; : > \"$r/kept\"\n"
                        "  while IFS= read -r line; do [ \"$line\" = \"$1\" ] || printf '%s\\n' \"$line\" >> \"$r/kept\"; "
                        "done < \"$r/login-items\"\n"
                        "  mv \"$r/kept\" \"$r/login-items\";;\n"
                        "*) cat \"$r/login-items\" 2>/dev/null;;\n"
                        "esac");
    }

    // Bracketed lines would not do here, since a login item's name may itself contain a newline;
    // the NUL separators keep it one argument.
    std::vector<std::string> osascriptArguments() const { return testing::keptArguments(root / "osascript.args"); }

    testing::TempDir root;
};

// Keeps the order of the list, so comparing the result checks the order as well.
std::vector<std::string> names(const std::vector<Startup::LoginItem>& items) {
    std::vector<std::string> found;
    for (const auto& item : items) found.push_back(item.name);
    return found;
}

// Looks up by file because labels can collide, as "beta" and "Beta" do below. The pointer leads
// into the vector passed in and holds only while that vector lives unchanged; nullptr means the
// file was not listed.
const LaunchItem* find(const std::vector<LaunchItem>& items, const std::string& plistPath) {
    for (const auto& item : items) {
        if (item.plist == plistPath) return &item;
    }
    return nullptr;
}

TEST_F(StartupTest, LaunchItemsReadEachFieldAsItsFileAndLaunchctlGiveIt) {
    fakeLaunchctl();
    // One entry belongs to a daemon, to which this per-user list must not apply. The label that
    // contains " => " matches no file and must not upset the reading of the others.
    writeFile(root / "disabled.txt",
              "disabled services = {\n"
              "\t\"com.example.nolabel\" => disabled\n"
              "\t\"com.vendor.daemon\" => true\n"
              "\t\"beta\" => enabled\n"
              "\t\"odd => label\" => disabled\n"
              "}\n");
    // The daemon has "-" in place of a process id and still counts as loaded: being listed is
    // enough, running is not needed. The header and the blank line name no item.
    writeFile(root / "list.txt", "PID\tStatus\tLabel\n123\t0\tbeta\n-\t0\tcom.vendor.daemon\n\n");

    const std::string agents = userAgents();
    writeFile(agents + "/beta.plist",
              plist("<key>Label</key><string>beta</string><key>Program</key><string>/usr/local/bin/beta-daemon</string>"
                    "<key>RunAtLoad</key><true/><key>KeepAlive</key><dict><key>SuccessfulExit</key><false/></dict>"));
    // Without a Label the file name minus ".plist" serves as label, and the first of the
    // ProgramArguments as program.
    writeFile(agents + "/com.example.nolabel.plist",
              plist("<key>ProgramArguments</key><array><string>/opt/tool/run</string><string>--flag</string></array>"
                    "<key>KeepAlive</key><false/>"));
    // The file name differs from the label on purpose, to show that the Label key wins.
    writeFile(agents + "/alpha-file.plist",
              plist("<key>Label</key><string>Alpha</string><key>ProgramArguments</key><array/>"
                    "<key>KeepAlive</key><true/>"));
    // Values of the wrong type count as missing.
    writeFile(agents + "/typed.plist",
              plist("<key>Label</key><integer>7</integer><key>RunAtLoad</key><string>true</string>"
                    "<key>Program</key><array><string>/bin/x</string></array>"
                    "<key>ProgramArguments</key><array><integer>1</integer></array>"));
    // This file and the next three must not be listed: an extension in capitals, XML that breaks
    // off, a list at the top level and a .txt name.
    writeFile(agents + "/SHOUT.PLIST", plist("<key>Label</key><string>shout</string>"));
    writeFile(agents + "/broken.plist", "<plist><dict><key>Label</key>");
    writeFile(agents + "/list.plist", "<plist version=\"1.0\"><array><string>a</string></array></plist>");
    writeFile(agents + "/notes.txt", plist("<key>Label</key><string>notes</string>"));
    // Set after the file is written, since writing would give it the current time.
    testing::setModTime(agents + "/beta.plist", 1700000000);

    writeFile(systemAgents() + "/com.vendor.agent.plist",
              plist("<key>Label</key><string>com.vendor.agent</string><key>Disabled</key><true/>"));
    // The same label as a user agent: equal labels keep folder order.
    writeFile(systemAgents() + "/beta-system.plist", plist("<key>Label</key><string>Beta</string>"));
    writeFile(daemons() + "/com.vendor.daemon.plist",
              plist("<key>Label</key><string>com.vendor.daemon</string><key>Program</key><string>/usr/sbin/vd</string>"));

    const auto items = Startup::launchItems();
    std::vector<std::string> labels;
    for (const auto& item : items) labels.push_back(item.label);
    // Seven of the eleven files remain, sorted by label without regard to case. "beta" and "Beta"
    // tie, so the user's folder comes before the system's. "typed" got its label from the file
    // name because its Label is a number.
    EXPECT_EQ(labels, (std::vector<std::string>{"Alpha", "beta", "Beta", "com.example.nolabel", "com.vendor.agent",
                                                "com.vendor.daemon", "typed"}));
    EXPECT_EQ(find(items, agents + "/SHOUT.PLIST"), nullptr);

    const LaunchItem* beta = find(items, agents + "/beta.plist");
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->program, "/usr/local/bin/beta-daemon");
    // The display name is the last part of the program's path; Alpha, which has no program, shows
    // its label.
    EXPECT_EQ(beta->displayName(), "beta-daemon");
    EXPECT_TRUE(beta->runAtLoad);
    EXPECT_TRUE(beta->keepAlive) << "a dictionary of conditions keeps it alive";
    EXPECT_TRUE(beta->loaded);
    EXPECT_FALSE(beta->disabled) << "listed as enabled";
    EXPECT_TRUE(beta->editable());
    EXPECT_EQ(beta->modified, dateFromSeconds(1700000000));
    EXPECT_EQ(beta->scope, LaunchItem::Scope::userAgent);

    const LaunchItem* noLabel = find(items, agents + "/com.example.nolabel.plist");
    ASSERT_NE(noLabel, nullptr);
    EXPECT_EQ(noLabel->label, "com.example.nolabel");
    EXPECT_EQ(noLabel->program, "/opt/tool/run");
    EXPECT_FALSE(noLabel->keepAlive);
    EXPECT_TRUE(noLabel->disabled) << "launchctl's list disables a user agent without a Disabled key";
    EXPECT_FALSE(noLabel->loaded);

    const LaunchItem* alpha = find(items, agents + "/alpha-file.plist");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->program, std::nullopt) << "empty ProgramArguments";
    EXPECT_EQ(alpha->displayName(), "Alpha");
    EXPECT_TRUE(alpha->keepAlive);

    const LaunchItem* typed = find(items, agents + "/typed.plist");
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->program, std::nullopt);
    EXPECT_FALSE(typed->runAtLoad);

    const LaunchItem* agent = find(items, systemAgents() + "/com.vendor.agent.plist");
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->scope, LaunchItem::Scope::systemAgent);
    EXPECT_TRUE(agent->disabled) << "its own Disabled key";
    EXPECT_FALSE(agent->editable());

    const LaunchItem* daemon = find(items, daemons() + "/com.vendor.daemon.plist");
    ASSERT_NE(daemon, nullptr);
    EXPECT_EQ(daemon->scope, LaunchItem::Scope::daemon);
    EXPECT_FALSE(daemon->disabled) << "launchctl's user list does not disable a daemon";
    EXPECT_TRUE(daemon->loaded);

    // Exactly the two label queries, however many files.
    EXPECT_EQ(linesOf(readFile(log())), (std::vector<std::string>{"[print-disabled][" + userDomain() + "]", "[list]"}));
}

TEST_F(StartupTest, WithoutLaunchctlItemsShowAsEnabledAndNotLoaded) {
    writeFile(userAgents() + "/a.plist", plist("<key>Label</key><string>a</string>"));
    writeFile(daemons() + "/d.plist", plist("<key>Label</key><string>d</string><key>Disabled</key><true/>"));
    // No fake was written, so both launchctl queries fail. The list must still come back, with the
    // disabled state taken from each file's own Disabled key.
    const auto items = Startup::launchItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0].disabled);
    EXPECT_FALSE(items[0].loaded);
    EXPECT_TRUE(items[1].disabled);
    // 127 is the status a shell uses for a command it cannot find.
    const ChildResult result = Startup::disable(items[0]);
    EXPECT_EQ(result.status, 127);
    EXPECT_NE(result.stderr.find("not found"), std::string::npos) << result.stderr;
}

TEST_F(StartupTest, OnlyUserAgentsAreSwitchedEachLabelAndPathAsOneArgument) {
    fakeLaunchctl();
    for (const auto scope : {LaunchItem::Scope::systemAgent, LaunchItem::Scope::daemon}) {
        LaunchItem item{"com.vendor.x", daemons() + "/com.vendor.x.plist"};
        // The scope is set by hand, while the item made further down leaves it alone and is still
        // accepted, so a new LaunchItem counts as a user agent.
        item.scope = scope;
        for (const ChildResult& result : {Startup::disable(item), Startup::enable(item)}) {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.stdout, "");
            EXPECT_EQ(result.stderr, "Only your own launch agents can be changed here.");
        }
    }
    EXPECT_FALSE(Paths::exists(log())) << "no process for another scope";

    // Quotes, a semicolon, spaces and $(x) would fall apart or be run if a shell ever read them.
    // No such file is written: switching works from the fields of the item alone.
    LaunchItem mine{"we\"ird label; rm -rf ~", userAgents() + "/my agent $(x).plist"};
    const std::string domain = userDomain();
    // failingStep names the launchctl verb that the fake fails with status 5, empty for none.
    // status is what the switch must return and calls the exact log.
    struct Case {
        bool enable;
        std::string failingStep;
        int status;
        std::vector<std::string> calls;
    };
    // Order matters in each pair: first the lasting setting (disable or enable), then the change
    // for the running session (bootout or bootstrap).
    const Case cases[] = {
        {false, "", 0,
         {"[disable][" + domain + "/" + mine.label + "]", "[bootout][" + domain + "][" + mine.plist + "]"}},
        {true, "", 0,
         {"[enable][" + domain + "/" + mine.label + "]", "[bootstrap][" + domain + "][" + mine.plist + "]"}},
        // The lasting setting's failure is reported; the second step still runs.
        {false, "disable", 5,
         {"[disable][" + domain + "/" + mine.label + "]", "[bootout][" + domain + "][" + mine.plist + "]"}},
        // Loading or unloading now may fail without making the switch an error.
        {true, "bootstrap", 0,
         {"[enable][" + domain + "/" + mine.label + "]", "[bootstrap][" + domain + "][" + mine.plist + "]"}},
    };
    for (const Case& item : cases) {
        // The log and the status files live in root across the loop, so without this an earlier
        // case's calls and failure would leak into the next.
        testing::removeAll(log());
        testing::removeAll(root / "status.disable");
        testing::removeAll(root / "status.bootstrap");
        // Written only when a step should fail, since the fake answers 0 when the status file is
        // missing.
        if (!item.failingStep.empty()) writeFile(root / ("status." + item.failingStep), "5");
        const ChildResult result = item.enable ? Startup::enable(mine) : Startup::disable(mine);
        EXPECT_EQ(result.status, item.status) << item.failingStep;
        EXPECT_EQ(linesOf(readFile(log())), item.calls);
    }
}

TEST_F(StartupTest, LoginItemsComeOnePerLineAndNamesWithCommasStayWhole) {
    fakeOsascript();
    // A newline is the only separator: the comma stays inside its name, the spaces around "Spaced"
    // are kept and the blank line is dropped.
    writeFile(root / "login-items", "Dropbox, Inc. Helper\n Spaced \nNotes\n\n");
    const auto listed = Startup::loginItems();
    EXPECT_EQ(listed.kind, Startup::LoginItemsResult::Kind::items);
    EXPECT_EQ(names(listed.items), (std::vector<std::string>{"Dropbox, Inc. Helper", " Spaced ", "Notes"}));
    // System Events' items are known by name alone.
    for (const auto& item : listed.items) EXPECT_EQ(item.id(), item.name);
    // The script itself is fixed text.
    const auto arguments = osascriptArguments();
    // Index 1 here is the $2 the fake looks at; as it is not 'on run argv', the fake prints the
    // names.
    ASSERT_EQ(arguments.size(), 6u);
    EXPECT_EQ(arguments[1], "tell application \"System Events\" to set itemNames to name of every login item");

    // An empty answer is a successful empty list, so its kind must still be items and not a
    // failure.
    writeFile(root / "login-items", "\n");
    const auto none = Startup::loginItems();
    EXPECT_EQ(none.kind, Startup::LoginItemsResult::Kind::items);
    EXPECT_TRUE(none.items.empty());
}

TEST_F(StartupTest, RefusedAutomationGetsThePermissionSentenceOtherFailuresTheToolsText) {
    const std::string permission =
        "Quillmar needs permission to ask System Events. Allow it in System Settings › Privacy & Security › Automation.";
    using Kind = Startup::LoginItemsResult::Kind;
    struct Case {
        std::string error;
        Kind kind;
        std::string message;
    };
    // The first refusal carries the number -1743, the second has no number and is in capitals, so
    // neither the number nor exact case alone can decide. The third is another failure: its own
    // text is shown, with the whitespace around it trimmed.
    const Case cases[] = {
        {"execution error: Not allowed to send Apple events to System Events. (-1743)\n", Kind::notAuthorized, permission},
        {"System Events got an error: NOT AUTHORIZED to send Apple events.\n", Kind::notAuthorized, permission},
        {"  \n execution error: System Events got an error: boom (-10000)\n\n", Kind::failed,
         "execution error: System Events got an error: boom (-10000)"},
    };
    fakeOsascript();
    for (const Case& item : cases) {
        writeFile(root / "osascript.fail", item.error);
        const auto result = Startup::loginItems();
        EXPECT_EQ(result.kind, item.kind) << item.error;
        EXPECT_EQ(result.message, item.message);
        EXPECT_TRUE(result.items.empty());
    }
}

// Without the login-item tool, as always here, the login items are the autostart entries.
TEST_F(StartupTest, WithoutTheToolLoginItemsAreAutostartEntriesAndRemovingOneHidesIt) {
    // This folder lies in the user's configuration, outside root, and TearDown does not clear it.
    // The autostart tests therefore empty it themselves at the start and at the end.
    const std::string userFolder = Paths::inUserFolder(Paths::UserFolder::config, "autostart");
    testing::removeAll(userFolder);
    // The comment, the existing Hidden line and the second group with its own Hidden key are there
    // to show what a removal may change and what it must leave.
    writeFile(userFolder + "/mine.desktop", "# kept\n[Desktop Entry]\nName=Mine\nHidden=false\nExec=/opt/mine\n[Other]\nHidden=x\n");
    writeFile(userFolder + "/gone.desktop", "[Desktop Entry]\nName=Gone\nHidden=true\n");
    writeFile(root / "etc/xdg/autostart/theirs.desktop", "[Desktop Entry]\nName=Theirs\nExec=/usr/bin/theirs\n");
    // It has the same file name as the user's entry, which takes its place, so "Overridden" must
    // not appear in the list.
    writeFile(root / "etc/xdg/autostart/mine.desktop", "[Desktop Entry]\nName=Overridden\n");

    const auto listed = Startup::loginItems();
    EXPECT_EQ(listed.kind, Startup::LoginItemsResult::Kind::items);
    // Stops the test on a mismatch because the two items are then taken by index. "Gone" is
    // missing as it is already hidden.
    ASSERT_EQ(names(listed.items), (std::vector<std::string>{"Mine", "Theirs"}));
    // Copies, so that the item can be removed a second time below, after the list has changed.
    const Startup::LoginItem mine = listed.items[0];
    const Startup::LoginItem theirs = listed.items[1];
    EXPECT_EQ(mine.path, userFolder + "/mine.desktop");
    EXPECT_EQ(theirs.path, root / "etc/xdg/autostart/theirs.desktop");
    EXPECT_EQ(theirs.id(), theirs.path);

    // The system's entry stays as it is; a user entry of its name hides it.
    EXPECT_EQ(Startup::removeLoginItem(theirs).status, 0);
    EXPECT_EQ(readFile(root / "etc/xdg/autostart/theirs.desktop"), "[Desktop Entry]\nName=Theirs\nExec=/usr/bin/theirs\n");
    // The new file is the system's text with Hidden=true placed right after the group header, so
    // everything else in the entry is carried over.
    EXPECT_EQ(readFile(userFolder + "/theirs.desktop"), "[Desktop Entry]\nHidden=true\nName=Theirs\nExec=/usr/bin/theirs\n");
    // The user's own entry keeps every other line, another group's keys included.
    EXPECT_EQ(Startup::removeLoginItem(mine).status, 0);
    // Hidden=false is gone from the entry's group and Hidden=true stands at its top, while
    // Hidden=x under [Other] is untouched.
    EXPECT_EQ(readFile(userFolder + "/mine.desktop"),
              "# kept\n[Desktop Entry]\nHidden=true\nName=Mine\nExec=/opt/mine\n[Other]\nHidden=x\n");
    EXPECT_TRUE(Startup::loginItems().items.empty());

    // The file is still there but already hidden, so it is no longer a login item. The removal is
    // refused and not repeated.
    const auto again = Startup::removeLoginItem(mine);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.stderr, "There is no login item in " + Paths::pretty(mine.path) +
                                " any more. Reload the list to see the current ones.");
    // With an empty path the item can only be named by its name, so the message quotes that in
    // place of a file.
    const auto unknown = Startup::removeLoginItem({"Gone", "", std::nullopt});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.stderr, "There is no login item named Gone any more. Reload the list to see the current ones.");
    testing::removeAll(userFolder);
}

// Your own entry that Quillmar cannot read (a Latin-1 byte, more than 1 MiB, a link to nothing)
// still holds its file name: it is listed with a note, the system's entry of that name is not
// listed as if it were in force, and removing it never writes over your file.
TEST_F(StartupTest, YourOwnAutostartFileIsNeverOverwritten) {
    const std::string userFolder = Paths::inUserFolder(Paths::UserFolder::config, "autostart");
    const std::string mine = userFolder + "/sync.desktop";
    const std::string systemText = "[Desktop Entry]\nName=Sync\nExec=/usr/bin/sync-daemon\n";
    // reason is the part that differs between the cases; the same words must appear in the note of
    // the list and in the error of the removal.
    struct Case {
        std::string what;
        std::optional<std::string> text;  // absent: a link to a file that does not exist
        std::string reason;
    };
    // The byte e9 opens a longer UTF-8 sequence, and the space after it cannot continue one. In
    // the second case the run of x alone is 1 << 20 = 1048576 bytes, exactly 1 MiB, and the lines
    // before it push the file over.
    const Case cases[] = {
        {"a Latin-1 byte", "[Desktop Entry]\nName=Caf\xe9 sync\nExec=/opt/mine/sync --keep\n", "it is not UTF-8 text"},
        {"over 1 MiB", "[Desktop Entry]\nName=Big sync\nExec=/opt/mine/sync --keep\n# " + std::string(1 << 20, 'x') + "\n",
         "it is larger than 1 MiB"},
        {"a dangling link", std::nullopt, "it is a link to a file that does not exist"},
    };
    for (const Case& c : cases) {
        // Each case starts with an empty folder, so that no file or link of the case before still
        // holds the name.
        testing::removeAll(userFolder);
        writeFile(root / "etc/xdg/autostart/sync.desktop", systemText);
        if (c.text) {
            writeFile(mine, *c.text);
        } else {
            // symlink does not create parent folders, so the folder has to exist first.
            testing::makeDirs(userFolder);
            ASSERT_EQ(symlink((root / "nowhere.desktop").c_str(), mine.c_str()), 0);
        }
        const auto listed = Startup::loginItems();
        // One item and not two: the user's file takes the place of the system's entry even though
        // it cannot be read.
        ASSERT_EQ(listed.items.size(), 1u) << c.what;
        const Startup::LoginItem& item = listed.items.front();
        // The name comes from the file name, since the Name line of a file that was not read
        // cannot be used.
        EXPECT_EQ(item.name, "sync") << c.what;
        EXPECT_EQ(item.path, mine) << c.what;
        EXPECT_EQ(item.note, "Quillmar could not read this entry's file (" + c.reason + "), so it leaves the file as it is.");

        const ChildResult removed = Startup::removeLoginItem(item);
        EXPECT_EQ(removed.status, 1) << c.what;
        EXPECT_EQ(removed.stderr, "Quillmar could not read " + Paths::pretty(mine) + " (" + c.reason +
                                      "), so it leaves that file as it is. To switch the item off yourself, add the line "
                                      "Hidden=true to its [Desktop Entry] group.");
        // For the link this also shows that nothing was written through it: that would have
        // created nowhere.desktop, and the path would then lead to a file.
        if (c.text) EXPECT_EQ(readFile(mine), *c.text) << c.what;
        else EXPECT_FALSE(Paths::exists(mine)) << "the link still leads nowhere";
        EXPECT_EQ(readFile(root / "etc/xdg/autostart/sync.desktop"), systemText) << c.what;
    }
    testing::removeAll(userFolder);
}

// Hiding a system entry makes a new file of your own and nothing else: where a file of that name
// turns up after the list was read (here a link, which is never followed), that file now holds
// the name, and the removal is refused.
TEST_F(StartupTest, HidingASystemEntryNeverReplacesAFileOfYours) {
    const std::string userFolder = Paths::inUserFolder(Paths::UserFolder::config, "autostart");
    testing::removeAll(userFolder);
    const std::string systemText = "[Desktop Entry]\nName=Sync\nExec=/usr/bin/sync-daemon\n";
    writeFile(root / "etc/xdg/autostart/sync.desktop", systemText);
    // The list is read while the user's folder does not exist; the link made afterwards produces a
    // list that is out of date by the time of the removal.
    const auto listed = Startup::loginItems();
    ASSERT_EQ(listed.items.size(), 1u);
    EXPECT_EQ(listed.items[0].path, root / "etc/xdg/autostart/sync.desktop");
    EXPECT_EQ(listed.items[0].note, std::nullopt);

    testing::makeDirs(userFolder);
    const std::string elsewhere = root / "elsewhere.txt";
    writeFile(elsewhere, "keep\n");
    ASSERT_EQ(symlink(elsewhere.c_str(), (userFolder + "/sync.desktop").c_str()), 0);
    const ChildResult refused = Startup::removeLoginItem(listed.items[0]);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.stderr, "There is no login item in " + Paths::pretty(root / "etc/xdg/autostart/sync.desktop") +
                                  " any more. Reload the list to see the current ones.");
    // Writing through the link would have changed this file, so its old text shows that the link
    // was not followed.
    EXPECT_EQ(readFile(elsewhere), "keep\n");
    EXPECT_EQ(readFile(root / "etc/xdg/autostart/sync.desktop"), systemText);
    // Nothing half-made is left beside it.
    EXPECT_EQ(Paths::children(userFolder), std::vector<std::string>{userFolder + "/sync.desktop"});
    testing::removeAll(userFolder);
}

// Two entries of the same name: Remove hides the one of its row, found by its file.
TEST_F(StartupTest, RemoveHidesTheLoginItemOfItsRowNotTheFirstOfItsName) {
    const std::string userFolder = Paths::inUserFolder(Paths::UserFolder::config, "autostart");
    testing::removeAll(userFolder);
    // Keyed by path, so that the original text of either file can be found whichever one the list
    // puts first.
    const std::map<std::string, std::string> texts = {
        {userFolder + "/a-nextcloud.desktop", "[Desktop Entry]\nName=Sync\nExec=/usr/bin/nextcloud\n"},
        {userFolder + "/z-updater.desktop", "[Desktop Entry]\nName=Sync\nExec=/opt/updater/run\n"},
    };
    for (const auto& [path, text] : texts) writeFile(path, text);
    // Whichever the folder lists second is the row meant.
    const auto listed = Startup::loginItems();
    ASSERT_EQ(names(listed.items), (std::vector<std::string>{"Sync", "Sync"}));
    const std::string meant = listed.items[1].path;
    const std::string other = listed.items[0].path;
    // Checked before the removal because texts.at below would throw for a path that is not in the
    // map.
    ASSERT_TRUE(texts.count(meant) && texts.count(other) && meant != other);
    EXPECT_EQ(Startup::removeLoginItem(listed.items[1]).status, 0);
    EXPECT_EQ(readFile(other), texts.at(other));
    // The expected text is the header, the new Hidden line, and then the original from just after
    // its header.
    EXPECT_EQ(readFile(meant), "[Desktop Entry]\nHidden=true\n" + texts.at(meant).substr(std::string("[Desktop Entry]\n").size()));
    const auto left = Startup::loginItems();
    ASSERT_EQ(left.items.size(), 1u);
    EXPECT_EQ(left.items[0].path, other);
    testing::removeAll(userFolder);
}

TEST_F(StartupTest, RemovingALoginItemPassesTheNameAsAnArgumentNeverAsScriptText) {
    fakeOsascript();
    const std::string awkward = "a\"b\\c";
    // The second and third names are what the first would become if its quote or its backslash
    // part were lost; only the exact match may disappear.
    writeFile(root / "login-items", "a\"b\\c\nab\\c\na\"b\nother\n");
    const ChildResult removed = Startup::removeLoginItem({awkward, "", std::nullopt});
    EXPECT_EQ(removed.status, 0) << removed.stderr;
    EXPECT_EQ(readFile(root / "login-items"), "ab\\c\na\"b\nother\n");

    // One name looks like an option with script text and one spans two lines; both must arrive as
    // a single argument after the "--".
    for (const std::string& name : {awkward, std::string("-e do shell script \"touch /tmp/x\""), std::string("two\nlines")}) {
        // The result is left aside because only the arguments matter here: none of these names is
        // in the fake's list at this point.
        Startup::removeLoginItem({name, "", std::nullopt});
        EXPECT_EQ(osascriptArguments(),
                  (std::vector<std::string>{"-e", "on run argv", "-e",
                                            "tell application \"System Events\" to delete login item (item 1 of argv)",
                                            "-e", "end run", "--", name}));
    }
}

// The probe reads through the same functions; checked from the outside with its JSON.
TEST_F(StartupTest, ProbeListsSwitchesAndRemovesThroughTheFakeSystem) {
    fakeLaunchctl();
    writeFile(root / "disabled.txt", "");
    writeFile(root / "list.txt", "PID\tStatus\tLabel\n");
    // The probe is a process of its own: its home is a folder of this test.
    testing::TempDir home;
    const std::string agents = home / "Library/LaunchAgents";
    writeFile(agents + "/b.plist", plist("<key>Label</key><string>beta</string><key>ProgramArguments</key><array/>"));
    writeFile(agents + "/a.plist", plist("<key>Label</key><string>Alpha</string><key>KeepAlive</key><dict/>"));
    writeFile(agents + "/C.PLIST", plist("<key>Label</key><string>capital</string>"));
    writeFile(daemons() + "/d.plist", plist("<key>Label</key><string>daemon</string>"));
    const std::map<std::string, std::string> environment = {{"HOME", home.path()}};
    // args is taken by value, so adding the root option in front changes a copy. Each call starts
    // a new process, so state passes from one to the next through files alone.
    auto probe = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--root", root.path()});
        return testing::runProgram(testing::probeBinary(), args, environment);
    };

    const auto listed = probe({"startup"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const auto items = nlohmann::json::parse(listed.out);
    // a.plist, b.plist and the daemon remain; C.PLIST is left out for its capital extension.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]["label"], "Alpha");
    // Even an empty KeepAlive dictionary counts as keeping the item alive.
    EXPECT_EQ(items[0]["keepAlive"], true);
    EXPECT_EQ(items[0]["scope"], "Your launch agents");
    EXPECT_EQ(items[0]["editable"], true);
    EXPECT_EQ(items[1]["label"], "beta");
    // An item without a program has no such key at all, and its display name falls back to the
    // label.
    EXPECT_FALSE(items[1].contains("program"));
    EXPECT_EQ(items[1]["displayName"], "beta");
    EXPECT_EQ(items[2]["scope"], "Launch daemons");
    EXPECT_EQ(items[2]["editable"], false);
    // These keys must be present even when their value is false, so a reader need not tell false
    // from absent.
    for (const auto& key : {"plist", "runAtLoad", "disabled", "loaded", "modified"}) EXPECT_TRUE(items[0].contains(key)) << key;

    // The listing above has already logged its two queries; clearing the log lets the next count
    // stand for one command.
    testing::removeAll(log());
    const auto refused = probe({"startup-disable", daemons() + "/d.plist"});
    const auto refusal = nlohmann::json::parse(refused.out);
    EXPECT_EQ(refusal["status"], 1);
    EXPECT_EQ(refusal["stderr"], "Only your own launch agents can be changed here.");
    // Listing asked its two questions; switching the daemon asked nothing.
    EXPECT_EQ(linesOf(readFile(log())).size(), 2u);

    testing::removeAll(log());
    const auto switched = probe({"startup-disable", agents + "/b.plist"});
    EXPECT_EQ(nlohmann::json::parse(switched.out)["status"], 0) << switched.out;
    const auto calls = linesOf(readFile(log()));
    // The probe lists first to find the item by its file, which makes two queries, so the switch
    // itself shows at indexes 2 and 3.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2], "[disable][" + userDomain() + "/beta]");
    EXPECT_EQ(calls[3], "[bootout][" + userDomain() + "][" + agents + "/b.plist]");
    // The exit status of the probe process is compared here, while the refusal above was read from
    // the status field in its JSON.
    EXPECT_EQ(probe({"startup-enable", agents + "/C.PLIST"}).status, 1) << "not a listed item";

    // From here on the tool exists, so login items come from its names and no longer from
    // autostart files.
    fakeOsascript();
    writeFile(root / "login-items", "a\"b\\c\nkeep\n");
    // The raw string keeps the JSON escapes, which decode to the name a"b\c. Items from the tool
    // carry a name and no other key.
    EXPECT_EQ(nlohmann::json::parse(probe({"login-items"}).out)["items"],
              nlohmann::json::parse(R"([{"name": "a\"b\\c"}, {"name": "keep"}])"));
    EXPECT_EQ(nlohmann::json::parse(probe({"login-remove", "a\"b\\c"}).out)["status"], 0);
    EXPECT_EQ(readFile(root / "login-items"), "keep\n");
    // This spelling, "authorised", differs from the wordings tried earlier but comes with the same
    // number, and it must lead to the same permission sentence.
    writeFile(root / "osascript.fail", "execution error: Not authorised to send Apple events to System Events. (-1743)");
    EXPECT_EQ(nlohmann::json::parse(probe({"login-items"}).out)["notAuthorized"],
              "Quillmar needs permission to ask System Events. Allow it in System Settings › Privacy & Security › "
              "Automation.");
}

}  // namespace
}  // namespace quillmar
