#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ActivityLog.h"
#include "Cleaning/Executor.h"
#include "Paths.h"
#include "Platform/FileOwner.h"
#include "Platform/SafeRemoval.h"
#include "Platform/Trash.h"
#include "ChildProcess.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

// A fresh folder inside the test home (the executor only acts inside the home folder), open to
// every user so that unprivileged children can work in it.
class HomeDir final {
public:
    HomeDir() {
        std::string pattern = Paths::home() + "/sandbox-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        chmod(pattern.c_str(), 0777);
        path_ = pattern;
    }
    ~HomeDir() { removeAll(path_); }
    HomeDir(const HomeDir&) = delete;
    HomeDir& operator=(const HomeDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

bool exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// The allocated bytes of an entry itself (a link as a link), 0 when it is not there.
uint64_t allocated(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_blocks) * 512 : 0;
}

CleanItem item(CleanAction action, uint64_t size = 1000, std::string id = "") {
    CleanItem::Fields fields;
    fields.id = id.empty() ? newUUID() : id;
    fields.title = "Test item";
    fields.category = Category::projects;
    fields.group = "Tests";
    fields.size = size;
    fields.tier = Tier::safe;
    fields.explanation = "A test item.";
    fields.action = std::move(action);
    return CleanItem::create(std::move(fields));
}

CleanItem deleteItem(std::vector<std::string> paths, uint64_t size = 1000) {
    return item(CleanAction{CleanAction::Delete{std::move(paths)}}, size);
}
CleanItem contentsItem(std::string folder) { return item(CleanAction{CleanAction::DeleteContents{std::move(folder)}}); }
CleanItem trashItem(std::vector<std::string> paths) { return item(CleanAction{CleanAction::Trash{std::move(paths)}}); }

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& child : Paths::children(folder)) names.push_back(Paths::lastComponent(child));
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The refusal rules

TEST(ExecutorRules, EachRuleGivesItsReasonInOrder) {
    const std::string home = "/Users/Ann";
    struct Case {
        std::string path;
        std::optional<std::string> reason;
    };
    const std::vector<Case> cases = {
        {"", "refusing to touch a root folder"},
        {"/", "refusing to touch a root folder"},
        {"/Users/Ann", "refusing to touch a root folder"},
        {"/USERS/ann", "refusing to touch a root folder"},
        {"/Users/Ann/proj/.git", "inside a .git folder"},
        {"/Users/Ann/proj/.git/objects/ab", "inside a .git folder"},
        {"/Users/Ann/proj/.GIT/config", "inside a .git folder"},
        {"/Users/Ann/.ssh/.git", "inside a .git folder"},
        {"/Users/Ann/proj/.gitignore", std::nullopt},
        {"/Users/Ann/proj/.env", "an environment file"},
        {"/Users/Ann/proj/.env.local", "an environment file"},
        {"/Users/Ann/proj/.ENV.production", "an environment file"},
        {"/Users/Ann/proj/.envrc", std::nullopt},
        {"/Users/Ann/.ssh", "a protected folder (.ssh)"},
        {"/Users/Ann/.ssh/id_ed25519", "a protected folder (.ssh)"},
        {"/Users/Ann/.SSH/config", "a protected folder (.ssh)"},
        {"/Users/Ann/.sshx", std::nullopt},
        {"/Users/Ann/.gnupg/pubring.kbx", "a protected folder (.gnupg)"},
        {"/Users/Ann/Library/Keychains/login.keychain-db", "a protected folder (Library/Keychains)"},
        {"/Users/Ann/Library/Mobile Documents/com~apple~CloudDocs/.Trash/x",
         "a protected folder (Library/Mobile Documents/com~apple~CloudDocs/.Trash)"},
        {"/Users/Ann/Pictures/Photos Library.photoslibrary", "a Photos library"},
        {"/Users/Ann/Pictures/Photos Library.photoslibrary/database", "a Photos library"},
        {"/Users/Ann/Pictures/Old.PhotosLibrary", "a Photos library"},
        {"/Users/Ann/Desktop", "a top-level home folder"},
        {"/Users/Ann/desktop", "a top-level home folder"},
        {"/Users/Ann/Library/Caches", "a top-level home folder"},
        {"/Users/Ann/Library/Mobile Documents/com~apple~CloudDocs", "a top-level home folder"},
        {"/Users/Ann/Library/Caches/com.example.app", std::nullopt},
        {"/Users/Ann/Desktop.old", std::nullopt},
        {"/Users/Ann/Desktop/notes.txt", std::nullopt},
        {"/Applications/Example.app", std::nullopt},
        {"/Applications", "outside the folders Quillmar manages"},
        {"/var/folders/xy/T/cache", std::nullopt},
        {"/private/var/folders/xy/T/cache", std::nullopt},
        {"/Library/Caches/x", "outside the folders Quillmar manages"},
        {"/Users/Bob/cache", "outside the folders Quillmar manages"},
        {"/Users/Annex/cache", "outside the folders Quillmar manages"},
        // Allowing compares as written; refusing ignores letter case.
        {"/users/ann/cache", "outside the folders Quillmar manages"},
        {"/applications/Example.app", "outside the folders Quillmar manages"},
    };
    for (const auto& c : cases) EXPECT_EQ(Executor::check(c.path, home), c.reason) << "path: " << c.path;
}

