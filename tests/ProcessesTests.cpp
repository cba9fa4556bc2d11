// Per-app process sampling: names for tools and processes, grouping, owners and loads over a fake
// /proc, a warm sample that allocates nothing per process, and real processes the test starts (a
// busy loop, and a child running as another user) seen through the probe.
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "AllocationCounter.h"
#include "Performance/Processes.h"
#include "Platform/ProcessSignal.h"
#include "Platform/ProcessTable.h"
#include "TestSupport.h"

namespace quillmar {
namespace {

using namespace quillmar::testing;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

TEST(ProcessNames, DisplayNameOfAToolSkipsVersionsAndHousekeepingFolders) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/git", "git"},
        {"/x/tool/2.0.1/bin/current", "tool"},
        {"/x/tool/v2.3/bin", "tool"},
        {"/opt/node/v20.11.1/bin/node", "node"},
        {"/usr/libexec/sbin/helper", "helper"},
        {"/usr/lib/jvm/versions/17/bin/java", "java"},
        {"/x/tool/v/bin", "tool"},                 // "v" alone is version-like
        {"/x/tool/1-2-3", "tool"},
        {"/x/tool/v1-2", "v1-2"},                  // after "v" only digits and dots
        {"/x/tool/2.0b", "2.0b"},
        {"/x/App/Versions/Current", "Current"},    // skipped words are exact, case and all
        {"/x/App/Versions", "Versions"},
        {"/x//tool///bin/", "tool"},               // empty parts are dropped
        {"/bin/current/2.0", "2.0"},               // every part skipped: the last one
        {"/", "/"},                                // no parts: the path itself
        {"", ""},
        {"relative/tool", "tool"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(ProcessSampler::displayName(path), name) << path;
}

TEST(ProcessNames, FriendlyProcessNameKeepsTheLastDottedPart) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"com.example.Agent", "Agent"},
        {"Google Chrome Helper.app", "Google Chrome Helper.app"},  // a space keeps it whole
        {"bash", "bash"},
        {"python3.11", "11"},
        {"a..b", "b"},
        {"trailing.", "trailing"},
        {".hidden", "hidden"},
        {"...", "..."},  // only dots: whole
        {"", ""},
    };
    for (const auto& [name, friendly] : cases) EXPECT_EQ(ProcessSampler::friendlyProcessName(name), friendly) << name;
}

TEST(ProcessNames, ApplicationIDOfTheDesktopsAppUnits) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.TextEditor-4242.scope",
         "org.gnome.TextEditor"},
        {"/app.slice/app-org.gnome.TextEditor-4242.scope", "org.gnome.TextEditor"},  // no launcher
        {"/app.slice/app-xterm-77.scope", "xterm"},
        {"/app.slice/app-flatpak-org.mozilla.firefox-3118.scope", "org.mozilla.firefox"},
        {"/app.slice/app-firefox\\x2desr-9.scope", "firefox-esr"},  // escaped dash
        {"/app.slice/app-gnome-org.gnome.Evolution\\x2dalarm\\x2dnotify@autostart.service",
         "org.gnome.Evolution-alarm-notify"},
        {"/app.slice/app-org.kde.konsole@0123abcd.service", "org.kde.konsole"},
        {"/app.slice/app-KDE-org.kde.dolphin@5.service", "org.kde.dolphin"},
        {"/app.slice/app-org.gnome.Terminal.slice/vte-spawn-9f1c.scope", ""},  // what runs in a tab
        {"/app.slice/app-org.gnome.Terminal.slice", ""},
        {"/app.slice/app-nodash.scope", ""},  // no random part: not the desktop's form
        {"/user.slice/user-1000.slice/session-2.scope", ""},
        {"/system.slice/cron.service", ""},
        {"", ""},
    };
    for (const auto& [path, id] : cases) EXPECT_EQ(ProcessSampler::applicationID(path), id) << path;
}

