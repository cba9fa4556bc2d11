/*
 * Runs small shell commands through the sandbox launcher and checks from outside what they could
 * read, write and reach. A successful start hands back a process and pipe ends that the caller has
 * to close; the process then tells its exit status, whether the engine ran and whether it was
 * terminated. The tests drain or close the output pipes before they wait, because a command
 * blocked on a full pipe would not exit. One test redirects the system root to make bubblewrap
 * absent or replace it, and the last one compares the argument list without starting anything.
 */
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Paths.h"
#include "Platform/SandboxLauncher.h"
#include "Platform/SystemRoot.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;
using Platform::SandboxLauncher::start;

namespace {

// Everything a descriptor delivers until its end.
std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(count));
    // The descriptor is closed here, so a caller that used readAll must not close it again.
    close(fd);
    return text;
}

void closeEnds(const Platform::SandboxStart& started) {
    for (int fd : {started.input, started.output, started.errors}) {
        // A negative number stands for a pipe end that is not open.
        if (fd >= 0) close(fd);
    }
}

class SandboxLauncherTest : public ::testing::Test {
protected:
    // The root is shared by the whole process, so a redirected one must not reach the next test.
    void TearDown() override { SystemRoot::setRootForTesting(""); }
    TempDir work;
};

TEST_F(SandboxLauncherTest, TheEngineReadsEverythingAndWritesOnlyItsScratchFolderWithoutNetwork) {
    writeFile(work / "readable.txt", "contents\n");
    makeDirs(work / "scratch");
    // Each step prints only what it achieved: the refused write outside leaves no line, and grep
    // -c counts one device. The unusual status 3 shows that the engine's own exit status gets
    // through.
    const std::string script =
        "cat '" + work / "readable.txt" + "'\n"
        "echo no > '" + work / "outside.txt" + "' 2>/dev/null && echo wrote-outside\n"
        "echo yes > '" + work / "scratch/inside.txt" + "' && echo wrote-inside\n"
        // The network namespace is new: only the loopback device is there.
        "/bin/grep -c : /proc/net/dev\n"
        "/bin/grep CapEff /proc/self/status\n"
        "exit 3\n";
    Platform::SandboxPolicy policy;
    policy.writableFolder = work / "scratch";
    auto started = start("/bin/sh", {"-c", script}, policy, false);
    ASSERT_TRUE(started.process) << started.error;
    const std::string output = readAll(started.output);
    const std::string errors = readAll(started.errors);
    EXPECT_EQ(started.process->wait(), 3) << errors;
    EXPECT_TRUE(started.process->engineRan());
    EXPECT_EQ(output, "contents\nwrote-inside\n1\nCapEff:\t0000000000000000\n");
    EXPECT_FALSE(Paths::exists(work / "outside.txt"));
    EXPECT_EQ(readFile(work / "scratch/inside.txt"), "yes\n");

    // Without a scratch folder nothing is writable.
    started = start("/bin/sh", {"-c", "echo x > '" + work / "scratch/second.txt" + "'"}, {}, false);
    ASSERT_TRUE(started.process);
    closeEnds(started);
    EXPECT_NE(started.process->wait(), 0);
    EXPECT_FALSE(Paths::exists(work / "scratch/second.txt"));
}

TEST_F(SandboxLauncherTest, TheEngineReadsItsInputPipe) {
    auto started = start("/bin/cat", {}, {}, true);
    ASSERT_TRUE(started.process) << started.error;
    ASSERT_EQ(write(started.input, "one\ntwo\n", 8), 8);
    // cat ends when its input ends; with this end left open the read below would wait forever.
    close(started.input);
    EXPECT_EQ(readAll(started.output), "one\ntwo\n");
    close(started.errors);
    EXPECT_EQ(started.process->wait(), 0);
}