// Regression: the protected and top-level folders were only the other platform's, so this
// platform's keychain could be emptied and its cache, settings and user folders removed whole.
TEST(ExecutorRules, ThisPlatformsKeychainAndFoldersAreRefusedButWhatIsInsideThemIsNot) {
    TempDir temp;
    const std::string home = temp / "ann";
    // The user folders under the names the desktop gave them, one nested and one elsewhere.
    writeFile(home + "/.config/user-dirs.dirs",
              "# written by xdg-user-dirs-update\n"
              "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
              "XDG_VIDEOS_DIR=\"$HOME/Vidéos\"\n"
              "XDG_DOCUMENTS_DIR=\"$HOME/Papiere/Dokumente\"\n"
              "XDG_MUSIC_DIR=\"/media/music\"\n"
              "XDG_TEMPLATES_DIR=\"$HOME/\"\n");
    const std::string top = "a top-level home folder";
    const std::string keyrings = "a protected folder (.local/share/keyrings)";
    struct Case {
        std::string relative;
        std::optional<std::string> reason;
    };
    const std::vector<Case> cases = {
        {".local/share/keyrings", keyrings},
        {".local/share/keyrings/login.keyring", keyrings},
        {".LOCAL/Share/Keyrings/login.keyring", keyrings},
        {".local/share/keyrings-old", std::nullopt},
        {".cache", top},
        {".CACHE", top},
        {".cache/pip", std::nullopt},
        {".config", top},
        {".config/Code/Cache", std::nullopt},
        {".local", top},
        {".local/bin/old-tool", std::nullopt},
        {".local/share", top},
        {".local/share/Trash/files", std::nullopt},
        {".local/state", top},
        {".local/state/wireplumber", std::nullopt},
        {".mozilla", top},
        {".mozilla/firefox/abc.default/cache2", std::nullopt},
        {"snap", top},
        {"snap/firefox/common/.cache", std::nullopt},
        {".var", top},
        {".var/app/org.example.App/cache", std::nullopt},
        // The English names, whatever the file says.
        {"Videos", top},
        {"Templates", top},
        {"Desktop", top},
        {"Downloads", top},
        {"Videos/clip.mp4", std::nullopt},
        // The names the file gives, and the folders holding them.
        {"Schreibtisch", top},
        {"Vidéos", top},
        {"vidéos", top},
        {"Vidéos/clip.mp4", std::nullopt},
        {"Papiere", top},
        {"Papiere/Dokumente", top},
        {"Papiere/Dokumente/Brief.odt", std::nullopt},
        {"Papiere/Alt", std::nullopt},
        {"Schreibtisch.old", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Executor::check(home + "/" + c.relative, home), c.reason) << "path: ~/" << c.relative;
    // A user folder outside the home folder is not ours to clean anyway.
    EXPECT_EQ(Executor::check("/media/music", home), "outside the folders Quillmar manages");
    EXPECT_EQ(Executor::check(home, home), "refusing to touch a root folder");
}

TEST(ExecutorRules, TheBaseFoldersAndKeychainFollowTheirVariables) {
    TempDir temp;
    const std::string home = temp / "ann";
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_DATA_HOME", (home + "/Daten/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/tmp/cache").c_str(), 1);
    EXPECT_EQ(Executor::check(home + "/Daten/share/keyrings/login.keyring", home),
              "a protected folder (Daten/share/keyrings)");
    EXPECT_EQ(Executor::check(home + "/Daten/share", home), "a top-level home folder");
    EXPECT_EQ(Executor::check(home + "/Daten", home), "a top-level home folder");
    EXPECT_EQ(Executor::check(home + "/tmp/cache", home), "a top-level home folder");
    EXPECT_EQ(Executor::check(home + "/tmp/cache/pip", home), std::nullopt);
    EXPECT_EQ(Executor::check(home + "/Daten/share/Trash/files/x", home), std::nullopt);
    // The defaults stay protected too.
    EXPECT_EQ(Executor::check(home + "/.local/share/keyrings", home), "a protected folder (.local/share/keyrings)");
    EXPECT_EQ(Executor::check(home + "/.cache", home), "a top-level home folder");
    unsetenv("XDG_CACHE_HOME");
    if (saved) setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
}

TEST(ExecutorRules, AFolderNamedEnvIsAllowedButAFileOrLinkOfThatNameIsNot) {
    HomeDir dir;
    makeDirs(dir / "venv/.env");
    writeFile(dir / "app/.env", "SECRET=1");
    makeDirs(dir / "linked");
    symlink((dir / "venv/.env").c_str(), (dir / "linked/.env").c_str());
    EXPECT_EQ(Executor::refusal(dir / "venv/.env"), std::nullopt);
    EXPECT_EQ(Executor::refusal(dir / "app/.env"), "an environment file");
    EXPECT_EQ(Executor::refusal(dir / "linked/.env"), "an environment file");
    EXPECT_EQ(Executor::refusal(dir / "missing/.env.local"), "an environment file");
}

TEST(ExecutorRules, PathsThatAreNotPlainAndAbsoluteAreRefused) {
    HomeDir dir;
    for (const std::string& path : {std::string("relative/path"), std::string("~/cache"), dir.path() + "//x",
                                    dir.path() + "/./x", dir.path() + "/sub/../x", dir.path() + "/x/"})
        EXPECT_EQ(Executor::refusal(path), "not a complete absolute path") << path;
    EXPECT_EQ(Executor::refusal(dir / "x"), std::nullopt);
}

TEST(ExecutorRules, ALinkInTheParentFoldersIsJudgedAtItsRealPlace) {
    HomeDir dir;
    TempDir outside;  // outside the home folder
    writeFile(outside / "victim", "keep");
    makeDirs(Paths::inHome(".ssh"));
    writeFile(Paths::inHome(".ssh/id_test"), "key");
    symlink(Paths::inHome(".ssh").c_str(), (dir / "keys").c_str());
    symlink(outside.path().c_str(), (dir / "out").c_str());

    EXPECT_EQ(Executor::refusal(dir / "keys/id_test"), "a protected folder (.ssh)");
    EXPECT_EQ(Executor::refusal(dir / "out/victim"), "outside the folders Quillmar manages");
    // The link itself is judged as a link and may go.
    EXPECT_EQ(Executor::refusal(dir / "out"), std::nullopt);

    const auto result = Executor::perform(deleteItem({dir / "keys/id_test", dir / "out/victim"}));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Skipped: a protected folder (.ssh)");
    EXPECT_TRUE(exists(Paths::inHome(".ssh/id_test")));
    EXPECT_TRUE(exists(outside / "victim"));
    removeAll(Paths::inHome(".ssh"));
}

// ---------------------------------------------------------------------------------------------
// delete

TEST(ExecutorDelete, RemovesFilesTreesAndLinksAsLinks) {
    HomeDir dir;
    TempDir outside;
    writeFile(outside / "target/keep.txt", "keep");
    writeFile(dir / "build/a/b/c.o", "object");
    writeFile(dir / "build/top.txt", "x");
    symlink(outside.path().c_str(), (dir / "build/a/escape").c_str());
    symlink((outside / "target").c_str(), (dir / "link").c_str());
    symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str());
    writeFile(dir / "single", "x");
    uint64_t present = 0;
    for (const char* name : {"build/a/b/c.o", "build/top.txt", "build/a/escape", "link", "dangling", "single"})
        present += allocated(dir / name);

    const auto result = Executor::perform(deleteItem({dir / "build", dir / "link", dir / "dangling", dir / "single"}, 4242));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, std::nullopt);
    EXPECT_EQ(result.size, present);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(readFile(outside / "target/keep.txt"), "keep");
}