TEST(ProcessNames, ScriptOfAnInterpretersCommandLine) {
    auto line = [](std::initializer_list<std::string> arguments) {
        std::string text;
        for (const auto& argument : arguments) text.append(argument).push_back('\0');
        return text;
    };
    struct Case {
        std::string executable;
        std::string commandLine;
        std::string script;
    };
    const std::vector<Case> cases = {
        {"/usr/bin/python3.11", line({"python3", "/home/u/hog.py", "--big"}), "/home/u/hog.py"},
        {"/usr/bin/python3.11", line({"python3", "-u", "train.py"}), "train.py"},
        {"/usr/bin/python3", line({"python3", "-m", "http.server", "8000"}), "http.server"},
        {"/usr/bin/python3", line({"python3"}), ""},
        {"/usr/bin/python3", "", ""},
        {"/usr/bin/perl5.36", line({"perl", "-w", "tool.pl"}), "tool.pl"},
        {"/usr/bin/node", line({"node", "--inspect", "server.js"}), "server.js"},
        {"/usr/bin/bash", line({"bash", "-c", "sleep 1"}), "sleep 1"},
        {"/usr/bin/pythonista", line({"pythonista", "x.py"}), ""},  // not an interpreter's name
        {"/usr/bin/gedit", line({"gedit", "notes.txt"}), ""},
        {"/usr/bin/python3", std::string("python3\0/a.py", 13), "/a.py"},  // the last argument without its NUL
    };
    for (const auto& c : cases) EXPECT_EQ(ProcessSampler::script(c.executable, c.commandLine), c.script) << c.executable;
}

uint64_t pageSize() { return static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)); }

// A fake /proc under a temporary "/".
class FakeProc final {
public:
    struct Process {
        int pid = 0;
        std::string comm;
        uint64_t ticks = 0;                // utime; stime is 0
        uint64_t pages = 0;                // resident pages
        std::optional<uid_t> owner;        // the owner of /proc/PID; this user's when absent
        std::optional<std::string> exe;    // no link when absent
        bool kernelThread = false;
        uint64_t start = 100;                  // clock ticks after boot
        int tty = 0;                           // the controlling terminal's device; 0 for none
        std::optional<std::string> cgroup;     // the cgroup file's text
        std::vector<std::string> cmdline;      // the arguments, program first
        std::optional<std::string> cwd;        // the working folder link
        std::optional<std::string> rollup;     // the smaps_rollup file's text
    };

    FakeProc() { makeDirs(dir_ / "proc"); }
    const std::string& root() const { return dir_.path(); }

    void add(const Process& process) const {
        const std::string folder = dir_ / ("proc/" + std::to_string(process.pid));
        const uint64_t flags = process.kernelThread ? 0x00208040 : 0x00400100;
        writeFile(folder + "/stat", std::to_string(process.pid) + " (" + process.comm + ") S 1 1 1 " +
                                        std::to_string(process.tty) + " -1 " + std::to_string(flags) + " 0 0 0 0 " +
                                        std::to_string(process.ticks) + " 0 0 0 20 0 1 0 " +
                                        std::to_string(process.start) + " 4096000 " + std::to_string(process.pages) +
                                        " 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n");
        // What the sampler must not need: the status file says something else.
        writeFile(folder + "/status", "Name:\tdecoy\nUid:\t12345\t12345\t12345\t12345\nVmRSS:\t999999 kB\n");
        if (process.owner) {
            EXPECT_EQ(::chown(folder.c_str(), *process.owner, static_cast<gid_t>(-1)), 0) << folder;
        }
        ::unlink((folder + "/exe").c_str());
        if (process.exe) {
            EXPECT_EQ(::symlink(process.exe->c_str(), (folder + "/exe").c_str()), 0);
        }
        if (process.cgroup) writeFile(folder + "/cgroup", *process.cgroup);
        if (!process.cmdline.empty()) {
            std::string arguments;
            for (const auto& argument : process.cmdline) arguments.append(argument).push_back('\0');
            writeFile(folder + "/cmdline", arguments);
        }
        if (process.rollup) writeFile(folder + "/smaps_rollup", *process.rollup);
        ::unlink((folder + "/cwd").c_str());
        if (process.cwd) {
            EXPECT_EQ(::symlink(process.cwd->c_str(), (folder + "/cwd").c_str()), 0);
        }
    }

    void remove(int pid) const { removeAll(dir_ / ("proc/" + std::to_string(pid))); }

private:
    TempDir dir_;
};

const AppUsage* groupWithKey(const std::vector<AppUsage>& groups, const std::string& key) {
    for (const auto& group : groups) {
        if (group.key == key) return &group;
    }
    return nullptr;
}

