#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Apps/AppInventory.h"
#include "Paths.h"
#include "Platform/CodeSignature.h"
#include "Platform/LastUsedDate.h"
#include "Platform/SystemRoot.h"
#include "ChildProcess.h"
#include "TestSupport.h"

extern char** environ;

namespace quillmar {
namespace {

using testing::makeDirs;
using testing::TempDir;
using testing::writeAppBundle;
using testing::writeFile;
using testing::writeScript;

// A fake `brew` that answers only the exact listing command, with the given JSON.
void writeFakeBrew(const std::string& folder, const std::string& json) {
    writeFile(folder + "/casks.json", json);
    writeScript(folder + "/brew", "[ \"$*\" = \"info --installed --cask --json=v2\" ] || exit 3\nexec /bin/cat '" + folder +
                                      "/casks.json'");
}

const std::string barCask = R"({"casks": [
    {"token": "bar-tool", "artifacts": [{"uninstall": [{"quit": "x"}]}, {"app": [{"target": "Bar.app"}]}]},
    {"token": "foo", "artifacts": [{"app": ["Foo.app"]}]}
]})";

// A system root holding the apps of the inventory's discovery rules.
struct AppInventoryTest : ::testing::Test {
    TempDir root;
    TempDir bin;
    std::string apps = root / "Applications";

    void SetUp() override {
        SystemRoot::setRootForTesting(root.path());
        ChildProcess::setPathForTesting(bin.path());
        writeAppBundle(apps + "/Foo.app", {{"CFBundleIdentifier", "com.foo.app"},
                                           {"CFBundleShortVersionString", "1.2"},
                                           {"CFBundleVersion", "120"}});
        writeAppBundle(apps + "/Utilities/Bar.app", {{"CFBundleIdentifier", "com.bar.app"}});
        writeAppBundle(apps + "/a/b/Deep.app", {{"CFBundleIdentifier", "com.deep.app"}});
        writeAppBundle(root / "elsewhere/Linked.app", {{"CFBundleIdentifier", "com.linked.app"}});
        std::filesystem::create_directory_symlink(root / "elsewhere/Linked.app", apps + "/Link.app");
        writeAppBundle(root / "outside/Inner.app", {{"CFBundleIdentifier", "com.inner.app"}});
        std::filesystem::create_directory_symlink(root / "outside", apps + "/LinkedFolder");
        writeAppBundle(apps + "/Safari.app", {{"CFBundleIdentifier", "com.apple.Safari"}});
        writeFile(apps + "/notes.txt", "not an app");
    }
    void TearDown() override {
        SystemRoot::setRootForTesting("");
        ChildProcess::setPathForTesting("");
        testing::removeAll(Paths::inHome("Applications"));
    }

    static std::vector<std::string> names(const std::vector<InstalledApp>& list) {
        std::vector<std::string> out;
        for (const auto& app : list) out.push_back(app.name);
        return out;
    }
    static const InstalledApp& named(const std::vector<InstalledApp>& list, const std::string& name) {
        const auto found = std::find_if(list.begin(), list.end(), [&](const auto& app) { return app.name == name; });
        EXPECT_NE(found, list.end()) << name;
        return *found;
    }
};

// A link named like a bundle is no installed app: it can point anywhere (~/Applications/Utilities.app
// to /usr/bin was listed, and "Uninstall…" then asked every program there to quit).
TEST_F(AppInventoryTest, RegressionFindsBundlesOneLevelDownAndNeverListsOrEntersLinks) {
    writeAppBundle(Paths::inHome("Applications/Home.app"), {});
    auto found = AppInventory::bundlePaths();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back(), Paths::inHome("Applications/Home.app"));  // the second root comes after the first
    found.pop_back();
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{apps + "/Foo.app", apps + "/Safari.app", apps + "/Utilities/Bar.app"}));
}

