#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Json.h"
#include "Paths.h"
#include "Platform/SystemRoot.h"
#include "Protection/Persistence.h"
#include "Protection/Quarantine.h"
#include "Shell.h"
#include "TestSupport.h"

namespace quillmar {
namespace {

mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

bool present(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Quarantine::Failure& failure) {
        return failure.message();
    }
    return "(no failure)";
}

class QuarantineTest : public ::testing::Test {
protected:
    void SetUp() override {
        downloads_ = Paths::home() + "/Downloads";
        testing::removeAll(Quarantine::directory());
        testing::removeAll(downloads_);
    }
    void TearDown() override {
        testing::removeAll(Quarantine::directory());
        testing::removeAll(downloads_);
        Shell::setAdminPromptForTesting("");
        Shell::setAlwaysPromptForTesting(false);
        SystemRoot::setRootForTesting("");
    }
    std::string downloads_;
};

TEST_F(QuarantineTest, AddListRestoreAndRefuseWhatIsInTheWay) {
    const std::string file = downloads_ + "/x";
    testing::writeFile(file, "suspicious bytes");
    chmod(file.c_str(), 0640);
    const auto entry = Quarantine::add(file, "ClamAV: Sig");
    EXPECT_FALSE(present(file));
    EXPECT_EQ(entry.storedPath, Quarantine::directory() + "/" + entry.id + "/x");
    EXPECT_EQ(entry.id.size(), 36u);
    EXPECT_EQ(entry.mode, 0640);
    EXPECT_EQ(entry.reason, "ClamAV: Sig");
    EXPECT_EQ(entry.name(), "x");
    EXPECT_EQ(modeOf(entry.storedPath), 0u);
    const auto slot = Paths::children(Quarantine::directory() + "/" + entry.id);
    EXPECT_EQ(slot.size(), 2u);
    const auto meta = Json::parse(testing::readFile(Quarantine::directory() + "/" + entry.id + "/meta.json"));
    ASSERT_TRUE(meta);
    EXPECT_EQ((*meta)["reason"], "ClamAV: Sig");
    EXPECT_EQ((*meta)["mode"], 0640);

    testing::writeFile(downloads_ + "/older", "x");
    const auto older = Quarantine::add(downloads_ + "/older", "YARA: Rule");
    (void)older;
    // An older entry written by hand, and a stray file and a damaged record, are skipped or sorted.
    testing::writeFile(Quarantine::directory() + "/.DS_Store", "x");
    testing::writeFile(Quarantine::directory() + "/BROKEN/meta.json", "{not json");
    auto listed = Quarantine::list();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(listed[0].date >= listed[1].date);

    Quarantine::restore(entry);
    EXPECT_EQ(testing::readFile(file), "suspicious bytes");
    EXPECT_EQ(modeOf(file), 0640u);
    EXPECT_FALSE(present(Quarantine::directory() + "/" + entry.id));

    // Restoring again, with the file back in place, changes nothing.
    const auto again = Quarantine::add(file, "again");
    testing::writeFile(file, "new file");
    EXPECT_EQ(failureOf([&] { Quarantine::restore(again); }), "Something already exists at ~/Downloads/x.");
    EXPECT_EQ(testing::readFile(file), "new file");
    // A dangling link in the way is something too.
    testing::removeAll(file);
    ASSERT_EQ(symlink("/nonexistent/target", file.c_str()), 0);
    EXPECT_EQ(failureOf([&] { Quarantine::restore(again); }), "Something already exists at ~/Downloads/x.");
    EXPECT_TRUE(present(file));
    EXPECT_TRUE(present(again.storedPath));
}

TEST_F(QuarantineTest, FoldersLinksAndRestoringIntoAVanishedFolder) {
    testing::writeFile(downloads_ + "/bundle/inner/a", std::string(10000, 'a'));
    chmod((downloads_ + "/bundle").c_str(), 0755);
    const auto folder = Quarantine::add(downloads_ + "/bundle", "folder");
    EXPECT_EQ(modeOf(folder.storedPath), 0u);
    EXPECT_GE(folder.size, 10000u);
    testing::removeAll(downloads_);
    Quarantine::restore(folder);
    EXPECT_EQ(testing::readFile(downloads_ + "/bundle/inner/a").size(), 10000u);
    EXPECT_EQ(modeOf(downloads_ + "/bundle"), 0755u);

    // A link is moved, never changed, and neither is what it points to.
    testing::writeFile(downloads_ + "/target", "t");
    chmod((downloads_ + "/target").c_str(), 0644);
    ASSERT_EQ(symlink((downloads_ + "/target").c_str(), (downloads_ + "/link").c_str()), 0);
    const auto link = Quarantine::add(downloads_ + "/link", "link");
    EXPECT_EQ(modeOf(downloads_ + "/target"), 0644u);
    Quarantine::restore(link);
    char target[256] = {};
    ASSERT_GT(readlink((downloads_ + "/link").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), downloads_ + "/target");

    EXPECT_EQ(failureOf([&] { Quarantine::add(downloads_ + "/gone", "x"); }), "The file no longer exists.");
    EXPECT_TRUE(Paths::children(Quarantine::directory()).empty());

    const auto locked = Quarantine::add(downloads_ + "/bundle", "folder");
    Quarantine::remove(locked);
    EXPECT_FALSE(present(Quarantine::directory() + "/" + locked.id));
}

TEST_F(QuarantineTest, ARecordThatCannotBeWrittenPutsTheItemBack) {
    const std::string file = downloads_ + "/x";
    testing::writeFile(file, "payload");
    chmod(file.c_str(), 0604);
    testing::makeDirs(Quarantine::directory());
    // A file-size limit makes every write of the record fail, even for root.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4, 4};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string said = failureOf([&] { Quarantine::add(file, "ClamAV: Sig"); });
        _exit(said.rfind("Couldn't move it: ", 0) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(testing::readFile(file), "payload");
    EXPECT_EQ(modeOf(file), 0604u);
    EXPECT_TRUE(Paths::children(Quarantine::directory()).empty());
}

TEST_F(QuarantineTest, SwitchingOffAStartUpItem) {
    testing::TempDir root;
    SystemRoot::setRootForTesting(root.path());
    testing::writeScript(root / "bin/launchctl", "echo \"$@\" >> " + root.path() + "/launchctl.log");
    for (const char* tool : {"mv", "chown", "chmod"})
        ASSERT_EQ(symlink(("/bin/" + std::string(tool)).c_str(), (root / "bin/" + tool).c_str()), 0);
    const std::string agentPlist = Paths::home() + "/Library/LaunchAgents/com.example.agent.plist";
    testing::writeFile(agentPlist, "<plist/>");

    PersistenceItem agent;
    agent.kind = PersistenceKind::userAgent;
    agent.title = "com.example.agent";
    agent.path = agentPlist;
    const auto entry = Quarantine::disable(agent);
    EXPECT_EQ(entry.reason, "Startup item switched off: com.example.agent");
    EXPECT_FALSE(present(agentPlist));
    EXPECT_EQ(testing::readFile(root / "launchctl.log"), "bootout gui/" + std::to_string(getuid()) + " " + agentPlist + "\n");
    Quarantine::restore(entry);
    EXPECT_TRUE(present(agentPlist));

    PersistenceItem cron;
    cron.kind = PersistenceKind::cron;
    cron.title = "job";
    cron.path = "/etc/crontab";
    EXPECT_EQ(failureOf([&] { Quarantine::disable(cron); }), "This item can't be switched off from Quillmar.");

    // A daemon needs the administrator: a dismissed prompt changes nothing and leaves no slot.
    const std::string daemonPlist = root / "Library/LaunchDaemons/com.example.daemon.plist";
    testing::writeFile(daemonPlist, "<plist/>");
    testing::writeScript(root / "prompt", "echo \"$3\" > " + root.path() + "/prompt.log\necho 'dismissed (-128)' >&2\nexit 126");
    Shell::setAdminPromptForTesting(root / "prompt");
    Shell::setAlwaysPromptForTesting(true);
    PersistenceItem daemon;
    daemon.kind = PersistenceKind::daemon;
    daemon.title = "com.example.daemon";
    daemon.path = daemonPlist;
    EXPECT_EQ(failureOf([&] { Quarantine::disable(daemon); }), "Cancelled.");
    EXPECT_TRUE(present(daemonPlist));
    EXPECT_TRUE(Paths::children(Quarantine::directory()).empty());
    const std::string line = testing::readFile(root / "prompt.log");
    EXPECT_EQ(line.rfind(Shell::quote(root / "bin/launchctl") + " 'bootout' 'system' " + Shell::quote(daemonPlist) +
                             " 2>/dev/null; ",
                         0),
              0u)
        << line;
}

TEST_F(QuarantineTest, AdministratorMoveGivesTheItemToTheUserAndBack) {
    // The prompt runs the line as it is (the test may already be root).
    testing::TempDir tools;
    testing::writeScript(tools / "prompt", "exec \"$1\" \"$2\" \"$3\"");
    Shell::setAdminPromptForTesting(tools / "prompt");
    Shell::setAlwaysPromptForTesting(true);
    const std::string file = downloads_ + "/it's \"odd\" $(name)";
    testing::writeFile(file, "odd");
    chmod(file.c_str(), 0600);
    const auto entry = Quarantine::addAsAdmin(file, "admin");
    EXPECT_FALSE(present(file));
    EXPECT_EQ(modeOf(entry.storedPath), 0u);
    EXPECT_EQ(entry.owner, getuid());
    ASSERT_EQ(Quarantine::list().size(), 1u);
    Quarantine::restore(entry);
    EXPECT_EQ(testing::readFile(file), "odd");
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST_F(QuarantineTest, ThroughTheProbe) {
    const std::string file = downloads_ + "/x";
    testing::writeFile(file, "bytes");
    const auto added = testing::runProgram(testing::probeBinary(), {"quarantine", "add", file, "ClamAV: Sig"});
    ASSERT_EQ(added.status, 0) << added.err;
    const auto entry = quarantineEntryFromJson(nlohmann::json::parse(added.out));
    ASSERT_TRUE(entry);
    const auto listed = testing::runProgram(testing::probeBinary(), {"quarantine", "list"});
    EXPECT_EQ(nlohmann::json::parse(listed.out)[0]["id"], entry->id);
    EXPECT_EQ(testing::runProgram(testing::probeBinary(), {"quarantine", "restore", entry->id}).status, 0);
    EXPECT_EQ(testing::readFile(file), "bytes");
    const auto again = testing::runProgram(testing::probeBinary(), {"quarantine", "restore", entry->id});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "No quarantined item has the id " + entry->id + ".\n");
}

TEST(QuarantineRecords, OlderRecordsWithoutOwnersStillRead) {
    const auto json = nlohmann::json::parse(R"({"id":"A","originalPath":"/x","storedPath":"/q/A/x",
        "date":"2025-01-31T10:00:00Z","reason":"r","mode":420,"size":3})");
    const auto entry = quarantineEntryFromJson(json);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->mode, 0644);
    EXPECT_FALSE(entry->owner);
    auto missing = json;
    missing.erase("size");
    EXPECT_FALSE(quarantineEntryFromJson(missing));
    EXPECT_EQ(quarantineEntryFromJson(toJson(*entry)), entry);
}

}  // namespace
}  // namespace quillmar