TEST(ProcessSampler, GroupsByOutermostBundleElseExecutableElseKernelName) {
    FakeProc proc;
    const std::string outer = "/Applications/Studio.app";
    proc.add({10, "Studio", 0, 300, {}, outer + "/Contents/MacOS/Studio"});
    proc.add({11, "Helper", 0, 500, {}, outer + "/Contents/Frameworks/Studio Helper.app/Contents/MacOS/Studio Helper"});
    proc.add({12, "renderer", 0, 500, {}, outer + "/Contents/Frameworks/Render.app/Contents/MacOS/com.studio.renderer"});
    proc.add({20, "node", 0, 100, {}, "/home/u/.nvm/versions/node/v20.11.1/bin/node"});
    proc.add({21, "node", 0, 50, {}, "/home/u/.nvm/versions/node/v20.11.1/bin/node"});
    proc.add({30, "kworker/0:1", 0, 0, {}, std::nullopt, true});
    proc.add({31, "kworker/0:1", 0, 0, {}, "/usr/bin/never-read", true});
    proc.add({40, "gone-binary", 0, 70, {}, "/opt/tool/bin/agent (deleted)"});
    proc.add({50, "", 0, 10, {}, std::nullopt});  // no name at all: left out
    writeFile(proc.root() + "/proc/self/stat", "not a process\n");
    writeFile(proc.root() + "/proc/meminfo", "MemTotal: 1 kB\n");

    ProcessSampler sampler(proc.root());
    const auto groups = sampler.sample();
    ASSERT_EQ(groups.size(), 4u);

    const auto* studio = groupWithKey(groups, outer);
    ASSERT_NE(studio, nullptr);
    EXPECT_EQ(studio->name, "Studio");
    EXPECT_EQ(studio->bundlePath, outer);
    EXPECT_EQ(studio->processCount, 3);
    EXPECT_EQ(studio->pids, (std::vector<int32_t>{10, 11, 12}));
    EXPECT_EQ(studio->memory, (300u + 500 + 500) * pageSize());
    // Strictly larger: of the two 500 KiB helpers the first stays the main process.
    EXPECT_EQ(studio->mainProcess, "Studio Helper");
    EXPECT_EQ(studio->mainProcessMemory, 500u * pageSize());
    EXPECT_TRUE(studio->ownedByUser);
    EXPECT_EQ(studio->cpu, 0);

    const auto* node = groupWithKey(groups, "/home/u/.nvm/versions/node/v20.11.1/bin/node");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->name, "node");
    EXPECT_FALSE(node->bundlePath.has_value());
    EXPECT_EQ(node->processCount, 2);
    EXPECT_EQ(node->mainProcess, "node");
    EXPECT_EQ(node->mainProcessMemory, 100u * pageSize());

    const auto* kworker = groupWithKey(groups, "proc:kworker/0:1");
    ASSERT_NE(kworker, nullptr);
    EXPECT_EQ(kworker->name, "kworker/0:1");
    EXPECT_EQ(kworker->processCount, 2);
    EXPECT_EQ(kworker->memory, 0u);
    EXPECT_FALSE(kworker->mainProcess.has_value());
    EXPECT_EQ(kworker->ownedByUser, ::getuid() == 0);  // kernel threads run as root

    const auto* agent = groupWithKey(groups, "/opt/tool/bin/agent");
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->name, "agent");
}

// A rollup as the kernel writes it, with the given proportional set in KiB.
std::string rollupWithPss(uint64_t kibibytes) {
    return "5563f10d1000-7ffeb7c6a000 ---p 00000000 00:00 0                          [rollup]\n"
           "Rss:                1712 kB\n"
           "Pss:      " + std::to_string(kibibytes) + " kB\n"
           "Pss_Dirty:           116 kB\n"
           "Shared_Clean:       1556 kB\n";
}