TEST(ExecutorDelete, ASecondPathRefusedStopsAfterTheFirstAndRecordsNothingFreed) {
    HomeDir dir;
    writeFile(dir / "first", "x");
    writeFile(dir / "proj/.git/HEAD", "ref");
    writeFile(dir / "third", "x");
    const auto result = Executor::perform(deleteItem({dir / "first", dir / "proj/.git", dir / "third"}));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Skipped: inside a .git folder");
    EXPECT_EQ(result.size, 0u);
    EXPECT_FALSE(exists(dir / "first"));
    EXPECT_TRUE(exists(dir / "proj/.git/HEAD"));
    EXPECT_TRUE(exists(dir / "third"));
}

TEST(ExecutorDelete, PathsAlreadyGoneSucceedButRecordNoBytes) {
    HomeDir dir;
    const auto result = Executor::perform(deleteItem({dir / "gone", dir / "missing/deeper"}, 5000));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.size, 0u);
    writeFile(dir / "here", "x");
    const uint64_t here = allocated(dir / "here");
    const auto partly = Executor::perform(deleteItem({dir / "gone", dir / "here"}, 5000));
    EXPECT_TRUE(partly.ok);
    EXPECT_EQ(partly.size, here);
}

TEST(ExecutorDelete, RefusedTargetsOfEveryRuleStayInPlace) {
    HomeDir dir;
    writeFile(dir / "app/.env", "SECRET=1");
    writeFile(dir / "repo/.git/config", "x");
    makeDirs(Paths::inHome("Documents"));
    struct Case {
        std::string path;
        std::string message;
    };
    const std::vector<Case> cases = {
        {dir / "app/.env", "Skipped: an environment file"},
        {dir / "repo/.git", "Skipped: inside a .git folder"},
        {Paths::inHome("Documents"), "Skipped: a top-level home folder"},
        {Paths::home(), "Skipped: refusing to touch a root folder"},
        {"/etc/hostname", "Skipped: outside the folders Quillmar manages"},
    };
    for (const auto& c : cases) {
        const auto result = Executor::perform(deleteItem({c.path}));
        EXPECT_FALSE(result.ok) << c.path;
        EXPECT_EQ(result.message, c.message) << c.path;
        EXPECT_EQ(result.size, 0u);
        EXPECT_TRUE(exists(c.path)) << c.path;
    }
}

TEST(ExecutorDelete, AnotherUsersFileGivesTheOwnerMessageWithAQuotedCommand) {
    if (geteuid() != 0) GTEST_SKIP() << "Needs root to give a file to another user.";
    HomeDir dir;
    const std::string path = dir / "it's owned";
    writeFile(path, "x");
    ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0);
    const std::string owner = *Platform::FileOwner::foreign(path);
    const auto result = Executor::perform(deleteItem({path}));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Owned by " + owner +
                                  " (probably installed with sudo), so Quillmar can't remove it without admin "
                                  "rights. To remove it yourself: sudo rm -rf '" +
                                  dir.path() + "/it'\\''s owned'");
    EXPECT_TRUE(exists(path));
}