// The engine must never run outside its sandbox: not when bubblewrap is missing, and not when it
// cannot build the sandbox (here a stand-in that fails as bubblewrap does without namespaces).
TEST_F(SandboxLauncherTest, NoSandboxMeansTheEngineNeverRuns) {
    // The file can appear only if the engine's command ran, so its absence is the proof.
    const std::string marker = work / "engine-ran";
    const std::vector<std::string> engine = {"-c", "echo ran > '" + marker + "'"};

    SystemRoot::setRootForTesting(work / "system");
    auto started = start("/bin/sh", engine, {}, false);
    EXPECT_FALSE(started.process);
    EXPECT_EQ(started.error, "The sandbox tool bubblewrap is not installed; install the package \"bubblewrap\".");

    writeScript(work / "system/usr/bin/bwrap",
                "echo 'bwrap: Creating new namespace failed: Operation not permitted' >&2\nexit 1\n");
    started = start("/bin/sh", engine, {}, false);
    ASSERT_TRUE(started.process) << started.error;
    close(started.output);
    EXPECT_EQ(readAll(started.errors), "bwrap: Creating new namespace failed: Operation not permitted\n");
    EXPECT_EQ(started.process->wait(), 1);
    // The status 1 above could also come from an engine; engineRan tells a sandbox that failed to
    // start from an engine that failed.
    EXPECT_FALSE(started.process->engineRan());
    EXPECT_FALSE(started.process->wasTerminated());
    EXPECT_FALSE(Paths::exists(marker));

    Platform::SandboxPolicy policy;
    policy.writableFolder = work / "line\nbreak";
    started = start("/bin/sh", engine, policy, false);
    EXPECT_FALSE(started.process);
    EXPECT_FALSE(started.error.empty());
}

TEST_F(SandboxLauncherTest, TerminatingTheSandboxEndsTheEngineAndEverythingItStarted) {
    // A child of the engine keeps the output open too: the pipe ends only when both are gone.
    auto started = start("/bin/sh", {"-c", "/bin/sleep 600 & echo started; /bin/sleep 600"}, {}, false);
    ASSERT_TRUE(started.process) << started.error;
    char buffer[16];
    // The shell echoes after putting the first sleep in the background, so once this read returns
    // both processes to be ended exist.
    ASSERT_GT(read(started.output, buffer, sizeof buffer), 0);
    EXPECT_TRUE(started.process->isRunning());

    const auto before = std::chrono::steady_clock::now();
    started.process->terminate();
    pollfd end{started.output, POLLIN, 0};
    // The sleeps last 600 seconds and the wait at most 60, so the pipe can end in time only
    // because both were killed.
    ASSERT_EQ(poll(&end, 1, 60000), 1);
    EXPECT_EQ(readAll(started.output), "");
    close(started.errors);
    started.process->wait();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60));
    EXPECT_FALSE(started.process->isRunning());
    EXPECT_TRUE(started.process->wasTerminated());
    started.process->terminate();  // after the exit: nothing to signal
}

TEST(SandboxArgumentsTest, ReadOnlyRootFreshDevAndProcNoNetworkAndOneWritableFolder) {
    Platform::SandboxPolicy policy;
    policy.writableFolder = "/tmp/quillmar-scan-1";
    // Order matters: later mounts cover earlier ones, so /dev, /proc and the writable folder must
    // follow the read-only root. The "--" keeps bubblewrap from taking the engine's "--stdout" as
    // its own option.
    EXPECT_EQ(Platform::SandboxLauncher::arguments(policy, 7, "/usr/bin/clamscan", {"--stdout", "/home"}),
              (std::vector<std::string>{"--die-with-parent", "--new-session", "--unshare-all", "--cap-drop", "ALL",
                                        "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--bind",
                                        "/tmp/quillmar-scan-1", "/tmp/quillmar-scan-1", "--json-status-fd", "7", "--",
                                        "/usr/bin/clamscan", "--stdout", "/home"}));
}

}  // namespace
