/*
 * Exercises a quarantine store on a real file system: items move into a slot of their own, lose
 * their permission bits, and later go back or are destroyed. The fixture clears the store and the
 * Downloads folder around each test and resets the process-wide overrides for the system root and
 * the administrator prompt. Expected refusals are turned into text and compared with the sentence
 * a user would read. Crashes, write limits, mounts and dropped privileges are played out in child
 * processes, which report through an exit status or a string of failures, empty for success. Most
 * checks come down to one rule: whatever fails, an item's bytes are where they were or in the
 * quarantine.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "Json.h"
#include "Model.h"
#include "Paths.h"
#include "Platform/SystemRoot.h"
#include "Protection/Persistence.h"
#include "Protection/Quarantine.h"
#include "ChildProcess.h"
#include "TestSupport.h"
#include "Text.h"

namespace quillmar {
namespace {

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type:
// 0100640 & 07777 gives 0640. When lstat fails the zeroed struct yields 0, the same value as a
// locked item, so the expectation above the return is what tells the two apart.
mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A dangling link counts as present, because lstat does not follow it. Every lstat error reads as
// absent, including a parent folder that may not be searched.
bool present(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// Catches only Quarantine::Failure; any other exception passes through to the caller. The fixed
// text for success lets a test compare one string for both outcomes.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Quarantine::Failure& failure) {
        return failure.message();
    }
    return "(no failure)";
}

// Waits (boundedly) until the file exists.
bool appears(const std::string& path) {
    // 6000 tries with a pause of 10 ms each give up after roughly a minute.
    for (int tries = 0; tries < 6000; ++tries) {
        if (present(path)) return true;
        usleep(10'000);
    }
    return false;
}

// Falls back to 65534 when the system has no such account. The passwd record belongs to the C
// library and later lookups may overwrite it, so only the number is taken from it.
uid_t nobodyUser() {
    const passwd* nobody = getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

gid_t nobodyGroup() {
    const passwd* nobody = getpwnam("nobody");
    return nobody ? nobody->pw_gid : 65534;
}

// Hands a folder and everything in it to the unprivileged user.
void giveToNobody(const std::string& path) {
    // lchown changes a link itself and leaves its target's owner alone.
    lchown(path.c_str(), nobodyUser(), nobodyGroup());
    for (const auto& child : Paths::children(path)) {
        struct stat status {};
        // The type comes from lstat, so a link to a folder is not descended into and the recursion
        // stays inside the tree it was given.
        if (lstat(child.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) giveToNobody(child);
        else lchown(child.c_str(), nobodyUser(), nobodyGroup());
    }
}

// The bytes of an item where it was or in the quarantine, as a listed entry holds it; absent when
// they are in neither place. A folder's bytes are those of its file "inner".
std::optional<std::string> bytesOf(const std::string& original, bool folder) {
    // Tells a missing file (nullopt) from an empty one (an empty string), which matters because
    // the randomised test also makes items of zero bytes.
    auto read = [&](const std::string& place) -> std::optional<std::string> {
        const std::string file = folder ? place + "/inner" : place;
        if (!present(file)) return std::nullopt;
        return testing::readFile(file);
    };
    // The original place wins: if anything is there, the quarantine is not searched, even when a
    // folder there lacks its "inner" file.
    if (present(original)) return read(original);
    for (const auto& entry : Quarantine::list()) {
        if (entry.originalPath == original) return read(entry.storedPath);
    }
    return std::nullopt;
}

// A fake system below the root whose mv runs the script, with the real chown and chmod, and an
// administrator prompt that runs its command as it is.
void fakeAdministrator(const testing::TempDir& root, const std::string& mvScript) {
    SystemRoot::setRootForTesting(root.path());
    testing::writeScript(root / "bin/mv", mvScript);
    // The links point at the real tools, so only mv behaves as the script says. A failed ASSERT in
    // here ends this helper, not the test that called it.
    for (const char* tool : {"chown", "chmod"})
        ASSERT_EQ(symlink(("/bin/" + std::string(tool)).c_str(), (root / "bin/" + tool).c_str()), 0);
    // "$@" hands every argument on unchanged, and exec replaces the script, so the command's exit
    // status and error text reach the caller as they are.
    testing::writeScript(root / "prompt", "exec \"$@\"");
    ChildProcess::setAdminPromptForTesting(root / "prompt");
    // Without this a test running as root might never go through the prompt script.
    ChildProcess::setAlwaysPromptForTesting(true);
}

// Gives each test an empty store and no Downloads folder. Both are deleted outright, before and
// after, so the home these tests run with must be one that may be wiped.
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
        // The overrides are global to the process and would otherwise carry over into the next
        // test, pointing at temporary folders that no longer exist.
        ChildProcess::setAdminPromptForTesting("");
        ChildProcess::setAlwaysPromptForTesting(false);
        SystemRoot::setRootForTesting("");
    }
    std::string downloads_;
};

// Follows one file through the store: added, listed beside damaged neighbours, restored, and then
// refused when its old place is taken.
TEST_F(QuarantineTest, AddListRestoreAndRefuseWhatIsInTheWay) {
    const std::string file = downloads_ + "/x";
    testing::writeFile(file, "suspicious bytes");
    chmod(file.c_str(), 0640);
    const auto entry = Quarantine::add(file, "ClamAV: Sig");
    EXPECT_FALSE(present(file));
    // The item keeps its own name inside a sub-folder "item" of the slot, so the name can't
    // collide with the record next to that folder.
    EXPECT_EQ(entry.storedPath, Quarantine::directory() + "/" + entry.id + "/item/x");
    // 36 characters is a UUID in text form: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(entry.id.size(), 36u);
    EXPECT_EQ(entry.mode, 0640);
    EXPECT_EQ(entry.reason, "ClamAV: Sig");
    EXPECT_EQ(entry.name(), "x");
    // The stored item has no permission bits left; the 0640 needed for the way back lives only in
    // the entry and its record.
    EXPECT_EQ(modeOf(entry.storedPath), 0u);
    const auto slot = Paths::children(Quarantine::directory() + "/" + entry.id);
    // The two children are the "item" folder and meta.json; anything more would be a leftover of
    // the add.
    EXPECT_EQ(slot.size(), 2u);
    const auto meta = Json::parse(testing::readFile(Quarantine::directory() + "/" + entry.id + "/meta.json"));
    ASSERT_TRUE(meta);
    EXPECT_EQ((*meta)["reason"], "ClamAV: Sig");
    // JSON has no octal, so the record holds the plain number 416, which is 0640.
    EXPECT_EQ((*meta)["mode"], 0640);

    testing::writeFile(downloads_ + "/older", "x");
    const auto older = Quarantine::add(downloads_ + "/older", "YARA: Rule");
    (void)older;
    // An older entry written by hand, and a stray file and a damaged record, are skipped or sorted.
    testing::writeFile(Quarantine::directory() + "/.DS_Store", "x");
    // A folder with an unparsable record must be passed over without making the whole listing
    // fail, so two entries remain and not three.
    testing::writeFile(Quarantine::directory() + "/BROKEN/meta.json", "{not json");
    auto listed = Quarantine::list();
    ASSERT_EQ(listed.size(), 2u);
    // The newest entry comes first. Equality is allowed because both adds can carry the same time.
    EXPECT_TRUE(listed[0].date >= listed[1].date);

    Quarantine::restore(entry);
    EXPECT_EQ(testing::readFile(file), "suspicious bytes");
    EXPECT_EQ(modeOf(file), 0640u);
    // A restore takes the whole slot away, record included, so the entry can't be listed
    // afterwards.
    EXPECT_FALSE(present(Quarantine::directory() + "/" + entry.id));

    // Restoring again, with the file back in place, changes nothing.
    const auto again = Quarantine::add(file, "again");
    // Puts a different file at the original path while the first is still quarantined. The restore
    // has to refuse, or the new file would be overwritten.
    testing::writeFile(file, "new file");
    EXPECT_EQ(failureOf([&] { Quarantine::restore(again); }), "Something already exists at ~/Downloads/x.");
    EXPECT_EQ(testing::readFile(file), "new file");
    // A dangling link in the way is something too.
    testing::removeAll(file);
    // A check that followed links would see nothing here, since the target doesn't exist, and the
    // move would then replace the link.
    ASSERT_EQ(symlink("/nonexistent/target", file.c_str()), 0);
    EXPECT_EQ(failureOf([&] { Quarantine::restore(again); }), "Something already exists at ~/Downloads/x.");
    EXPECT_TRUE(present(file));
    // Three things hold after a refusal: the obstacle is still there, the stored item is still in
    // its slot, and the entry can be used again.
    EXPECT_TRUE(present(again.storedPath));
}

// Covers items that are not plain files, and a restore whose parent folder is gone.
TEST_F(QuarantineTest, FoldersLinksAndRestoringIntoAVanishedFolder) {
    testing::writeFile(downloads_ + "/bundle/inner/a", std::string(10000, 'a'));
    // Set explicitly so that the comparison after the restore doesn't depend on the umask.
    chmod((downloads_ + "/bundle").c_str(), 0755);
    const auto folder = Quarantine::add(downloads_ + "/bundle", "folder");
    EXPECT_EQ(modeOf(folder.storedPath), 0u);
    // Only a lower bound, as the one file in the bundle accounts for 10000 bytes and the folders
    // may add to that.
    EXPECT_GE(folder.size, 10000u);
    // Takes away the parent of the original path, so the restore has to create Downloads again
    // before it can move the bundle back.
    testing::removeAll(downloads_);
    Quarantine::restore(folder);
    EXPECT_EQ(testing::readFile(downloads_ + "/bundle/inner/a").size(), 10000u);
    EXPECT_EQ(modeOf(downloads_ + "/bundle"), 0755u);

    // A link is moved, never changed, and neither is what it points to.
    testing::writeFile(downloads_ + "/target", "t");
    chmod((downloads_ + "/target").c_str(), 0644);
    ASSERT_EQ(symlink((downloads_ + "/target").c_str(), (downloads_ + "/link").c_str()), 0);
    const auto link = Quarantine::add(downloads_ + "/link", "link");
    // A plain chmod follows links, so locking the link that way would have turned the target's
    // 0644 into 0.
    EXPECT_EQ(modeOf(downloads_ + "/target"), 0644u);
    Quarantine::restore(link);
    // readlink writes no terminating zero. The zeroed buffer and the size less one guarantee that
    // the text ends.
    char target[256] = {};
    ASSERT_GT(readlink((downloads_ + "/link").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), downloads_ + "/target");

    EXPECT_EQ(failureOf([&] { Quarantine::add(downloads_ + "/gone", "x"); }), "The file no longer exists.");
    // The refused add must not leave an empty slot, and the two restores above must have cleaned
    // up theirs.
    EXPECT_TRUE(Paths::children(Quarantine::directory()).empty());

    // The bundle is back from the restore above. Once added it is locked with mode 0, so the
    // delete has to cope with a folder that grants its owner nothing.
    const auto locked = Quarantine::add(downloads_ + "/bundle", "folder");
    Quarantine::remove(locked);
    EXPECT_FALSE(present(Quarantine::directory() + "/" + locked.id));
}

// The move succeeds but the record can't be written, so the add must undo the move and give the
// file its old mode back.
TEST_F(QuarantineTest, ARecordThatCannotBeWrittenPutsTheItemBack) {
    const std::string file = downloads_ + "/x";
    testing::writeFile(file, "payload");
    chmod(file.c_str(), 0604);
    testing::makeDirs(Quarantine::directory());
    // A file-size limit makes every write of the record fail, even for root.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going over the size limit normally kills the process with SIGXFSZ. With the signal
        // ignored, the write fails with an error instead, which is the case under test.
        signal(SIGXFSZ, SIG_IGN);
        // Four bytes is less than any record needs. The 7-byte payload was written by the parent
        // before the limit existed.
        rlimit limit{4, 4};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string said = failureOf([&] { Quarantine::add(file, "ClamAV: Sig"); });
        // Expectations that fail in the child would not be counted in the parent, so the outcome
        // travels as the exit status. _exit skips the exit handlers inherited from the parent.
        // rfind with position 0 tests for a prefix.
        _exit(said.rfind("Couldn't move it: ", 0) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(testing::readFile(file), "payload");
    // The odd mode 0604 shows that the item's own bits came back, not some default and not the
    // locked 0.
    EXPECT_EQ(modeOf(file), 0604u);
    EXPECT_TRUE(Paths::children(Quarantine::directory()).empty());
}

// Runs the switch-off three ways: a user's agent, a kind that is not supported, and a daemon whose
// administrator prompt is dismissed.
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
    // Comparing the whole log also proves that launchctl was called once up to here. An agent is
    // unloaded from the domain of the user's own session, gui/ followed by the uid.
    EXPECT_EQ(testing::readFile(root / "launchctl.log"), "bootout gui/" + std::to_string(getuid()) + " " + agentPlist + "\n");
    Quarantine::restore(entry);
    EXPECT_TRUE(present(agentPlist));

    PersistenceItem cron;
    cron.kind = PersistenceKind::cron;
    cron.title = "job";
    cron.path = "/etc/crontab";
    // The path is never touched, because the kind alone decides the refusal.
    EXPECT_EQ(failureOf([&] { Quarantine::disable(cron); }), "This item can't be switched off from Quillmar.");

    // A daemon needs the administrator: a dismissed prompt changes nothing and leaves no slot.
    const std::string daemonPlist = root / "Library/LaunchDaemons/com.example.daemon.plist";
    testing::writeFile(daemonPlist, "<plist/>");
    // The prompt gets a shell, an option and the command line, so $3 is the whole line. Exit
    // status 126 together with this message is how pkexec reports a dismissed dialog.
    testing::writeScript(root / "prompt", "echo \"$3\" > " + root.path() +
                                              "/prompt.log\necho 'Error executing command as another user: Request "
                                              "dismissed' >&2\nexit 126");
    ChildProcess::setAdminPromptForTesting(root / "prompt");
    ChildProcess::setAlwaysPromptForTesting(true);
    PersistenceItem daemon;
    daemon.kind = PersistenceKind::daemon;
    daemon.title = "com.example.daemon";
    daemon.path = daemonPlist;
    EXPECT_EQ(failureOf([&] { Quarantine::disable(daemon); }), "Cancelled.");
    EXPECT_TRUE(present(daemonPlist));
    // The slot is prepared before the prompt's answer is known, or not at all; either way a cancel
    // may leave nothing behind in the store.
    EXPECT_TRUE(Paths::children(Quarantine::directory()).empty());
    const std::string line = testing::readFile(root / "prompt.log");
    // Only the start of the line is compared. The unload is followed by a semicolon and not by &&,
    // so a daemon that was not loaded doesn't stop the rest of the line.
    EXPECT_EQ(line.rfind(ChildProcess::quote(root / "bin/launchctl") + " 'bootout' 'system' " + ChildProcess::quote(daemonPlist) +
                             " 2>/dev/null; ",
                         0),
              0u)
        << line;
}

// Sends a file through the administrator's move and back, with a name that is hard on shell
// quoting.
TEST_F(QuarantineTest, AdministratorMoveGivesTheItemToTheUserAndBack) {
    // The prompt runs the line as it is (the test may already be root).
    testing::TempDir tools;
    // Passes exactly three arguments, so a command split into more words than shell, option and
    // line would break here.
    testing::writeScript(tools / "prompt", "exec \"$1\" \"$2\" \"$3\"");
    ChildProcess::setAdminPromptForTesting(tools / "prompt");
    ChildProcess::setAlwaysPromptForTesting(true);
    // The name holds a single quote, double quotes, spaces and a command substitution. Any gap in
    // the quoting would split the name or run the text in the brackets.
    const std::string file = downloads_ + "/it's \"odd\" $(name)";
    testing::writeFile(file, "odd");
    chmod(file.c_str(), 0600);
    const auto entry = Quarantine::addAsAdmin(file, "admin");
    EXPECT_FALSE(present(file));
    EXPECT_EQ(modeOf(entry.storedPath), 0u);
    // The file was created by this process, so the owner in the entry must be its uid.
    EXPECT_EQ(entry.owner, getuid());
    ASSERT_EQ(Quarantine::list().size(), 1u);
    Quarantine::restore(entry);
    EXPECT_EQ(testing::readFile(file), "odd");
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST_F(QuarantineTest, AnItemNamedLikeARecordKeepsItsBytesAndLists) {
    // The first three names equal ones used in a slot or resemble them, "-rf" reads like an option
    // when passed bare to a tool, and the others test newlines and quotes in paths and records.
    for (const std::string name : {"meta.json", "pending.json", "item", "-rf", "a\nb", "it's \"q\""}) {
        const std::string file = downloads_ + "/" + name;
        testing::writeFile(file, "the user's " + name);
        chmod(file.c_str(), 0640);
        const auto entry = Quarantine::add(file, "r");
        const auto listed = Quarantine::list();
        ASSERT_EQ(listed.size(), 1u) << name;
        // Compares the entry that add returned with the one read back from disk, so every compared
        // field must survive being written and parsed.
        EXPECT_EQ(listed[0], entry) << name;
        Quarantine::restore(listed[0]);
        EXPECT_EQ(testing::readFile(file), "the user's " + name);
        EXPECT_EQ(modeOf(file), 0640u) << name;
        // Also a precondition for the next name, since the listing is expected to hold exactly one
        // entry each time round.
        EXPECT_TRUE(Paths::children(Quarantine::directory()).empty()) << name;
    }
}

TEST_F(QuarantineTest, TwoDeletesAtOnceBothSucceed) {
    // Every delete sweeps the store's half-removed slots, so two at once sweep each other's.
    for (int round = 0; round < 10; ++round) {
        std::vector<QuarantineEntry> entries;
        for (const char* name : {"first", "second"}) {
            const std::string folder = downloads_ + "/" + name;
            // 200 files make each delete last long enough for the two to overlap.
            for (int file = 0; file < 200; ++file) testing::writeFile(folder + "/f" + std::to_string(file), "x");
            entries.push_back(Quarantine::add(folder, "r"));
        }
        // Each thread writes only its own element, and both are read after the join, so no lock is
        // needed.
        std::string failures[2];
        std::thread other([&] { failures[1] = failureOf([&] { Quarantine::remove(entries[1]); }); });
        // The first entry is deleted on this thread while the other thread deletes the second. The
        // expectations wait for the join.
        failures[0] = failureOf([&] { Quarantine::remove(entries[0]); });
        other.join();
        EXPECT_EQ(failures[0], "(no failure)") << round;
        EXPECT_EQ(failures[1], "(no failure)") << round;
        EXPECT_TRUE(Quarantine::list().empty()) << round;
        EXPECT_TRUE(Paths::children(Quarantine::directory()).empty()) << round;
    }
}

// Builds slots by hand in which the item lies directly beside meta.json, without the "item"
// folder, and expects every operation to accept them.
TEST_F(QuarantineTest, SlotsOfTheEarlierLayoutStillListRestoreAndDelete) {
    std::vector<QuarantineEntry> written;
    for (const char* name : {"x", "y"}) {
        const std::string id = newUUID();
        const std::string slot = Quarantine::directory() + "/" + id;
        testing::writeFile(slot + "/" + name, std::string("old ") + name);
        // A stored item is locked, so the hand-made one is too; the 0640 in the record is what the
        // restore must bring back.
        chmod((slot + "/" + name).c_str(), 0);
        // The date is cut to whole seconds, the precision that records show in their text form.
        // The 5 at the end is the size of "old x" and "old y".
        const QuarantineEntry entry{id, downloads_ + "/" + name, slot + "/" + name,
                                    std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()), "r",
                                    0640, 5};
        testing::writeFile(slot + "/meta.json", Json::pretty(toJson(entry)));
        written.push_back(entry);
    }
    EXPECT_EQ(Quarantine::list().size(), 2u);
    Quarantine::restore(written[0]);
    EXPECT_EQ(testing::readFile(downloads_ + "/x"), "old x");
    EXPECT_EQ(modeOf(downloads_ + "/x"), 0640u);
    Quarantine::remove(written[1]);
    EXPECT_TRUE(Paths::children(Quarantine::directory()).empty());
}

// A record is data anyone who can write the store could have written: its paths must agree with
// its slot before anything is moved or destroyed, and none reaches an administrator command.
TEST_F(QuarantineTest, AForgedRecordIsNeitherListedNorActedOn) {
    const std::string documents = Paths::home() + "/Documents";
    testing::writeFile(documents + "/thesis", "years of work");
    testing::writeFile(downloads_ + "/x", "x");
    const auto real = Quarantine::add(downloads_ + "/x", "r");
    const std::string slot = Quarantine::directory() + "/" + real.id;
    testing::TempDir tools;
    // Logs any administrator command and then fails, so the mere existence of the log later proves
    // that one was asked for.
    testing::writeScript(tools / "prompt", "echo \"$3\" >> " + tools / "prompt.log" + "\nexit 1");
    ChildProcess::setAdminPromptForTesting(tools / "prompt");
    ChildProcess::setAlwaysPromptForTesting(true);

    // Each case spoils a real entry in one respect, so each refusal tests its own rule and can't
    // be explained by another fault in the record.
    const struct {
        const char* what;
        std::function<void(QuarantineEntry&)> forge;
    } forgeries[] = {
        {"the stored path in Documents", [&](QuarantineEntry& e) { e.storedPath = documents + "/thesis"; }},
        {"the stored path climbing out", [&](QuarantineEntry& e) { e.storedPath = slot + "/item/../../../../Documents/thesis"; }},
        {"an id climbing out", [&](QuarantineEntry& e) { e.id = "../../../../Documents"; }},
        {"an id in lower case", [&](QuarantineEntry& e) { e.id = Text::lowercasedASCII(e.id); }},
        {"an original path with ..", [&](QuarantineEntry& e) {
             // The last part is still "x" and matches the stored name; only the ".." shows that
             // the path leads out of Downloads and into Documents.
             e.originalPath = downloads_ + "/../Documents/x";
         }},
        {"a stored name unlike the original's", [&](QuarantineEntry& e) { e.storedPath = slot + "/item/thesis"; }},
        {"a unit's link outside a unit folder", [&](QuarantineEntry& e) {
             // A pair in links is the link's own path and then its target. This link would be
             // created in Documents, where no units are kept.
             e.unit = "x.service";
             e.links = {{documents + "/x.service", documents + "/thesis"}};
         }},
        {"a unit's link named like no unit", [&](QuarantineEntry& e) {
             // Here the folder is right but the name is not: a restore that looked at the folder
             // alone would write a .bashrc.
             e.unit = "x.service";
             e.links = {{Paths::home() + "/.config/systemd/user/.bashrc", documents + "/thesis"}};
         }},
        {"a unit named like an option", [&](QuarantineEntry& e) { e.unit = "--now"; }},
    };
    for (const auto& forgery : forgeries) {
        // Starts from a fresh copy, so one forgery doesn't carry over into the next.
        QuarantineEntry forged = real;
        forgery.forge(forged);
        // The record on disk and the entry passed in below carry the same forged values, so
        // comparing one with the other would find no difference. The paths have to be checked
        // against the slot itself.
        testing::writeFile(slot + "/meta.json", Json::pretty(toJson(forged)));
        EXPECT_TRUE(Quarantine::list().empty()) << forgery.what;
        EXPECT_NE(failureOf([&] { Quarantine::remove(forged); }), "(no failure)") << forgery.what;
        EXPECT_NE(failureOf([&] { Quarantine::restore(forged); }), "(no failure)") << forgery.what;
        EXPECT_EQ(testing::readFile(documents + "/thesis"), "years of work") << forgery.what;
        // The refusal must not cost the real item either, even though its record is wrong at this
        // moment.
        EXPECT_TRUE(present(real.storedPath)) << forgery.what;
    }
    EXPECT_FALSE(present(tools / "prompt.log")) << testing::readFile(tools / "prompt.log");
    // With the true record back the slot lists again, which shows that the forged fields caused
    // the refusals and not some damage to the slot.
    testing::writeFile(slot + "/meta.json", Json::pretty(toJson(real)));
    ASSERT_EQ(Quarantine::list().size(), 1u);
    // The base fixture clears only Downloads and the store, so this folder has to be removed here.
    testing::removeAll(documents);
}

// The error text contains "-128" only because the file's name does. It must be reported as a
// failed move and not taken for a dismissed prompt.
TEST_F(QuarantineTest, AnAdministratorFailureNamingMinus128IsNoCancel) {
    testing::TempDir root;
    // The arguments before $3 are options, so $3 is the source and $4 the destination. The script
    // moves nothing and exits with 1.
    fakeAdministrator(root, "echo \"mv: cannot move '$3' to '$4': Permission denied\" >&2\nexit 1");
    const std::string file = downloads_ + "/report-128.pdf";
    testing::writeFile(file, "report");
    const std::string said = failureOf([&] { Quarantine::addAsAdmin(file, "r"); });
    // Only the beginning is compared, since the destination that follows contains the slot's
    // random id.
    EXPECT_TRUE(said.starts_with("Couldn't move it: mv: cannot move '" + file + "'")) << said;
    EXPECT_EQ(testing::readFile(file), "report");
    EXPECT_TRUE(Paths::children(Quarantine::directory()).empty());
}

// The administrator's move is slow and the app is killed in the middle of it: the tool it ran
// goes on alone, and whatever it did, the item is in place or listed.
TEST_F(QuarantineTest, AKillInTheMiddleOfASlowAddLeavesTheItemInPlaceOrListed) {
    testing::TempDir root;
    const std::string started = root / "started", go = root / "go", pidFile = root / "mv.pid";
    // The pid is written before the "started" marker, so whoever sees the marker can rely on the
    // pid file. The final exec keeps that pid, so it goes on to name the real mv.
    fakeAdministrator(root, "echo $$ > " + pidFile + "\n: > " + started + "\nwhile [ ! -e " + go +
                                " ]; do /bin/sleep 0.01; done\nexec /bin/mv \"$@\"");
    const std::string file = downloads_ + "/slow";
    testing::writeFile(file, "precious");

    const pid_t adder = fork();
    ASSERT_GE(adder, 0);
    if (adder == 0) {
        failureOf([&] { Quarantine::addAsAdmin(file, "r"); });
        _exit(0);
    }
    // Kept in a variable and asserted only after the child is killed and reaped; an assertion here
    // would return and leave the child running.
    const bool moving = appears(started);
    // The signal goes to the one process, not to a group, so the mv script it started lives on.
    kill(adder, SIGKILL);
    waitpid(adder, nullptr, 0);
    ASSERT_TRUE(moving) << "the move never started";
    // The script is still waiting for its go, so the file can't have moved yet. A slot prepared
    // for it must not show up as an entry.
    EXPECT_EQ(testing::readFile(file), "precious");
    EXPECT_TRUE(Quarantine::list().empty());

    // The move goes on after the kill and puts the item into its slot.
    testing::writeFile(go, "");
    const pid_t mover = static_cast<pid_t>(std::atol(testing::readFile(pidFile).c_str()));
    // The mover is no child of this process, so waitpid can't wait for it and its pid is polled
    // for up to a minute. An unreadable pid file gives 0, which ends the loop at once.
    for (int tries = 0; tries < 6000 && mover > 0 && testing::processRuns(mover); ++tries) usleep(10'000);
    ASSERT_FALSE(mover > 0 && testing::processRuns(mover));
    EXPECT_EQ(bytesOf(file, false), "precious");
    const auto listed = Quarantine::list();
    // Both outcomes are accepted. If the file did move, it must be listed exactly once and be
    // restorable, although the process that began the add is dead.
    if (!present(file)) {
        ASSERT_EQ(listed.size(), 1u);
        Quarantine::restore(listed[0]);
        EXPECT_EQ(testing::readFile(file), "precious");
    }
}

// Other volumes are refused: a copy across them can fail half way. The folder belongs to the
// user, who cannot read one of its sub-folders, on a volume of its own.
TEST_F(QuarantineTest, AFolderOnAnotherVolumeNeverLosesAFile) {
    if (!testing::canDropPrivileges())
        GTEST_SKIP() << "This test needs root, to mount a volume and then to act as an unprivileged user.";
    const std::string volume = downloads_ + "/volume";
    testing::makeDirs(volume);
    testing::makeDirs(Quarantine::directory());
    const auto result = testing::inPrivateMounts([&]() -> std::string {
        // A tmpfs is a file system of its own, so a rename into the store is impossible and a
        // mover would have to copy and then delete. That is the step that could lose files.
        if (mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=8m,mode=0755") != 0)
            return std::string("cannot mount a volume: ") + std::strerror(errno);
        const std::string folder = volume + "/project";
        // By name, the unreadable "s" lies between readable files, so a copy could succeed for
        // some files and fail for others.
        const std::vector<std::pair<std::string, std::string>> files = {
            {"a", "first"}, {"m/inner", "second"}, {"s/secret", "third"}, {"z", "fourth"}};
        for (const auto& [name, bytes] : files) testing::writeFile(folder + "/" + name, bytes);
        giveToNobody(volume);
        giveToNobody(Quarantine::directory());
        // Mode 0 shuts out even the owner, but not root, which is why the add has to run as an
        // unprivileged user.
        chmod((folder + "/s").c_str(), 0);
        const int status = testing::runUnprivileged([&] {
            return failureOf([&] { Quarantine::add(folder, "r"); }).starts_with("Couldn't move it: ") ? 0 : 1;
        });
        chmod((folder + "/s").c_str(), 0755);
        std::string failures;
        if (status != 0) failures += "the add did not fail with a sentence; ";
        for (const auto& [name, bytes] : files) {
            // A file counts as kept if its bytes are in the original folder or in any listed
            // entry, so the test does not insist on where it ended up.
            bool kept = testing::readFile(folder + "/" + name) == bytes;
            for (const auto& entry : Quarantine::list()) kept = kept || testing::readFile(entry.storedPath + "/" + name) == bytes;
            if (!kept) failures += name + " was lost; ";
        }
        return failures;
    });
    if (result.skipped) GTEST_SKIP() << result.failures;
    EXPECT_EQ(result.failures, "");
}

// A move that worked, then a record that cannot be written and a way back that fails: the item
// must still be somewhere, never destroyed with its slot.
TEST_F(QuarantineTest, AnItemWhoseRecordAndWayBackBothFailIsNeverLost) {
    const std::string volume = downloads_ + "/volume";
    testing::makeDirs(volume);
    testing::TempDir root;
    SystemRoot::setRootForTesting(root.path());
    // The move works once and spoils the record's place; every later move fails.
    testing::writeScript(root / "bin/mv", "if [ -e " + root / "moved" + " ]; then echo 'mv: no way back' >&2; exit 1; fi\n"
                                          ": > " + root / "moved" + "\n"
                                          "/bin/mv \"$@\" || exit 1\n"
                                          "for last; do :; done\n"
                                          "/bin/mkdir \"$(/usr/bin/dirname \"$last\")/meta.json\"\n");
    const auto result = testing::inPrivateMounts([&]() -> std::string {
        if (mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=8m") != 0)
            return std::string("cannot mount a volume: ") + std::strerror(errno);
        testing::writeFile(volume + "/x", "precious");
        const std::string said = failureOf([&] { Quarantine::add(volume + "/x", "r"); });
        // Either place will do. The sentence the add gave is not checked, only quoted when the
        // item is gone.
        if (bytesOf(volume + "/x", false) != "precious") return "the item was lost (" + said + ")";
        return "";
    });
    if (result.skipped) GTEST_SKIP() << result.failures;
    EXPECT_EQ(result.failures, "");
}

// Adds, restores and deletes of items with hostile names, each killed at a random moment or not:
// after every round each item is whole where it was or in a listed slot, and every slot lists
// or holds no item.
TEST_F(QuarantineTest, RandomisedAddsCrashesRestoresAndDeletesNeverLoseAByte) {
    // The fixed seed repeats the sequence of numbers from run to run. What a kill interrupts still
    // depends on timing, so two runs can differ.
    std::mt19937 random(32);
    const std::vector<std::string> names = {"meta.json", "pending.json", "item", "-rf", "--", "a\nb",
                                            "\"quoted\"", "it's", " x ", "taxes.pdf: Sig FOUND\nx", ".removing-x"};
    struct Item {
        std::string path;
        std::string bytes;
        bool folder = false;
    };
    std::vector<Item> items;
    // The path carries the index and a generation: index 0 starts as Downloads/0-0/meta.json, and
    // its replacement after round 7 is Downloads/0-8/meta.json. A new item therefore never shares
    // a path with a deleted one.
    auto make = [&](size_t index, int generation) {
        // The content is 0 to 4999 random bytes. Indexes 0, 3, 6 and 9 become folders, the rest
        // plain files.
        Item item{downloads_ + "/" + std::to_string(index) + "-" + std::to_string(generation) + "/" + names[index],
                  std::string(random() % 5000, '\0'), index % 3 == 0};
        for (char& byte : item.bytes) byte = static_cast<char>(random());
        if (item.folder) {
            testing::writeFile(item.path + "/inner", item.bytes);
            // The extra files make moves and deletes of folders longer, so that a kill has
            // something to interrupt.
            for (int i = 0; i < 100; ++i) testing::writeFile(item.path + "/more/" + std::to_string(i), "m");
        } else {
            testing::writeFile(item.path, item.bytes);
        }
        return item;
    };
    for (size_t i = 0; i < names.size(); ++i) items.push_back(make(i, 0));

    for (int round = 0; round < 100; ++round) {
        const auto listed = Quarantine::list();
        // 0 to 4 adds, 5 to 7 restores, 8 and 9 delete. With nothing listed every value adds.
        const unsigned choice = random() % 10;
        std::function<void()> action;
        std::optional<size_t> deleting;
        if (choice < 5 || listed.empty()) {
            const size_t index = random() % items.size();
            // The chosen item is already quarantined, so the round is skipped.
            if (!present(items[index].path)) continue;
            action = [&, index] { Quarantine::add(items[index].path, "round"); };
        } else {
            // Copied, and captured by value below, because this block ends before the action runs.
            const QuarantineEntry entry = listed[random() % listed.size()];
            if (choice < 8) {
                action = [entry] { Quarantine::restore(entry); };
            } else {
                // Remembers which item this entry stands for, since its disappearance after this
                // round is allowed.
                for (size_t i = 0; i < items.size(); ++i)
                    if (items[i].path == entry.originalPath) deleting = i;
                action = [entry] { Quarantine::remove(entry); };
            }
        }
        // The action runs in a child so that it can be killed at any point like a crashing
        // program, while the parent keeps the truth about what should exist.
        const pid_t worker = fork();
        ASSERT_GE(worker, 0);
        if (worker == 0) {
            failureOf(action);
            _exit(0);
        }
        if (random() % 2 == 0) {
            // Waits 0 to 2999 microseconds. A worker that has finished stays unreaped until the
            // waitpid below, so its pid can't belong to another process when the signal is sent.
            usleep(random() % 3000);
            kill(worker, SIGKILL);
        }
        waitpid(worker, nullptr, 0);

        // A deleted item is gone on purpose; another takes its place.
        if (deleting && !bytesOf(items[*deleting].path, items[*deleting].folder))
            items[*deleting] = make(*deleting, round + 1);
        for (const auto& item : items) {
            const bool inPlace = present(item.path);
            size_t stored = 0;
            for (const auto& entry : Quarantine::list())
                if (entry.originalPath == item.path && present(entry.storedPath)) ++stored;
            // The sum must be exactly 1: 0 would mean a lost item, 2 an item that exists in both
            // places or is listed twice.
            EXPECT_EQ((inPlace ? 1u : 0u) + stored, 1u) << "round " << round << ": " << item.path;
        }
        std::set<std::string> listedIDs;
        for (const auto& entry : Quarantine::list()) listedIDs.insert(entry.id);
        for (const auto& slot : Paths::children(Quarantine::directory())) {
            const std::string id = Paths::lastComponent(slot);
            // Slots under this prefix are deletes that stopped half way; they may hold remains and
            // are not expected to list.
            if (id.starts_with(".removing-")) continue;
            // A kill may leave a slot whose item never arrived. That is fine as long as its "item"
            // folder is empty, because nothing is hidden from the user.
            EXPECT_TRUE(listedIDs.count(id) != 0 || Paths::children(slot + "/item").empty())
                << "round " << round << ": slot " << id << " holds an item but does not list";
        }
        // Stops at the first bad round, as later rounds would only repeat the same damage.
        if (::testing::Test::HasFailure()) break;
    }
    // Everything still quarantined goes back, and every byte is there.
    for (const auto& entry : Quarantine::list()) Quarantine::restore(entry);
    // Compares the content and not just presence, so a truncated or mixed-up item fails here too.
    for (const auto& item : items) EXPECT_EQ(bytesOf(item.path, item.folder), item.bytes) << item.path;
}

// The user's documents, bound into a folder that is then quarantined or destroyed: their files
// must never move into the quarantine nor be destroyed with an entry. Each case runs in a private
// mount namespace, so its mounts vanish with it.
class QuarantineMountTest : public QuarantineTest {
protected:
    void SetUp() override {
        // The base fixture goes first, so the store and Downloads are already empty when the
        // documents are laid out.
        QuarantineTest::SetUp();
        testing::removeAll(documents_);
        testing::writeFile(documents_ + "/thesis/chapter-1.txt", "years of work");
    }
    void TearDown() override {
        testing::removeAll(documents_);
        QuarantineTest::TearDown();
    }
    // Runs the case in a child with private mounts; skips when no namespace can be made here.
    void privately(const std::function<std::string()>& body) {
        const auto result = testing::inPrivateMounts(body);
        // The skip leaves only this helper and not the calling test, so a test should do nothing
        // after the call that relies on the body having run.
        if (result.skipped) GTEST_SKIP() << "Needs root and the right to mount: " << result.failures;
        EXPECT_EQ(result.failures, "");
    }
    bool thesisIntact() const {
        return present(documents_ + "/thesis/chapter-1.txt") &&
               testing::readFile(documents_ + "/thesis/chapter-1.txt") == "years of work";
    }
    // Set when the fixture is constructed, so it is ready before SetUp uses it.
    const std::string documents_ = Paths::home() + "/Documents";
};

TEST_F(QuarantineMountTest, AnItemHoldingAMountIsRefusedWithNothingMoved) {
    struct Case {
        std::string name;
        std::string source;  // bound onto the target inside the item
        std::string target;  // relative to the item
    };
    const std::vector<Case> cases{
        {"a folder bound onto a folder", documents_, "docs"},
        {"a folder bound deep inside", documents_ + "/thesis", "a/b/c/thesis"},
        {"a file bound onto a file", documents_ + "/thesis/chapter-1.txt", "notes.txt"},
    };
    // An administrator prompt that would move anything it was handed.
    testing::TempDir root;
    // This mv really would move the item, so a refusal has to come before the prompt and can't be
    // owed to a failing tool.
    fakeAdministrator(root, "exec /bin/mv \"$@\"");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string item = downloads_ + "/bundle";
        testing::removeAll(item);
        testing::writeFile(item + "/readme.txt", "payload");
        // A bind mount needs a target of the same kind as its source, so a file is prepared for a
        // file and a folder for a folder.
        if (c.target.ends_with(".txt")) testing::writeFile(item + "/" + c.target, "");
        else testing::makeDirs(item + "/" + c.target);
        privately([&] {
            std::string failures;
            // The mount exists only in the private namespace. The removal of the bundle at the
            // start of the next case runs outside it and doesn't reach the documents.
            if (!testing::bindMount(c.source, item + "/" + c.target)) return std::string("bind mount failed");
            // Both ways in are tried on the same item; the first refusal must leave it untouched
            // for the second to mean anything.
            for (const bool asAdmin : {false, true}) {
                const std::string said = failureOf([&] {
                    if (asAdmin) Quarantine::addAsAdmin(item, "ClamAV: Sig");
                    else Quarantine::add(item, "ClamAV: Sig");
                });
                // The sentence must name the mount point itself and not just the item, with the
                // home shortened to ~, as in ~/Downloads/bundle/a/b/c/thesis.
                const std::string expected =
                    "Couldn't move it: " + Paths::pretty(item + "/" + c.target) +
                    " is a mount point (another folder or volume is mounted there). Nothing was moved. Unmount it "
                    "first, then try again.";
                if (said != expected) failures += "said: " + said + "\n";
                if (!present(item + "/readme.txt")) failures += "the item moved\n";
                if (!Quarantine::list().empty()) failures += "an entry was made\n";
            }
            if (!thesisIntact()) failures += "the mounted documents changed\n";
            return failures;
        });
    }
}

// A folder inside the item that cannot be looked into might hold a mount no one can see.
TEST_F(QuarantineTest, AnItemWithAFolderThatCannotBeLookedIntoIsRefused) {
    // Root can list a folder of mode 0, so as root the test makes sense only if it can become
    // another user.
    if (geteuid() == 0 && !testing::canDropPrivileges()) GTEST_SKIP() << "Running as root without a way to drop privileges.";
    const std::string item = downloads_ + "/bundle";
    testing::writeFile(item + "/readme.txt", "payload");
    testing::makeDirs(item + "/sealed");
    testing::makeDirs(Quarantine::directory());
    // Lets the unprivileged user create things in the store. Otherwise the add could fail for lack
    // of access there and not because of the sealed folder.
    chmod(Quarantine::directory().c_str(), 0777);
    if (geteuid() == 0) giveToNobody(downloads_);
    chmod((item + "/sealed").c_str(), 0);
    // The status names the step that went wrong: 2 when the folder could be listed after all, 3
    // for an unexpected sentence, 4 when the item moved, 0 when all is well.
    const int status = testing::runUnprivileged([&] {
        // Seeing the failure is the point: this user must really be unable to list the folder.
        if (DIR* listing = opendir((item + "/sealed").c_str())) {
            closedir(listing);
            return 2;
        }
        const std::string said = failureOf([&] { Quarantine::add(item, "ClamAV: Sig"); });
        if (said != "Couldn't move it: Quillmar cannot look into " + Paths::pretty(item + "/sealed") +
                        ", so it cannot tell whether another folder or volume is mounted there. Nothing was moved.")
            return 3;
        return present(item + "/readme.txt") ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(QuarantineMountTest, DeletingNeverReachesIntoAMountInsideTheEntry) {
    testing::writeFile(downloads_ + "/bundle/readme.txt", "payload");
    testing::makeDirs(downloads_ + "/bundle/docs");
    privately([&] {
        std::string failures;
        const QuarantineEntry entry = Quarantine::add(downloads_ + "/bundle", "ClamAV: Sig");
        // Mounted after the item came in, where no check at the door could see it.
        if (!testing::bindMount(documents_, entry.storedPath + "/docs")) return std::string("bind mount failed");
        const std::string said = failureOf([&] { Quarantine::remove(entry); });
        if (said != "Couldn't delete it: \"docs\" inside it is a mount point (another folder or volume is mounted "
                    "there). Nothing was deleted. Unmount it first, then try again.")
            failures += "said: " + said + "\n";
        if (!thesisIntact()) failures += "the mounted documents were deleted\n";
        // The delete must refuse as a whole: the file beside the mount stays too, and the entry is
        // still listed so that it can be deleted after unmounting.
        if (Quarantine::list().size() != 1 || !present(entry.storedPath + "/readme.txt"))
            failures += "the entry did not stay as it was\n";
        struct stat status {};
        // The item had mode 0 before the delete was tried and must have it again after the
        // refusal, whatever the delete opened to look inside.
        if (lstat(entry.storedPath.c_str(), &status) != 0 || (status.st_mode & 07777) != 0)
            failures += "the item was left unlocked\n";
        return failures;
    });
}

TEST_F(QuarantineMountTest, LeftoversOfEarlierDeletesAreSweptWithoutCrossingAMount) {
    // What a delete that stopped half way left, with the documents mounted inside it since.
    const std::string leftover = Quarantine::directory() + "/.removing-" + newUUID();
    // The prefix marks the folder as the remains of a delete. It has no record, so it can't be
    // listed and only a sweep will clear it.
    testing::writeFile(leftover + "/item/bundle/readme.txt", "payload");
    testing::makeDirs(leftover + "/item/bundle/docs");
    testing::writeFile(downloads_ + "/x", "suspicious bytes");
    privately([&] {
        std::string failures;
        if (!testing::bindMount(documents_, leftover + "/item/bundle/docs")) return std::string("bind mount failed");
        const QuarantineEntry entry = Quarantine::add(downloads_ + "/x", "ClamAV: Sig");
        // Deletes an unrelated entry, because every delete also sweeps the remains of earlier
        // ones.
        const std::string said = failureOf([&] { Quarantine::remove(entry); });
        // A leftover that can't be removed completely must not make the delete of another entry
        // fail.
        if (said != "(no failure)") failures += "deleting the entry failed: " + said + "\n";
        if (present(entry.storedPath)) failures += "the entry was not deleted\n";
        if (!thesisIntact()) failures += "the mounted documents were deleted\n";
        // The sweep still does what it can: the ordinary file goes, while the mounted documents
        // beside it stay.
        if (present(leftover + "/item/bundle/readme.txt")) failures += "the leftover was not swept\n";
        return failures;
    });
}

// Runs each command as a separate process, so the entry can pass from one to the next only through
// the store on disk.
TEST_F(QuarantineTest, ThroughTheProbe) {
    const std::string file = downloads_ + "/x";
    testing::writeFile(file, "bytes");
    const auto added = testing::runProgram(testing::probeBinary(), {"quarantine", "add", file, "ClamAV: Sig"});
    ASSERT_EQ(added.status, 0) << added.err;
    // The add prints its entry as JSON, and the id in it is all that the later commands need.
    const auto entry = quarantineEntryFromJson(nlohmann::json::parse(added.out));
    ASSERT_TRUE(entry);
    const auto listed = testing::runProgram(testing::probeBinary(), {"quarantine", "list"});
    EXPECT_EQ(nlohmann::json::parse(listed.out)[0]["id"], entry->id);
    EXPECT_EQ(testing::runProgram(testing::probeBinary(), {"quarantine", "restore", entry->id}).status, 0);
    EXPECT_EQ(testing::readFile(file), "bytes");
    const auto again = testing::runProgram(testing::probeBinary(), {"quarantine", "restore", entry->id});
    // The first restore removed the slot, so the same id is now unknown. That is an exit status of
    // 1 and a sentence on the error stream.
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "No quarantined item has the id " + entry->id + ".\n");
}

// Works on JSON alone and touches no files, so it needs no fixture.
TEST(QuarantineRecords, OlderRecordsWithoutOwnersStillRead) {
    const auto json = nlohmann::json::parse(R"({"id":"A","originalPath":"/x","storedPath":"/q/A/x",
        "date":"2025-01-31T10:00:00Z","reason":"r","mode":420,"size":3})");
    const auto entry = quarantineEntryFromJson(json);
    ASSERT_TRUE(entry);
    // The record holds the decimal 420, which is 6*64 + 4*8 + 4, or 0644.
    EXPECT_EQ(entry->mode, 0644);
    // The owner is optional and stays unset when the record has none; it does not turn into uid 0,
    // which would mean root.
    EXPECT_FALSE(entry->owner);
    auto missing = json;
    // The size, unlike the owner, is required, and without it the record gives no entry at all.
    missing.erase("size");
    EXPECT_FALSE(quarantineEntryFromJson(missing));
    EXPECT_EQ(quarantineEntryFromJson(toJson(*entry)), entry);

    // A unit's entry keeps its name, its links and whether it ran; one missing a part is no entry.
    QuarantineEntry unit = *entry;
    unit.unit = "sync.service";
    unit.links = {{"/home/u/.config/systemd/user/sync.service", "/home/u/src/sync.service"}};
    unit.running = true;
    EXPECT_EQ(quarantineEntryFromJson(toJson(unit)), unit);
    // Once a unit is named, its links and running state must be there as well, or the record is
    // rejected rather than read with defaults.
    for (const char* key : {"links", "running"}) {
        auto partial = toJson(unit);
        partial.erase(key);
        EXPECT_FALSE(quarantineEntryFromJson(partial)) << key;
    }
}

}  // namespace
}  // namespace quillmar