TEST(ExecutorDelete, AFolderOwnedByRootIsRefusedForAnUnprivilegedUser) {
    if (geteuid() != 0 || !canDropPrivileges()) GTEST_SKIP() << "Needs root and a way to drop privileges to see another owner.";
    HomeDir dir;
    writeFile(dir / "rootowned/file", "x");
    chmod((dir / "rootowned").c_str(), 0777);
    const std::string path = dir / "rootowned";
    const int status = runUnprivileged([&] {
        const auto result = Executor::run(deleteItem({path}));
        const std::string expected = "Owned by root (probably installed with sudo), so Quillmar can't remove it "
                                     "without admin rights. To remove it yourself: sudo rm -rf '" + path + "'";
        if (!result.ok && result.message == expected) return 0;
        std::fprintf(stderr, "ok %d, message: %s\n", result.ok, result.message.value_or("(none)").c_str());
        return 3;
    });
    EXPECT_EQ(status, 0) << "the child's output above says what it saw";
    EXPECT_TRUE(exists(dir / "rootowned/file"));
}

TEST(ExecutorDelete, AFailureNamesTheEntryThatStayed) {
    if (geteuid() == 0 && !canDropPrivileges()) GTEST_SKIP() << "Running as root without a way to drop privileges.";
    HomeDir dir;
    const std::string tree = dir / "tree";
    const int status = runUnprivileged([&] {
        makeDirs(tree + "/locked");
        writeFile(tree + "/locked/inner", "x");
        chmod((tree + "/locked").c_str(), 0555);
        const auto result = Executor::run(deleteItem({tree}));
        chmod((tree + "/locked").c_str(), 0755);
        const bool named = result.message && result.message->find("locked/inner could not be removed: Permission denied.") !=
                                                 std::string::npos;
        return !result.ok && named ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

// ---------------------------------------------------------------------------------------------
// Links swapped in, other devices

TEST(ExecutorSafety, AFolderSwappedForALinkEmptiesNothing) {
    HomeDir dir;
    TempDir outside;
    writeFile(outside / "precious.txt", "keep");
    symlink(outside.path().c_str(), (dir / "cache").c_str());
    const auto result = Executor::perform(contentsItem(dir / "cache"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.size, 0u);
    ASSERT_TRUE(result.message);
    EXPECT_NE(result.message->find("is no longer a folder"), std::string::npos);
    EXPECT_EQ(readFile(outside / "precious.txt"), "keep");
}

TEST(ExecutorSafety, AParentSwappedForALinkAfterJudgingCannotRedirectTheRemoval) {
    HomeDir dir;
    TempDir outside;
    writeFile(dir / "work/victim/file", "mine");
    writeFile(outside / "victim/file", "keep");
    auto anchored = Platform::SafeRemoval::anchor(dir / "work/victim");
    ASSERT_TRUE(anchored.anchor);
    // Swap the judged folder for a link leading outside.
    ASSERT_EQ(rename((dir / "work").c_str(), (dir / "moved").c_str()), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), (dir / "work").c_str()), 0);
    const auto outcome = Platform::SafeRemoval::removeEntry(anchored.anchor->folder.get(), anchored.anchor->name);
    EXPECT_TRUE(outcome.ok());
    EXPECT_FALSE(exists(dir / "moved/victim"));
    EXPECT_EQ(readFile(outside / "victim/file"), "keep");
}

TEST(ExecutorSafety, AnchoringFailsWhenALinkAppearsInTheResolvedPath) {
    HomeDir dir;
    makeDirs(dir / "real");
    int error = 0;
    EXPECT_TRUE(Platform::SafeRemoval::openRealFolder(dir / "real", O_PATH, &error).valid());
    symlink((dir / "real").c_str(), (dir / "alias").c_str());
    EXPECT_FALSE(Platform::SafeRemoval::openRealFolder(dir / "alias", O_PATH, &error).valid());
    EXPECT_EQ(error, ELOOP) << "a link in the way is reported as a link";
}

TEST(ExecutorSafety, AFolderOfAnotherDeviceInsideATreeIsNeverEntered) {
    HomeDir dir;
    makeDirs(dir / "tree/mnt");
    writeFile(dir / "tree/file", "x");
    const std::string tree = dir / "tree";
    // A private mount namespace keeps the test mount away from everything else.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("quillmar-test", (tree + "/mnt").c_str(), "tmpfs", 0, nullptr) != 0)
            _exit(77);
        writeFile(tree + "/mnt/other-device.txt", "keep");
        // The mount point itself is refused as well.
        const auto top = Executor::run(deleteItem({tree + "/mnt"}));
        const bool topReported = !top.ok && top.message && top.message->find("mnt is on another volume") != std::string::npos;
        const auto result = Executor::run(deleteItem({tree}));
        const bool reported = topReported && result.message &&
                              result.message->find("mnt is on another volume") != std::string::npos;
        const bool kept = readFile(tree + "/mnt/other-device.txt") == "keep";
        const bool siblingGone = !exists(tree + "/file");
        umount((tree + "/mnt").c_str());
        _exit(!result.ok && reported && kept && siblingGone ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "Cannot mount a test file system here (needs root and mount rights).";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---------------------------------------------------------------------------------------------
// deleteContents

TEST(ExecutorContents, EmptiesTheFolderButKeepsItAndPassesOverRefusedChildren) {
    HomeDir dir;
    writeFile(dir / "cache/a", "x");
    writeFile(dir / "cache/b/c", "x");
    writeFile(dir / "cache/.env", "SECRET=1");
    writeFile(dir / "cache/.git/HEAD", "x");
    const auto result = Executor::perform(contentsItem(dir / "cache"));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, std::nullopt);
    EXPECT_EQ(entries(dir / "cache"), (std::vector<std::string>{".env", ".git"}));
}

TEST(ExecutorContents, LinksInsideLeadNowhere) {
    HomeDir dir;
    TempDir outside;
    writeFile(outside / "data/precious.txt", "keep");
    writeFile(dir / "cache/x/y", "x");
    symlink(outside.path().c_str(), (dir / "cache/escape").c_str());
    symlink((outside / "data").c_str(), (dir / "cache/x/deep-escape").c_str());
    const auto result = Executor::perform(contentsItem(dir / "cache"));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(entries(dir / "cache"), std::vector<std::string>{});
    EXPECT_EQ(readFile(outside / "data/precious.txt"), "keep");
}

TEST(ExecutorContents, AMissingFolderSucceedsAndRecordsNoBytes) {
    HomeDir dir;
    const auto result = Executor::perform(contentsItem(dir / "gone"));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.size, 0u);
}

TEST(ExecutorContents, ChildrenThatFailAreCounted) {
    if (geteuid() == 0 && !canDropPrivileges()) GTEST_SKIP() << "Running as root without a way to drop privileges.";
    HomeDir dir;
    const std::string folder = dir / "cache";
    const int status = runUnprivileged([&] {
        writeFile(folder + "/locked/inner", "x");
        writeFile(folder + "/free.txt", "x");
        chmod((folder + "/locked").c_str(), 0555);
        const auto some = Executor::run(contentsItem(folder));
        const auto all = Executor::run(contentsItem(folder));
        chmod((folder + "/locked").c_str(), 0755);
        const bool someOk = some.ok && some.message == "1 item was in use or protected and kept";
        const bool allFailed = !all.ok && all.message == "1 item was in use or protected and kept";
        return someOk && allFailed && !exists(folder + "/free.txt") ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

// ---------------------------------------------------------------------------------------------
// The Trash

TEST(ExecutorTrash, ATrashedFileHasARecordFileManagersCanRestoreFrom) {
    HomeDir dir;
    const std::string path = dir / "my notes é.txt";
    writeFile(path, "hello");
    const auto result = Executor::perform(trashItem({path}));
    ASSERT_TRUE(result.ok) << result.message.value_or("");
    EXPECT_FALSE(exists(path));
    const std::string trashed = Platform::Trash::filesFolder(Paths::home()) + "/my notes é.txt";
    EXPECT_EQ(readFile(trashed), "hello");
    const std::string info = readFile(Platform::Trash::infoFolder(Paths::home()) + "/my notes é.txt.trashinfo");
    const std::regex form("\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(info, match, form)) << info;
    EXPECT_EQ(match[1].str(), Platform::Trash::percentEncode(dir.path()) + "/my%20notes%20%C3%A9.txt");
    removeAll(trashed);
    removeAll(Platform::Trash::infoFolder(Paths::home()) + "/my notes é.txt.trashinfo");
}

TEST(ExecutorTrash, TwoFilesOfOneNameBothSurviveAndNothingIsReplaced) {
    HomeDir dir;
    const std::string name = "dup-" + Paths::lastComponent(dir.path()) + ".txt";
    // A stray item without a record already holds the name.
    writeFile(Platform::Trash::filesFolder(Paths::home()) + "/" + name, "stray");
    writeFile(dir / ("a/" + name), "first");
    writeFile(dir / ("b/" + name), "second");
    EXPECT_EQ(Executor::moveToTrash(dir / ("a/" + name)), std::nullopt);
    EXPECT_EQ(Executor::moveToTrash(dir / ("b/" + name)), std::nullopt);
    const std::string stem = name.substr(0, name.size() - 4);
    EXPECT_EQ(readFile(Platform::Trash::filesFolder(Paths::home()) + "/" + name), "stray");
    EXPECT_EQ(readFile(Platform::Trash::filesFolder(Paths::home()) + "/" + stem + " 2.txt"), "first");
    EXPECT_EQ(readFile(Platform::Trash::filesFolder(Paths::home()) + "/" + stem + " 3.txt"), "second");
    EXPECT_TRUE(exists(Platform::Trash::infoFolder(Paths::home()) + "/" + stem + " 2.txt.trashinfo"));
    EXPECT_TRUE(exists(Platform::Trash::infoFolder(Paths::home()) + "/" + stem + " 3.txt.trashinfo"));
    EXPECT_FALSE(exists(Platform::Trash::infoFolder(Paths::home()) + "/" + name + ".trashinfo"));
}

TEST(ExecutorTrash, ConcurrentMovesOfOneNameAllSurvive) {
    HomeDir dir;
    const std::string name = "same-" + Paths::lastComponent(dir.path()) + ".log";
    std::vector<std::future<ActionResult>> running;
    for (int i = 0; i < 4; ++i) {
        writeFile(dir / (std::to_string(i) + "/" + name), std::to_string(i));
        running.push_back(Executor::performAsync(trashItem({dir / (std::to_string(i) + "/" + name)})));
    }
    for (auto& future : running) EXPECT_TRUE(future.get().ok);
    std::vector<std::string> contents;
    const std::string stem = name.substr(0, name.size() - 4);
    for (const std::string& trashed : {name, stem + " 2.log", stem + " 3.log", stem + " 4.log"}) {
        contents.push_back(readFile(Platform::Trash::filesFolder(Paths::home()) + "/" + trashed));
        EXPECT_TRUE(exists(Platform::Trash::infoFolder(Paths::home()) + "/" + trashed + ".trashinfo")) << trashed;
    }
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"0", "1", "2", "3"}));
}

TEST(ExecutorTrash, CandidateNamesKeepTheExtension) {
    EXPECT_EQ(Platform::Trash::candidateName("a.txt", 1), "a.txt");
    EXPECT_EQ(Platform::Trash::candidateName("a.txt", 2), "a 2.txt");
    EXPECT_EQ(Platform::Trash::candidateName("folder", 3), "folder 3");
    EXPECT_EQ(Platform::Trash::candidateName(".cache", 2), ".cache 2");
    EXPECT_LE(Platform::Trash::candidateName(std::string(300, 'x'), 2).size(), 245u);
}

TEST(ExecutorTrash, AnItemOnAnotherVolumeThanTheTrashIsRefusedAndStays) {
    struct stat shm {};
    struct stat home {};
    if (stat("/dev/shm", &shm) != 0 || stat(Paths::home().c_str(), &home) != 0 || shm.st_dev == home.st_dev)
        GTEST_SKIP() << "No second file system at /dev/shm to hold a Trash.";
    char pattern[] = "/dev/shm/quillmar-trash-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string otherTrash = pattern;
    const std::string previous = std::getenv("XDG_DATA_HOME");
    setenv("XDG_DATA_HOME", otherTrash.c_str(), 1);
    HomeDir dir;
    writeFile(dir / "file.bin", "data");
    const auto result = Executor::perform(trashItem({dir / "file.bin"}));
    setenv("XDG_DATA_HOME", previous.c_str(), 1);
    removeAll(otherTrash);
    EXPECT_FALSE(result.ok);
    ASSERT_TRUE(result.message);
    EXPECT_NE(result.message->find("is on another volume than your Trash, so Quillmar did not move it."),
              std::string::npos);
    EXPECT_EQ(readFile(dir / "file.bin"), "data");
}

TEST(ExecutorTrash, ADanglingLinkIsSkippedAndMissingPathsRecordNoBytes) {
    HomeDir dir;
    symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str());
    const auto result = Executor::perform(trashItem({dir / "dangling", dir / "gone"}));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.size, 0u);
    EXPECT_TRUE(exists(dir / "dangling"));
}

TEST(ExecutorTrash, EmptyingTheTrashKeepsWhatThisProcessMovedThere) {
    HomeDir dir;
    const std::string name = "keep-" + Paths::lastComponent(dir.path());
    writeFile(dir / name, "restorable");
    ASSERT_EQ(Executor::moveToTrash(dir / name), std::nullopt);
    writeFile(Platform::Trash::filesFolder(Paths::home()) + "/old-" + name, "old");
    writeFile(Platform::Trash::infoFolder(Paths::home()) + "/old-" + name + ".trashinfo", "[Trash Info]\n");

    const auto children = Executor::childrenNotTrashedThisSession(Platform::Trash::filesFolder(Paths::home()));
    for (const auto& child : children) EXPECT_NE(Paths::lastComponent(child), name);

    const auto result = Executor::perform(contentsItem(Platform::Trash::filesFolder(Paths::home())));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(readFile(Platform::Trash::filesFolder(Paths::home()) + "/" + name), "restorable");
    EXPECT_TRUE(exists(Platform::Trash::infoFolder(Paths::home()) + "/" + name + ".trashinfo"));
    EXPECT_FALSE(exists(Platform::Trash::filesFolder(Paths::home()) + "/old-" + name));
    EXPECT_FALSE(exists(Platform::Trash::infoFolder(Paths::home()) + "/old-" + name + ".trashinfo"));
}

// A Trash whose files/ or info/ is a link, or belongs to someone else, is used neither to empty
// nor to move into: nothing happens through it, and the result names it.
TEST(ExecutorTrash, ALinkedOrForeignFilesOrInfoFolderIsNeverUsed) {
    struct Case {
        std::string name;
        std::string part;  // "files" or "info"
        bool linked;       // else handed to another user
        bool emptying;     // else moving into the Trash
    };
    const std::vector<Case> cases{
        {"emptying through a linked info folder", "info", true, true},
        {"emptying with a foreign info folder", "info", false, true},
        {"moving into a linked files folder", "files", true, false},
        {"moving into a linked info folder", "info", true, false},
        {"moving into a foreign files folder", "files", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HomeDir dir;
        ASSERT_EQ(setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1), 0);
        const std::string trash = Platform::Trash::folder(Paths::home());
        writeFile(trash + "/files/old.txt", "old");
        writeFile(trash + "/info/old.txt.trashinfo", "[Trash Info]\n");
        const std::string part = trash + "/" + c.part;
        const std::string elsewhere = dir / "elsewhere";
        if (c.linked) {
            ASSERT_EQ(rename(part.c_str(), elsewhere.c_str()), 0);
            ASSERT_EQ(symlink(elsewhere.c_str(), part.c_str()), 0);
        } else if (geteuid() != 0 || chown(part.c_str(), 65534, 65534) != 0) {
            unsetenv("XDG_DATA_HOME");
            continue;  // only root can hand a folder to another user
        }
        writeFile(dir / "item.txt", "item");

        const auto result = c.emptying ? Executor::run(contentsItem(Platform::Trash::filesFolder(Paths::home())))
                                       : Executor::run(trashItem({dir / "item.txt"}));
        const std::string said = c.linked ? "is a link" : "belongs to another user";
        EXPECT_NE(result.message.value_or("").find(Paths::pretty(part) + " " + said), std::string::npos)
            << result.message.value_or("");
        if (c.emptying) {
            EXPECT_TRUE(result.ok);
            EXPECT_FALSE(exists(trash + "/files/old.txt")) << "the files themselves are still emptied";
            EXPECT_TRUE(exists((c.linked ? elsewhere : part) + "/old.txt.trashinfo"));
        } else {
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(readFile(dir / "item.txt"), "item");
            if (c.linked) {
                EXPECT_EQ(entries(elsewhere), (std::vector<std::string>{c.part == "info" ? "old.txt.trashinfo" : "old.txt"}));
            }
        }
        unsetenv("XDG_DATA_HOME");
    }
}

// ---------------------------------------------------------------------------------------------
// Commands and worktrees

TEST(ExecutorCommands, ExitStatusAndMessagesComeFromTheTool) {
    HomeDir dir;
    writeScript(dir / "bin/good", "exit 0");
    writeScript(dir / "bin/bad", "echo '  it broke  ' >&2; exit 3");
    writeScript(dir / "bin/quiet", "echo 'only stdout'; exit 1");
    writeScript(dir / "bin/silent", "exit 4");
    writeScript(dir / "bin/chatty", "i=0; while [ $i -lt 100 ]; do printf 'line %03d\\n' $i >&2; i=$((i+1)); done; exit 1");
    const std::string previous = ChildProcess::path();
    ChildProcess::setPathForTesting(dir / "bin");
    const auto command = [](std::string tool) {
        return item(CleanAction{CleanAction::Command{std::move(tool), {"arg"}, std::nullopt}});
    };
    const auto good = Executor::run(command("good"));
    const auto bad = Executor::run(command("bad"));
    const auto quiet = Executor::run(command("quiet"));
    const auto silent = Executor::run(command("silent"));
    const auto chatty = Executor::run(command("chatty"));
    ChildProcess::setPathForTesting(previous);

    EXPECT_TRUE(good.ok);
    EXPECT_EQ(good.message, std::nullopt);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.message, "it broke");
    EXPECT_EQ(quiet.message, "only stdout");
    EXPECT_EQ(silent.message, "silent stopped with exit status 4 and gave no explanation.");
    ASSERT_TRUE(chatty.message);
    EXPECT_EQ(chatty.message->size(), 300u);
    EXPECT_EQ(chatty.message->substr(chatty.message->size() - 8), "line 099");
}