// Summed resident sets counted a shared library once in every process that maps it: forty
// helpers of one app showed as gigabytes. A member's footprint is its proportional set, and the
// resident set stands in only where the rollup cannot be read or makes no sense.
TEST(ProcessSampler, RegressionFootprintIsTheProportionalSetElseTheResidentSet) {
    FakeProc proc;
    const std::string app = "/Applications/Studio.app/Contents/MacOS/";
    proc.add({10, "Studio", 0, 3000, {}, app + "Studio", false, 100, 0, {}, {}, {}, rollupWithPss(4000)});
    proc.add({11, "Helper", 0, 2000, {}, app + "Helper", false, 100, 0, {}, {}, {}, rollupWithPss(6000)});
    proc.add({12, "Plain", 0, 50, {}, app + "Plain"});  // no rollup (another user's): its resident set
    proc.add({13, "Odd", 0, 60, {}, app + "Odd", false, 100, 0, {}, {}, {}, std::string("Rss: 12 kB\nPss: lots\n")});
    proc.add({14, "Bare", 0, 70, {}, app + "Bare", false, 100, 0, {}, {}, {}, std::string("Rss: 12 kB\n")});
    // A process without resident pages has no map worth walking, whatever its rollup says.
    proc.add({15, "Empty", 0, 0, {}, app + "Empty", false, 100, 0, {}, {}, {}, rollupWithPss(9999)});

    ProcessSampler sampler(proc.root());
    const auto groups = sampler.sample();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].memory, (4000u + 6000) * 1024 + (50u + 60 + 70) * pageSize());
    EXPECT_EQ(groups[0].mainProcess, "Helper");  // the larger proportional set, not the larger resident set
    EXPECT_EQ(groups[0].mainProcessMemory, 6000u * 1024);
}

// Walking a process's pages for its rollup costs a tenth of a second for a large one, so a sample
// reads what it can afford, largest first, and a read share carries the footprint until the next
// read.
TEST(ProcessSampler, RollupsAreSpreadOverSamplesAndAReadShareCarriesOver) {
    FakeProc proc;
    const uint64_t page = pageSize();
    const uint64_t big = (40ull << 20) / page;  // 40 MiB resident each: one fits the budget per sample
    proc.add({10, "first", 0, big, {}, "/usr/bin/first", false, 100, 0, {}, {}, {}, rollupWithPss(10240)});
    proc.add({11, "second", 0, big + 1, {}, "/usr/bin/second", false, 100, 0, {}, {}, {}, rollupWithPss(20480)});
    ProcessSampler sampler(proc.root());
    const auto start = Clock::now();

    auto memoryOf = [](const std::vector<AppUsage>& groups, const std::string& key) {
        const auto* group = groupWithKey(groups, key);
        return group ? group->memory : 0;
    };
    auto groups = sampler.sample(start);
    EXPECT_EQ(memoryOf(groups, "/usr/bin/second"), 20480u * 1024) << "the largest is read first";
    EXPECT_EQ(memoryOf(groups, "/usr/bin/first"), big * page) << "over the budget: its resident set for now";
    groups = sampler.sample(start + seconds(2));
    EXPECT_EQ(memoryOf(groups, "/usr/bin/first"), 10240u * 1024);
    EXPECT_EQ(memoryOf(groups, "/usr/bin/second"), 20480u * 1024);

    // The resident set doubles; the share read before (a quarter) carries the footprint along
    // until the next read.
    proc.add({10, "first", 0, 2 * big, {}, "/usr/bin/first", false, 100, 0, {}, {}, {}, rollupWithPss(1)});
    groups = sampler.sample(start + seconds(4));
    EXPECT_EQ(memoryOf(groups, "/usr/bin/first"), 2u * 10240 * 1024);

    // A later process with the same id is read afresh.
    proc.add({10, "first", 0, 2 * big, {}, "/usr/bin/first", false, 900, 0, {}, {}, {}, rollupWithPss(3000)});
    groups = sampler.sample(start + seconds(6));
    EXPECT_EQ(memoryOf(groups, "/usr/bin/first"), 3000u * 1024);
}

const AppUsage* groupWithPid(const std::vector<AppUsage>& groups, int32_t pid) {
    for (const auto& group : groups) {
        if (std::find(group.pids.begin(), group.pids.end(), pid) != group.pids.end()) return &group;
    }
    return nullptr;
}