TEST_F(AppInventoryTest, ListsSortedByNameWithSourcesAndCaskTokens) {
    writeFakeBrew(bin.path(), barCask);
    writeFile(apps + "/Foo.app/Contents/_MASReceipt/receipt", "r");  // App Store wins over the cask
    writeAppBundle(apps + "/zeta.app", {{"CFBundleDisplayName", "alpha"}, {"SUFeedURL", "https://z/feed.xml"}});
    writeAppBundle(apps + "/Empty Name.app", {{"CFBundleDisplayName", ""}});
    writeAppBundle(Paths::inHome("Applications/Other Alpha.app"), {{"CFBundleDisplayName", "Alpha"}});
    makeDirs(apps + "/Broken.app");  // no property list at all: still listed under its stem
    // Accented and capital letters sort with their base letter, not after every ASCII name.
    writeAppBundle(apps + "/Zed.app", {});
    writeAppBundle(apps + "/Emile.app", {{"CFBundleDisplayName", "Émile"}});

    const auto list = AppInventory::list();
    EXPECT_EQ(names(list), (std::vector<std::string>{"alpha", "Alpha", "Bar", "Broken", "Émile", "Empty Name", "Foo",
                                                     "Safari", "Zed"}));
    const auto& bar = named(list, "Bar");
    EXPECT_EQ(bar.source, AppSource::homebrew);
    EXPECT_EQ(bar.caskToken, "bar-tool");
    const auto& foo = named(list, "Foo");
    EXPECT_EQ(foo.source, AppSource::appStore);
    EXPECT_EQ(foo.caskToken, "foo");
    EXPECT_EQ(foo.version, "1.2");
    EXPECT_EQ(foo.buildVersion, "120");
    EXPECT_EQ(foo.bundleID, "com.foo.app");
    EXPECT_EQ(named(list, "alpha").source, AppSource::sparkle);
    EXPECT_EQ(named(list, "alpha").sparkleFeed, "https://z/feed.xml");
    EXPECT_EQ(named(list, "Alpha").path, Paths::inHome("Applications/Other Alpha.app"));
    const auto& broken = named(list, "Broken");
    EXPECT_EQ(broken.source, AppSource::direct);
    EXPECT_FALSE(broken.bundleID);
    EXPECT_FALSE(broken.version);
    // Nothing carries a signature here, so Apple's identifiers stay listed.
    EXPECT_EQ(named(list, "Safari").bundleID, "com.apple.Safari");
    EXPECT_FALSE(named(list, "Safari").isAppleSigned);
}

TEST_F(AppInventoryTest, LeavesOutOnlyAppsThatAreAppleSignedAndCarryAnAppleIdentifier) {
    writeAppBundle(apps + "/Keynote.app", {{"CFBundleIdentifier", "com.apple.iWork.Keynote"}});
    writeAppBundle(apps + "/Xcode Helper.app", {{"CFBundleIdentifier", "org.example.helper"}});
    writeFile(bin / "signatures.json", nlohmann::json{
        {apps + "/Safari.app", {{"validity", 0}, {"anchorApple", true}, {"teamID", "APPLE"}}},
        {apps + "/Keynote.app", {{"validity", -67054}, {"anchorApple", true}}},  // broken: not Apple's
        {apps + "/Xcode Helper.app", {{"validity", 0}, {"anchorApple", true}, {"teamID", "APPLE"}}},
        {apps + "/Foo.app", {{"validity", 0}, {"teamID", "ABCDE12345"}}}}.dump());
    CodeSignature::setFixtureForTesting(bin / "signatures.json");
    const auto list = AppInventory::list();
    CodeSignature::setFixtureForTesting("");
    EXPECT_EQ(names(list), (std::vector<std::string>{"Bar", "Foo", "Keynote", "Xcode Helper"}));
    EXPECT_TRUE(named(list, "Xcode Helper").isAppleSigned);
    EXPECT_FALSE(named(list, "Keynote").isAppleSigned);
    EXPECT_EQ(named(list, "Foo").teamID, "ABCDE12345");
}

TEST_F(AppInventoryTest, WithoutHomebrewNoAppIsFromHomebrew) {
    writeAppBundle(apps + "/Feed.app", {{"SUFeedURL", "https://f/feed.xml"}});
    for (const auto& app : AppInventory::list()) {
        EXPECT_NE(app.source, AppSource::homebrew) << app.name;
        EXPECT_FALSE(app.caskToken) << app.name;
    }
    writeScript(bin / "brew", "echo '{\"casks\": []}'; exit 1");  // a failing brew is no brew
    EXPECT_TRUE(AppInventory::caskAppNames().empty());
}