TEST(ExecutorCommands, TheOfflineContainerItemRecordsNoBytes) {
    HomeDir dir;
    writeScript(dir / "bin/open", "exit 0");
    const std::string previous = ChildProcess::path();
    ChildProcess::setPathForTesting(dir / "bin");
    const auto result = Executor::perform(
        item(CleanAction{CleanAction::Command{"open", {"-a", "Docker"}, std::nullopt}}, 9999, "docker:offline"));
    ChildProcess::setPathForTesting(previous);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.size, 0u);
}

TEST(ExecutorCommands, AWorktreeIsRemovedThroughGit) {
    if (!ChildProcess::which("git")) GTEST_SKIP() << "git is not installed.";
    HomeDir dir;
    const std::string repo = dir / "repo", worktree = dir / "wt";
    const std::map<std::string, std::string> env{{"GIT_AUTHOR_NAME", "t"}, {"GIT_AUTHOR_EMAIL", "t@e"},
                                                 {"GIT_COMMITTER_NAME", "t"}, {"GIT_COMMITTER_EMAIL", "t@e"}};
    ASSERT_EQ(ChildProcess::run("git", {"init", "-q", repo}, std::nullopt, 60).status, 0);
    writeFile(repo + "/README", "x");
    ASSERT_EQ(ChildProcess::run("git", {"-C", repo, "add", "README"}, std::nullopt, 60).status, 0);
    ASSERT_EQ(ChildProcess::run("git", {"-C", repo, "commit", "-qm", "first"}, std::nullopt, 60, env).status, 0);
    ASSERT_EQ(ChildProcess::run("git", {"-C", repo, "worktree", "add", "-q", worktree}, std::nullopt, 60).status, 0);

    const auto removed = Executor::run(item(CleanAction{CleanAction::RemoveWorktree{repo, worktree}}));
    EXPECT_TRUE(removed.ok) << removed.message.value_or("");
    EXPECT_FALSE(exists(worktree));

    const auto again = Executor::run(item(CleanAction{CleanAction::RemoveWorktree{repo, worktree}}));
    EXPECT_FALSE(again.ok);
    ASSERT_TRUE(again.message);
    EXPECT_FALSE(again.message->empty());

    const auto refused = Executor::run(item(CleanAction{CleanAction::RemoveWorktree{repo, repo + "/.git/x"}}));
    EXPECT_EQ(refused.message, "Skipped: inside a .git folder");
}