// Grouped by executable alone, "python3.11 · 2 processes" held a memory hog and an unrelated
// Python program, and Quit would have ended both. A row is one application: the app the desktop
// started in its own scope (named by its desktop entry), else one program with its script.
TEST(ProcessSampler, RegressionGroupsByApplicationNeverByExecutableAlone) {
    FakeProc proc;
    const std::string python = "/usr/bin/python3.11";
    const std::string session = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";
    const std::string terminalTab = session + "app-org.gnome.Terminal.slice/vte-spawn-9f1c.scope\n";
    const std::string editorScope = session + "app-gnome-org.gnome.TextEditor-4242.scope\n";
    const std::string xtermScope = session + "app-xterm-77.scope\n";
    const int pts = 34816;  // /dev/pts/0
    // Python programs run from a terminal tab: one row per script, a relative script read from
    // the program's working folder.
    proc.add({10, "python3", 0, 900, {}, python, false, 100, pts, terminalTab, {"python3", "/home/u/hog.py"}});
    proc.add({11, "python3", 0, 100, {}, python, false, 100, pts, terminalTab, {"python3", "-u", "serve.py"}, "/home/u/site"});
    proc.add({12, "python3", 0, 100, {}, python, false, 100, pts, terminalTab, {"python3", "serve.py"}, "/home/u/other"});
    proc.add({13, "python3", 0, 100, {}, python, false, 100, pts, terminalTab, {"python3", "/home/u/hog.py"}});
    proc.add({14, "python3", 0, 100, {}, python, false, 100, pts, terminalTab, {"python3", "-m", "http.server"}});
    // An app the desktop started in its own scope: its programs are one row.
    proc.add({20, "gnome-text-edit", 0, 300, {}, "/usr/bin/gnome-text-editor", false, 100, 0, editorScope});
    proc.add({21, "editor-helper", 0, 100, {}, "/usr/libexec/editor-helper", false, 100, 0, editorScope});
    // A terminal started in its own scope; what runs on its terminal is not the terminal app.
    proc.add({30, "xterm", 0, 100, {}, "/usr/bin/xterm", false, 100, 0, xtermScope});
    proc.add({31, "bash", 0, 100, {}, "/usr/bin/bash", false, 100, pts, xtermScope, {"bash"}});
    proc.add({32, "tool", 0, 100, {}, "/home/u/bin/tool", false, 100, pts, xtermScope, {"/home/u/bin/tool"}});
    writeFile(proc.root() + "/usr/share/applications/org.gnome.TextEditor.desktop",
              "[Desktop Entry]\nName=Text Editor\nExec=gnome-text-editor\n[Desktop Action new]\nName=New Window\n");

    ProcessSampler sampler(proc.root());
    const auto groups = sampler.sample();
    const std::vector<std::vector<int32_t>> rows{{10, 13}, {11}, {12}, {14}, {20, 21}, {30}, {31}, {32}};
    for (const auto& members : rows) {
        const AppUsage* group = groupWithPid(groups, members.front());
        ASSERT_NE(group, nullptr) << members.front();
        EXPECT_EQ(group->pids, members) << group->key;
    }
    EXPECT_EQ(groups.size(), rows.size());
    EXPECT_EQ(groupWithPid(groups, 10)->name, "hog.py");
    EXPECT_EQ(groupWithPid(groups, 11)->name, "serve.py");
    EXPECT_EQ(groupWithPid(groups, 14)->name, "http.server");
    EXPECT_EQ(groupWithPid(groups, 20)->name, "Text Editor");
    EXPECT_EQ(groupWithPid(groups, 30)->name, "xterm");
    EXPECT_EQ(groupWithPid(groups, 31)->name, "bash");
}

TEST(ProcessSampler, NamesWithParenthesesAndSpacesAreReadWhole) {
    FakeProc proc;
    proc.add({7, "Web Content (x) )", 123, 10, {}, std::nullopt});
    ProcessSampler sampler(proc.root());
    const auto groups = sampler.sample();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].key, "proc:Web Content (x) )");
}

TEST(ProcessSampler, AnotherUsersMemberClearsOwnedByUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "Needs root to give fake processes another owner.";
    FakeProc proc;
    const uid_t other = 65534;
    proc.add({10, "mine", 0, 10, {}, "/usr/bin/mine"});
    proc.add({20, "mixed", 0, 10, {}, "/usr/bin/mixed"});
    proc.add({21, "mixed", 0, 10, other, "/usr/bin/mixed"});
    proc.add({30, "daemon", 0, 10, other, "/usr/sbin/daemon"});
    ProcessSampler sampler(proc.root());
    const auto groups = sampler.sample();
    EXPECT_TRUE(groupWithKey(groups, "/usr/bin/mine")->ownedByUser);
    EXPECT_FALSE(groupWithKey(groups, "/usr/bin/mixed")->ownedByUser);
    EXPECT_FALSE(groupWithKey(groups, "/usr/sbin/daemon")->ownedByUser);
}