TEST(AppInventoryCasks, ReadsTheAppArtifactsOfEveryCask) {
    struct Case { std::string json; AppInventory::CaskMap expected; };
    const Case cases[] = {
        {barCask, {{"Bar.app", "bar-tool"}, {"Foo.app", "foo"}}},
        {R"({"casks": [{"token": "a", "artifacts": [{"app": ["/x/Same.app"]}]},
                       {"token": "b", "artifacts": [{"app": ["Same.app", 7, {"target": 3}]}]}]})",
         {{"Same.app", "b"}}},
        {R"({"casks": [{"token": 5, "artifacts": [{"app": ["A.app"]}]},
                       {"token": "c", "artifacts": [{"app": "C.app"}, {"app": ["D.app"]}]},
                       {"token": "e", "artifacts": ["text", {"app": ["E.app"]}]}]})",
         {{"D.app", "c"}}},
        {R"({"casks": [{"token": "a", "artifacts": [{"app": ["A.app"]}]}, 3]})", {}},
        {R"({"casks": {}})", {}},
        {R"([1, 2])", {}},
        {"not json", {}},
        {"", {}},
    };
    for (const auto& item : cases) EXPECT_EQ(AppInventory::caskAppNames(item.json), item.expected) << item.json;
}

// A cask token is later written into commands (the rebuild hint, upgrades): one that begins with
// "-" would be read as an option, so such a cask marks no app.
TEST(AppInventoryCasks, RegressionTokensBeginningWithADashAreSkipped) {
    const std::string json = R"({"casks": [{"token": "--force", "artifacts": [{"app": ["Bad.app"]}]},
                                           {"token": "-x", "artifacts": [{"app": ["Worse.app"]}]},
                                           {"token": "good", "artifacts": [{"app": ["Good.app"]}]}]})";
    EXPECT_EQ(AppInventory::caskAppNames(json), (AppInventory::CaskMap{{"Good.app", "good"}}));
}