// ---------------------------------------------------------------------------------------------
// Recording

TEST(ExecutorRecording, EveryPerformAppendsExactlyOneLine) {
    HomeDir dir;
    writeFile(dir / "x", std::string(10000, 'x'));
    const uint64_t size = allocated(dir / "x");
    const auto before = ActivityLog::load().size();
    const auto ok = Executor::perform(deleteItem({dir / "x"}, 77));
    const auto refused = Executor::perform(deleteItem({"/etc/passwd"}, 77));
    const auto loaded = ActivityLog::load();
    ASSERT_EQ(loaded.size(), before + 2);
    EXPECT_EQ(loaded[before].itemID, ok.itemID);
    EXPECT_TRUE(loaded[before].ok);
    EXPECT_EQ(loaded[before].size, size);
    EXPECT_EQ(loaded[before + 1].itemID, refused.itemID);
    EXPECT_FALSE(loaded[before + 1].ok);
    EXPECT_EQ(loaded[before + 1].size, 0u);
    EXPECT_EQ(loaded[before + 1].message, "Skipped: outside the folders Quillmar manages");
}

TEST(ExecutorRecording, PerformAsyncGivesTheSameResult) {
    HomeDir dir;
    writeFile(dir / "y", "y");
    const uint64_t size = allocated(dir / "y");
    auto future = Executor::performAsync(deleteItem({dir / "y"}, 5));
    const auto result = future.get();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.size, size);
    EXPECT_FALSE(exists(dir / "y"));
}

