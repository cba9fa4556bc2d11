#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GitCommand.h"
#include "Paths.h"
#include "ChildProcess.h"
#include "Storage/Git.h"
#include "Storage/GitLibrary.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

// Real repositories made with the system git in a temporary folder.
class GitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* who : {"AUTHOR", "COMMITTER"}) {
            setenv((std::string("GIT_") + who + "_NAME").c_str(), "Test", 1);
            setenv((std::string("GIT_") + who + "_EMAIL").c_str(), "test@example.invalid", 1);
        }
        setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    }
    void SetUp() override {
        ChildProcess::setPathForTesting("/usr/bin:/bin");
        if (!ChildProcess::which("git")) GTEST_SKIP() << "git is not installed, so the probes cannot be tried.";
    }
    void TearDown() override { GitLibrary::setLibraryNameForTesting(""); }

    // The two ways a repository is read: inside the process with libgit2, and by running git,
    // which is what remains when the library cannot be loaded.
    enum class Way { library, command };
    static constexpr Way bothWays[] = {Way::library, Way::command};
    static const char* nameOf(Way way) { return way == Way::library ? "with libgit2" : "with git runs"; }
    static void use(Way way) { GitLibrary::setLibraryNameForTesting(way == Way::library ? "" : "libgit2-absent.so.0"); }

    // The facts as git runs give them, whichever way the test reads otherwise.
    static Git::RepositoryFacts factsByCommand(const std::string& path) {
        use(Way::command);
        Git::RepositoryFacts facts = Git::facts(path);
        use(Way::library);
        return facts;
    }

    // Installs a stand-in git on the search path that notes every run and then runs the real one.
    std::string countGitRuns() {
        const std::string log = root / "runs";
        makeDirs(root / "tools");
        writeScript(root / "tools/git", "echo \"$*\" >> " + log + "\nexec /usr/bin/git \"$@\"");
        writeFile(log, "");
        ChildProcess::setPathForTesting(root / "tools");
        return log;
    }
    static int64_t runsIn(const std::string& log) {
        const std::string runs = readFile(log);
        return std::count(runs.begin(), runs.end(), '\n');
    }

    // Runs a shell command line in a folder and insists that it works.
    void sh(const std::string& command, const std::string& folder) {
        const ChildResult result = ChildProcess::run("/bin/sh", {"-c", command}, folder, 60);
        ASSERT_EQ(result.status, 0) << command << "\n" << result.stderr;
    }

    // A bare "origin" and a clone of it with one pushed commit on main.
    std::string cloneWithOrigin() {
        sh("git init -q --bare -b main origin.git && git clone -q origin.git work 2>/dev/null && cd work && "
           "git checkout -q -b main && echo one > a.txt && echo two > b.txt && echo three > c.txt && "
           "git add . && git commit -qm first && git push -q -u origin main 2>/dev/null",
           root.path());
        return root / "work";
    }

    TempDir root;
};

TEST_F(GitTest, FolderThatIsNoRepositoryHasNoState) {
    EXPECT_EQ(Git::state(root.path()), std::nullopt);
    EXPECT_EQ(Git::lastCommitDate(root.path()), std::nullopt);
    EXPECT_EQ(Git::state(root / "absent"), std::nullopt);
}

// Without the library git is asked, and without git as well nothing is known. The library alone
// reads a repository.
TEST_F(GitTest, MissingGitGivesNoStateWithoutTheLibrary) {
    sh("git init -q -b main repo && git -C repo commit -q --allow-empty -m one", root.path());
    ChildProcess::setPathForTesting(root / "empty");
    use(Way::command);
    EXPECT_EQ(Git::state(root / "repo"), std::nullopt);
    EXPECT_EQ(Git::lastCommitDate(root / "repo"), std::nullopt);
    use(Way::library);
    const auto state = Git::state(root / "repo");
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->branch, "main");
    EXPECT_TRUE(Git::lastCommitDate(root / "repo").has_value());
}

