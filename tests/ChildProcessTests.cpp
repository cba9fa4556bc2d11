/*
 * Runs real child processes, mostly small shell scripts written into a temporary folder, and
 * checks the status, output and clean-up that ChildProcess reports for them. The fixture puts that
 * folder first on the search path, so a bare tool name finds the fake before a system program. A
 * second fixture adds a fake administrator prompt that records its arguments, which lets tests
 * read the exact command line or prove that no prompt was started. The search path, home folder
 * and prompt settings belong to the whole process, so tests set them before a run and several put
 * them back before checking results. The curated path is checked in a separate process because it
 * is built once.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Paths.h"
#include "ChildProcess.h"
#include "Text.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;
using quillmar::ChildProcess::AdminCommand;
using quillmar::ChildProcess::AdminJoin;
using quillmar::ChildProcess::AdminLine;

namespace {

// A search path of one temporary folder holding the fake tools of one test.
class ShellTest : public ::testing::Test {
protected:
    // The fake tools come first and the system folders follow, because the scripts themselves need
    // programs such as sleep, head and cat.
    void SetUp() override { ChildProcess::setPathForTesting(tools.path() + ":/usr/bin:/bin"); }
    void tool(const std::string& name, const std::string& body) { writeScript(tools / name, body); }

    TempDir tools;
    TempDir work;
};

// The length is compared first because the subtraction is unsigned: a tail longer than the text
// would wrap round to a huge offset.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Returns 0 when there is no text yet, which the polling loop below takes as "not started". Check
// for a positive value before passing the result to kill, since kill(0, …) signals the caller's
// own process group.
pid_t readPid(const std::string& path) {
    const std::string text = readFile(path);
    return text.empty() ? 0 : static_cast<pid_t>(std::atol(text.c_str()));
}

// No child of this process is left unreaped.
bool noChildrenLeft() {
    // waitpid answers 0 while a child still runs and a pid when it reaps a zombie, so both count
    // as left over. Only -1 with ECHILD means that there are no children.
    errno = 0;
    return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

TEST_F(ShellTest, MissingToolIs127WithItsNameAndNothingRuns) {
    const ChildResult result = ChildProcess::run("quillmar-no-such-tool", {"x"}, std::nullopt, 60);
    EXPECT_EQ(result.status, 127);
    EXPECT_EQ(result.stdout, "");
    EXPECT_EQ(result.stderr, "quillmar-no-such-tool: not found");
    EXPECT_FALSE(result.ok());
}

TEST_F(ShellTest, AbsolutePathWithoutExecutePermissionIs127) {
    writeFile(work / "plain", "#!/bin/sh\necho ran\n");
    chmod((work / "plain").c_str(), 0644);
    const ChildResult result = ChildProcess::run(work / "plain", {}, std::nullopt, 60);
    EXPECT_EQ(result.status, 127);
    EXPECT_EQ(result.stderr, work / "plain" + ": not found");
}

// The file may be executed but has neither a "#!" line nor a binary format. A start that fell back
// to a shell, as execvp does, would run the text as a script and report the shell's own status
// instead of 126.
TEST_F(ShellTest, ExecutableThatCannotStartIs126) {
    writeFile(work / "garbage", "this is not a program\n");
    chmod((work / "garbage").c_str(), 0755);
    const ChildResult result = ChildProcess::run(work / "garbage", {}, std::nullopt, 60);
    EXPECT_EQ(result.status, 126);
    EXPECT_NE(result.stderr.find("could not be started"), std::string::npos) << result.stderr;
}

TEST_F(ShellTest, WhichAcceptsAbsolutePathsAndBareNamesOnly) {
    tool("present", "exit 0");
    writeScript(tools / "sub/nested", "exit 0");
    makeDirs(tools / "afolder");
    writeFile(work / "notexec", "x");
    struct Case {
        std::string name;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"present", tools / "present"},
        {tools / "present", tools / "present"},
        {"sub/nested", std::nullopt},      // a folder part makes a name relative to nothing
        {"./present", std::nullopt},
        {"../present", std::nullopt},
        {tools / "sub/nested", tools / "sub/nested"},
        {"afolder", std::nullopt},          // a folder is never a program
        {work / "notexec", std::nullopt},
        {"", std::nullopt},
        {"quillmar-no-such-tool", std::nullopt},
        {"sh", std::string("/usr/bin/sh")},
    };
    // Some systems have no /usr/bin/sh. The search then goes on to /bin, the last folder of the
    // fixture's path.
    for (const Case& c : cases) {
        std::optional<std::string> expected = c.expected;
        if (c.name == "sh" && access("/usr/bin/sh", X_OK) != 0) expected = "/bin/sh";
        EXPECT_EQ(ChildProcess::which(c.name), expected) << "name: " << c.name;
    }
}

// The same name exists in both folders, so nothing but their order can decide. Swapping them must
// swap the answer.
TEST_F(ShellTest, WhichTakesTheFirstFolderOnThePath) {
    TempDir second;
    writeScript(second / "twice", "exit 0");
    tool("twice", "exit 0");
    ChildProcess::setPathForTesting(second.path() + "::" + tools.path());
    EXPECT_EQ(ChildProcess::which("twice"), second / "twice");
    ChildProcess::setPathForTesting(tools.path() + ":" + second.path());
    EXPECT_EQ(ChildProcess::which("twice"), tools / "twice");
}

TEST_F(ShellTest, ChildGetsTheCuratedEnvironmentAndCallerEntries) {
    tool("showenv", "echo \"PATH=$PATH\"; echo \"PROMPT=$GIT_TERMINAL_PROMPT\"; echo \"COLOR=$NO_COLOR\"; "
                    "echo \"BREW=$HOMEBREW_NO_AUTO_UPDATE\"; echo \"EXTRA=$QUILLMAR_EXTRA\"; echo \"HOME=$HOME\"");
    setenv("NO_COLOR", "0", 1);  // the runner's own value is replaced
    // The extra value holds a space and a second "=", so it arrives whole only if the entry is
    // split at its first "=".
    ChildResult result = ChildProcess::run("showenv", {}, std::nullopt, 5, {{"QUILLMAR_EXTRA", "a b=c"}});
    unsetenv("NO_COLOR");
    ASSERT_EQ(result.status, 0) << result.stderr;
    EXPECT_EQ(result.stdout, "PATH=" + ChildProcess::path() + "\nPROMPT=0\nCOLOR=1\nBREW=1\nEXTRA=a b=c\nHOME=" +
                                 testHome() + "\n");

    // A caller's PATH replaces the curated one for that child only.
    result = ChildProcess::run(tools / "showenv", {}, std::nullopt, 5, {{"PATH", "/usr/bin:/bin"}, {"NO_COLOR", "7"}});
    ASSERT_EQ(result.status, 0) << result.stderr;
    // The caller's entries win over the curated ones, and those win over inherited ones: NO_COLOR
    // was 0 in the runner, became 1 above and is 7 here.
    EXPECT_NE(result.stdout.find("PATH=/usr/bin:/bin\n"), std::string::npos) << result.stdout;
    EXPECT_NE(result.stdout.find("COLOR=7\n"), std::string::npos) << result.stdout;
    EXPECT_EQ(ChildProcess::path(), tools.path() + ":/usr/bin:/bin");
}

// The brackets make word boundaries visible, so the empty argument shows as "[]". A shell in
// between would split "a b", expand $HOME and "*", and run the text after the semicolon.
TEST_F(ShellTest, ArgumentsArePassedUnchangedAndNeverThroughAShell) {
    tool("args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done");
    const std::vector<std::string> args = {"a b", "$HOME", "'q'", "\"d\"", "", "*", "x;echo no"};
    const ChildResult result = ChildProcess::run("args", args, std::nullopt, 60);
    EXPECT_EQ(result.stdout, "[a b][$HOME]['q'][\"d\"][][*][x;echo no]");
}

// pwd -P prints the physical path, so the home folder is resolved with realpath before comparing.
// Otherwise a link in its path would fail the test.
TEST_F(ShellTest, WorkingFolderIsTheGivenOneOrHome) {
    tool("where", "pwd -P");
    ChildResult result = ChildProcess::run("where", {}, work.path(), 60);
    EXPECT_EQ(result.stdout, work.path() + "\n");
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(testHome().c_str(), resolved), nullptr);
    result = ChildProcess::run("where", {}, std::nullopt, 60);
    EXPECT_EQ(result.stdout, std::string(resolved) + "\n");
}

TEST_F(ShellTest, MissingHomeFolderStartsTheChildAtTheRoot) {
    tool("where", "pwd -P");
    const std::string home = Paths::home();
    Paths::setHomeForTesting(work / "no-such-home");
    const ChildResult result = ChildProcess::run("where", {}, std::nullopt, 60);
    // Home is put back before the checks, so later tests do not inherit a folder that does not
    // exist.
    Paths::setHomeForTesting(home);
    EXPECT_EQ(result.status, 0) << result.stderr;
    EXPECT_EQ(result.stdout, "/\n");
}

// A folder the caller asked for is not replaced by another one, unlike the missing home above:
// running a command in the wrong place would be worse than not running it.
TEST_F(ShellTest, MissingWorkingFolderMeansTheChildCannotStart) {
    tool("where", "pwd");
    const ChildResult result = ChildProcess::run("where", {}, work / "absent", 60);
    EXPECT_EQ(result.status, 126);
    EXPECT_EQ(result.stdout, "");
}

// Without arguments cat reads until end of file. If it inherited an open input, it would wait for
// the time limit and be stopped by a signal instead of ending with 0.
TEST_F(ShellTest, StandardInputIsEmpty) {
    const ChildResult result = ChildProcess::run("cat", {}, std::nullopt, 30);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.stdout, "");
}

TEST_F(ShellTest, ExitStatusAndSignalNumberAreReported) {
    tool("three", "echo out; echo err >&2; exit 3");
    ChildResult result = ChildProcess::run("three", {}, std::nullopt, 60);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.stdout, "out\n");
    EXPECT_EQ(result.stderr, "err\n");
    tool("selfkill", "kill -USR1 $$; sleep 5");
    result = ChildProcess::run("selfkill", {}, std::nullopt, 30);
    // $$ is the script's own shell, so the child itself dies of the signal. The status is the bare
    // signal number, not 128 plus it as a shell would report.
    EXPECT_EQ(result.status, SIGUSR1);
}

TEST_F(ShellTest, LargeOutputsOnBothPipesAreReadWhole) {
    // Far more than a pipe buffers, written to both pipes alternately, so a runner that reads
    // one pipe at a time would block the child.
    tool("chatty", "i=0; while [ $i -lt 40 ]; do head -c 100000 /dev/zero | tr '\\0' o; "
                   "head -c 50000 /dev/zero | tr '\\0' e >&2; i=$((i+1)); done");
    const ChildResult result = ChildProcess::run("chatty", {}, std::nullopt, 120);
    EXPECT_EQ(result.status, 0) << result.stderr.substr(0, 200);
    // 40 rounds of 100,000 bytes give 4,000,000 on standard output, and 40 of 50,000 give
    // 2,000,000 on standard error.
    EXPECT_EQ(result.stdout, std::string(4'000'000, 'o'));
    EXPECT_EQ(result.stderr, std::string(2'000'000, 'e'));
}

TEST_F(ShellTest, InvalidUTF8IsReplaced) {
    tool("bytes", "printf 'a\\377b'; printf '\\300' >&2");
    const ChildResult result = ChildProcess::run("bytes", {}, std::nullopt, 60);
    // Octal 377 is the byte FF, which never occurs in UTF-8, and 300 is a lead byte with nothing
    // after it. Each becomes U+FFFD, the bytes EF BF BD. The literal is split because "b" would
    // otherwise be read as part of the hex escape.
    EXPECT_EQ(result.stdout, "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(result.stderr, "\xEF\xBF\xBD");
}

TEST_F(ShellTest, TimeOutStopsTheWholeProcessGroup) {
    // The child and its grandchild both ignore the polite request; the kill must reach both.
    const std::string pidFile = work / "grandchild.pid";
    // The single quotes leave $$ to the inner shell, so the file holds the grandchild's pid. exec
    // keeps both that pid and the ignored signal, so the sleep cannot be ended by SIGTERM either.
    tool("stubborn", "trap '' TERM; sh -c 'trap \"\" TERM; echo $$ > " + pidFile +
                         "; exec sleep 60' & echo started; echo noise >&2; wait");
    const ChildResult result = ChildProcess::run("stubborn", {}, std::nullopt, 0.5);
    EXPECT_EQ(result.status, SIGKILL);
    EXPECT_EQ(result.stdout, "started\n");
    // The limit of 0.5 is cut to whole seconds, hence "0". The first line feed is the tool's own
    // and the second sets the message apart from what the tool wrote.
    EXPECT_EQ(result.stderr, "noise\n\nstubborn did not finish within 0 seconds and was stopped.");
    const pid_t grandchild = readPid(pidFile);
    ASSERT_GT(grandchild, 0);
    // The grandchild is not a child of this process, so waitpid cannot be used on it. Polling
    // allows up to 100 times 20 ms, or 2 seconds, for it to disappear.
    for (int i = 0; i < 100 && processRuns(grandchild); ++i) usleep(20'000);
    EXPECT_FALSE(processRuns(grandchild));
    EXPECT_TRUE(noChildrenLeft());
}

TEST_F(ShellTest, TimeOutOfAPoliteChildKeepsItsSignalAndTheMessageHasNoLeadingLineFeed) {
    // exec puts sleep in place of the shell, so the process that receives SIGTERM has no trap and
    // ends by that signal.
    tool("sleeper", "exec sleep 60");
    const ChildResult result = ChildProcess::run("sleeper", {}, std::nullopt, 1.9);
    EXPECT_EQ(result.status, SIGTERM);
    EXPECT_EQ(result.stderr, "sleeper did not finish within 1 seconds and was stopped.");
    EXPECT_TRUE(noChildrenLeft());
}

// The trap turns the request to stop into an exit with 0. Passing that on would make a run that
// was cut short look like a success, so -1 is reported instead.
TEST_F(ShellTest, TimedOutChildThatExitsZeroReportsMinusOne) {
    tool("graceful", "trap 'exit 0' TERM; while :; do sleep 0.05; done");
    const ChildResult result = ChildProcess::run("graceful", {}, std::nullopt, 0.3);
    EXPECT_EQ(result.status, -1);
    EXPECT_TRUE(endsWith(result.stderr, "graceful did not finish within 0 seconds and was stopped.")) << result.stderr;
}

TEST_F(ShellTest, OutputHeldOpenByABackgroundProcessIsCutOffAndNotReportedAsSuccess) {
    const std::string pidFile = work / "holder.pid";
    // The background sleep keeps standard output open after the script has ended, so that pipe
    // never reaches end of file by itself. Its standard error goes to /dev/null, which leaves just
    // one pipe held.
    tool("leaver", "sleep 30 2>/dev/null & echo $! > " + pidFile + "; echo partial");
    const ChildResult result = ChildProcess::run("leaver", {}, std::nullopt, 30);
    const pid_t holder = readPid(pidFile);
    // The holder is killed before the checks so that it does not outlive the test. The guard
    // matters because a pid of 0 would signal the test's own group.
    if (holder > 0) kill(holder, SIGKILL);
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.stdout, "partial\n");
    EXPECT_NE(result.stderr.find("leaver ended, but its output could not be read to the end"), std::string::npos)
        << result.stderr;
    EXPECT_TRUE(noChildrenLeft());
}

TEST_F(ShellTest, ManyRunsLeaveNoZombies) {
    tool("quick", "echo $$");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(ChildProcess::run("quick", {}, std::nullopt, 60).status, 0);
    EXPECT_TRUE(noChildrenLeft());
}

// A child must not go on alone when the process that started it is killed: a quarantine move
// that outlived the app would leave its item where nothing records it.
TEST_F(ShellTest, AChildEndsWhenItsParentIsKilled) {
    // The pid is written to a temporary name and then moved, so the reader sees a complete number
    // or no file. exec keeps the pid, so the number also names the sleep that follows.
    tool("sleeper", "echo $$ > " + work / "pid.tmp" + " && mv " + work / "pid.tmp " + work / "pid" + "\nexec sleep 600\n");
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    // The forked copy plays the app and blocks inside run until it is killed. _exit keeps it from
    // running the exit handlers and the remaining tests a second time.
    if (parent == 0) {
        ChildProcess::run("sleeper", {}, std::nullopt, 600);
        _exit(0);
    }
    pid_t sleeper = 0;
    // Waits up to 6,000 times 10 ms, or one minute, for the pid file. Killing the parent earlier
    // could end it before it had started anything.
    for (int tries = 0; tries < 6000 && sleeper == 0; ++tries) {
        sleeper = readPid(work / "pid");
        if (sleeper == 0) usleep(10'000);
    }
    // The parent is killed and reaped before the assertion, which leaves the test at once on
    // failure and would otherwise leave a process behind.
    kill(parent, SIGKILL);
    int status = 0;
    waitpid(parent, &status, 0);
    ASSERT_NE(sleeper, 0) << "the child never started";
    // Thirty seconds at most, far less than the 600 the sleep would last, so a sleeper that is
    // gone was ended and did not simply finish.
    for (int tries = 0; tries < 3000 && processRuns(sleeper); ++tries) usleep(10'000);
    const bool stillRuns = processRuns(sleeper);
    if (stillRuns) kill(sleeper, SIGKILL);
    EXPECT_FALSE(stillRuns) << "the child outlived the process that started it";
}

TEST_F(ShellTest, RunAsyncDeliversTheResult) {
    tool("later", "echo \"$1\"");
    // Both runs are started before either result is fetched, so they may overlap. The differing
    // arguments show whether each result belongs to its own call.
    auto first = ChildProcess::runAsync("later", {"one"}, std::nullopt, 5);
    auto second = ChildProcess::runAsync("later", {"two"}, work.path(), 5);
    EXPECT_EQ(first.get().stdout, "one\n");
    EXPECT_EQ(second.get().stdout, "two\n");
}

// Inside single quotes a shell treats no character specially, but a single quote cannot appear
// there. It is written by closing the quotes, adding \' and opening them again: it's becomes
// 'it'\''s'. Empty text needs '' or the word would vanish.
TEST(ShellQuote, QuotesOneWordForAPosixShell) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "''"},
        {"plain", "'plain'"},
        {"it's", "'it'\\''s'"},
        {"a b", "'a b'"},
        {"''", "''\\'''\\'''"},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(ChildProcess::quote(text), quoted) << text;
}

TEST(ShellQuote, RoundTripsThroughTheShell) {
    ChildProcess::setPathForTesting("/usr/bin:/bin");
    const std::vector<std::string> texts = {"it's", "$(echo no)", "`x`", "a\\b", "\"q\"", "*", "line\nbreak",
                                            "-n", "tab\there", "\xFF\xFE raw"};
    for (const std::string& text : texts) {
        const ChildResult result = ChildProcess::run("/bin/sh", {"-c", "printf '%s' " + ChildProcess::quote(text)}, std::nullopt, 60);
        // run replaces invalid bytes in what it reads, so the raw FF and FE come back as
        // replacement characters. The expected text gets the same treatment.
        EXPECT_EQ(result.stdout, Text::validUTF8(text)) << text;
    }
}

TEST(ShellAdminLine, EveryElementIsOneQuotedWordWithEndOfOptionsBeforePaths) {
    struct Case {
        std::vector<AdminCommand> commands;
        AdminJoin join;
        std::string line;
    };
    // A command holds its words, then its paths, then whether "--" goes between them. Commands
    // without paths get no "--", and tmutil turns it off with false. The joiner puts "; " or " &&
    // " between commands.
    const std::vector<Case> cases = {
        {{{{"/usr/bin/dscacheutil", "-flushcache"}}, {{"/usr/bin/killall", "-HUP", "mDNSResponder"}}},
         AdminJoin::each,
         "'/usr/bin/dscacheutil' '-flushcache'; '/usr/bin/killall' '-HUP' 'mDNSResponder'"},
        {{{{"/bin/mv"}, {"/a/it's", "/b/$(x) `y`"}}, {{"/bin/chmod", "644"}, {"/b/-rf"}}},
         AdminJoin::whileSucceeding,
         "'/bin/mv' -- '/a/it'\\''s' '/b/$(x) `y`' && '/bin/chmod' '644' -- '/b/-rf'"},
        {{{{"/usr/bin/tmutil", "thinlocalsnapshots"}, {"/"}, false}}, AdminJoin::each, "'/usr/bin/tmutil' 'thinlocalsnapshots' '/'"},
        {{{{"/bin/echo", "line\nbreak", "back\\slash", "\"q\""}}}, AdminJoin::each,
         "'/bin/echo' 'line\nbreak' 'back\\slash' '\"q\"'"},
    };
    for (const Case& item : cases) {
        const AdminLine built = ChildProcess::adminCommandLine(item.commands, item.join);
        ASSERT_TRUE(built.line.has_value()) << built.refusal;
        EXPECT_EQ(*built.line, item.line);
    }
    // What could change the command's meaning is refused, with a reason, instead of quoted.
    const std::vector<std::vector<AdminCommand>> refused = {
        {},
        {AdminCommand{}},
        {{{"/bin/mv"}, {"relative/file"}}},
        {{{"/bin/mv"}, {"-rf"}}},
        {{{"/bin/mv"}, {""}}},
        {{{"/bin/echo", std::string("a\0b", 3)}}},
        {{{"/bin/mv"}, {std::string("/a\0/b", 5)}}},
    };
    // In order: no commands, a command without words, a relative path, a path that looks like an
    // option, an empty path, and a NUL byte in a word and in a path. A NUL would end the argument
    // early when it is passed as a C string.
    for (const auto& commands : refused) {
        const AdminLine built = ChildProcess::adminCommandLine(commands, AdminJoin::each);
        EXPECT_FALSE(built.line.has_value()) << *built.line;
        EXPECT_FALSE(built.refusal.empty());
    }
}

// Stand-ins for the administrator prompt: one that runs what it is given, and one that also keeps
// its arguments, NUL-separated, so a test can read back the exact line it was handed.
class ShellAdminTest : public ShellTest {
protected:
    // The base set-up comes first because it puts the tools folder on the path. Forcing the prompt
    // makes the tests behave the same whether or not they run as root.
    void SetUp() override {
        ShellTest::SetUp();
        ChildProcess::setAlwaysPromptForTesting(true);
    }
    // Runs even after a failed assertion, so neither setting leaks into the next test.
    void TearDown() override {
        ChildProcess::setAlwaysPromptForTesting(false);
        ChildProcess::setAdminPromptForTesting("");
    }
    // The arguments are saved before the body runs, so they are there even when the body exits at
    // once. The saved file doubles as the sign that the prompt was started.
    void prompt(const std::string& body) {
        tool("fake-prompt", keepArgumentsIn(work / "prompt.args") + body);
        ChildProcess::setAdminPromptForTesting(tools / "fake-prompt");
    }
    std::vector<std::string> promptArguments() { return keptArguments(work / "prompt.args"); }
    bool promptStarted() { return Paths::exists(work / "prompt.args"); }
};

TEST_F(ShellAdminTest, ArgumentsReachTheToolAsTheyAreWhetherPromptedOrAlreadyRoot) {
    tool("show-args", "for a in \"$@\"; do printf '<%s>' \"$a\"; done; echo");
    // If any shell on the way evaluated these texts, the touch commands would create the file
    // "pwned", whose absence is checked at the end.
    const std::vector<std::string> awkward = {"it's", "$(touch " + work / "pwned" + ")", "`touch " + work / "pwned" + "`",
                                              "a\\b", "\"q\"", "semi;colon", "line\nbreak", "*", "-n"};
    std::vector<std::string> arguments = {"show-args"};
    arguments.insert(arguments.end(), awkward.begin(), awkward.end());
    const std::vector<AdminCommand> commands = {{arguments, {"/tmp/-rf x"}}};
    std::string expected;
    for (const std::string& text : awkward) expected += "<" + text + ">";
    // The tool prints all its arguments, so the "--" that the line builder puts before the path
    // shows up as one of them.
    expected += "<-->";
    expected += "</tmp/-rf x>\n";

    prompt("exec \"$@\"");
    const ChildResult prompted = ChildProcess::runAsAdmin(commands, AdminJoin::each);
    EXPECT_EQ(prompted.status, 0) << prompted.stderr;
    EXPECT_EQ(prompted.stdout, expected);
    // The prompt was handed the shell, "-c" and one line naming the tool by the path found.
    const auto handed = promptArguments();
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_EQ(handed[0], "/bin/sh");
    EXPECT_EQ(handed[1], "-c");
    // rfind from position 0 tests for a prefix. The bare name was turned into a full path before
    // the prompt, so the administrator's shell does not look it up on a search path of its own.
    EXPECT_EQ(handed[2].rfind(ChildProcess::quote(tools / "show-args") + " 'it'\\''s' ", 0), 0u) << handed[2];

    // The direct way can be tested only as root. The saved arguments are removed first, so their
    // absence afterwards speaks for this second run alone.
    if (geteuid() == 0) {
        ChildProcess::setAlwaysPromptForTesting(false);
        removeAll(work / "prompt.args");
        const ChildResult direct = ChildProcess::runAsAdmin(commands, AdminJoin::each);
        EXPECT_EQ(direct.status, 0) << direct.stderr;
        EXPECT_EQ(direct.stdout, expected);
        EXPECT_FALSE(promptStarted()) << "already root: no prompt";
    }
    EXPECT_FALSE(Paths::exists(work / "pwned"));
}

TEST_F(ShellAdminTest, TheJoinerDecidesWhetherLaterCommandsRunAfterAFailure) {
    prompt("exec \"$@\"");
    tool("say", "echo \"$1\"");
    // The middle command fails. With "; " the last one still runs and its 0 becomes the status of
    // the line; with " && " the line ends at the failure and keeps its status.
    const std::vector<AdminCommand> commands = {{{"say", "first"}}, {{"false"}}, {{"say", "last"}}};
    const ChildResult each = ChildProcess::runAsAdmin(commands, AdminJoin::each);
    EXPECT_EQ(each.stdout, "first\nlast\n");
    EXPECT_EQ(each.status, 0);
    const ChildResult guarded = ChildProcess::runAsAdmin(commands, AdminJoin::whileSucceeding);
    EXPECT_EQ(guarded.stdout, "first\n");
    EXPECT_NE(guarded.status, 0);
}

TEST_F(ShellAdminTest, DismissedOrRefusedPromptReportsMinus128) {
    struct Case {
        std::string promptBody;
        int status;
        bool cancelled;
    };
    const Case cases[] = {
        {"echo 'Error executing command as another user: Request dismissed' >&2; exit 126", 126, true},
        {"printf 'Error executing command as another user: Not authorized\\n\\nThis incident has been reported.\\n' >&2; "
         "exit 127",
         127, true},
        // No agent to ask is a failure to report, not the user's choice.
        {"echo 'Error executing command as another user: No authentication agent found.' >&2; exit 127", 127, false},
        // A command that itself fails with 126 or 127 is not a dismissed prompt.
        {"exec \"$@\"", 126, false},
    };
    for (const Case& item : cases) {
        prompt(item.promptBody);
        // The command itself exits with 126, the same status as a dismissed prompt. The first and
        // last cases therefore differ only in what was written to standard error, and that has to
        // decide.
        const ChildResult result = ChildProcess::runAsAdmin({{{"sh", "-c", "exit 126"}}}, AdminJoin::each);
        EXPECT_EQ(result.status, item.status) << item.promptBody;
        // The status stays the one the prompt gave. The -128 appears in the error text, next to
        // the cancelled flag.
        EXPECT_EQ(result.stderr.find("-128") != std::string::npos, item.cancelled) << result.stderr;
        EXPECT_EQ(result.cancelled, item.cancelled) << result.stderr;
    }
}

TEST_F(ShellAdminTest, NothingIsAskedForWhenAToolIsMissingOrTheLineIsRefused) {
    prompt("exec \"$@\"");
    // The first tool exists and the second does not. All of them are looked up before anything
    // starts, so nobody is asked for a password for a list that cannot be completed.
    const ChildResult missing = ChildProcess::runAsAdmin({{{"true"}}, {{"/usr/bin/no-such-tool", "-x"}}}, AdminJoin::each);
    EXPECT_EQ(missing.status, 127);
    EXPECT_EQ(missing.stderr, "/usr/bin/no-such-tool: not found");
    const ChildResult refused = ChildProcess::runAsAdmin({{{"/bin/mv"}, {"-rf", "/x"}}}, AdminJoin::each);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.stderr.find("\"-rf\" is not a full path"), std::string::npos) << refused.stderr;
    EXPECT_FALSE(promptStarted());
}

TEST_F(ShellTest, MissingPromptProgramIs127) {
    tool("true", "exit 0");
    // Dropping the system folders hides any installed pkexec, and also the real "true". The fake
    // one keeps the lookup of the command from failing first.
    ChildProcess::setPathForTesting(tools.path());
    ChildProcess::setAlwaysPromptForTesting(true);
    const ChildResult result = ChildProcess::runAsAdmin({{{"true"}}}, AdminJoin::each);
    ChildProcess::setAlwaysPromptForTesting(false);
    EXPECT_EQ(result.status, 127);
    EXPECT_EQ(result.stderr, "pkexec: not found");
}

// The curated path is built once per process, so it is checked in a fresh one.
void checkCuratedPath() {
    const std::string home = std::getenv("HOME");
    // Versions must be compared as numbers. As text "v9.0.0" would beat "v22.10.0", and so would
    // "v22.3.0"; the same trap is set below with 18.9 and 18.10.
    for (const std::string version : {"v9.0.0", "v22.3.0", "v20.11.1", "v22.10.0"}) {
        makeDirs(home + "/.nvm/versions/node/" + version + "/bin");
    }
    for (const std::string version : {"v18.9.0", "v18.10.0"}) {
        makeDirs(home + "/.local/share/fnm/node-versions/" + version + "/installation/bin");
    }
    makeDirs(home + "/.cargo/bin");
    makeDirs(home + "/extra");
    // The inherited path holds a repeated folder, an empty element and a folder that does not
    // exist. The first must appear once in the result and the others not at all.
    const std::string inherited = "/usr/bin:" + home + "/extra::" + home + "/missing:" + home + "/extra:/bin";
    // PATH has to be set before the first call of path(), because later changes are not picked up.
    setenv("PATH", inherited.c_str(), 1);
    const std::string& path = ChildProcess::path();
    const std::string fnm = home + "/.local/share/fnm/node-versions/v18.10.0/installation/bin";
    const std::string nvm = home + "/.nvm/versions/node/v22.10.0/bin";
    std::vector<std::string> folders;
    // Running while start is at most the size keeps a trailing empty element visible. For "a:b"
    // the steps are 0–1 and 2–3, then start is 4 and the loop ends.
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find(':', start), path.size());
        folders.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    // A folder that is not found yields the number of folders, which is how the check below
    // recognises the missing one.
    auto position = [&](const std::string& folder) {
        return std::find(folders.begin(), folders.end(), folder) - folders.begin();
    };
    // /usr/bin must be followed directly by the newest fnm folder and then the newest nvm folder,
    // all before /bin. The user's own extra folder comes last, although it was inherited ahead of
    // /bin.
    bool good = std::count(folders.begin(), folders.end(), "/usr/bin") == 1 &&
                std::count(folders.begin(), folders.end(), home + "/extra") == 1 &&
                position(home + "/missing") == static_cast<long>(folders.size()) &&
                std::count(folders.begin(), folders.end(), "") == 0 &&
                position("/usr/bin") + 1 == position(fnm) && position(fnm) + 1 == position(nvm) &&
                position(nvm) < position("/bin") && position(home + "/.cargo/bin") < position(home + "/extra") &&
                folders.back() == home + "/extra";
    if (!good) fprintf(::stderr, "curated path: %s\n", path.c_str());
    std::exit(good ? 0 : 1);
}

TEST(ShellPath, CuratedPathOrderAndDeduplication) {
    // This style starts the test program afresh instead of only forking it. A plain fork would
    // inherit the path an earlier test had already caused to be built.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(checkCuratedPath(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