TEST(ProcessSampler, LoadIsProcessorTimeOverElapsedTime) {
    const uint64_t ticksPerSecond = static_cast<uint64_t>(::sysconf(_SC_CLK_TCK));
    FakeProc proc;
    proc.add({10, "worker", 1000, 10, {}, "/usr/bin/worker"});
    proc.add({11, "worker", 1000, 10, {}, "/usr/bin/worker"});
    proc.add({20, "reused", 5 * ticksPerSecond, 10, {}, "/usr/bin/reused"});
    ProcessSampler sampler(proc.root());
    const auto start = Clock::now();
    for (const auto& group : sampler.sample(start)) EXPECT_EQ(group.cpu, 0) << group.key;  // nothing to compare with

    // Two seconds later: 10 used one second, 11 half a second; 20 is a new process with the old id
    // (less time than before), 30 is new.
    proc.add({10, "worker", 1000 + ticksPerSecond, 10, {}, "/usr/bin/worker"});
    proc.add({11, "worker", 1000 + ticksPerSecond / 2, 10, {}, "/usr/bin/worker"});
    proc.add({20, "reused", ticksPerSecond, 10, {}, "/usr/bin/reused"});
    proc.add({30, "fresh", 9 * ticksPerSecond, 10, {}, "/usr/bin/fresh"});
    auto groups = sampler.sample(start + seconds(2));
    EXPECT_DOUBLE_EQ(groupWithKey(groups, "/usr/bin/worker")->cpu, 0.75);
    EXPECT_EQ(groupWithKey(groups, "/usr/bin/reused")->cpu, 0);
    EXPECT_EQ(groupWithKey(groups, "/usr/bin/fresh")->cpu, 0);

    // A process that ended drops out; the others go on from this sample's times.
    proc.remove(11);
    proc.add({20, "reused", 3 * ticksPerSecond, 10, {}, "/usr/bin/reused"});
    groups = sampler.sample(start + seconds(4));
    EXPECT_EQ(groupWithKey(groups, "/usr/bin/worker")->processCount, 1);
    EXPECT_EQ(groupWithKey(groups, "/usr/bin/worker")->cpu, 0);
    EXPECT_DOUBLE_EQ(groupWithKey(groups, "/usr/bin/reused")->cpu, 1.0);
}

TEST(ProcessSampler, AnUnreadableListGivesNothingAndVanishedProcessesAreSkipped) {
    const uint64_t ticksPerSecond = static_cast<uint64_t>(::sysconf(_SC_CLK_TCK));
    FakeProc proc;
    proc.add({10, "worker", 0, 10, {}, "/usr/bin/worker"});
    ProcessSampler sampler(proc.root());
    const auto start = Clock::now();
    sampler.sample(start);

    const std::string hidden = proc.root() + "/proc-away";
    ASSERT_EQ(::rename((proc.root() + "/proc").c_str(), hidden.c_str()), 0);
    ProcessSampler missing(proc.root());
    EXPECT_TRUE(missing.sample().empty());
    ASSERT_EQ(::rename(hidden.c_str(), (proc.root() + "/proc").c_str()), 0);

    // A process whose files vanished between listing and reading is skipped.
    proc.add({11, "brief", 0, 10, {}, "/usr/bin/brief"});
    ::unlink((proc.root() + "/proc/11/stat").c_str());
    proc.add({10, "worker", ticksPerSecond, 10, {}, "/usr/bin/worker"});
    const auto groups = sampler.sample(start + seconds(1));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_DOUBLE_EQ(groups[0].cpu, 1.0);
}