// A probe whose output was cut off may have printed only part of its answer; a repository
// must then read as unknown, never as pushed and clean.
TEST_F(GitTest, CutOffProbeMakesTheStateUnknown) {
    makeDirs(root / "tools");
    makeDirs(root / "repo");
    // Clean and pushed by its status, but the unpushed count leaves a child holding the output
    // pipe open after git itself has ended.
    writeScript(root / "tools/git",
                "case \"$*\" in\n"
                "  *status*) printf '## main...origin/main\\n' ;;\n"
                "  *rev-list*) /bin/sleep 8 & echo 0 ;;\n"
                "esac\n"
                "exit 0");
    ChildProcess::setPathForTesting(root / "tools");
    EXPECT_EQ(Git::state(root / "repo"), std::nullopt);
}

TEST_F(GitTest, CleanPushedCloneWithUpstream) {
    const std::string work = cloneWithOrigin();
    const auto state = Git::state(work);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->branch, "main");
    EXPECT_TRUE(state->hasUpstream);
    EXPECT_EQ(state->ahead, 0);
    EXPECT_EQ(state->dirtyFiles, 0);
    EXPECT_EQ(state->untrackedFiles, 0);
    EXPECT_EQ(state->stashes, 0);
    EXPECT_EQ(state->remote, root / "origin.git");  // stored as configured, not normalised
    EXPECT_EQ(state->unpushedBranches, 0);
    EXPECT_FALSE(state->isWorktree);
    EXPECT_EQ(state->mainRepo, std::nullopt);
}

TEST_F(GitTest, ChangesAheadStashesAndUnpushedBranches) {
    const std::string work = cloneWithOrigin();
    sh("echo x > s.txt && git add s.txt && git stash -q && echo y > s.txt && git add s.txt && git stash -q && "
       "git commit -q --allow-empty -m two && git commit -q --allow-empty -m three && "
       "git checkout -q -b side && git commit -q --allow-empty -m sidework && git checkout -q main && "
       "echo changed > a.txt && rm b.txt && echo new > d.txt && git add d.txt && echo u > u1 && echo u > u2",
       work);
    const auto state = Git::state(work);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->branch, "main");
    EXPECT_EQ(state->ahead, 2);
    EXPECT_TRUE(state->hasUpstream);
    EXPECT_EQ(state->dirtyFiles, 3);
    EXPECT_EQ(state->untrackedFiles, 2);
    EXPECT_EQ(state->stashes, 2);
    EXPECT_EQ(state->unpushedBranches, 1);  // side's commit; main's own are `ahead`
}

TEST_F(GitTest, GoneUpstreamAndDetachedHead) {
    const std::string work = cloneWithOrigin();
    sh("git checkout -q -b feature && git commit -q --allow-empty -m f && git push -q -u origin feature 2>/dev/null && "
       "git commit -q --allow-empty -m g && git push -q origin --delete feature 2>/dev/null && git fetch -q --prune",
       work);
    auto state = Git::state(work);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->branch, "feature");
    EXPECT_FALSE(state->hasUpstream);

    sh("git checkout -q --detach HEAD", work);
    state = Git::state(work);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->branch, "detached");
    EXPECT_FALSE(state->hasUpstream);
}

TEST_F(GitTest, RepositoryWithoutCommitsOrRemote) {
    sh("git init -q -b trunk fresh", root.path());
    const auto state = Git::state(root / "fresh");
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->branch, "trunk");
    EXPECT_EQ(state->remote, std::nullopt);
    EXPECT_EQ(state->unpushedBranches, 0);  // rev-list fails without HEAD
    EXPECT_EQ(Git::lastCommitDate(root / "fresh"), std::nullopt);
}

TEST_F(GitTest, RemoteIsOnlyTrimmed) {
    sh("git init -q -b main repo && git -C repo remote add origin 'Git@GitHub.com:Me/Thing.GIT'", root.path());
    const auto state = Git::state(root / "repo");
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->remote, "Git@GitHub.com:Me/Thing.GIT");
}

TEST_F(GitTest, LinkedWorktreeNamesItsMainRepository) {
    const std::string work = cloneWithOrigin();
    sh("git worktree add -q ../linked -b linked-branch", work);
    const auto state = Git::state(root / "linked");
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(state->isWorktree);
    EXPECT_EQ(state->mainRepo, work);
    EXPECT_EQ(state->branch, "linked-branch");
}