// A file found by the scan and replaced by something else before the clean: the result and the
// history hold what was removed or moved at that moment, never the size the scan saw.
TEST(ExecutorRecording, WhatIsRecordedIsWhatWasActuallyRemovedOrMoved) {
    constexpr uint64_t scanned = 60 * 1024 * 1024;
    struct Case {
        std::string name;
        std::function<CleanItem(const HomeDir&)> make;  // builds the fixture and the item
        std::vector<std::string> measured;              // what the action acts on, as it is now
    };
    TempDir outside;
    writeFile(outside / "target.bin", std::string(20000, 't'));
    const auto linked = [&](const HomeDir& dir, const std::string& name) {
        const std::string path = dir / name;
        removeAll(path);
        EXPECT_EQ(symlink((outside / "target.bin").c_str(), path.c_str()), 0);
        return path;
    };
    const std::vector<Case> cases{
        {"a link moved to the Trash", [&](const HomeDir& dir) {
             return item(CleanAction{CleanAction::Trash{{linked(dir, "big.mov")}}}, scanned);
         }, {"big.mov"}},
        {"a link deleted", [&](const HomeDir& dir) {
             return deleteItem({linked(dir, "big.mov")}, scanned);
         }, {"big.mov"}},
        {"a folder that shrank, deleted", [&](const HomeDir& dir) {
             writeFile(dir / "build/left.o", std::string(9000, 'o'));
             return deleteItem({dir / "build"}, scanned);
         }, {"build/left.o"}},
        {"a folder that shrank, emptied", [&](const HomeDir& dir) {
             writeFile(dir / "cache/a", std::string(5000, 'a'));
             writeFile(dir / "cache/b/c", std::string(7000, 'c'));
             return item(CleanAction{CleanAction::DeleteContents{dir / "cache"}}, scanned);
         }, {"cache/a", "cache/b/c"}},
        {"a duplicate moved to the Trash", [&](const HomeDir& dir) {
             writeFile(dir / "copy.jpg", std::string(3000, 'j'));
             writeFile(dir / "kept.jpg", std::string(3000, 'j'));
             return item(CleanAction{CleanAction::TrashDuplicate{dir / "copy.jpg", dir / "kept.jpg"}}, scanned);
         }, {"copy.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HomeDir dir;
        const CleanItem cleaned = c.make(dir);
        uint64_t expected = 0;
        for (const auto& name : c.measured) expected += allocated(dir / name);
        ASSERT_LT(expected, scanned);
        const auto result = Executor::perform(cleaned);
        EXPECT_TRUE(result.ok) << result.message.value_or("");
        EXPECT_EQ(result.size, expected);
        const auto history = ActivityLog::loadLast(1);
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].itemID, cleaned.id);
        EXPECT_EQ(history[0].size, expected);
        for (const auto& name : c.measured) EXPECT_FALSE(exists(dir / name)) << name;
    }
    EXPECT_EQ(readFile(outside / "target.bin"), std::string(20000, 't'));
}
