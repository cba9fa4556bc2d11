#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Paths.h"
#include "Performance/Maintenance.h"
#include "Platform/SystemRoot.h"
#include "Shell.h"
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
    void TearDown() override {
        SystemRoot::setRootForTesting("");
        Shell::setAlwaysPromptForTesting(false);
        Shell::setAdminPromptForTesting("");
    }

    void fakeTool(std::string_view location, const std::string& then = "exit 0") {
        const std::string name = Paths::lastComponent(std::string(location));
        writeScript(SystemRoot::path(location), "{ printf '" + name + " '; for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; } >> " +
                                                    Shell::quote(log()) + "\n" + then);
    }
    // The prompt keeps its arguments, NUL-separated, then does what `body` says.
    void fakePrompt(const std::string& body) {
        writeScript(root / "fake-prompt", testing::keepArgumentsIn(root / "prompt.args") + body);
        Shell::setAdminPromptForTesting(root / "fake-prompt");
        Shell::setAlwaysPromptForTesting(true);
    }
    std::vector<std::string> promptArguments() const { return testing::keptArguments(root / "prompt.args"); }
    bool promptStarted() const { return Paths::exists(root / "prompt.args"); }
    std::string log() const { return root / "calls.log"; }
    std::string tool(std::string_view location) const { return SystemRoot::path(location); }

    testing::TempDir root;
};

TEST(MaintenanceTable, FiveRoutinesInScreenOrderWithTheirPromptsAndWarnings) {
    struct Row {
        std::string id;
        std::string title;
        bool needsAdmin;
        bool warns;
    };
    const std::vector<Row> expected = {{"purgeable", "Free up purgeable space", true, false},
                                       {"dns", "Flush DNS cache", true, false},
                                       {"launchservices", "Rebuild Launch Services database", false, true},
                                       {"fonts", "Clear font caches", false, true},
                                       {"spotlight", "Reindex Spotlight", true, true}};
    const auto& all = MaintenanceTask::all();
    ASSERT_EQ(all.size(), expected.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].id, expected[i].id);
        EXPECT_EQ(all[i].title, expected[i].title);
        EXPECT_EQ(all[i].needsAdmin, expected[i].needsAdmin) << all[i].id;
        EXPECT_EQ(all[i].warning.has_value(), expected[i].warns) << all[i].id;
        EXPECT_FALSE(all[i].what.empty() || all[i].whenItHelps.empty() || all[i].symbol.empty());
        EXPECT_EQ(MaintenanceTask::named(all[i].id), all[i]);
    }
    EXPECT_EQ(MaintenanceTask::named("Fonts"), std::nullopt);
}

TEST_F(MaintenanceTest, TheIdAloneChoosesTheCommandAndHowItRuns) {
    fakePrompt("exec \"$@\"");
    fakeTool(SystemRoot::Tool::atsutil);
    fakeTool(SystemRoot::Tool::lsregister);

    // Built by a caller with needsAdmin set: the id still runs the font tool as the user.
    MaintenanceTask fonts = *MaintenanceTask::named("fonts");
    fonts.needsAdmin = true;
    const ShellResult cleared = fonts.run();
    EXPECT_EQ(cleared.status, 0) << cleared.stderr;
    const ShellResult rebuilt = MaintenanceTask::named("launchservices")->run();
    EXPECT_EQ(rebuilt.status, 0) << rebuilt.stderr;
    EXPECT_EQ(linesOf(readFile(log())),
              (std::vector<std::string>{"atsutil [databases][-removeUser]",
                                        "lsregister [-kill][-r][-domain][local][-domain][system][-domain][user]"}));
    EXPECT_FALSE(promptStarted());

    MaintenanceTask unknown = *MaintenanceTask::named("dns");
    unknown.id = "nope";
    const ShellResult refused = unknown.run();
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.stdout, "");
    EXPECT_EQ(refused.stderr, "Unknown task");
    EXPECT_FALSE(promptStarted());
    EXPECT_EQ(linesOf(readFile(log())).size(), 2u);
}