TEST_F(GitTest, LastCommitIsTheNewestOnAnyReference) {
    sh("git init -q -b main repo && cd repo && "
       "GIT_COMMITTER_DATE='@1600000000 +0000' git commit -q --allow-empty -m old && git checkout -q -b other && "
       "GIT_COMMITTER_DATE='@1700000000 +0000' git commit -q --allow-empty -m new && git checkout -q main",
       root.path());
    const auto date = Git::lastCommitDate(root / "repo");
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count(), 1700000000);
}

// Regression: a probe must leave the repository exactly as it was, even when git would like to
// refresh its index, and must never start a monitor program named by the repository itself.
TEST_F(GitTest, ProbesWriteNothingAndStartNoMonitor) {
    const std::string work = cloneWithOrigin();
    const std::string marker = root / "monitor-ran";
    writeScript(root / "monitor", "touch " + marker + "; exit 1");
    sh("git config core.fsmonitor " + root / "monitor", work);
    // Same contents, new time: status would rewrite the index to record the new time.
    setModTime(work + "/a.txt", 1'000'000'000);
    setModTime(work + "/.git/index", 999'000'000);
    struct stat before {};
    ASSERT_EQ(stat((work + "/.git/index").c_str(), &before), 0);
    const std::string indexBefore = readFile(work + "/.git/index");
    // Without a stash there is no stash log; reading its entries must not create one.
    ASSERT_FALSE(Paths::exists(work + "/.git/logs/refs/stash"));
    const auto everything = folderSnapshot(work);
    const std::string log = countGitRuns();

    for (const Way way : bothWays) {
        use(way);
        writeFile(log, "");
        const auto state = Git::state(work);
        ASSERT_TRUE(state.has_value()) << nameOf(way);
        EXPECT_TRUE(Git::lastCommitDate(work).has_value()) << nameOf(way);
        EXPECT_EQ(runsIn(log) == 0, way == Way::library) << nameOf(way);

        struct stat after {};
        ASSERT_EQ(stat((work + "/.git/index").c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << nameOf(way);
        EXPECT_EQ(readFile(work + "/.git/index"), indexBefore) << nameOf(way);
        EXPECT_EQ(folderSnapshot(work), everything) << nameOf(way);
        EXPECT_FALSE(Paths::exists(marker)) << "the repository's monitor program was started " << nameOf(way);
        EXPECT_EQ(state->dirtyFiles, 0) << nameOf(way);
    }
}

// A repository that names programs: a filter for every file, a signature checker, and a signed
// commit that log output would check. Looking at it (and removing its clean worktree) runs none.
TEST_F(GitTest, ProbesRunNoProgramTheRepositoryNames) {
    const std::string work = cloneWithOrigin();
    const std::string marker = root / "program-ran";
    writeScript(root / "program", "touch " + marker + "; cat");
    const std::string program = root / "program";
    sh("git worktree add -q ../side 2>/dev/null && echo '* filter=marker' > .gitattributes && git add .gitattributes && "
       "git commit -qm attributes && "
       "printf 'tree %s\\nparent %s\\nauthor T <t@e> 1700000000 +0000\\ncommitter T <t@e> 1700000000 +0000\\n"
       "gpgsig -----BEGIN PGP SIGNATURE-----\\n \\n iQEzBAABCAAdFiEE\\n -----END PGP SIGNATURE-----\\n\\nsigned\\n' "
       "$(git rev-parse HEAD^{tree}) $(git rev-parse HEAD) > ../signed && "
       "git update-ref refs/heads/main $(git hash-object -t commit -w ../signed) && git reset -q --hard && "
       "git config filter.marker.clean " + program + " && git config filter.marker.smudge " + program +
           " && git config filter.marker.required true && git config log.showSignature true && "
           "git config gpg.program " + program,
       work);
    // Same size, new time: status must read the contents again, through the filter.
    for (const char* file : {"a.txt", "b.txt"}) setModTime(work + "/" + file, 1'000'000'000);
    setModTime(root / "side/a.txt", 1'000'000'000);
    ASSERT_FALSE(Paths::exists(marker));
    const std::string log = countGitRuns();

    for (const Way way : bothWays) {
        use(way);
        writeFile(log, "");
        EXPECT_TRUE(Git::state(work).has_value()) << nameOf(way);
        EXPECT_TRUE(Git::state(root / "side").has_value()) << nameOf(way);
        EXPECT_TRUE(Git::lastCommitDate(work).has_value()) << nameOf(way);
        EXPECT_EQ(runsIn(log) == 0, way == Way::library) << nameOf(way);
        EXPECT_FALSE(Paths::exists(marker)) << "a program the repository names was run " << nameOf(way);
    }
    const ChildResult removed = GitCommand::removeWorktree(work, root / "side", 60);
    EXPECT_FALSE(Paths::exists(marker)) << "a program the repository names was run";
    // With the filter off the touched files may or may not count as changed; either way git
    // decides, and a removal it refuses keeps the worktree.
    EXPECT_EQ(removed.status == 0, !Paths::exists(root / "side")) << removed.stderr;
}

// The developer scan asks for the state and the last commit together with one reading of the
// settings. In every state a repository can be in, that must give what the separate probes give,
// the second status format must read as the first, and the stash count must be git's own.
TEST_F(GitTest, FactsInOneGoMatchTheSeparateProbes) {
    const std::string work = cloneWithOrigin();
    sh("git init -q -b trunk ../fresh && git worktree add -q ../linked -b linked-branch", work);
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"clean and pushed", "true"},
        {"ahead, stashed, changed",
         "echo x > s.txt && git add s.txt && git stash -q && git commit -q --allow-empty -m two && "
         "echo changed > a.txt && rm b.txt && echo new > d.txt && git add d.txt && echo u > u1"},
        {"stashed twice, side branch", "git stash -q -u && git checkout -q -b side && git commit -q --allow-empty -m s"},
        {"gone upstream",
         "git push -q -u origin side 2>/dev/null && git push -q origin --delete side 2>/dev/null && git fetch -q --prune"},
        {"detached", "git checkout -q --detach HEAD"},
    };
    auto expectSame = [&](const std::string& path, const std::string& what) {
        const Git::RepositoryFacts facts = Git::facts(path);
        EXPECT_EQ(facts.state, Git::state(path)) << what;
        EXPECT_EQ(facts.lastCommit, Git::lastCommitDate(path)) << what;
        const Git::RepositoryFacts byCommand = factsByCommand(path);
        EXPECT_EQ(facts.state, byCommand.state) << what;
        EXPECT_EQ(facts.lastCommit, byCommand.lastCommit) << what;
        if (!facts.state) return;
        const ChildResult v1 = ChildProcess::run("git", {"-C", path, "status", "--porcelain=v1", "-b"}, std::nullopt, 60);
        const ChildResult stashes = ChildProcess::run("git", {"-C", path, "stash", "list"}, std::nullopt, 60);
        ASSERT_TRUE(v1.ok() && stashes.ok()) << what;
        GitState first = Git::readStatus(v1.stdout);
        first.stashes = static_cast<int64_t>(std::count(stashes.stdout.begin(), stashes.stdout.end(), '\n'));
        EXPECT_EQ(facts.state->branch, first.branch) << what;
        EXPECT_EQ(facts.state->hasUpstream, first.hasUpstream) << what;
        EXPECT_EQ(facts.state->ahead, first.ahead) << what;
        EXPECT_EQ(facts.state->dirtyFiles, first.dirtyFiles) << what;
        EXPECT_EQ(facts.state->untrackedFiles, first.untrackedFiles) << what;
        EXPECT_EQ(facts.state->stashes, first.stashes) << what;
    };
    for (const auto& [what, command] : steps) {
        sh(command, work);
        expectSame(work, what);
    }
    expectSame(root / "fresh", "without commits");
    expectSame(root / "linked", "linked worktree");
    expectSame(root.path(), "no repository");
    sh("git remote set-url origin 'Git@Example.com:Me/Thing.GIT' && git config --add remote.origin.url second", work);
    expectSame(work, "two addresses");
    const auto state = Git::facts(work).state;
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->remote, "second");  // the last of several, as git config --get gives it
    EXPECT_EQ(state->stashes, 2);
    EXPECT_FALSE(state->hasUpstream);
}

// The developer scan leaves out a git run only where its answer is certain without it: the
// unpushed count when the repository's files show HEAD's branch is the only local one, the last
// commit when status found no repository. In every case the facts must be what git itself answers.
TEST_F(GitTest, FactsLeaveOutOnlyRunsWhoseAnswerIsCertain) {
    const std::string work = cloneWithOrigin();
    sh("git init -q -b trunk fresh && git init -q -b main lonely && git -C lonely commit -q --allow-empty -m one && "
       "git clone -q origin.git plain 2>/dev/null && git clone -q origin.git packed 2>/dev/null && "
       "git -C packed pack-refs --all && "
       "git clone -q origin.git sided 2>/dev/null && git -C sided checkout -q -b side && "
       "git -C sided commit -q --allow-empty -m sidework && git -C sided checkout -q main && "
       "cp -a sided sidepacked && git -C sidepacked pack-refs --all && "
       "git clone -q origin.git detached 2>/dev/null && git -C detached checkout -q --detach HEAD && "
       "git clone -q origin.git orphan 2>/dev/null && git -C orphan checkout -q --orphan new && "
       "git -C work worktree add -q ../linked -b linked-branch && "
       "git clone -q origin.git solo 2>/dev/null && git -C solo checkout -q --detach && git -C solo branch -q -D main && "
       "git -C solo worktree add -q ../solo-linked -b solo-branch && "
       // A folder inside a repository whose own ".git" git does not take as a repository (no
       // "objects"), so git answers for the repository around it, which has unpushed work.
       "mkdir -p sided/inner/.git/refs/heads && printf 'ref: refs/heads/main\\n' > sided/inner/.git/HEAD && "
       "mkdir empty",
       root.path());
    struct Case {
        std::string folder;
        int runsWithLibrary, runsWithout;
    };
    // With the library, git only runs where the library cannot answer for certain: for a folder
    // whose ".git" git does not take as a repository, and for one without ".git" at all.
    const std::vector<Case> cases = {
        {"plain", 0, 3},   {"packed", 0, 3},   {"lonely", 0, 3},      {"fresh", 0, 3}, {"sided", 0, 4},
        {"sidepacked", 0, 4}, {"detached", 0, 4}, {"orphan", 0, 4}, {"sided/inner", 4, 4}, {"empty", 2, 2},
        // Each of the two working copies has the other's branch beside its own.
        {"work", 0, 4}, {"linked", 0, 4},
        // A linked worktree whose branch is the only one: found through its link file.
        {"solo-linked", 0, 3}, {"solo", 0, 4},
    };
    const std::string log = countGitRuns();
    auto check = [&](const Case& c, Way way) {
        const std::string path = root / c.folder;
        writeFile(log, "");
        const Git::RepositoryFacts facts = Git::facts(path);
        EXPECT_EQ(runsIn(log), way == Way::library ? c.runsWithLibrary : c.runsWithout)
            << c.folder << " " << nameOf(way) << "\n" << readFile(log);

        const ChildResult status = ChildProcess::run("/usr/bin/git", {"-C", path, "status", "--porcelain"}, std::nullopt, 60);
        const ChildResult unpushed = ChildProcess::run(
            "/usr/bin/git", {"-C", path, "rev-list", "--count", "--branches", "--not", "--remotes", "HEAD"},
            std::nullopt, 60);
        const ChildResult last =
            ChildProcess::run("/usr/bin/git", {"-C", path, "log", "-1", "--all", "--format=%ct"}, std::nullopt, 60);
        ASSERT_EQ(facts.state.has_value(), status.ok()) << c.folder << " " << nameOf(way);
        if (facts.state) {
            const int64_t expected = unpushed.ok() ? std::stoll(unpushed.stdout) : 0;
            EXPECT_EQ(facts.state->unpushedBranches, expected) << c.folder << " " << nameOf(way);
        }
        ASSERT_EQ(facts.lastCommit.has_value(), last.ok() && !last.stdout.empty()) << c.folder << " " << nameOf(way);
        if (facts.lastCommit) {
            EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(facts.lastCommit->time_since_epoch()).count(),
                      std::stoll(last.stdout))
                << c.folder << " " << nameOf(way);
        }
    };
    for (const Way way : bothWays) {
        use(way);
        for (const Case& c : cases) check(c, way);
    }
    // The unpushed work the folder inside reports is the repository around it.
    use(Way::library);
    EXPECT_EQ(Git::facts(root / "sided/inner").state->unpushedBranches, 1);
}

// Where libgit2 could count or choose differently from git: renames, folders holding nothing
// git counts, submodules, references the newest commit may come from. In each situation the
// library's reading must be what git runs give, and git must only run where the library cannot
// answer for certain.
TEST_F(GitTest, LibraryReadsWhatGitReportsWhereTheyCouldDiffer) {
    cloneWithOrigin();
    sh("cd work && seq 1 200 > long.txt && git add long.txt && git commit -qm long && git push -q 2>/dev/null",
       root.path());
    struct Case {
        std::string what, command;
        bool answeredInProcess;
    };
    const std::string newer = "GIT_COMMITTER_DATE='@1900000000 +0000' ";
    const std::vector<Case> cases = {
        {"staged rename of the same contents", "git mv a.txt renamed.txt", true},
        {"staged rename with changed contents",
         "git mv long.txt moved.txt && echo 201 >> moved.txt && git add moved.txt", false},
        {"staged removal beside a staged addition", "git rm -q a.txt && echo other > z.txt && git add z.txt", false},
        {"taken out of the index, kept as a file", "git rm -q --cached a.txt", true},
        {"changed in the index and again in the folder", "echo 1 > a.txt && git add a.txt && echo 2 > a.txt", true},
        {"made executable", "chmod +x a.txt", true},
        {"untracked folder with only ignored files",
         "echo '*.log' >> .git/info/exclude && mkdir logs && echo x > logs/a.log", true},
        {"empty untracked folders", "mkdir -p empty/inner", true},
        {"untracked folder with files", "mkdir -p dir/sub && echo x > dir/sub/f && echo y > dir/g", true},
        {"untracked repository inside", "git init -q nested && echo x > nested/f", true},
        {"submodule with changes",
         "git -c protocol.file.allow=always submodule add -q ../origin.git sub 2>/dev/null && echo x > sub/new", false},
        {"file added with the intent to add it", "echo n > n.txt && git add -N n.txt", false},
        {"merge conflict",
         "git checkout -q -b other && echo A > a.txt && git commit -qam A && git checkout -q main && "
         "echo B > a.txt && git commit -qam B && (git merge other >/dev/null 2>&1 || true)",
         true},
        {"newer annotated tag",
         "git checkout -q --detach && " + newer + "git commit -q --allow-empty -m t && git tag -a -m note newer && "
         "git checkout -q main",
         true},
        {"tags of a blob and a tree", "git tag blob $(git hash-object -w a.txt) && git tag tree HEAD^{tree}", true},
        {"newer stash", "echo s >> a.txt && " + newer + "git stash -q", true},
        {"newer notes", newer + "git notes add -m note HEAD", true},
        {"newer detached HEAD of another worktree",
         "git worktree add -q --detach ../$(basename $PWD)-linked && cd ../$(basename $PWD)-linked && " + newer +
             "git commit -q --allow-empty -m w",
         true},
        {"origin's HEAD names a missing branch", "git symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/gone",
         false},
        {"upstream in the repository itself", "git checkout -q -b local && git branch -q -u main && "
                                              "git commit -q --allow-empty -m l", true},
    };
    const std::string log = countGitRuns();
    int index = 0;
    for (const Case& c : cases) {
        const std::string folder = root / ("case" + std::to_string(index++));
        ChildProcess::setPathForTesting("/usr/bin:/bin");
        sh("git clone -q origin.git " + folder + " 2>/dev/null", root.path());
        sh(c.command, folder);
        ChildProcess::setPathForTesting(root / "tools");
        use(Way::library);
        writeFile(log, "");
        const Git::RepositoryFacts facts = Git::facts(folder);
        EXPECT_EQ(runsIn(log) == 0, c.answeredInProcess) << c.what << "\n" << readFile(log);
        const Git::RepositoryFacts byCommand = factsByCommand(folder);
        ASSERT_TRUE(byCommand.state.has_value()) << c.what;
        EXPECT_EQ(facts.state, byCommand.state) << c.what;
        EXPECT_EQ(facts.lastCommit, byCommand.lastCommit) << c.what;
    }
}

// Git refuses a repository that belongs to another user unless the user's settings name it safe.
// The library has rules of its own for this, so such a repository is always left to git.
TEST_F(GitTest, RepositoryOfAnotherUserIsReadOnlyAsGitReadsIt) {
    const std::string work = cloneWithOrigin();
    if (chown(work.c_str(), 12345, 12345) != 0) GTEST_SKIP() << "a repository cannot be given to another user here";
    sh("chown -R 12345:12345 .", work);
    const ChildResult refused = ChildProcess::run("/usr/bin/git", {"-C", work, "status"}, std::nullopt, 60);
    ASSERT_NE(refused.status, 0) << "git does not refuse another user's repository here";
    for (const Way way : bothWays) {
        use(way);
        const Git::RepositoryFacts facts = Git::facts(work);
        EXPECT_EQ(facts.state, std::nullopt) << nameOf(way);
        EXPECT_EQ(facts.lastCommit, std::nullopt) << nameOf(way);
    }
    const std::string settings = Paths::join(testHome(), ".gitconfig");
    writeFile(settings, "[safe]\n\tdirectory = " + work + "\n");
    use(Way::library);
    const Git::RepositoryFacts facts = Git::facts(work);
    std::remove(settings.c_str());
    ASSERT_TRUE(facts.state.has_value());
    EXPECT_EQ(facts.state->branch, "main");
    EXPECT_TRUE(facts.lastCommit.has_value());
}

// The library finds the user's settings when it starts; a HOME changed after that must not make
// it read the old ones.
TEST_F(GitTest, ChangedHomeIsHonoured) {
    sh("git init -q -b main repo && cd repo && git commit -q --allow-empty -m one && echo x > a.log", root.path());
    const auto before = Git::facts(root / "repo").state;
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->untrackedFiles, 1);
    writeFile(root / "other-home/.gitconfig", "[core]\n\texcludesFile = " + root / "other-home/ignore" + "\n");
    writeFile(root / "other-home/ignore", "*.log\n");
    const std::string home = testHome();
    setenv("HOME", (root / "other-home").c_str(), 1);
    const auto after = Git::facts(root / "repo").state;
    setenv("HOME", home.c_str(), 1);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->untrackedFiles, 0);
}