TEST(ProcessSampler, AWarmSampleAllocatesNothingPerProcess) {
    // The same groups with 20 and with 200 members: the cost per group stays, none per process.
    const auto allocationsOfWarmSample = [](int members) {
        FakeProc proc;
        for (int index = 0; index < members; ++index) {
            const int pid = 100 + index;
            proc.add({pid, "sleeper", static_cast<uint64_t>(index), 10, {}, "/usr/bin/sleeper", false, 100, 0, {}, {}, {},
                      rollupWithPss(8)});
            proc.add({5000 + pid, "kthread", 0, 0, {}, std::nullopt, true});
            proc.add({9000 + pid, "Helper", 0, static_cast<uint64_t>(index + 1),
                      {}, "/Applications/Big.app/Contents/Frameworks/Helper.app/Contents/MacOS/Helper"});
        }
        ProcessSampler sampler(proc.root());
        const auto start = Clock::now();
        sampler.sample(start);
        sampler.sample(start + seconds(1));
        const uint64_t before = allocationCount();
        auto groups = sampler.sample(start + seconds(2));
        const uint64_t made = allocationCount() - before;
        EXPECT_EQ(groups.size(), 3u);
        return made;
    };
    const uint64_t few = allocationsOfWarmSample(20);
    const uint64_t many = allocationsOfWarmSample(200);
    // Each group's list of ids grows by doubling: a handful more allocations, not hundreds.
    EXPECT_LE(many, few + 3 * 4) << "20 members: " << few << ", 200 members: " << many;
}

// --- Real processes, seen through the probe.

struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// A signal reaches a process only while it is the one identified: the same id with another start
// time or another executable (as after the id was handed on) gets nothing, and neither does a
// process that has ended. The process is a copy of sleep of the test's own.
TEST(ProcessSignal, ReachesOnlyTheProcessItIdentified) {
    TempDir dir;
    const std::string program = dir / "sleeper";
    std::filesystem::copy_file("/bin/sleep", program);
    Child child;
    child.pid = ::fork();
    if (child.pid == 0) {
        ::execl(program.c_str(), program.c_str(), "300", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child.pid, 0);
    std::optional<Platform::ProcessIdentity> seen;
    for (int i = 0; i < 400 && !(seen && seen->executable == program); ++i) {
        seen = Platform::ProcessSignal::identify(child.pid);
        if (!(seen && seen->executable == program)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(seen && seen->executable == program);
    EXPECT_TRUE(Platform::ProcessSignal::stillRuns(*seen));

    Platform::ProcessIdentity later = *seen;
    later.startTicks += 1;
    Platform::ProcessIdentity other = *seen;
    other.executable = "/usr/bin/other";
    for (const auto& stranger : {later, other, Platform::ProcessIdentity{seen->pid, seen->startTicks, ""}}) {
        EXPECT_FALSE(Platform::ProcessSignal::stillRuns(stranger));
        EXPECT_FALSE(Platform::ProcessSignal::send(stranger, SIGKILL));
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child.pid, &status, WNOHANG), 0) << "the process was signalled";

    EXPECT_TRUE(Platform::ProcessSignal::send(*seen, SIGKILL));
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    child.pid = -1;
    EXPECT_FALSE(Platform::ProcessSignal::stillRuns(*seen));
    EXPECT_FALSE(Platform::ProcessSignal::send(*seen, SIGKILL));
}

// The executable the kernel shows for a process now, or empty.
std::string currentExecutable(pid_t pid) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? std::string() : target.string();
}

// Waits, on the kernel's own answer, until the process runs the program; false after 10 s.
bool runsProgram(pid_t pid, const std::string& program) {
    for (int i = 0; i < 1000; ++i) {
        if (currentExecutable(pid) == program) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The table keeps what it read of a process between listings. A process that runs another
// program under the same id is read with the new executable: at once when the new program has
// another name, and within a few listings when it has the same name.
TEST(ProcessTable, RegressionAProcessThatRunsAnotherProgramIsReadWithItsNewExecutable) {
    TempDir dir;
    const std::string first = dir / "waiter", second = dir / "other/waiter", last = dir / "sleeper";
    std::filesystem::create_directories(dir / "other");
    std::filesystem::copy_file("/bin/sh", first);
    std::filesystem::copy_file("/bin/sh", second);
    std::filesystem::copy_file("/bin/sleep", last);
    const std::string script = "read line; exec " + second + " -c 'read line; exec " + last + " 300'";
    int lines[2];
    ASSERT_EQ(::pipe(lines), 0);
    Child child;
    child.pid = ::fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
        ::dup2(lines[0], 0);
        ::close(lines[1]);
        ::execl(first.c_str(), first.c_str(), "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(lines[0]);
    auto next = [&] { ASSERT_EQ(::write(lines[1], "\n", 1), 1); };

    Platform::ProcessTable table;
    std::vector<int32_t> ids;
    Platform::ProcessReading reading;
    auto readChild = [&] {
        EXPECT_TRUE(table.listIDs(ids));
        return table.read(child.pid, reading) ? std::string(reading.executable) : std::string("(unread)");
    };
    ASSERT_TRUE(runsProgram(child.pid, first));
    EXPECT_EQ(readChild(), first);
    EXPECT_EQ(reading.shortName, "waiter");
    const uint64_t started = reading.startTicks;

    next();
    ASSERT_TRUE(runsProgram(child.pid, second));
    std::string seen = readChild();
    for (int listing = 1; listing < 9 && seen != second; ++listing) seen = readChild();
    EXPECT_EQ(seen, second) << "a program of the same name was not seen within 8 listings";
    EXPECT_EQ(reading.startTicks, started);

    next();
    ASSERT_TRUE(runsProgram(child.pid, last));
    EXPECT_EQ(readChild(), last);
    EXPECT_EQ(reading.shortName, "sleeper");

    ::kill(child.pid, SIGKILL);
    ASSERT_EQ(::waitpid(child.pid, nullptr, 0), child.pid);
    EXPECT_FALSE(table.read(child.pid, reading)) << "a process that ended was read from a kept file";
    ASSERT_TRUE(table.listIDs(ids));
    EXPECT_FALSE(table.read(child.pid, reading));
    child.pid = -1;
    ::close(lines[1]);
}

nlohmann::json probeProcesses(const std::string& interval) {
    const auto result = runProgram(probeBinary(), {"processes", "2", "--interval", interval});
    EXPECT_EQ(result.status, 0) << result.err;
    return nlohmann::json::parse(result.out);
}

const nlohmann::json* groupWithProcess(const nlohmann::json& groups, pid_t pid) {
    for (const auto& group : groups) {
        for (const auto& member : group["pids"]) {
            if (member.get<pid_t>() == pid) return &group;
        }
    }
    return nullptr;
}

TEST(ProcessSamplerProbe, ABusyLoopShowsAsLoad) {
    Child busy;
    busy.pid = ::fork();
    ASSERT_GE(busy.pid, 0);
    if (busy.pid == 0) {
        // On a busy machine a plain loop may get a small share of a core. As root, give it a
        // session (and so a scheduling group) of its own at the highest priority; elsewhere these
        // calls fail and the retries below have to do.
        ::setsid();
        ::setpriority(PRIO_PROCESS, 0, -20);
        if (FILE* group = std::fopen("/proc/self/autogroup", "w")) {
            std::fputs("-20", group);
            std::fclose(group);
        }
        const auto end = Clock::now() + seconds(30);
        volatile uint64_t spins = 0;
        while (Clock::now() < end) spins = spins + 1;
        _exit(0);
    }
    // On a loaded machine a second can go by with the loop barely scheduled: try a few samples.
    double best = 0;
    for (int attempt = 0; attempt < 5 && best <= 0.5; ++attempt) {
        const auto groups = probeProcesses("1");
        const auto* group = groupWithProcess(groups, busy.pid);
        ASSERT_NE(group, nullptr) << groups.dump(1);
        best = std::max(best, (*group)["cpu"].get<double>());
    }
    EXPECT_GT(best, 0.5);
}

TEST(ProcessSamplerProbe, AChildRunningAsAnotherUserClearsOwnedByUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "Needs root to start a child as another user.";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    Child other;
    other.pid = ::fork();
    ASSERT_GE(other.pid, 0);
    if (other.pid == 0) {
        ::close(ready[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(1);
        const char ok = 'y';
        if (::write(ready[1], &ok, 1) != 1) _exit(1);
        ::close(ready[1]);
        while (true) ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    const ssize_t got = ::read(ready[0], &answer, 1);
    ::close(ready[0]);
    ASSERT_EQ(got, 1) << "The child could not drop its privileges.";

    const auto groups = probeProcesses("0.2");
    const auto* group = groupWithProcess(groups, other.pid);
    ASSERT_NE(group, nullptr) << groups.dump(1);
    EXPECT_FALSE((*group)["ownedByUser"].get<bool>()) << group->dump(1);

    // The probe's own group runs as this user only.
    bool sawOwn = false;
    for (const auto& entry : groups) {
        if (entry["name"] == "quillmar-probe") {
            sawOwn = true;
            EXPECT_TRUE(entry["ownedByUser"].get<bool>());
        }
    }
    EXPECT_TRUE(sawOwn);
}

}  // namespace
}  // namespace quillmar
