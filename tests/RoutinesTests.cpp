/*
 * Checks the weekly scan from saved result to systemd timer. The SavedScan tests pass item lists
 * to ScheduledScan::save and read them back through lastResult; they share one result file, so it
 * is removed before and after each of them. The UserTimerFixture tests point the program search
 * path at a folder of scripts, so that enable and disable talk to a fake systemctl, and then
 * inspect its call log, its links and the unit files written. The environment variables and search
 * path have to be in place before ScheduledScan is called, since they decide whether a user
 * manager is found.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ActivityLog.h"
#include "Json.h"
#include "Paths.h"
#include "Performance/Routines.h"
#include "Performance/UserTimer.h"
#include "ChildProcess.h"
#include "StartupFiles.h"
#include "Stored.h"
#include "TestSupport.h"
#include "Text.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

// Builds an item that deletes its own path and takes its title from the last path component, so
// "/Users/a/p/build" is titled "build". Only path, size and tier vary; the fixed date keeps two
// lists comparable whatever the time of the run.
CleanItem item(std::string path, uint64_t size, Tier tier) {
    CleanItem::Fields fields;
    fields.title = Paths::lastComponent(path);
    fields.category = Category::projects;
    fields.group = "Tests";
    fields.path = path;
    fields.size = size;
    fields.tier = tier;
    fields.explanation = "A test item.";
    fields.lastUsed = parseISODate("2025-01-31T10:00:00Z");
    fields.action = CleanAction{CleanAction::Delete{{path}}};
    return CleanItem::create(std::move(fields));
}

// Removal on both sides matters: a file left by another test would be read as a saved result, and
// the folder that the failed-save test puts at this path would block the next save.
class SavedScan : public ::testing::Test {
protected:
    void SetUp() override { removeAll(ScheduledScan::outputPath()); }
    void TearDown() override { removeAll(ScheduledScan::outputPath()); }
};

}  // namespace

TEST_F(SavedScan, TheResultLiesInTheApplicationDataFolder) {
    EXPECT_EQ(ScheduledScan::outputPath(), Paths::dataFolder() + "/last-scan.json");
    EXPECT_EQ(ScheduledScan::legacyPlistPath(), Paths::home() + "/Library/LaunchAgents/com.vostrel.quillmar.scan.plist");
    EXPECT_STREQ(ScheduledScan::label, "com.vostrel.quillmar.scan");
}

TEST_F(SavedScan, SavingWritesOneCompactArrayThatReadsBack) {
    const std::vector<CleanItem> items = {item("/Users/a/p/node_modules", 3000, Tier::safe),
                                          item("/Users/a/Library/Caches/x", 500, Tier::review)};
    ASSERT_EQ(ScheduledScan::save(items), std::nullopt);
    const std::string text = readFile(ScheduledScan::outputPath());
    EXPECT_EQ(text.front(), '[');
    // None of the sample texts holds a line break or a colon followed by a space, so finding
    // either would mean the pretty layout was used.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(": "), std::string::npos);
    // The file holds each slash as a backslash and a slash, an escape JSON allows, so a plain path
    // would not be found in the raw text.
    EXPECT_NE(text.find("\\/Users\\/a\\/p\\/node_modules"), std::string::npos);
    const auto decoded = Stored::itemsFromJson(*Json::parse(text));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded.value, items);
    // The searched text begins and ends with a dot, so it matches a hidden temporary sibling but
    // not last-scan.json itself. A finished save must leave no such file in the data folder.
    for (const auto& child : Paths::children(Paths::dataFolder()))
        EXPECT_EQ(Paths::lastComponent(child).find(".last-scan.json."), std::string::npos) << child;
}

TEST_F(SavedScan, TheSummaryCountsNestedSafeItemsOnceAndUsesTheFileTime) {
    // The build folder lies inside /Users/a/p, so its 4000 bytes are already part of the 10000.
    // Safe is therefore 10000 and not 14000, and the total is 10000 + 700 = 10700.
    ASSERT_EQ(ScheduledScan::save({item("/Users/a/p", 10000, Tier::safe), item("/Users/a/p/build", 4000, Tier::safe),
                                   item("/Users/a/q", 700, Tier::careful)}),
              std::nullopt);
    // A fixed modification time lets the summary's date be compared to the second, which the
    // moment of saving would not allow.
    setModTime(ScheduledScan::outputPath(), 1738317600);
    const auto summary = ScheduledScan::lastResult();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->safe, 10000u);
    EXPECT_EQ(summary->total, 10700u);
    EXPECT_EQ(summary->date, std::chrono::system_clock::from_time_t(1738317600));
}

TEST_F(SavedScan, AnEmptyListGivesZeroTotals) {
    ASSERT_EQ(ScheduledScan::save({}), std::nullopt);
    // An empty list is still a saved result: the file holds an empty array, and the summary exists
    // with zeros. That is how "nothing found" differs from "no scan yet", which gives no summary
    // at all.
    EXPECT_EQ(readFile(ScheduledScan::outputPath()), "[]");
    const auto summary = ScheduledScan::lastResult();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->safe, 0u);
    EXPECT_EQ(summary->total, 0u);
}

TEST_F(SavedScan, MissingEmptyOrCorruptFilesGiveNoSummary) {
    EXPECT_EQ(ScheduledScan::lastResult().has_value(), false);
    // Four ways to be unreadable: no text, an array whose item lacks its fields, text that is not
    // JSON, and valid JSON that is an object instead of an array. The last one shows that parsing
    // alone is not enough.
    for (const std::string& contents : {std::string(""), std::string("[{\"id\":1}]"), std::string("not json"),
                                        std::string("{}")}) {
        writeFile(ScheduledScan::outputPath(), contents);
        EXPECT_FALSE(ScheduledScan::lastResult().has_value()) << contents;
    }
}

TEST_F(SavedScan, AFailedSaveSaysWhyAndLeavesTheOldFile) {
    // This makes a folder, with another inside it, at the path of the result file. A file cannot
    // replace it, and that holds for root too, whom file permissions would not stop.
    makeDirs(ScheduledScan::outputPath() + "/in-the-way");
    const auto error = ScheduledScan::save({});
    ASSERT_TRUE(error);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The reason after the colon comes from the failure and is left open.
    EXPECT_EQ(error->rfind("Quillmar could not write ~/Library/Application Support/Quillmar/last-scan.json: ", 0), 0u)
        << *error;
    EXPECT_TRUE(Paths::isDir(ScheduledScan::outputPath()));
}

// A user service manager of our own: a fake systemctl that logs its calls and enables and
// disables timers the way systemd does, with a link in timers.target.wants, and a runtime folder
// holding the manager's private socket (a plain file stands for it).
class UserTimerFixture : public ::testing::Test {
protected:
    // Also called by hand for each case in the table of unavailable reasons, so every step has to
    // work when the folders, scripts and variables already exist.
    void SetUp() override {
        makeDirs(runtime / "systemd");
        writeFile(runtime / "systemd/private", "");
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        // For "systemctl --user enable --now quillmar-scan.timer" the script sees the verb as $2
        // and the unit as $4. The call is logged before FAIL_ON is looked at, so refused calls
        // show up in the log too. Enabling fails unless the unit file was written first. The show
        // branch drops five words and prints one load state for each unit left. Helpers are named
        // by full path because the search path holds just this folder.
        writeScript(tools / "systemctl",
                    "echo \"$*\" >> " + ChildProcess::quote(log()) + "\n"
                    "units=\"$XDG_CONFIG_HOME/systemd/user\"\n"
                    "[ -n \"$FAIL_ON\" ] && [ \"$2\" = \"$FAIL_ON\" ] && { echo 'Failed to enable unit: Unit file is masked.' >&2; exit 1; }\n"
                    "case \"$2\" in\n"
                    "  enable) [ -f \"$units/$4\" ] || exit 1; /bin/mkdir -p \"$units/timers.target.wants\"; /bin/ln -sf \"$units/$4\" \"$units/timers.target.wants/$4\" ;;\n"
                    "  disable) /bin/rm -f \"$units/timers.target.wants/$4\" ;;\n"
                    "  list-timers) /bin/ls \"$units/timers.target.wants\" 2>/dev/null ;;\n"
                    // --user show --property=LoadState --value -- UNIT…
                    "  show) shift 5; for unit; do echo \"${LOAD_STATE:-loaded}\"; done ;;\n"
                    "esac\n"
                    "exit 0\n");
        writeScript(tools / "quillmar", "exit 0\n");
        ChildProcess::setPathForTesting(tools.path());
    }
    // The environment belongs to the whole process: a FAIL_ON or LOAD_STATE left behind would make
    // the fake systemctl misbehave in the next test.
    void TearDown() override {
        ::unsetenv("FAIL_ON");
        ::unsetenv("LOAD_STATE");
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("XDG_CONFIG_HOME");
    }

    std::string log() const { return tools / "systemctl.log"; }
    // The log appears with the first call, so a missing log means that systemctl was not run.
    std::vector<std::string> calls() const { return Paths::exists(log()) ? linesOf(readFile(log())) : std::vector<std::string>{}; }
    // This runs the fake systemctl as well and so adds a line to the log, which shifts the
    // positions of later calls.
    std::string listTimers() const { return ChildProcess::run("systemctl", {"--user", "list-timers"}, std::nullopt, 10).stdout; }
    std::string tool() const { return tools / "quillmar"; }

    TempDir tools, runtime, config;
};

TEST_F(UserTimerFixture, SwitchingOnWritesTheUnitsAndEnablesTheTimerAndOffRemovesThem) {
    EXPECT_EQ(ScheduledScan::unavailableReason(tool()), std::nullopt);
    EXPECT_EQ(ScheduledScan::state(), ScheduledScan::State::off);

    const auto on = ScheduledScan::enable(tool());
    EXPECT_EQ(on.status, 0) << on.stderr;
    EXPECT_EQ(ScheduledScan::state(), ScheduledScan::State::on);
    // The order matters: systemd must reload before it knows the new files, and the load state is
    // asked before the timer is enabled. The exact list also shows that the earlier
    // unavailableReason and state calls ran no systemctl.
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "--user daemon-reload",
                           "--user show --property=LoadState --value -- quillmar-scan.service quillmar-scan.timer",
                           "--user enable --now quillmar-scan.timer"}));
    EXPECT_EQ(listTimers(), "quillmar-scan.timer\n");
    const std::string service = readFile(config / "systemd/user/quillmar-scan.service");
    EXPECT_NE(service.find("ExecStart=\"" + tool() + "\" \"scan\" \"--json\" \"--save\"\n"), std::string::npos) << service;
    EXPECT_NE(service.find("Type=oneshot\n"), std::string::npos);
    const std::string timer = readFile(config / "systemd/user/quillmar-scan.timer");
    // Persistent=true lets systemd catch up on a run missed while the machine was off, which is
    // likely for a timer that fires once a week.
    EXPECT_NE(timer.find("OnCalendar=Sun *-*-* 11:00:00\nPersistent=true\n"), std::string::npos) << timer;
    EXPECT_NE(timer.find("WantedBy=timers.target\n"), std::string::npos);

    const auto off = ScheduledScan::disable();
    EXPECT_EQ(off.status, 0) << off.stderr;
    EXPECT_EQ(ScheduledScan::state(), ScheduledScan::State::off);
    EXPECT_EQ(listTimers(), "");
    EXPECT_FALSE(Paths::exists(config / "systemd/user/quillmar-scan.service"));
    EXPECT_FALSE(Paths::exists(config / "systemd/user/quillmar-scan.timer"));
    // Positions 0 to 2 are the three calls of enable and position 3 is the listTimers call above,
    // so disable starts at 4. The reload comes last, after the unit files are gone.
    EXPECT_EQ(calls().at(4), "--user disable --now quillmar-scan.timer");
    EXPECT_EQ(calls().at(5), "--user daemon-reload");
}

TEST_F(UserTimerFixture, ARefusedEnableSaysWhatSystemctlSaidAndLeavesNoUnits) {
    ::setenv("FAIL_ON", "enable", 1);
    // The load state still reads "loaded" here, so the refusal comes at the last step, when both
    // unit files are already written. Enable has to take them away again.
    const auto on = ScheduledScan::enable(tool());
    EXPECT_EQ(on.status, 1);
    EXPECT_EQ(on.stderr, "The weekly scan couldn't be switched on: Failed to enable unit: Unit file is masked.");
    EXPECT_EQ(ScheduledScan::state(), ScheduledScan::State::off);
    EXPECT_FALSE(Paths::exists(config / "systemd/user/quillmar-scan.timer"));
    EXPECT_FALSE(Paths::exists(config / "systemd/user/quillmar-scan.service"));
}

TEST_F(UserTimerFixture, ARefusedDisableLeavesTheTimerOnAndSaysSo) {
    ASSERT_EQ(ScheduledScan::enable(tool()).status, 0);
    ::setenv("FAIL_ON", "disable", 1);
    // The fake exits before it removes the link, as if systemd kept the timer running. The unit
    // files must then stay, or the switch would show off while the timer is still on.
    const auto off = ScheduledScan::disable();
    EXPECT_EQ(off.status, 1);
    EXPECT_EQ(off.stderr.rfind("The weekly scan couldn't be switched off: ", 0), 0u) << off.stderr;
    EXPECT_EQ(ScheduledScan::state(), ScheduledScan::State::on);
    EXPECT_TRUE(Paths::exists(config / "systemd/user/quillmar-scan.timer"));
}

TEST_F(UserTimerFixture, NoWordOfTheToolPathCanChangeTheCommand) {
    // The program is named as systemd takes it: specifiers doubled, a "$" left alone (systemd
    // expands no variable in it). A path it refuses as a program goes to env as an argument,
    // where "\", '"', "%" and "$" are escaped as systemd reads arguments.
    const std::string args = " \"scan\" \"--json\" \"--save\"\n";
    // Each pair holds a tool path and the text expected right after ExecStart=. In "100%n" the
    // percent sign is doubled because %n would be a specifier; the last path goes to env because
    // of its "..", not because of a quote.
    const std::vector<std::pair<std::string, std::string>> written = {
        {"/opt/Quillmar/quillmar", "\"/opt/Quillmar/quillmar\""},
        {"/opt/two words/quillmar", "\"/opt/two words/quillmar\""},
        {"/opt/cash$HOME/quillmar", "\"/opt/cash$HOME/quillmar\""},
        {"/opt/100%n/quillmar", "\"/opt/100%%n/quillmar\""},
        {"/opt/a=b/quillmar", "\"/opt/a=b/quillmar\""},
        {"/opt/it's/quillmar", "/usr/bin/env \"/opt/it's/quillmar\""},
        {"/opt/My \"Apps\"/100% $HOME\\quillmar", "/usr/bin/env \"/opt/My \\\"Apps\\\"/100%% $$HOME\\\\quillmar\""},
        {"/opt/../opt/quillmar", "/usr/bin/env \"/opt/../opt/quillmar\""},
    };
    TempDir readBack;
    for (const auto& [tool, program] : written) {
        const auto unit = UserTimer::serviceUnit(ScheduledScan::job(tool));
        ASSERT_TRUE(unit) << tool;
        EXPECT_NE(unit->find("\nExecStart=" + program + args), std::string::npos) << tool << "\n" << *unit;
        // The start-up lists read it back as the very command it runs.
        writeFile(readBack / "quillmar-scan.service", *unit);
        const auto read = StartupFiles::readUnit(readBack / "quillmar-scan.service");
        ASSERT_TRUE(read) << tool;
        // With the program put first, the list can be compared with the full command. A missing
        // program becomes an empty word and fails the comparison instead of stopping the test.
        std::vector<std::string> words{read->program.value_or("")};
        words.insert(words.end(), read->arguments.begin(), read->arguments.end());
        const std::vector<std::string> command{tool, "scan", "--json", "--save"};
        // Here env is the program and the tool is its first argument, so the command starts at the
        // second word. Reading must undo the escapes: "100%% $$HOME" in the unit comes back as
        // "100% $HOME".
        if (program.starts_with("/usr/bin/env ")) {
            EXPECT_EQ(words.front(), "/usr/bin/env") << tool;
            EXPECT_EQ(std::vector<std::string>(words.begin() + 1, words.end()), command) << tool;
        } else {
            EXPECT_EQ(words, command) << tool;
        }
    }
    // A line break, text that is not UTF-8, a relative program, or one that env would take for a
    // variable cannot be written; nothing is written then.
    for (const std::string& bad : {std::string("/opt/q\nExecStartPost=/bin/rm"), std::string("relative/quillmar"),
                                   std::string(), std::string("/opt/\xff/quillmar"), std::string("/opt/a=b's/quillmar")}) {
        // A line break would end the ExecStart line and turn the rest of the path into a setting
        // of its own. In "/opt/a=b's/quillmar" the quote forces the path to env, and env would
        // read a word with "=" as an assignment; "/opt/a=b/quillmar" above needs no env and is
        // fine.
        EXPECT_EQ(UserTimer::serviceUnit(ScheduledScan::job(bad)), std::nullopt) << bad;
        const auto on = ScheduledScan::enable(bad);
        EXPECT_EQ(on.status, 1) << bad;
        EXPECT_FALSE(Paths::exists(config / "systemd/user/quillmar-scan.service")) << bad;
    }
    const auto refused = UserTimer::enable(ScheduledScan::job("/opt/a=b's/quillmar"));
    EXPECT_EQ(refused.stderr,
              "The weekly scan can't name /opt/a=b's/quillmar in a unit file that systemd accepts. Move Quillmar to a "
              "folder whose path has no control characters, and no \"=\" together with a quote or a backslash.");
}

// Regression: with the tools in a folder named "cash$HOME", "it's", 'say "hi"' or "back\slash"
// the unit named a program systemd could not find, or one it refused to load at all, while the
// switch showed on. systemd's own checker now loads every one of them.
TEST_F(UserTimerFixture, SystemdLoadsTheUnitsWhateverTheToolFolderIsCalled) {
    // The fixture's search path holds only the fake tools, so the checker is looked for where
    // distributions put it.
    std::optional<std::string> verify;
    for (const char* place : {"/usr/bin/systemd-analyze", "/bin/systemd-analyze"})
        if (!verify) verify = ChildProcess::which(place);
    if (!verify) GTEST_SKIP() << "systemd-analyze is not installed, so there is no systemd to check the units with.";
    TempDir folders, units;
    std::vector<std::string> files;
    const std::vector<std::string> names = {"Quillmar", "two words", "cash$HOME", "100%n", "a=b", "it's",
                                            "say \"hi\"", "back\\slash", "$$ and %% 'mixed' \"all\\"};
    for (size_t i = 0; i < names.size(); ++i) {
        // The slash operator binds tighter than the plus, so the folder is joined with the name
        // first and the text is then appended, here as well as in the unit file names below.
        const std::string tool = folders / names[i] + "/quillmar";
        // The checker also looks at whether the program exists and can be executed, so every
        // folder needs a real script.
        writeScript(tool, "exit 0\n");
        const auto job = ScheduledScan::job(tool);
        const auto service = UserTimer::serviceUnit(job);
        ASSERT_TRUE(service) << names[i];
        // The timer starts the service of its own name; every other case is a service alone.
        const std::string name = i == 0 ? job.name : "case-" + std::to_string(i);
        writeFile(units / name + ".service", *service);
        files.push_back(units / name + ".service");
        if (i == 0) {
            writeFile(units / name + ".timer", UserTimer::timerUnit(job));
            files.push_back(units / name + ".timer");
        }
    }
    std::vector<std::string> args{"verify", "--man=no"};
    args.insert(args.end(), files.begin(), files.end());
    const ChildResult checked = ChildProcess::run(*verify, args, std::nullopt, 120);
    const std::string said = checked.stdout + checked.stderr;
    std::string complaints;
    // The checker may load other units of the system and complain about those. Only lines that
    // name the test's folder, a numbered case or quillmar count as complaints.
    for (const auto line : Text::pieces(said, '\n'))
        if (line.find(units.path()) != std::string_view::npos || line.find("case-") != std::string_view::npos ||
            line.find("quillmar") != std::string_view::npos)
            complaints += std::string(line) + "\n";
    EXPECT_EQ(checked.status, 0) << checked.stdout << checked.stderr;
    EXPECT_EQ(complaints, "");
}

// Regression: a unit systemd holds as broken turned the switch on without a word. Now the
// switch stays off, says so, and leaves no units behind.
TEST_F(UserTimerFixture, AUnitSystemdDoesNotLoadLeavesTheSwitchOffAndSaysWhy) {
    ::setenv("LOAD_STATE", "bad-setting", 1);
    const auto on = ScheduledScan::enable(tool());
    EXPECT_EQ(on.status, 1);
    EXPECT_EQ(on.stderr,
              "The weekly scan couldn't be switched on: systemd did not accept quillmar-scan.service (it holds it as "
              "\"bad-setting\"); \"journalctl --user\" tells why.");
    // Enabling a unit that systemd holds as broken must not even be tried, so the word may not
    // occur in any logged call.
    for (const auto& call : calls()) EXPECT_EQ(call.find("enable"), std::string::npos) << call;
    // The last reload follows the removal of the files, so systemd drops the unit it could not
    // load.
    EXPECT_EQ(calls().back(), "--user daemon-reload");
    EXPECT_EQ(ScheduledScan::state(), ScheduledScan::State::off);
    EXPECT_EQ(listTimers(), "");
    EXPECT_FALSE(Paths::exists(config / "systemd/user/quillmar-scan.service"));
    EXPECT_FALSE(Paths::exists(config / "systemd/user/quillmar-scan.timer"));
}

TEST_F(UserTimerFixture, WithoutAManagerOrTheToolTheScanIsUnavailableAndSwitchingOnSaysWhy) {
    struct Case {
        const char* name;
        // Takes away one requirement after a fresh SetUp; the expected text in start is then the
        // beginning of the reason.
        std::function<void()> arrange;
        const char* start;
    };
    const std::vector<Case> cases = {
        {"no systemctl", [&] { removeAll(tools / "systemctl"); },
         "The weekly scan needs systemd's user service manager, and this system has none"},
        {"no runtime folder", [&] { ::unsetenv("XDG_RUNTIME_DIR"); },
         "The weekly scan needs systemd's user service manager, and none runs for your session."},
        {"no manager socket", [&] { removeAll(runtime / "systemd/private"); },
         "The weekly scan needs systemd's user service manager, and none runs for your session."},
        {"no tool", [&] { removeAll(tool()); }, "The weekly scan runs Quillmar's command-line tool"},
    };
    for (const auto& c : cases) {
        // Rebuilding the whole fixture means each case lacks exactly one thing. Otherwise the
        // systemctl removed by the first case would decide the reason in all the others.
        TearDown();
        SetUp();
        c.arrange();
        const auto reason = ScheduledScan::unavailableReason(tool());
        ASSERT_TRUE(reason) << c.name;
        EXPECT_EQ(reason->rfind(c.start, 0), 0u) << c.name << ": " << *reason;
        EXPECT_EQ(reason->back(), '.') << c.name;
        const auto on = ScheduledScan::enable(tool());
        EXPECT_EQ(on.status, 1) << c.name;
        EXPECT_EQ(on.stdout, "") << c.name;
        EXPECT_EQ(on.stderr, *reason) << c.name;
        EXPECT_EQ(ScheduledScan::state(), ScheduledScan::State::off) << c.name;
        // Switching off must succeed quietly without a manager, since no timer of ours is there to
        // stop.
        const auto off = ScheduledScan::disable();
        EXPECT_EQ(off.status, 0) << c.name;
        EXPECT_EQ(off.stderr, "") << c.name;
    }
}

TEST(ScheduledScanService, TheOlderAgentFileIsRemovedButNotMigratedWhenUnavailable) {
    writeFile(ScheduledScan::legacyPlistPath(), "<plist/>");
    // No tool exists at this path, so the scan is unavailable. The old file is kept then, because
    // nothing could take over its job; switching the scan off is what removes it.
    ScheduledScan::migrateLegacyAgent("/nowhere/quillmar");
    EXPECT_TRUE(Paths::exists(ScheduledScan::legacyPlistPath()));
    ScheduledScan::disable();
    EXPECT_FALSE(Paths::exists(ScheduledScan::legacyPlistPath()));
}