TEST(GitStatus, ReadsTheBranchHeaderAndCountsLines) {
    struct Case {
        std::string porcelain;
        std::optional<std::string> branch;
        bool hasUpstream;
        int64_t ahead, dirty, untracked;
        int64_t stashes = 0;
    };
    const std::vector<Case> cases = {
        {"## main...origin/main [ahead 3, behind 2]\n", "main", true, 3, 0, 0},
        {"## main...origin/main [behind 2]\n", "main", true, 0, 0, 0},
        {"## topic...origin/topic [gone]\n", "topic", false, 0, 0, 0},
        {"## local\n", "local", false, 0, 0, 0},
        {"## local with words ahead 7\n", "local", false, 7, 0, 0},
        {"## HEAD (no branch)\n", "detached", false, 0, 0, 0},
        {"## HEADLESS\n", "detached", false, 0, 0, 0},
        {"## No commits yet on trunk\n", "trunk", false, 0, 0, 0},
        {"## main\n?? new1\n?? new2\n M a\nA  b\n D c\n", "main", false, 0, 3, 2},
        {"## main...o/main [ahead ]\nUU conflict\n\n", "main", true, 0, 1, 0},
        {" M only\n", std::nullopt, false, 0, 1, 0},
        {"", std::nullopt, false, 0, 0, 0},
        // The probes read `git status --porcelain=v2 -b --show-stash`, which must read the same.
        {"# branch.oid 3fdb\n# branch.head main\n# branch.upstream origin/main\n# branch.ab +3 -2\n", "main", true, 3,
         0, 0, 0},
        {"# branch.oid 3fdb\n# branch.head topic\n# branch.upstream origin/topic\n# stash 4\n", "topic", false, 0, 0, 0,
         4},
        {"# branch.oid 3fdb\n# branch.head (detached)\n", "detached", false, 0, 0, 0, 0},
        {"# branch.oid (initial)\n# branch.head trunk\n", "trunk", false, 0, 0, 0, 0},
        {"# branch.oid 3fdb\n# branch.head main\n# branch.upstream o/main\n# branch.ab +? -?\n", "main", true, 0, 0, 0,
         0},
        {"# branch.oid 3fdb\n# branch.head main\n1 .M N... 100644 100644 100644 a a a.txt\n"
         "2 R. N... 100644 100644 100644 b b R100 new\told\nu UU N... 1 2 3 4 a b c conflict\n? u1\n? u2\n! ignored\n",
         "main", false, 0, 3, 2, 0},
    };
    for (const Case& c : cases) {
        const GitState state = Git::readStatus(c.porcelain);
        EXPECT_EQ(state.branch, c.branch) << c.porcelain;
        EXPECT_EQ(state.hasUpstream, c.hasUpstream) << c.porcelain;
        EXPECT_EQ(state.ahead, c.ahead) << c.porcelain;
        EXPECT_EQ(state.dirtyFiles, c.dirty) << c.porcelain;
        EXPECT_EQ(state.untrackedFiles, c.untracked) << c.porcelain;
        EXPECT_EQ(state.stashes, c.stashes) << c.porcelain;
    }
}