TEST_F(MaintenanceTest, AdministratorRoutinesHandThePromptOneQuotedLine) {
    fakeTool(SystemRoot::Tool::tmutil);
    fakeTool(SystemRoot::Tool::dscacheutil, "exit 3");  // the second tool runs even so
    fakeTool(SystemRoot::Tool::killall);
    fakeTool(SystemRoot::Tool::mdutil);
    fakePrompt("exec \"$@\"");
    auto q = [](const std::string& text) { return Shell::quote(text); };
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
        testing::removeAll(log());
        const ShellResult result = MaintenanceTask::named(item.id)->run();
        EXPECT_EQ(result.status, 0) << item.id << ": " << result.stderr;
        EXPECT_EQ(promptArguments(), (std::vector<std::string>{"/bin/sh", "-c", item.line}));
        EXPECT_EQ(linesOf(readFile(log())), item.calls);
    }
}

TEST_F(MaintenanceTest, ADismissedPromptOrAMissingToolComesBackAsAValue) {
    fakeTool(SystemRoot::Tool::mdutil);
    fakePrompt("echo 'Error executing command as another user: Request dismissed' >&2; exit 126");
    const ShellResult dismissed = MaintenanceTask::named("spotlight")->run();
    EXPECT_NE(dismissed.status, 0);
    EXPECT_NE(dismissed.stderr.find("-128"), std::string::npos) << dismissed.stderr;
    EXPECT_FALSE(Paths::exists(log())) << "nothing ran";

    // None of these tools exists on this platform: each routine says so, and nobody is asked.
    testing::removeAll(root / "prompt.args");
    for (const auto& task : MaintenanceTask::all()) {
        if (task.id == "spotlight") continue;
        const ShellResult missing = task.run();
        EXPECT_EQ(missing.status, 127) << task.id;
        EXPECT_NE(missing.stderr.find(": not found"), std::string::npos) << missing.stderr;
    }
    EXPECT_FALSE(promptStarted());
}

TEST_F(MaintenanceTest, SnapshotCountCountsTimeMachineLinesOnly) {
    EXPECT_EQ(MaintenanceTask::localSnapshotCount(), 0) << "no tmutil";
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
    fakeTool(SystemRoot::Tool::tmutil, "printf 'Snapshots for disk /:\\ncom.apple.TimeMachine.a\\ncom.apple.TimeMachine.b\\n'");
    writeScript(root / "fake-prompt", testing::keepArgumentsIn(root / "prompt.args"));
    auto probe = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--root", root.path()});
        return testing::runProgram(testing::probeBinary(), args);
    };

    const auto fonts = nlohmann::json::parse(probe({"maintenance", "fonts"}).out);
    EXPECT_EQ(fonts["status"], 0);
    EXPECT_EQ(fonts["stdout"], "cleared\n");
    EXPECT_EQ(linesOf(readFile(log())), (std::vector<std::string>{"atsutil [databases][-removeUser]"}));

    const auto nope = nlohmann::json::parse(probe({"maintenance", "nope"}).out);
    EXPECT_EQ(nope["status"], 1);
    EXPECT_EQ(nope["stderr"], "Unknown task");

    const auto dns = probe({"maintenance", "--prompt", root / "fake-prompt", "dns"});
    EXPECT_EQ(nlohmann::json::parse(dns.out)["status"], 0) << dns.out;
    EXPECT_EQ(promptArguments(),
              (std::vector<std::string>{"/bin/sh", "-c",
                                        Shell::quote(tool(SystemRoot::Tool::dscacheutil)) + " '-flushcache'; " +
                                            Shell::quote(tool(SystemRoot::Tool::killall)) + " '-HUP' 'mDNSResponder'"}));

    const auto snapshots = probe({"snapshots"});
    EXPECT_EQ(snapshots.status, 0);
    EXPECT_EQ(snapshots.out, "2\n");
}

}  // namespace
}  // namespace quillmar
