/*
 * Checks the maintenance routines with the tools they run replaced by small shell scripts that log
 * their name and arguments. MaintenanceTest puts the scripts at fixed places under a temporary
 * root and adds a fake administrator prompt; ThisSystemsRoutinesTest adds commands that are found
 * by name on a search path of its own. A test writes its fakes, runs a task by id, and then
 * compares the log, the arguments the prompt kept and the ChildResult. All fakes append to one
 * log, so tests that compare calls per routine remove it before each run.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Paths.h"
#include "Performance/Maintenance.h"
#include "Platform/SystemRoot.h"
#include "ChildProcess.h"
#include "TestSupport.h"

namespace quillmar {
namespace {

using testing::linesOf;
using testing::readFile;
using testing::writeFile;
using testing::writeScript;

// Fake system tools under a test root, each logging its arguments as one line of root/calls.log
// ("name [arg][arg]…"), and a fake administrator prompt that keeps what it was handed.
class MaintenanceTest : public ::testing::Test {
protected:
    void SetUp() override { SystemRoot::setRootForTesting(root.path()); }
    // These overrides are set through static functions and would reach the next test if they
    // stayed in place.
    void TearDown() override {
        SystemRoot::setRootForTesting("");
        ChildProcess::setAlwaysPromptForTesting(false);
        ChildProcess::setAdminPromptForTesting("");
    }

    // Called as mdutil -E / the script logs \"mdutil [-E][/]\"; the brackets keep an argument that
    // holds a space recognisable as one. `then` comes after the logging, so a fake that is told to
    // fail has still recorded its call.
    void fakeTool(std::string_view location, const std::string& then = "exit 0") {
        const std::string name = Paths::lastComponent(std::string(location));
        writeScript(SystemRoot::path(location), "{ printf '" + name + " '; for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; } >> " +
                                                    ChildProcess::quote(log()) + "\n" + then);
    }
    // The prompt keeps its arguments, NUL-separated, then does what `body` says.
    void fakePrompt(const std::string& body) {
        writeScript(root / "fake-prompt", testing::keepArgumentsIn(root / "prompt.args") + body);
        ChildProcess::setAdminPromptForTesting(root / "fake-prompt");
        ChildProcess::setAlwaysPromptForTesting(true);
    }
    std::vector<std::string> promptArguments() const { return testing::keptArguments(root / "prompt.args"); }
    // The prompt script writes this file before it does anything else, so the file alone shows
    // that somebody would have been asked.
    bool promptStarted() const { return Paths::exists(root / "prompt.args"); }
    std::string log() const { return root / "calls.log"; }
    std::string tool(std::string_view location) const { return SystemRoot::path(location); }

    testing::TempDir root;
};

TEST(MaintenanceTable, EveryRoutineInScreenOrderWithItsPromptAndWarning) {
    struct Row {
        std::string id;
        std::string title;
        bool needsAdmin;
        bool warns;
    };
    // Two rows are titled \"Flush DNS cache\", so the id is what tells routines apart. Order
    // counts as well: a routine that is added or moved has to be changed here too.
    const std::vector<Row> expected = {{"purgeable", "Free up purgeable space", true, false},
                                       {"dns", "Flush DNS cache", true, false},
                                       {"launchservices", "Rebuild Launch Services database", false, true},
                                       {"fonts", "Clear font caches", false, true},
                                       {"spotlight", "Reindex Spotlight", true, true},
                                       {"resolved-dns", "Flush DNS cache", true, false},
                                       {"fontconfig", "Rebuild font caches", false, true},
                                       {"desktop-databases", "Rebuild app and file type lists", false, false},
                                       {"thumbnails", "Clear thumbnail cache", false, true},
                                       {"user-journal", "Trim your log history", false, true}};
    const auto& all = MaintenanceTask::all();
    // Has to stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(all.size(), expected.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].id, expected[i].id);
        EXPECT_EQ(all[i].title, expected[i].title);
        EXPECT_EQ(all[i].needsAdmin, expected[i].needsAdmin) << all[i].id;
        EXPECT_EQ(all[i].warning.has_value(), expected[i].warns) << all[i].id;
        // One empty text out of the three is enough to fail.
        EXPECT_FALSE(all[i].what.empty() || all[i].whenItHelps.empty() || all[i].symbol.empty());
        EXPECT_EQ(MaintenanceTask::named(all[i].id), all[i]);
    }
    // The lookup is exact: \"fonts\" exists, \"Fonts\" does not.
    EXPECT_EQ(MaintenanceTask::named("Fonts"), std::nullopt);
    MaintenanceTask unknown = all.front();
    unknown.id = "nope";
    // An id outside the table counts as having no tools, not as needing none, so such a task is
    // not taken for one that can run.
    EXPECT_FALSE(unknown.toolsPresent());
}

TEST_F(MaintenanceTest, TheIdAloneChoosesTheCommandAndHowItRuns) {
    // This prompt passes the command on, so a routine that wrongly went through it would still log
    // the right call. What tells the two apart is the check that the prompt was not started.
    fakePrompt("exec \"$@\"");
    fakeTool(SystemRoot::Tool::atsutil);
    fakeTool(SystemRoot::Tool::lsregister);

    // Built by a caller with needsAdmin set: the id still runs the font tool as the user.
    MaintenanceTask fonts = *MaintenanceTask::named("fonts");
    fonts.needsAdmin = true;
    const ChildResult cleared = fonts.run();
    EXPECT_EQ(cleared.status, 0) << cleared.stderr;
    const ChildResult rebuilt = MaintenanceTask::named("launchservices")->run();
    EXPECT_EQ(rebuilt.status, 0) << rebuilt.stderr;
    EXPECT_EQ(linesOf(readFile(log())),
              (std::vector<std::string>{"atsutil [databases][-removeUser]",
                                        "lsregister [-kill][-r][-domain][local][-domain][system][-domain][user]"}));
    EXPECT_FALSE(promptStarted());

    MaintenanceTask unknown = *MaintenanceTask::named("dns");
    // The copy keeps the needsAdmin of \"dns\", yet the unknown id is refused before a prompt or a
    // tool starts. The log still holds just the two lines from above.
    unknown.id = "nope";
    const ChildResult refused = unknown.run();
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.stdout, "");
    EXPECT_EQ(refused.stderr, "Unknown task");
    EXPECT_FALSE(promptStarted());
    EXPECT_EQ(linesOf(readFile(log())).size(), 2u);
}

// The prompt is handed /bin/sh, -c and a single line in which the path and each argument are
// quoted separately. Steps are joined with semicolons, so a routine with two tools asks once and
// not twice.
TEST_F(MaintenanceTest, AdministratorRoutinesHandThePromptOneQuotedLine) {
    fakeTool(SystemRoot::Tool::tmutil);
    // With a semicolon the shell reports the status of the last command. The 3 is therefore lost,
    // and \"dns\" ends with the 0 of killall.
    fakeTool(SystemRoot::Tool::dscacheutil, "exit 3");  // the second tool runs even so
    fakeTool(SystemRoot::Tool::killall);
    fakeTool(SystemRoot::Tool::mdutil);
    // exec puts the command in the place of the prompt script, so the command's status becomes the
    // prompt's.
    fakePrompt("exec \"$@\"");
    auto q = [](const std::string& text) { return ChildProcess::quote(text); };
    // `line` is what the shell is given, and `calls` is what the fakes should log when it is run.
    // For \"spotlight\" that is the quoted mdutil path with '-E' '/', and then \"mdutil [-E][/]\".
    const struct {
        std::string id;
        std::string line;
        std::vector<std::string> calls;
    } cases[] = {
        {"purgeable", q(tool(SystemRoot::Tool::tmutil)) + " 'thinlocalsnapshots' '/' '999999999999' '4'",
         {"tmutil [thinlocalsnapshots][/][999999999999][4]"}},
        {"dns", q(tool(SystemRoot::Tool::dscacheutil)) + " '-flushcache'; " + q(tool(SystemRoot::Tool::killall)) +
                    " '-HUP' 'mDNSResponder'",
         {"dscacheutil [-flushcache]", "killall [-HUP][mDNSResponder]"}},
        {"spotlight", q(tool(SystemRoot::Tool::mdutil)) + " '-E' '/'", {"mdutil [-E][/]"}},
    };
    for (const auto& item : cases) {
        // The fakes append, so the calls of earlier rows would otherwise be compared as well.
        testing::removeAll(log());
        const ChildResult result = MaintenanceTask::named(item.id)->run();
        EXPECT_EQ(result.status, 0) << item.id << ": " << result.stderr;
        EXPECT_EQ(promptArguments(), (std::vector<std::string>{"/bin/sh", "-c", item.line}));
        EXPECT_EQ(linesOf(readFile(log())), item.calls);
    }
}

TEST_F(MaintenanceTest, ADismissedPromptOrAMissingToolComesBackAsAValue) {
    fakeTool(SystemRoot::Tool::mdutil);
    // Ends without running its arguments, with the status pkexec uses for a dismissed dialog.
    fakePrompt("echo 'Error executing command as another user: Request dismissed' >&2; exit 126");
    const ChildResult dismissed = MaintenanceTask::named("spotlight")->run();
    EXPECT_NE(dismissed.status, 0);
    // The caller gets a status other than 0 and -128 in the error text, not the prompt's own
    // message alone, so a dismissal can be told from a tool that failed.
    EXPECT_NE(dismissed.stderr.find("-128"), std::string::npos) << dismissed.stderr;
    EXPECT_FALSE(Paths::exists(log())) << "nothing ran";

    // None of the other system's tools exists here: each routine says so, and nobody is asked.
    testing::removeAll(root / "prompt.args");
    for (const std::string id : {"purgeable", "dns", "launchservices", "fonts"}) {
        const MaintenanceTask task = *MaintenanceTask::named(id);
        const ChildResult missing = task.run();
        // 127 is the status a shell gives for a command it cannot find.
        EXPECT_EQ(missing.status, 127) << task.id;
        EXPECT_NE(missing.stderr.find(": not found"), std::string::npos) << missing.stderr;
    }
    // The file from the dismissed prompt was removed above, so its absence speaks for these four
    // routines. Two of them need an administrator, and for those the missing tool has to be
    // noticed before anyone is asked.
    EXPECT_FALSE(promptStarted());
}

TEST_F(MaintenanceTest, SnapshotCountCountsTimeMachineLinesOnly) {
    // No fake has been written yet, and a missing tool counts as no snapshots rather than as an
    // error.
    EXPECT_EQ(MaintenanceTask::localSnapshotCount(), 0) << "no tmutil";
    // Prints five lines: a heading, two Time Machine snapshots, a blank line between them and a
    // snapshot of another origin. Just the two should be counted.
    fakeTool(SystemRoot::Tool::tmutil,
             "printf 'Snapshots for disk /:\\ncom.apple.TimeMachine.2025-01-01-101010.local\\n\\n"
             "com.apple.TimeMachine.2025-01-02-101010.local\\ncom.other.snapshot\\n'; exit 1");
    EXPECT_EQ(MaintenanceTask::localSnapshotCount(), 2) << "the exit status is not looked at";
    EXPECT_EQ(linesOf(readFile(log())), (std::vector<std::string>{"tmutil [listlocalsnapshots][/]"}));
}

TEST_F(MaintenanceTest, ProbeRunsRoutinesAndCountsSnapshots) {
    fakeTool(SystemRoot::Tool::atsutil, "echo cleared");
    fakeTool(SystemRoot::Tool::dscacheutil);
    fakeTool(SystemRoot::Tool::killall);
    // These names have neither a date nor the .local ending, and they count all the same: the
    // beginning com.apple.TimeMachine. is enough.
    fakeTool(SystemRoot::Tool::tmutil, "printf 'Snapshots for disk /:\\ncom.apple.TimeMachine.a\\ncom.apple.TimeMachine.b\\n'");
    // Has no body after keeping its arguments, so it does not pass the command on. It is named on
    // the probe's command line below, because the overrides set in this process do not reach a
    // child.
    writeScript(root / "fake-prompt", testing::keepArgumentsIn(root / "prompt.args"));
    // Puts the test root in front of the arguments, so the child finds the fakes at the same
    // places as this process does.
    auto probe = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--root", root.path()});
        return testing::runProgram(testing::probeBinary(), args);
    };

    const auto fonts = nlohmann::json::parse(probe({"maintenance", "fonts"}).out);
    EXPECT_EQ(fonts["status"], 0);
    EXPECT_EQ(fonts["stdout"], "cleared\n");
    EXPECT_EQ(linesOf(readFile(log())), (std::vector<std::string>{"atsutil [databases][-removeUser]"}));

    const auto nope = nlohmann::json::parse(probe({"maintenance", "nope"}).out);
    // The refusal stands in the JSON just as a tool's outcome would, with the same status and text
    // as in the direct call.
    EXPECT_EQ(nope["status"], 1);
    EXPECT_EQ(nope["stderr"], "Unknown task");

    const auto dns = probe({"maintenance", "--prompt", root / "fake-prompt", "dns"});
    // The command was not passed on, so this 0 is the outcome of the prompt script itself.
    EXPECT_EQ(nlohmann::json::parse(dns.out)["status"], 0) << dns.out;
    EXPECT_EQ(promptArguments(),
              (std::vector<std::string>{"/bin/sh", "-c",
                                        ChildProcess::quote(tool(SystemRoot::Tool::dscacheutil)) + " '-flushcache'; " +
                                            ChildProcess::quote(tool(SystemRoot::Tool::killall)) + " '-HUP' 'mDNSResponder'"}));

    const auto snapshots = probe({"snapshots"});
    EXPECT_EQ(snapshots.status, 0);
    // A bare number on a line of its own, unlike the JSON of the other commands.
    EXPECT_EQ(snapshots.out, "2\n");
}

// This system's routines with fake tools on an own search path, and the home folder of the test.
class ThisSystemsRoutinesTest : public MaintenanceTest {
protected:
    // `bin` is the whole search path, so a command is there just when a test has written it. The
    // three folders belong to the test home, which outlasts a single test, and are removed so that
    // an earlier test cannot decide what a routine finds.
    void SetUp() override {
        MaintenanceTest::SetUp();
        testing::makeDirs(bin);
        ChildProcess::setPathForTesting(bin);
        for (const char* folder : {".local/share/applications", ".local/share/mime", ".cache/thumbnails"})
            testing::removeAll(testing::testHome() + "/" + folder);
    }
    void TearDown() override {
        ChildProcess::setPathForTesting("");
        MaintenanceTest::TearDown();
    }
    // Logs in the same form as fakeTool, but the script is found by its name on the search path
    // instead of at a fixed place under the root.
    void fakeCommand(const std::string& name, const std::string& then = "exit 0") {
        writeScript(bin + "/" + name, "{ printf '" + name + " '; for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; } >> " +
                                          ChildProcess::quote(log()) + "\n" + then);
    }
    static std::vector<std::string> availableIDs() {
        std::vector<std::string> ids;
        for (const auto& task : MaintenanceTask::available()) ids.push_back(task.id);
        return ids;
    }

    // The base class is initialised first, so `root` exists by the time this path is built from
    // it.
    const std::string bin = root / "bin";
};

// Every row spoke of the other desktop system and ran its tools, which are not found here: a row
// is listed only where its tools are, and none of this system's rows names the other system.
TEST_F(ThisSystemsRoutinesTest, RegressionOnlyRoutinesWhoseToolsAreHereAreListed) {
    EXPECT_EQ(availableIDs(), (std::vector<std::string>{"thumbnails"})) << "the Trash is always there";

    fakeCommand("fc-cache");
    fakeCommand("update-desktop-database");  // its partner is missing: the row needs both
    // update-desktop-database alone does not bring its row, and \"fontconfig\" stands before
    // \"thumbnails\" as in the table.
    EXPECT_EQ(availableIDs(), (std::vector<std::string>{"fontconfig", "thumbnails"}));

    fakeCommand("update-mime-database");
    fakeCommand("resolvectl");
    fakeCommand("journalctl");
    // The order is that of the table, not the order in which the commands were written: resolvectl
    // came late, yet its row is first.
    EXPECT_EQ(availableIDs(), (std::vector<std::string>{"resolved-dns", "fontconfig", "desktop-databases", "thumbnails",
                                                        "user-journal"}));
    for (const auto& task : MaintenanceTask::available()) {
        for (const std::string& text : {task.title, task.what, task.whenItHelps, task.warning.value_or("")})
            EXPECT_EQ(text.find("Mac"), std::string::npos) << task.id << ": " << text;
    }

    // The other system's tools at their places under the root bring their rows back.
    fakeTool(SystemRoot::Tool::mdutil);
    fakeTool(SystemRoot::Tool::dscacheutil);  // without killall the routine cannot run whole
    const auto ids = availableIDs();
    // In the table \"spotlight\" precedes this system's rows, so it now leads the list; \"dns\"
    // would stand before it if killall were there.
    EXPECT_EQ(ids.front(), "spotlight");
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "dns"), 0);
}

TEST_F(ThisSystemsRoutinesTest, EachRoutineRunsItsToolAndReportsTheOutcome) {
    const std::string home = testing::testHome();
    fakeCommand("fc-cache");
    fakeCommand("update-desktop-database");
    fakeCommand("update-mime-database");
    fakeCommand("journalctl");
    fakeCommand("resolvectl");
    fakePrompt("exec \"$@\"");
    // The routine passes on the folders that exist, so both are made here; further down the test
    // removes them to see the opposite.
    testing::makeDirs(home + "/.local/share/applications");
    testing::makeDirs(home + "/.local/share/mime");

    // \"resolved-dns\" is the one row that needs an administrator, so the arguments the prompt
    // kept, checked after the loop, are from that routine.
    const struct {
        std::string id;
        std::vector<std::string> calls;
    } cases[] = {
        {"fontconfig", {"fc-cache [-r]"}},
        {"desktop-databases",
         {"update-desktop-database [" + home + "/.local/share/applications]",
          "update-mime-database [" + home + "/.local/share/mime]"}},
        {"user-journal", {"journalctl [--user][--vacuum-time=4weeks]"}},
        {"resolved-dns", {"resolvectl [flush-caches]"}},
    };
    for (const auto& item : cases) {
        testing::removeAll(log());
        const ChildResult result = MaintenanceTask::named(item.id)->run();
        EXPECT_EQ(result.status, 0) << item.id << ": " << result.stderr;
        EXPECT_EQ(linesOf(readFile(log())), item.calls) << item.id;
    }
    // The DNS cache is the system's: flushed through the prompt, by the tool's full path.
    EXPECT_EQ(promptArguments(), (std::vector<std::string>{"/bin/sh", "-c", ChildProcess::quote(bin + "/resolvectl") + " 'flush-caches'"}));

    // A tool's complaint is the outcome; the second list is rebuilt even when the first fails.
    fakeCommand("update-desktop-database", "echo 'cannot write the cache' >&2; exit 2");
    fakeCommand("journalctl", "echo 'Access denied' >&2; exit 1");
    testing::removeAll(log());
    const ChildResult lists = MaintenanceTask::named("desktop-databases")->run();
    // The 2 comes from the first tool although the second ended with 0. Here an earlier failure is
    // kept, unlike in the line for \"dns\", where the last status wins.
    EXPECT_EQ(lists.status, 2);
    EXPECT_NE(lists.stderr.find("cannot write the cache"), std::string::npos) << lists.stderr;
    EXPECT_EQ(linesOf(readFile(log())).size(), 2u);
    const ChildResult journal = MaintenanceTask::named("user-journal")->run();
    EXPECT_EQ(journal.status, 1);
    EXPECT_NE(journal.stderr.find("Access denied"), std::string::npos);

    // Without a folder of the user's own there is nothing of theirs to rebuild.
    testing::removeAll(home + "/.local/share/mime");
    testing::removeAll(home + "/.local/share/applications");
    testing::removeAll(log());
    // Both commands are still on the search path, and one of them would fail. Status 0 together
    // with no log shows that neither was started.
    EXPECT_EQ(MaintenanceTask::named("desktop-databases")->run().status, 0);
    EXPECT_FALSE(Paths::exists(log()));

    // A missing tool is a value, as everywhere.
    testing::removeAll(bin + "/fc-cache");
    const ChildResult missing = MaintenanceTask::named("fontconfig")->run();
    EXPECT_EQ(missing.status, 127);
    EXPECT_NE(missing.stderr.find("not found"), std::string::npos) << missing.stderr;
}

// Needs no fake tool: the whole folder is moved to the Trash of the test home, and its content
// must arrive there intact.
TEST_F(ThisSystemsRoutinesTest, ThumbnailsGoToTheTrashWhereTheyCanBeRestored) {
    const std::string home = testing::testHome();
    const std::string thumbnails = home + "/.cache/thumbnails";
    writeFile(thumbnails + "/normal/0123.png", "png");
    const ChildResult cleared = MaintenanceTask::named("thumbnails")->run();
    EXPECT_EQ(cleared.status, 0) << cleared.stderr;
    EXPECT_FALSE(Paths::exists(thumbnails));
    // Looks for the picture in each trashed entry instead of expecting the name thumbnails, since
    // the Trash may already hold an entry of that name.
    bool trashed = false;
    for (const auto& item : Paths::children(home + "/.local/share/Trash/files"))
        if (Paths::exists(item + "/normal/0123.png")) trashed = true;
    EXPECT_TRUE(trashed);

    // Nothing kept yet: nothing to do, and that is no failure.
    const ChildResult again = MaintenanceTask::named("thumbnails")->run();
    // The first run moved the folder away, so this one meets no folder at all and still ends with
    // 0.
    EXPECT_EQ(again.status, 0) << again.stderr;
}

}  // namespace
}  // namespace quillmar