TEST(GitWorktree, ReadsTheGitdirLine) {
    TempDir root;
    struct Case {
        std::string dotGit;  // contents of a .git file; "<dir>" for a folder, "" for none
        std::optional<std::string> main;
    };
    const std::vector<Case> cases = {
        {"gitdir: /src/app/.git/worktrees/feature\n", "/src/app"},
        {"gitdir:\t /src/app/.git/worktrees/x  \n", "/src/app"},
        {"\nother: 1\ngitdir: /a/.git/worktrees/b/.git/worktrees/c\n", "/a"},
        {"gitdir: ../../.git/modules/lib\n", std::nullopt},  // a submodule
        {"gitdir: /src/app/.git\n", std::nullopt},
        {"no link here\n", std::nullopt},
        {"<dir>", std::nullopt},
        {"", std::nullopt},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string copy = root / ("copy" + std::to_string(index++));
        makeDirs(copy);
        if (c.dotGit == "<dir>") makeDirs(copy + "/.git");
        else if (!c.dotGit.empty()) writeFile(copy + "/.git", c.dotGit);
        EXPECT_EQ(Git::mainRepoOfWorktree(copy), c.main) << c.dotGit;
    }
    // A relative link is resolved against the worktree.
    writeFile(root / "rel/wt/.git", "gitdir: ../main/.git/worktrees/wt\n");
    EXPECT_EQ(Git::mainRepoOfWorktree(root / "rel/wt"), root / "rel/wt/../main");
}

TEST(GitRemote, NormalisesToServerAndPath) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://github.com/Owner/Repo.git", "github.com/owner/repo"},
        {"git@github.com:Owner/Repo.git", "github.com/owner/repo"},
        {"git@github.com:owner/repo.GIT", "github.com/owner/repo"},
        {"https://user@gitlab.com/group/project", "gitlab.com/group/project"},
        {"https://user:token@gitlab.com/group/project.git", "gitlab.com/group/project"},
        {"ssh://git@example.com:2222/team/tool.git", "example.com/2222/team/tool"},
        {"ssh://example.com/team/tool", "example.com/team/tool"},
        {"git://example.org/x.git", "example.org/x"},
        {"http://example.org/x", "example.org/x"},
        {"deploy@host:path/repo", "host/path/repo"},
        {"/srv/git/repo.git", "/srv/git/repo"},
        {"repo.git.git", "repo.git"},
        {"", ""},
    };
    for (const auto& [remote, normalised] : cases) EXPECT_EQ(Git::normalizeRemote(remote), normalised) << remote;
}

}  // namespace