TEST(AppInventoryRecords, SourcesUnusedDaysAndApplesOwnApps) {
    for (const AppSource source : AppSourceInfo::allCases)
        EXPECT_EQ(AppSourceInfo::fromRaw(AppSourceInfo::rawValue(source)), source);
    EXPECT_EQ(AppSourceInfo::rawValue(AppSource::appStore), "App Store");
    EXPECT_FALSE(AppSourceInfo::fromRaw("app store"));

    const Date now = dateFromSeconds(1'800'000'000);
    InstalledApp app;
    EXPECT_TRUE(app.isUnused(90, now));
    struct Case { int64_t secondsAgo; bool unused; };
    for (const Case item : {Case{90 * 86'400, false}, Case{90 * 86'400 + 1, true}, Case{0, false}}) {
        app.lastUsed = now - std::chrono::seconds(item.secondsAgo);
        EXPECT_EQ(app.isUnused(90, now), item.unused) << item.secondsAgo;
    }

    EXPECT_TRUE(AppInventory::isApplesOwn("com.apple.Safari", true));
    EXPECT_FALSE(AppInventory::isApplesOwn("com.apple.Safari", false));
    EXPECT_FALSE(AppInventory::isApplesOwn("com.Apple.Safari", true));
    EXPECT_FALSE(AppInventory::isApplesOwn("com.foo.app", true));
    EXPECT_FALSE(AppInventory::isApplesOwn(std::nullopt, true));
}

TEST(AppInventoryLastUsed, ReadsTheDateKeptOnTheBundle) {
    TempDir dir;
    const std::string bundle = dir / "Used.app";
    makeDirs(bundle);
    EXPECT_FALSE(AppInventory::lastUsed(bundle));
    if (!Platform::LastUsedDate::writeForTesting(bundle, 1'700'000'000, 500'000'000))
        GTEST_SKIP() << "this file system keeps no user attributes";
    EXPECT_EQ(AppInventory::lastUsed(bundle),
              dateFromSeconds(1'700'000'000) + std::chrono::milliseconds(500));
    // Anything but the 16-byte form is no date.
    ASSERT_EQ(::setxattr(bundle.c_str(), Platform::LastUsedDate::attribute, "short", 5, 0), 0);
    EXPECT_FALSE(AppInventory::lastUsed(bundle));
}

// Starts the program with its arguments; the caller ends it.
pid_t start(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// A copy of a system program inside a bundle, so that the process runs from that bundle.
std::string bundledCopy(const std::string& bundle, const std::string& identifier, const std::string& program) {
    writeAppBundle(bundle, {{"CFBundleIdentifier", identifier}});
    const std::string executable = bundle + "/Contents/MacOS/" + Paths::lastComponent(program);
    makeDirs(bundle + "/Contents/MacOS");
    std::filesystem::copy_file(program, executable);
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
    return executable;
}

// Waits until /proc shows the process running its own executable, not the spawning one.
void waitUntilRunning(pid_t pid, const std::string& executable) {
    for (int i = 0; i < 200; ++i) {
        std::error_code error;
        if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == executable) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

// Waits until /proc shows the process ignoring the signal: a shell sets its trap only after it
// starts, and a signal sent before that still ends it.
void waitUntilIgnoring(pid_t pid, int signal) {
    for (int i = 0; i < 200; ++i) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigIgn:", 0) != 0) continue;
            if ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

TEST(AppInventoryQuit, AsksRunningInstancesToQuitAndReportsOneThatStays) {
    EXPECT_TRUE(AppInventory::quitIfRunning(std::nullopt, 5));
    EXPECT_TRUE(AppInventory::quitIfRunning("com.nothing.running", 5));

    TempDir dir;
    const std::string sleeper = bundledCopy(dir / "Sleeper.app", "com.test.sleeper", "/bin/sleep");
    const pid_t polite = start(sleeper, {"300"});
    waitUntilRunning(polite, sleeper);
    EXPECT_TRUE(AppInventory::quitIfRunning("com.test.sleeper", 30));
    int status = 0;
    ASSERT_EQ(::waitpid(polite, &status, 0), polite);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

    const std::string shell = bundledCopy(dir / "Stubborn.app", "com.test.stubborn", "/bin/sh");
    const pid_t stubborn = start(shell, {"-c", "trap '' TERM; while :; do sleep 0.05; done"});
    waitUntilRunning(stubborn, shell);
    waitUntilIgnoring(stubborn, SIGTERM);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(AppInventory::quitIfRunning("com.test.stubborn", 0.5));
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(500));
    ::kill(stubborn, SIGKILL);
    ::waitpid(stubborn, &status, 0);
}

// Whether the process still runs, without reaping it.
bool alive(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

void stop(pid_t pid) {
    int status = 0;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

// "Running inside the bundle" means an executable below the real folder of a real bundle the user
// owns. A link named like a bundle (~/Applications/Utilities.app pointing at a folder of ordinary
// programs) has nothing running inside it, and neither has a bundle whose program is a link out.
TEST(AppInventoryQuit, RegressionOnlyProgramsBelowARealBundleRunInsideIt) {
    TempDir dir;
    // A folder of ordinary programs, standing in for /usr/bin, with one of them running.
    const std::string programs = dir / "usr/bin";
    makeDirs(programs);
    std::filesystem::copy_file("/bin/sleep", programs + "/sleep");
    const pid_t tool = start(programs + "/sleep", {"300"});
    waitUntilRunning(tool, programs + "/sleep");

    // A real bundle the user owns, with its own program running.
    const std::string real = bundledCopy(dir / "Applications/Real.app", "com.test.real", "/bin/sleep");
    const pid_t app = start(real, {"300"});
    waitUntilRunning(app, real);

    // A link named like a bundle, and a real bundle whose program folder is a link out.
    std::filesystem::create_directory_symlink(programs, dir / "Applications/Utilities.app");
    writeAppBundle(dir / "Applications/Hollow.app", {{"CFBundleIdentifier", "com.test.hollow"}});
    std::filesystem::create_directory_symlink(programs, dir / "Applications/Hollow.app/Contents/MacOS");

    auto pids = [](const std::vector<Platform::RunningApps::App>& processes) {
        std::vector<int> out;
        for (const auto& process : processes) out.push_back(process.pid);
        return out;
    };
    struct Case {
        std::string bundle;
        std::vector<int> expected;
    };
    const std::vector<Case> cases{
        {dir / "Applications/Real.app", {app}},
        {dir / "Applications/Utilities.app", {}},
        {dir / "Applications/Utilities.app/", {}},
        {dir / "Applications/Hollow.app", {}},
        {programs, {}},          // a plain folder is no bundle
        {dir / "usr", {}},
        {"/usr/bin", {}},
        {"/", {}},
        {dir / "Applications/Missing.app", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(pids(AppInventory::processesInside(c.bundle)), c.expected) << c.bundle;

    // Quitting by identifier asks only what runs inside such a bundle.
    EXPECT_TRUE(AppInventory::quitIfRunning("com.test.hollow", 0.2));
    EXPECT_TRUE(alive(tool));
    EXPECT_TRUE(alive(app));

    // A bundle of another user is not the user's to quit: the test makes one only where it can.
    const std::string other = dir / "Applications/Other.app";
    std::filesystem::create_directory(other);
    if (::getuid() == 0 && ::chown(other.c_str(), 65534, 65534) == 0) {
        const std::string otherProgram = bundledCopy(other, "com.test.other", "/bin/sleep");
        ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
        const pid_t foreign = start(otherProgram, {"300"});
        waitUntilRunning(foreign, otherProgram);
        EXPECT_TRUE(AppInventory::processesInside(other).empty());
        EXPECT_TRUE(AppInventory::quitIfRunning("com.test.other", 0.2));
        EXPECT_TRUE(alive(foreign));
        stop(foreign);
    }
    EXPECT_TRUE(alive(tool));
    stop(tool);
    stop(app);
}

TEST_F(AppInventoryTest, ProbeListsTheAppsAsRecords) {
    // The probe runs with its own search path: the fake brew goes where that path looks.
    TempDir home;
    writeFakeBrew(home / ".local/bin", barCask);
    const auto run = testing::runProgram(testing::probeBinary(), {"--root", root.path(), "apps"},
                                         {{"HOME", home.path()}});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto out = nlohmann::json::parse(run.out);
    std::vector<std::string> listed;
    for (const auto& app : out) listed.push_back(app["name"]);
    EXPECT_EQ(listed, (std::vector<std::string>{"Bar", "Foo", "Safari"}));
    const auto& bar = out[0];
    EXPECT_EQ(bar["path"], apps + "/Utilities/Bar.app");
    EXPECT_EQ(bar["bundleID"], "com.bar.app");
    if (!ChildProcess::which("/usr/local/bin/brew") && !ChildProcess::which("/opt/homebrew/bin/brew")) {
        EXPECT_EQ(bar["source"], "Homebrew");
        EXPECT_EQ(bar["caskToken"], "bar-tool");
    }
    EXPECT_TRUE(bar["version"].is_null());
    EXPECT_TRUE(bar["lastUsed"].is_null());
    EXPECT_TRUE(bar["sparkleFeed"].is_null());
    EXPECT_EQ(bar["isAppleSigned"], false);
    EXPECT_EQ(out[1]["version"], "1.2");

    writeFile(bin / "signatures.json",
              nlohmann::json{{apps + "/Safari.app", {{"validity", 0}, {"anchorApple", true}}}}.dump());
    const auto signedRun = testing::runProgram(
        testing::probeBinary(), {"--root", root.path(), "--signatures", bin / "signatures.json", "apps"},
        {{"HOME", home.path()}});
    ASSERT_EQ(signedRun.status, 0) << signedRun.err;
    for (const auto& app : nlohmann::json::parse(signedRun.out)) EXPECT_NE(app["name"], "Safari");

    const auto withoutBrew = testing::runProgram(testing::probeBinary(), {"--root", root.path(), "apps"},
                                                 {{"HOME", root.path()}});
    ASSERT_EQ(withoutBrew.status, 0) << withoutBrew.err;
    if (!ChildProcess::which("/usr/local/bin/brew") && !ChildProcess::which("/opt/homebrew/bin/brew")) {
        for (const auto& app : nlohmann::json::parse(withoutBrew.out)) EXPECT_NE(app["source"], "Homebrew");
    }
}

}  // namespace
}  // namespace quillmar
