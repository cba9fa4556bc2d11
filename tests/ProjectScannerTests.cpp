// The project walker, the artifact rules and the project findings, on fixture trees made at
// test time. Git answers come from a table so every tier and text can be pinned; the git
// probes themselves are tested against real repositories in their own suite.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "Paths.h"
#include "Storage/ProjectScanner.h"
#include "TestSupport.h"

namespace quillmar {
namespace {

using testing::ageTree;
using testing::TempDir;
using testing::makeDirs;
using testing::setModTime;
using testing::writeFile;
using testing::writeFileOfSize;

// 24 * 60 * 60 seconds. Fixture ages are written as the current time minus a multiple of this.
constexpr int64_t day = 86'400;

// Whole seconds, with the fraction cut off. The scan presumably reads a clock of its own a little
// later, so ages near a limit are given a margin of seconds rather than placed right on it.
int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Takes seconds since the epoch, the same unit that ageTree and setModTime are given here, so a
// fixture's files and its table commit date can be put at the same moment.
Date dateAt(int64_t seconds) { return Date(std::chrono::seconds(seconds)); }

// Turning the list into a set drops order and duplicates, so where a test expects one lockfile to
// win over another, the win can't come from the order in which the names were written.
std::unordered_set<std::string> namesOf(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }

// ---------------------------------------------------------------------------------------------
// Rules

// The rule with that label, or null.
const ArtifactRule* ruleLabelled(const std::string& label) {
    // Binding by reference matters: the returned pointer must point into the rule table, not at a
    // loop copy that is gone once the function returns.
    for (const auto& rule : Rules::all())
        if (rule.label == label) return &rule;
    return nullptr;
}

// Looks up a sample of rules by label, then goes over the whole table for the properties that hold
// for each rule. The sample pins kinds because the kind feeds the tier later: an active project's
// dependency folder gets Review while its cache folder stays Safe.
TEST(Rules, RulesByLabelWithTheirKindsAndConditions) {
    using K = ArtifactRule::Kind;
    struct Case {
        const char* label;
        // One name is enough, since the check looks for it anywhere in the rule's list and doesn't
        // compare the whole list.
        const char* name;  // one of the folder names it takes
        K kind;
    };
    const Case cases[] = {
        {"Node dependencies", "node_modules", K::dependency},
        {"Build output", "dist", K::cache},
        {"Test output", "coverage", K::cache},
        {"Rust build", "target", K::dependency},
        {"Maven build", "target", K::dependency},
        {"Python virtualenv", ".venv", K::dependency},
        {"Python cache", "__pycache__", K::cache},
        {"Terraform providers", ".terraform", K::careful},
        {"Elm build", "elm-stuff", K::cache},
        {"Serverless build", ".aws-sam", K::cache},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ArtifactRule* rule = ruleLabelled(c.label);
        // ASSERT rather than EXPECT, because the next lines dereference the rule. It also ends the
        // test, so the lookup after the loops can rely on the virtualenv rule being there.
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(rule->kind, c.kind);
        EXPECT_NE(std::find(rule->names.begin(), rule->names.end(), c.name), rule->names.end());
    }
    // Node's dependencies come first: where rules share a folder name, the first that passes wins.
    EXPECT_EQ(Rules::all().front().label, "Node dependencies");
    // insert() reports false for a label already in the set, which is how a duplicate shows up.
    // Labels must be unique here because ruleLabelled stops at the first hit and the other tests
    // tell rules apart by label alone.
    std::unordered_set<std::string> labels;
    for (const auto& rule : Rules::all()) {
        EXPECT_TRUE(labels.insert(rule.label).second) << rule.label;
        EXPECT_FALSE(rule.names.empty()) << rule.label;
        EXPECT_FALSE(rule.why.empty()) << rule.label;
        // Only compiled output must be git-ignored, and only a virtualenv is known by a file inside.
        EXPECT_EQ(rule.needsGitignore, rule.label == "Build output") << rule.label;
        EXPECT_EQ(rule.mustContain.has_value(), rule.label == "Python virtualenv") << rule.label;
    }
    // Comparing against a filled optional fails cleanly if the rule names no file, with no need to
    // dereference it.
    EXPECT_EQ(ruleLabelled("Python virtualenv")->mustContain, std::optional<std::string>("pyvenv.cfg"));
}

// Pins the three name tables the walk relies on: exact marker names with their project kinds,
// marker suffixes, and folder names that are not entered.
TEST(Rules, ProjectMarkersAndFoldersNeverEntered) {
    const std::vector<std::pair<std::string, std::string>> markers{
        {"package.json", "Node"}, {"Cargo.toml", "Rust"}, {"go.mod", "Go"},       {"requirements.txt", "Python"},
        {"pom.xml", "Maven"},     {"Gemfile", "Ruby"},    {"build.zig", "Zig"},   {"CMakeLists.txt", "C/C++"}};
    for (const auto& [file, kind] : markers) {
        // at() throws for a missing key, so the presence check must stop the test first and name
        // the file.
        ASSERT_TRUE(Rules::projectMarkers().count(file)) << file;
        EXPECT_EQ(Rules::projectMarkers().at(file), kind) << file;
    }
    // Suffixes are kept as pairs of suffix and kind, in a sequence searched by value, because
    // names such as App.csproj can't be looked up as exact keys.
    const auto& suffixes = Rules::markerSuffixes();
    for (const auto& suffix : std::vector<std::pair<std::string, std::string>>{{".csproj", ".NET"}, {".tf", "Terraform"}})
        EXPECT_NE(std::find(suffixes.begin(), suffixes.end(), suffix), suffixes.end()) << suffix.first;
    // node_modules is in this set and is still reported as an artifact by the walk, so a name
    // listed here bars entering the folder, not matching it.
    for (const char* name : {".git", "node_modules", "Library", ".cache", ".nvm"})
        EXPECT_TRUE(Walker::neverDescend().count(name)) << name;
    // Folders that hold projects are entered.
    for (const char* name : {"Projects", "src", "dist"}) EXPECT_FALSE(Walker::neverDescend().count(name)) << name;
}

TEST(Rules, NamesSharedByRulesKeepTableOrder) {
    // Follows the rule pointers stored under a folder name and copies out their labels in stored
    // order. at() throws for a name that no rule takes.
    auto labels = [](const std::string& name) {
        std::vector<std::string> out;
        for (const auto* rule : Rules::byName().at(name)) out.push_back(rule->label);
        return out;
    };
    EXPECT_EQ(labels("target"), (std::vector<std::string>{"Rust build", "Maven build"}));
    EXPECT_EQ(labels("build"), (std::vector<std::string>{"Build output", "Gradle build", "Flutter build"}));
    EXPECT_EQ(labels(".output"), (std::vector<std::string>{"Nuxt build", "Framework cache"}));
    EXPECT_EQ(labels("node_modules"), (std::vector<std::string>{"Node dependencies"}));
}

// The rows with two lockfiles fix the precedence: pnpm before yarn, bun before yarn, yarn before
// npm. With no lockfile the answer is npm install without confidence, since nothing pins the
// versions, and an empty folder gets the same answer.
TEST(Rules, NodeRebuildFollowsTheLockfiles) {
    struct Case {
        std::vector<std::string> siblings;
        std::string rebuild;
        bool confident;
    };
    const std::vector<Case> cases{
        {{"package.json", "pnpm-lock.yaml", "yarn.lock"}, "pnpm install", true},
        {{"bun.lock"}, "bun install", true},
        {{"bun.lockb", "yarn.lock"}, "bun install", true},
        {{"yarn.lock", "package-lock.json"}, "yarn install", true},
        {{"package-lock.json"}, "npm ci", true},
        {{"npm-shrinkwrap.json"}, "npm ci", true},
        {{"package.json"}, "npm install", false},
        {{}, "npm install", false},
    };
    for (const auto& c : cases) {
        const auto result = Rules::nodeRebuild(namesOf(c.siblings));
        EXPECT_EQ(result.rebuild, c.rebuild);
        EXPECT_EQ(result.confident, c.confident) << c.rebuild;
    }
}

// One folder holding the child, built on disk so that the existence and ignore tests see it.
struct MatchCase {
    std::string name;                   // the child folder
    std::vector<std::string> siblings;  // files made beside it
    std::vector<std::string> inside;    // files made inside it
    std::string gitignore;              // contents of the holder's .gitignore ("" for none)
    std::string label;                  // "" when no rule passes
    // Empty for a rule that offers no rebuild command. It isn't compared when label is empty.
    std::optional<std::string> rebuild;
    // A row that leaves this out expects confidence, even where the rule has no command: Python
    // cache has no rebuild text and is still confident. Only a missing lockfile or requirements
    // file turns it off in these rows.
    bool confident = true;
};

// Builds each row on disk and runs the matcher on it. The rows without a label matter as much as
// the others: a folder name alone is not enough when its marker file, suffix, inner file or ignore
// line is missing.
TEST(Rules, MatchingPicksTheFirstRuleThatPasses) {
    // Some rows differ in one detail. build beside package.json is Build output only with an
    // ignore line; without it the match moves on to Gradle if build.gradle is there, and otherwise
    // to nothing. A file called just csproj has no dot and so doesn't count as the .csproj suffix.
    // node_modules beside yarn.lock alone fails because package.json is missing.
    const std::vector<MatchCase> cases{
        {"node_modules", {"package.json", "pnpm-lock.yaml"}, {}, "", "Node dependencies", "pnpm install", true},
        {"node_modules", {"package.json"}, {}, "", "Node dependencies", "npm install", false},
        {"node_modules", {"yarn.lock"}, {}, "", "", std::nullopt},
        {"target", {"Cargo.toml"}, {}, "", "Rust build", "cargo build"},
        {"target", {"pom.xml"}, {}, "", "Maven build", "mvn package"},
        {"target", {"Cargo.toml", "pom.xml"}, {}, "", "Rust build", "cargo build"},
        {"target", {"Makefile"}, {}, "", "", std::nullopt},
        {"build", {"package.json"}, {}, "/build/\n", "Build output", "the project's build script"},
        {"build", {"package.json", "build.gradle"}, {}, "", "Gradle build", "./gradlew build"},
        {"build", {"pubspec.yaml"}, {}, "", "Flutter build", "flutter pub get"},
        {"build", {"package.json"}, {}, "", "", std::nullopt},
        {"dist", {"package.json"}, {}, "dist\n", "Build output", "the project's build script"},
        {".output", {"package.json"}, {}, "", "Nuxt build", "nuxt build"},
        {".vite", {"package.json"}, {}, "", "Framework cache", std::nullopt},
        {".turbo", {"turbo.json"}, {}, "", "Turborepo cache", "turbo run build"},
        {"bin", {"App.csproj"}, {}, "", ".NET build", "dotnet build"},
        {"obj", {"Lib.fsproj"}, {}, "", ".NET build", "dotnet build"},
        {"bin", {"csproj"}, {}, "", "", std::nullopt},
        {".venv", {"uv.lock", "requirements.txt"}, {"pyvenv.cfg"}, "", "Python virtualenv", "uv sync", true},
        {".venv", {"poetry.lock"}, {"pyvenv.cfg"}, "", "Python virtualenv", "poetry install", true},
        {"venv", {"requirements.txt"}, {"pyvenv.cfg"}, "", "Python virtualenv",
         "python -m venv venv && venv/bin/pip install -r requirements.txt", true},
        {".venv", {}, {"pyvenv.cfg"}, "", "Python virtualenv", "recreate with python -m venv .venv", false},
        {".venv", {"uv.lock"}, {}, "", "", std::nullopt},
        {".env", {"package.json"}, {}, "", "", std::nullopt},
        {"__pycache__", {}, {}, "", "Python cache", std::nullopt},
        {"Pods", {"Podfile"}, {}, "", "CocoaPods", "pod install"},
        {".build", {"Package.swift"}, {}, "", "SwiftPM build", "swift build"},
        {"DerivedData", {"App.xcworkspace"}, {}, "", "Xcode build", "build in Xcode"},
        {".terraform", {"main.tf"}, {}, "", "Terraform providers", "terraform init"},
        {"deps", {"mix.exs"}, {}, "", "Elixir build", "mix deps.get && mix compile"},
        {"dist-newstyle", {"app.cabal"}, {}, "", "Haskell build", "stack build"},
        {"zig-out", {"build.zig"}, {}, "", "Zig build", "zig build"},
        {"elm-stuff", {"elm.json"}, {}, "", "Elm build", std::nullopt},
        {"cdk.out", {"cdk.json"}, {}, "", "CDK output", "cdk synth"},
        {".aws-sam", {"samconfig.toml"}, {}, "", "Serverless build", std::nullopt},
        {"coverage", {"package.json"}, {}, "", "Test output", std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh folder for each row, so that files of an earlier row can't satisfy a later one.
        TempDir dir;
        const std::string holder = dir / "proj";
        const std::string child = holder + "/" + c.name;
        makeDirs(child);
        // The files are left empty, so a rule that passes here does so on names and existence, not
        // on contents.
        for (const auto& sibling : c.siblings) writeFile(holder + "/" + sibling, "");
        for (const auto& file : c.inside) writeFile(child + "/" + file, "");
        if (!c.gitignore.empty()) writeFile(holder + "/.gitignore", c.gitignore);
        auto siblings = namesOf(c.siblings);
        // The child is put among the names, as a listing of the holder would show it. The
        // .gitignore is not added, so the Build output rows pass only if the ignore file is found
        // on disk.
        siblings.insert(c.name);
        const auto& rules = Rules::byName().at(c.name);
        // The null frame means no enclosing project is known. The matcher then has to fall back on
        // the folder that holds the child, which the projectPath check below pins.
        const auto artifact = Walker::matchRule(rules, child, c.name, siblings, nullptr);
        // front() may not be called on an empty list, so rows without siblings get a text of their
        // own.
        SCOPED_TRACE(c.name + " beside " + (c.siblings.empty() ? std::string("nothing") : c.siblings.front()));
        if (c.label.empty()) {
            EXPECT_FALSE(artifact.has_value());
            // Skips the checks below, which would dereference an empty optional.
            continue;
        }
        // Stops the test here because the following lines dereference the artifact.
        ASSERT_TRUE(artifact.has_value());
        EXPECT_EQ(artifact->rule->label, c.label);
        EXPECT_EQ(artifact->rebuild, c.rebuild);
        EXPECT_EQ(artifact->rebuildConfident, c.confident);
        EXPECT_EQ(artifact->path, child);
        EXPECT_EQ(artifact->projectPath, holder);  // no frame: the folder that holds it
    }
}

// The folder has an entry called pyvenv.cfg, but the link leads nowhere, so the test for the inner
// file must look at the link's target and not just at the name.
TEST(Rules, ADanglingLinkIsNoVirtualenvMarker) {
    TempDir dir;
    makeDirs(dir / ".venv");
    // symlink() succeeds without its target existing, which is what makes the dangling link
    // possible. A failure here would leave an empty folder and let the test pass for the wrong
    // reason.
    ASSERT_EQ(symlink("/nonexistent/pyvenv.cfg", (dir / ".venv/pyvenv.cfg").c_str()), 0);
    EXPECT_FALSE(Walker::matchRule(Rules::byName().at(".venv"), dir / ".venv", ".venv", {".venv"}, nullptr));
}

// ---------------------------------------------------------------------------------------------
// Ignore files

TEST(Gitignore, OnlyLiteralLinesMatch) {
    struct Case {
        std::string line;
        bool ignored;
    };
    const std::vector<Case> cases{
        {"dist", true},          {"/dist", true},        {"**/dist", true},      {"dist/", true},
        {"/dist/", true},        {"dist/*", true},       {"**/dist/", true},     {"  dist\t", true},
        {"\xC2\xA0" "dist", true}, {"dist/**", false},   {"*.dist", false},      {"#dist", false},
        {"# dist", false},       {"!dist", false},       {"dist\r", false},      {"d*", false},
        {"dis", false},          {"dist2", false},       {"src/dist", false},    {"", false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // The comment and the blank line put the tested line third, so the reader has to get past
        // lines that don't match.
        writeFile(dir / ".gitignore", "# generated\n\n" + c.line + "\n");
        EXPECT_EQ(Walker::isGitignored("dist", dir.path(), nullptr), c.ignored) << "line: " << c.line;
    }
}

// Lines are not weighed against each other: once dist has matched, the later !dist has no effect,
// and the folder still counts as ignored.
TEST(Gitignore, NegationNeverUnignores) {
    TempDir dir;
    writeFile(dir / ".gitignore", "dist\n!dist\n");
    EXPECT_TRUE(Walker::isGitignored("dist", dir.path(), nullptr));
}

// Each of the four ignore files is one that can't or shouldn't be read, and the answer must be
// false as if it weren't there, with no error raised.
TEST(Gitignore, UnreadableFilesCountAsAbsent) {
    TempDir dir;
    // Not UTF-8.
    writeFile(dir / "a/.gitignore", "dist\n\xFF\xFE\n");
    // The first line would match on its own, so a false result shows that bad bytes further down
    // discard the whole file and not just their own line.
    EXPECT_FALSE(Walker::isGitignored("dist", dir / "a", nullptr));
    // A FIFO must neither block the walk nor be read.
    makeDirs(dir / "b");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A reader that opened it in the plain way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((dir / "b/.gitignore").c_str(), 0644), 0);
    EXPECT_FALSE(Walker::isGitignored("dist", dir / "b", nullptr));
    // A huge file is not read into memory.
    std::string huge = "dist\n";
    // 3 << 20 is 3,145,728 characters after the matching first line, so the false result can only
    // come from the size of the file, not from a lack of a match.
    huge += std::string(3 << 20, '#');
    writeFile(dir / "c/.gitignore", huge);
    EXPECT_FALSE(Walker::isGitignored("dist", dir / "c", nullptr));
    // A folder named .gitignore.
    makeDirs(dir / "d/.gitignore");
    EXPECT_FALSE(Walker::isGitignored("dist", dir / "d", nullptr));
}

// The search looks in the holding folder itself and then climbs from frame to parent frame,
// stopping after the first frame that has git. Folders between frames are skipped, since the climb
// follows frame links and not the path.
TEST(Gitignore, ReadsEnclosingFramesUpToTheRepository) {
    TempDir dir;
    // outer (frame) > repo (frame with git) > between (no frame) > pkg (frame) > holder (no frame)
    const std::string outer = dir / "outer", repo = outer + "/repo", between = repo + "/between",
                      pkg = between + "/pkg", holder = pkg + "/holder";
    makeDirs(holder);
    // These three frames only prove that makeFrame accepts the marker names used below. The checks
    // in the loop build their own chain.
    auto outerFrame = Walker::makeFrame(outer, {"package.json"}, nullptr);
    auto repoFrame = Walker::makeFrame(repo, {".git"}, outerFrame);
    auto pkgFrame = Walker::makeFrame(pkg, {"package.json"}, repoFrame);
    ASSERT_TRUE(outerFrame && repoFrame && pkgFrame);

    struct Case {
        std::string ignoreFile;  // where the only .gitignore is
        bool ignored;
    };
    const std::vector<Case> cases{
        {holder, true}, {pkg, true}, {repo, true},
        {between, false},  // not a frame: not read
        {outer, false},    // beyond the repository: not read
    };
    for (const auto& c : cases) {
        // Removes the ignore file of the previous row from all five folders. unlink fails where
        // there is none, and that result is ignored on purpose.
        for (const auto& folder : {outer, repo, between, pkg, holder}) ::unlink((folder + "/.gitignore").c_str());
        writeFile(c.ignoreFile + "/.gitignore", "dist\n");
        // Fresh frames each time: a frame keeps its ignore lines once read.
        auto o = Walker::makeFrame(outer, {"package.json"}, nullptr);
        auto r = Walker::makeFrame(repo, {".git"}, o);
        // The parent passed in is the link the search climbs: p leads to r, and r to o. The folder
        // between has no frame and is therefore absent from the chain.
        auto p = Walker::makeFrame(pkg, {"package.json"}, r);
        EXPECT_EQ(Walker::isGitignored("dist", holder, p), c.ignored) << c.ignoreFile;
        // Asking from pkg instead of holder must give the same answer, except when the file is in
        // holder, which lies below pkg and isn't on the way up. For the holder row this works out
        // as true && false, so false is expected.
        EXPECT_EQ(Walker::isGitignored("dist", pkg, p), c.ignored && c.ignoreFile != holder) << c.ignoreFile;
    }
    // Without git anywhere the outermost frame is the last one read.
    auto o = Walker::makeFrame(outer, {"package.json"}, nullptr);
    // pkg is linked straight to outer here, leaving out the repository frame that stopped the
    // climb before.
    auto p = Walker::makeFrame(pkg, {"package.json"}, o);
    for (const auto& folder : {outer, repo, between, pkg, holder}) ::unlink((folder + "/.gitignore").c_str());
    writeFile(outer + "/.gitignore", "dist\n");
    // The same file in outer that was out of reach in the loop now counts, as no frame in this
    // chain has git.
    EXPECT_TRUE(Walker::isGitignored("dist", holder, p));
}

// ---------------------------------------------------------------------------------------------
// Frames and the walk

TEST(Walker, FramesComeFromMarkersSuffixesAndGit) {
    struct Case {
        std::vector<std::string> names;
        bool frame;
        std::vector<std::string> kinds;
        bool hasGit;
    };
    // A folder becomes a frame through an exact marker, a marker suffix or .git, and .git alone
    // gives a frame with no kinds. The kinds are expected in sorted order, C/C++ before Rust and
    // .NET before Terraform, whatever order the names came in. csproj without its dot is no suffix
    // match.
    const std::vector<Case> cases{
        {{"package.json", "README.md"}, true, {"Node"}, false},
        {{"Cargo.toml", "CMakeLists.txt", ".git"}, true, {"C/C++", "Rust"}, true},
        {{".git"}, true, {}, true},
        {{"App.xcodeproj"}, true, {"Xcode"}, false},
        {{"main.tf", "Thing.sln"}, true, {".NET", "Terraform"}, false},
        {{"README.md", "csproj"}, false, {}, false},
        {{}, false, {}, false},
    };
    for (const auto& c : cases) {
        // The path is only a label here: the frame is judged from the names handed in, so nothing
        // has to be made on disk.
        const auto frame = Walker::makeFrame("/p", namesOf(c.names), nullptr);
        ASSERT_EQ(frame != nullptr, c.frame);
        // Rows that expect no frame end here, since the checks below dereference it.
        if (!frame) continue;
        EXPECT_EQ(std::vector<std::string>(frame->kinds.begin(), frame->kinds.end()), c.kinds);
        EXPECT_EQ(frame->hasGit, c.hasGit);
        // A new frame starts at 0, and it is the walk that raises it as files are seen. A frame
        // still at 0 afterwards is what the findings describe as never active.
        EXPECT_EQ(frame->newest, 0);
    }
}

// Keeps the order in which the walk recorded the frames. That can follow the directory listing,
// whose order isn't fixed, so a caller that compares whole lists has to sort first.
std::vector<std::string> framePaths(const Walker::Output& out) {
    std::vector<std::string> paths;
    for (const auto& frame : out.projects) paths.push_back(frame->path);
    return paths;
}

// The pointer leads into out.projects, so it holds only while that Output exists and its list
// doesn't change.
const Walker::FramePtr* frameAt(const Walker::Output& out, const std::string& path) {
    for (const auto& frame : out.projects)
        if (frame->path == path) return &frame;
    return nullptr;
}

// One tree with every kind of folder the walk treats specially. Package markers are planted inside
// the folders that must stay closed, so entering one by mistake shows up as an extra frame.
TEST(Walker, FindsArtifactsAndNeverEntersThem) {
    TempDir dir;
    const std::string unit = dir / "work";
    const std::string app = unit + "/app";
    writeFile(app + "/package.json", "{}");
    writeFile(app + "/package-lock.json", "{}");
    writeFile(app + "/node_modules/left-pad/package.json", "{}");  // would be a frame if entered
    writeFile(app + "/dist/main.js", "");
    // Without this line dist would not pass, because the Build output rule needs the folder to be
    // ignored.
    writeFile(app + "/.gitignore", "/dist\n");
    writeFile(app + "/src/index.js", "");
    writeFile(app + "/src/__pycache__/x.pyc", "");
    writeFile(unit + "/stray/node_modules/x/index.js", "");      // orphan
    writeFile(unit + "/stray/.git/HEAD", "");                     // never entered
    writeFile(unit + "/stray/.git/objects/package.json", "");
    writeFile(unit + "/Thing.app/Contents/package.json", "");     // package: never entered
    writeFile(unit + "/old.xcarchive/package.json", "");
    writeFile(unit + "/Library/package.json", "");
    makeDirs(unit + "/real");
    writeFile(unit + "/real/Cargo.toml", "");
    // If the link were followed, its Cargo.toml would produce a second frame at unit/link beside
    // the one at unit/real.
    ASSERT_EQ(symlink((unit + "/real").c_str(), (unit + "/link").c_str()), 0);  // a link is a file

    Walker walker;
    // A work unit starts with no enclosing frame and at depth 0, the level from which the depth
    // limit is counted.
    walker.visit(unit, nullptr, 0);
    auto frames = framePaths(walker.out);
    std::sort(frames.begin(), frames.end());
    // stray is in the list because it holds a .git folder, which makes it a project although .git
    // itself is never opened.
    EXPECT_EQ(frames, (std::vector<std::string>{app, unit + "/real", unit + "/stray"}));

    std::map<std::string, std::pair<std::string, std::string>> found;  // path -> label, projectPath
    for (const auto& a : walker.out.artifacts) found[a.path] = {a.rule->label, a.projectPath};
    // Checked before the lookups, because operator[] on the map adds an empty entry for a missing
    // path and would change the count.
    EXPECT_EQ(found.size(), 4u);
    EXPECT_EQ(found[app + "/node_modules"], std::make_pair(std::string("Node dependencies"), app));
    EXPECT_EQ(found[app + "/dist"], std::make_pair(std::string("Build output"), app));
    // The cache lies in src, which has no marker of its own, so it is credited to the nearest
    // project above it, app.
    EXPECT_EQ(found[app + "/src/__pycache__"], std::make_pair(std::string("Python cache"), app));
    EXPECT_EQ(found[unit + "/stray/node_modules"],
              std::make_pair(std::string("Orphaned node_modules"), unit + "/stray"));
    for (const auto& a : walker.out.artifacts) {
        if (a.rule->label != "Orphaned node_modules") continue;
        // The orphan rule is not part of the label checks in the Rules tests, so its kind and text
        // are pinned here. With no manifest beside it there is no command to offer, and so no
        // confidence in one either.
        EXPECT_EQ(a.rule->kind, ArtifactRule::Kind::careful);
        EXPECT_FALSE(a.rebuild.has_value());
        EXPECT_FALSE(a.rebuildConfident);
        EXPECT_EQ(a.rule->why,
                  "Installed packages with no package.json beside them, left over from a moved or deleted project.");
    }
}

// The enclosing project u has a package.json, but it isn't beside the node_modules folder, so the
// folder is still an orphan. It is also credited to sub, the folder that holds it, and not to u as
// an ordinary artifact would be.
TEST(Walker, OrphanProjectPathIsTheVisitedFolder) {
    TempDir dir;
    writeFile(dir / "u/package.json", "");
    writeFile(dir / "u/sub/node_modules/a.js", "");
    Walker walker;
    walker.visit(dir / "u", nullptr, 0);
    ASSERT_EQ(walker.out.artifacts.size(), 1u);
    EXPECT_EQ(walker.out.artifacts[0].projectPath, dir / "u/sub");
    EXPECT_EQ(walker.out.artifacts[0].rule->label, "Orphaned node_modules");
}

// The files that must not count are given the latest time, 9,000,000, so if any one of them were
// counted it would win at once. The right answer is 3,000,000, from main.rs two folders below
// inner.
TEST(Walker, NewestCountsWalkedFilesButNotLockfilesOrArtifacts) {
    TempDir dir;
    const std::string outer = dir / "outer", inner = outer + "/inner";
    writeFile(outer + "/package.json", "");
    writeFile(outer + "/yarn.lock", "");
    writeFile(outer + "/.DS_Store", "");
    writeFile(outer + "/node_modules/big.js", "");
    writeFile(inner + "/Cargo.toml", "");
    writeFile(inner + "/deep/src/main.rs", "");
    // Set after all files are made, since writing a file gives it the current time. The folders
    // keep their fresh times, and those must not count either or the results below would be far
    // larger.
    setModTime(outer + "/package.json", 1'000'000);
    setModTime(outer + "/yarn.lock", 9'000'000);
    setModTime(outer + "/.DS_Store", 9'000'000);
    setModTime(outer + "/node_modules/big.js", 9'000'000);
    setModTime(inner + "/Cargo.toml", 2'000'000);
    setModTime(inner + "/deep/src/main.rs", 3'000'000);

    Walker walker;
    walker.visit(outer, nullptr, 0);
    const auto* o = frameAt(walker.out, outer);
    const auto* i = frameAt(walker.out, inner);
    ASSERT_TRUE(o && i);
    EXPECT_EQ((*i)->newest, 3'000'000);
    EXPECT_EQ((*o)->newest, 3'000'000);  // the nested project counts for its parent
    // Compares the frame itself and not just its path: the nested project must be linked to the
    // same frame object that was recorded for outer.
    EXPECT_EQ((*i)->parent, *o);
}

// A shallow visit looks at the files directly in the folder and nothing below. It also counts the
// lockfile, so newest is 5,000,000 here, where a deep visit would leave yarn.lock out and give
// 1,000,000. Neither sub nor node_modules is recorded.
TEST(Walker, ShallowUnitCountsEveryFileAndEntersNothing) {
    TempDir dir;
    writeFile(dir / "root/package.json", "");
    writeFile(dir / "root/yarn.lock", "");
    writeFile(dir / "root/node_modules/x/package.json", "");
    writeFile(dir / "root/sub/Cargo.toml", "");
    setModTime(dir / "root/package.json", 1'000'000);
    setModTime(dir / "root/yarn.lock", 5'000'000);
    Walker walker;
    walker.visitShallow(dir / "root");
    ASSERT_EQ(walker.out.projects.size(), 1u);
    EXPECT_EQ(walker.out.projects[0]->path, dir / "root");
    EXPECT_EQ(walker.out.projects[0]->newest, 5'000'000);
    EXPECT_TRUE(walker.out.artifacts.empty());
}

// unit is depth 0 and the folder dN is depth N. d40 must still be read, with its project recorded
// and its target folder matched, while d41 must not be entered.
TEST(Walker, DepthLimitIsFortyLevels) {
    TempDir dir;
    std::string path = dir / "unit";
    for (int i = 1; i <= 41; ++i) {
        path += "/d" + std::to_string(i);
        if (i == 40) {
            writeFile(path + "/Cargo.toml", "");
            writeFile(path + "/target/x", "");
        }
        // The marker one level too deep: were d41 entered, it would show up as a second project
        // and break the count below.
        if (i == 41) writeFile(path + "/go.mod", "");
    }
    Walker walker;
    walker.visit(dir / "unit", nullptr, 0);
    ASSERT_EQ(walker.out.projects.size(), 1u);
    // Only the end of the path is compared, as the full path holds all forty folder names.
    EXPECT_TRUE(walker.out.projects[0]->path.ends_with("/d40"));
    ASSERT_EQ(walker.out.artifacts.size(), 1u);
    EXPECT_EQ(walker.out.artifacts[0].rule->label, "Rust build");
}

TEST(Walker, CancelledProgressStopsTheWalk) {
    TempDir dir;
    writeFile(dir / "u/package.json", "");
    WalkProgress progress;
    // Cancelled before the walk begins, so it has to be noticed on entering the first folder,
    // before any file is counted or any frame is made.
    progress.cancel();
    Walker walker(&progress);
    walker.visit(dir / "u", nullptr, 0);
    EXPECT_TRUE(walker.out.projects.empty());
    EXPECT_EQ(progress.files(), 0);
}

TEST(Walker, ReportsFilesToProgress) {
    TempDir dir;
    writeFile(dir / "u/a", "");
    writeFile(dir / "u/b", "");
    writeFile(dir / "u/c/d", "");
    WalkProgress progress;
    Walker walker(&progress);
    walker.visit(dir / "u", nullptr, 0);
    // a, b and d make 3. The folder c isn't counted, but the file inside it is.
    EXPECT_EQ(progress.files(), 3);
}

TEST(Walker, FolderWithOnlyGitIsAProjectWithoutKinds) {
    TempDir dir;
    // u itself holds no marker and gets no frame, so the one project found is repo.
    makeDirs(dir / "u/repo/.git");
    Walker walker;
    walker.visit(dir / "u", nullptr, 0);
    ASSERT_EQ(walker.out.projects.size(), 1u);
    EXPECT_TRUE(walker.out.projects[0]->kinds.empty());
    EXPECT_TRUE(walker.out.projects[0]->hasGit);
}

// ---------------------------------------------------------------------------------------------
// Roots and work units

TEST(ProjectScanner, DefaultRootsAreRealTopLevelFoldersAndAgentWorktrees) {
    // The default roots are looked up under this folder, so the fixture has to be built in it and
    // not in a TempDir, and taken away by hand at the end.
    const std::string home = Paths::home();
    // Of these, only code and conductor are expected as plain top-level roots. Library, Music,
    // Public and hidden folders are left out, and .claude adds nothing because it has no worktrees
    // folder inside.
    const std::vector<std::string> made{"code", "Library", "Music", "Public", ".hidden", "conductor",
                                        ".codex/worktrees", ".claude"};
    for (const auto& folder : made) makeDirs(home + "/" + folder);
    writeFile(home + "/notes.txt", "");
    makeDirs(home + "/../elsewhere");
    // The link points to a real folder outside the home folder, so it would pass as a root if
    // links were followed.
    ASSERT_EQ(symlink((home + "/../elsewhere").c_str(), (home + "/linked").c_str()), 0);

    const auto roots = ProjectScanner::defaultRoots();
    // The order of a directory listing isn't fixed, so these entries are sorted before comparing.
    // The last entry is kept apart because the agent worktrees must come after the top-level
    // folders.
    std::vector<std::string> sorted(roots.begin(), roots.end() - 1);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{home + "/code", home + "/conductor"}));
    EXPECT_EQ(roots.back(), home + "/.codex/worktrees");

    // Anything left behind would be seen by a later test that reads the home folder. The checks on
    // the roots are EXPECTs, so a failure there still reaches this cleanup.
    for (const auto& folder : {"code", "Library", "Music", "Public", ".hidden", "conductor", ".codex", ".claude"})
        testing::removeAll(home + "/" + folder);
    ::unlink((home + "/notes.txt").c_str());
    ::unlink((home + "/linked").c_str());
}

// A root is split into one deep unit for each usable top folder and one shallow unit for the root
// itself. Git, node_modules, bundles, plain files and links get no unit of their own.
TEST(ProjectScanner, WorkUnitsAreTopFoldersThenTheRootShallow) {
    TempDir dir;
    const std::string root = dir / "root";
    makeDirs(root + "/app");
    makeDirs(root + "/build");  // walked as a plain folder, never matched here
    makeDirs(root + "/node_modules");
    makeDirs(root + "/.git");
    makeDirs(root + "/Tool.app");
    makeDirs(root + "/x.xcarchive");
    writeFile(root + "/file.txt", "");
    ASSERT_EQ(symlink((root + "/app").c_str(), (root + "/link").c_str()), 0);

    ProjectScanner scanner;
    // A root that doesn't exist raises no error: it gives no folder units, but its shallow unit is
    // still listed, which makes the count 2 + 1 + 1 = 4.
    scanner.roots = {root, dir / "missing"};
    auto units = scanner.workUnits();
    ASSERT_EQ(units.size(), 4u);
    std::vector<std::string> folders{units[0].path, units[1].path};
    // The two folder units come in listing order, which isn't fixed. Only their place before the
    // shallow unit is certain.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{root + "/app", root + "/build"}));
    EXPECT_FALSE(units[0].shallow);
    EXPECT_EQ(units[2], (ProjectScanner::WorkUnit{root, true}));
    EXPECT_EQ(units[3], (ProjectScanner::WorkUnit{dir / "missing", true}));
}

// The same project is reachable through more than one root in each case, yet it must be probed
// once and reported once. Otherwise its artifact would be listed, and its size counted, twice.
TEST(ProjectScanner, OverlappingRootsWalkEveryFolderOnce) {
    TempDir dir;
    const std::string root = dir / "root";
    makeDirs(root + "/inner/app");
    writeFile(root + "/inner/app/Cargo.toml", "");
    writeFileOfSize(root + "/inner/app/target/bin", 4096);
    makeDirs(root + "/inner/app/.git");
    makeDirs(root + "/other");

    struct Case {
        std::vector<std::string> roots;
    };
    // The overlaps are a nested root in both orders, the same root twice, a trailing slash, and a
    // path with .. in it. The last two are equal only once the paths are normalised, so comparing
    // the strings as given would not be enough.
    const std::vector<Case> cases{
        {{root, root + "/inner"}},
        {{root + "/inner", root}},
        {{root, root}},
        {{root, root + "/"}},
        {{root, root + "/inner", dir / "root/inner/../inner"}},
    };
    for (const auto& c : cases) {
        ProjectScanner scanner;
        scanner.roots = c.roots;
        // Lowered so that the 4096-byte target file yields an item. With no items at all the
        // checks for duplicates below would pass without testing anything.
        scanner.minItemSize = 1;
        int probes = 0;
        // The probe may be called from several threads at once, so the counter is changed under a
        // lock.
        std::mutex lock;
        scanner.git.state = [&](const std::string&) {
            std::lock_guard guard(lock);
            ++probes;
            GitState state;
            // With a remote set, a repository that was taken in twice would look like two clones
            // of the same remote and give a dupe: item, which the last check rules out.
            state.remote = "https://example.com/app.git";
            state.hasUpstream = true;
            return std::optional(state);
        };
        scanner.git.lastCommitDate = [](const std::string&) { return std::optional<Date>(); };
        const auto result = scanner.scan();
        std::vector<std::string> projects, ids;
        for (const auto& p : result.projects) projects.push_back(p.path);
        for (const auto& item : result.items) ids.push_back(item.id);
        EXPECT_EQ(projects, (std::vector<std::string>{root + "/inner/app"})) << c.roots.size();
        // One repository, so one probe, however many roots lead to it.
        EXPECT_EQ(probes, 1);
        std::unordered_set<std::string> paths;
        // insert() reports false for a path seen before, so two items for one folder fail here.
        for (const auto& item : result.items) EXPECT_TRUE(paths.insert(*item.path).second) << *item.path;
        for (const auto& id : ids) EXPECT_FALSE(id.starts_with("dupe:")) << id;
    }
}

// ---------------------------------------------------------------------------------------------
// Findings

struct FakeRepo {
    // Empty stands for a repository whose git state could not be read.
    std::optional<GitState> state;
    // Empty leaves the age to the file times alone.
    std::optional<Date> lastCommit;
};

// Gives a scanner whose git answers come from a table keyed by repository path. The key has to be
// spelled just as the scanner passes it. A path that isn't in the table gets empty answers, so an
// empty table means that no git facts are known.
ProjectScanner scannerWith(std::vector<std::string> roots, std::map<std::string, FakeRepo> repos) {
    ProjectScanner scanner;
    scanner.roots = std::move(roots);
    // Both callbacks outlive this function inside the returned scanner, so they share ownership of
    // the table instead of referring to a local. They only read it, so calls from several threads
    // don't disturb each other.
    auto table = std::make_shared<std::map<std::string, FakeRepo>>(std::move(repos));
    scanner.git.state = [table](const std::string& path) -> std::optional<GitState> {
        auto it = table->find(path);
        return it == table->end() ? std::nullopt : it->second.state;
    };
    scanner.git.lastCommitDate = [table](const std::string& path) -> std::optional<Date> {
        auto it = table->find(path);
        return it == table->end() ? std::nullopt : it->second.lastCommit;
    };
    return scanner;
}

// The pointer leads into result.items. The result must therefore be kept in a variable, and the
// item looked up again after that variable is assigned anew.
const CleanItem* itemWithID(const ProjectScanner::Result& result, const std::string& id) {
    for (const auto& item : result.items)
        if (item.id == id) return &item;
    return nullptr;
}

// 1024 * 1024 bytes. Fixture files of mib + 1 bytes get past the default minimum item size, while
// the 1000-byte one in the tier test does not.
constexpr uint64_t mib = 1'048'576;

// One tree with a project for each path to a tier, scanned once and compared in full with a table.
// The tree is scanned without git answers, so activity comes from file times alone.
TEST(ProjectFindings, ArtifactTiersFollowKindActivityAndRebuild) {
    TempDir dir;
    const std::string root = dir / "root";
    const int64_t now = nowSeconds();
    // Active Node project with a lockfile: dependency stays (Review); the cache is Safe.
    writeFile(root + "/active/package.json", "{}");
    writeFile(root + "/active/package-lock.json", "{}");
    writeFileOfSize(root + "/active/node_modules/lib.js", mib + 1);
    writeFileOfSize(root + "/active/.next/cache.bin", mib + 1);
    // Inactive Rust project: Safe.
    writeFile(root + "/old/Cargo.toml", "");
    writeFileOfSize(root + "/old/target/debug.bin", mib + 1);
    // Ageing has to come after the files are written, because writing sets the time to now. 100
    // days is past the default dormant limit and reads as 3 months in the text.
    ageTree(root + "/old", now - 100 * day);
    // Inactive Node project without a lockfile: not confident, Review with the warning.
    writeFile(root + "/nolock/package.json", "{}");
    writeFileOfSize(root + "/nolock/node_modules/lib.js", mib + 1);
    ageTree(root + "/nolock", now - 100 * day);
    // No dated files at all: inactive since never.
    writeFile(root + "/undated/Cargo.toml", "");
    writeFileOfSize(root + "/undated/target/x.bin", mib + 1);
    // With the times at 0 the project's newest stays 0, and that is worded as never instead of as
    // a date in 1970.
    ageTree(root + "/undated", 0);
    // Careful kind: Review even when inactive.
    writeFile(root + "/infra/main.tf", "");
    writeFileOfSize(root + "/infra/.terraform/provider", mib + 1);
    ageTree(root + "/infra", now - 100 * day);
    // Orphaned node_modules.
    writeFileOfSize(root + "/stray/node_modules/a.js", mib + 1);
    // Too small.
    writeFile(root + "/small/package.json", "{}");
    writeFileOfSize(root + "/small/node_modules/lib.js", 1000);

    const auto result = scannerWith({root}, {}).scan();

    struct Expect {
        std::string path;
        std::string title;
        Tier tier;
        std::string explanation;
        std::optional<std::string> rebuild;
        std::vector<std::string> warnings;
        std::string group;
    };
    const std::string noLock = "No lockfile found, so a reinstall may pick up newer versions.";
    // The tiers follow two questions: may this kind be Safe at all, and if it's a dependency, is
    // the project inactive and the rebuild certain? nolock fails on the lockfile and active on the
    // activity. The stray entry reads as never active although its file is new, since no project
    // frame holds it, and it gets the lockfile warning despite having no rebuild command.
    const std::vector<Expect> expected{
        {root + "/active/node_modules", "Node dependencies · node_modules", Tier::review,
         "Installed npm packages. Reinstalled from the lockfile. Project active today, so this will be rebuilt on your "
         "next run.",
         "npm ci", {}, "active"},
        {root + "/active/.next", "Next.js build · .next", Tier::safe,
         "Next.js build output and cache, recreated by the next dev or build run. Project active today, so this will be "
         "rebuilt on your next run.",
         "next build", {}, "active"},
        {root + "/old/target", "Rust build · target", Tier::safe,
         "Cargo's compiled artifacts. Rebuilding takes a while for large crates. Project inactive since 3 months ago.",
         "cargo build", {}, "old"},
        {root + "/nolock/node_modules", "Node dependencies · node_modules", Tier::review,
         "Installed npm packages. Reinstalled from package.json. Project inactive since 3 months ago.", "npm install",
         {noLock}, "nolock"},
        {root + "/undated/target", "Rust build · target", Tier::safe,
         "Cargo's compiled artifacts. Rebuilding takes a while for large crates. Project inactive since never.",
         "cargo build", {}, "undated"},
        {root + "/infra/.terraform", "Terraform providers · .terraform", Tier::review,
         "Downloaded Terraform providers and modules. State files are not inside this folder. Project inactive since 3 "
         "months ago.",
         "terraform init", {}, "infra"},
        {root + "/stray/node_modules", "Orphaned node_modules · node_modules", Tier::review,
         "Installed packages with no package.json beside them, left over from a moved or deleted project. Project "
         "inactive since never.",
         std::nullopt, {noLock}, "stray"},
    };
    // An equal count together with a hit for each path means there are no further items. EXPECT
    // lets the loop go on to name what is missing.
    EXPECT_EQ(result.items.size(), expected.size());
    for (const auto& e : expected) {
        const CleanItem* item = itemWithID(result, e.path);
        ASSERT_NE(item, nullptr) << e.path;
        EXPECT_EQ(item->title, e.title);
        EXPECT_EQ(item->tier, e.tier) << e.path;
        EXPECT_EQ(item->explanation, e.explanation);
        EXPECT_EQ(item->rebuild, e.rebuild) << e.path;
        EXPECT_EQ(item->warnings, e.warnings) << e.path;
        EXPECT_EQ(item->group, e.group);
        EXPECT_EQ(item->category, Category::projects);
        EXPECT_EQ(item->path, e.path);
        EXPECT_GE(item->size, mib);
        EXPECT_FALSE(item->sizeIsEstimate);
        EXPECT_EQ(item->action, (CleanAction{CleanAction::Delete{{e.path}}}));
    }
    EXPECT_EQ(itemWithID(result, root + "/small/node_modules"), nullptr);
}

// target is a dependency kind, so its tier shows directly whether the project counts as active. At
// just over 10 days old it is active under a limit of 30, giving Review, and inactive under a
// limit of 7, giving Safe. A limit of -3 also leaves it inactive.
TEST(ProjectFindings, DormantDaysDecideInactivity) {
    TempDir dir;
    const std::string root = dir / "root";
    writeFile(root + "/app/Cargo.toml", "");
    writeFileOfSize(root + "/app/target/x.bin", mib + 1);
    ageTree(root + "/app", nowSeconds() - 10 * day - 60);
    for (auto [days, tier] : {std::pair<int64_t, Tier>{30, Tier::review}, {7, Tier::safe}, {-3, Tier::safe}}) {
        // A new scanner for each limit, so that no setting or state carries over between rounds.
        auto scanner = scannerWith({root}, {});
        scanner.dormantDays = days;
        const auto result = scanner.scan();
        ASSERT_EQ(result.items.size(), 1u);
        EXPECT_EQ(result.items[0].tier, tier) << days;
    }
}

TEST(ProjectFindings, MinimumSizeIsInclusive) {
    TempDir dir;
    const std::string root = dir / "root";
    writeFile(root + "/app/Cargo.toml", "");
    writeFileOfSize(root + "/app/target/x.bin", mib + 1);
    // The size is measured in place of being assumed to be mib + 1, since the figure that counts
    // is the one the scanner's own measuring gives.
    const uint64_t size = Sizer::size(root + "/app/target").bytes;
    auto scanner = scannerWith({root}, {});
    scanner.minItemSize = size;
    EXPECT_EQ(scanner.scan().items.size(), 1u);
    // One byte above the measured size is enough to drop the item, while a limit equal to the size
    // keeps it.
    scanner.minItemSize = size + 1;
    EXPECT_EQ(scanner.scan().items.size(), 0u);
}

// web is a project inside the repository mono, and only mono has a git answer. The package's
// activity must take in the last commit of the repository around it, or dependencies in use would
// be called inactive.
TEST(ProjectFindings, NestedPackageCountsTheRepositoryActivity) {
    TempDir dir;
    const std::string root = dir / "root";
    const std::string repo = root + "/mono";
    makeDirs(repo + "/.git");
    writeFile(repo + "/packages/web/package.json", "{}");
    writeFile(repo + "/packages/web/yarn.lock", "");
    writeFileOfSize(repo + "/packages/web/node_modules/lib.js", mib + 1);
    // Puts all the files at 400 days, so in the first scan the commit is the one recent sign of
    // life.
    ageTree(repo, nowSeconds() - 400 * day);
    GitState state;
    state.branch = "main";
    state.hasUpstream = true;
    // A recent commit at the repository root keeps the nested package active.
    auto result = scannerWith({root}, {{repo, {state, dateAt(nowSeconds() - day / 2)}}}).scan();
    const CleanItem* item = itemWithID(result, repo + "/packages/web/node_modules");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->tier, Tier::review);
    EXPECT_EQ(item->group, "web");
    // Without it the package is inactive and the lockfile makes it Safe.
    result = scannerWith({root}, {{repo, {state, dateAt(nowSeconds() - 400 * day)}}}).scan();
    // The assignment above replaced the items that the old pointer led into, so the lookup has to
    // be repeated.
    item = itemWithID(result, repo + "/packages/web/node_modules");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->tier, Tier::safe);
}

TEST(ProjectFindings, ForeignOwnerForcesReview) {
    // Only root may give a file to another user, so without it the fixture can't be made, and the
    // test is skipped instead of failing.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    TempDir dir;
    const std::string root = dir / "root";
    writeFile(root + "/old/Cargo.toml", "");
    writeFileOfSize(root + "/old/target/x.bin", mib + 1);
    // An inactive Rust project would be Safe by its own facts, so the Review below must come from
    // the owner.
    ageTree(root + "/old", nowSeconds() - 100 * day);
    const passwd* nobody = getpwnam("nobody");
    // Some systems have no user called nobody. The number 65534 then stands in, and the warning is
    // expected to show the number in place of a name.
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    // Only the target folder itself changes owner, not the file inside it, so ownership of the
    // folder is enough to force Review.
    ASSERT_EQ(::chown((root + "/old/target").c_str(), uid, 0), 0);
    // Copied into a string before the scan, because getpwnam returns shared storage that a later
    // lookup of a user may overwrite.
    const std::string owner = nobody ? nobody->pw_name : "uid 65534";

    const auto result = scannerWith({root}, {}).scan();
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].tier, Tier::review);
    EXPECT_EQ(result.items[0].warnings,
              (std::vector<std::string>{"Owned by " + owner +
                                        ", probably from a sudo install. Quillmar can't remove it without admin rights."}));
}

// A state with nothing at risk: a branch with an upstream and no unpushed work. Tests change a
// field of it to show what that field does. The remote is optional because two repositories with
// the same one count as clones of each other.
GitState cleanPushed(std::optional<std::string> remote) {
    GitState state;
    state.branch = "main";
    state.hasUpstream = true;
    state.remote = std::move(remote);
    state.unpushedBranches = 0;
    return state;
}

// One worktree is scanned repeatedly with a different age and git state. Both decide the tier:
// recent use or work that could be lost gives Careful, otherwise Review.
TEST(ProjectFindings, WorktreeItems) {
    TempDir dir;
    const std::string root = dir / "root";
    const std::string main = root + "/app", tree = root + "/app-feature";
    makeDirs(main + "/.git");
    writeFile(main + "/go.mod", "");
    // In a linked worktree .git is a file that points to the main repository, not a folder. The
    // project has to be recognised from the name alone.
    writeFile(tree + "/.git", "gitdir: " + main + "/.git/worktrees/app-feature\n");
    writeFile(tree + "/go.mod", "");
    writeFileOfSize(tree + "/data.bin", mib + 1);

    GitState worktree = cleanPushed(std::nullopt);
    worktree.branch = "feature";
    worktree.isWorktree = true;
    // Needed for the removal action, which names the main repository as well as the worktree, and
    // for the group.
    worktree.mainRepo = main;

    struct Case {
        int64_t ageDays;
        GitState state;
        Tier tier;
        std::string explanationMiddle;
        // An empty list doesn't mean that no warnings are expected. It means only the last one is
        // compared.
        std::vector<std::string> warnings;
    };
    const std::string forGood =
        "Deleted for good, not moved to the Trash. Git-ignored files inside it (.env files, local databases) go with it.";
    GitState dirty = worktree;
    dirty.dirtyFiles = 1;
    // Having no upstream adds a warning but doesn't raise the tier while no commits are ahead.
    // With two commits ahead, as in the next state, it becomes Careful.
    GitState notPushedButNothingAhead = worktree;
    notPushedButNothingAhead.hasUpstream = false;
    GitState ahead = worktree;
    ahead.hasUpstream = false;
    ahead.ahead = 2;
    const std::vector<Case> cases{
        {60, worktree, Tier::review, "last active 2 months ago.", {forGood}},
        {0, worktree, Tier::careful, "last active today, so you may still be using it.", {forGood}},
        {60, dirty, Tier::careful, "last active 2 months ago.", {"1 uncommitted change", forGood}},
        {60, notPushedButNothingAhead, Tier::review, "last active 2 months ago.", {"branch has no upstream", forGood}},
        {60, ahead, Tier::careful, "last active 2 months ago.", {}},
    };
    for (const auto& c : cases) {
        // The tree is shared by all rows, so its times are set anew for each. The extra 60 seconds
        // put the age just past the whole number of days; 60 days then reads as 2 months.
        ageTree(tree, nowSeconds() - c.ageDays * day - 60);
        // The worktree has no commit date, so its activity rests on the file times just set.
        // Neither repository has a remote, which keeps clone findings out of the result.
        auto result = scannerWith({root}, {{tree, {c.state, std::nullopt}}, {main, {cleanPushed(std::nullopt), {}}}}).scan();
        const CleanItem* item = itemWithID(result, "worktree:" + tree);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->title, "Worktree · app-feature (feature)");
        EXPECT_EQ(item->tier, c.tier) << c.ageDays;
        EXPECT_EQ(item->category, Category::git);
        // Grouped under the main repository's folder name and not its own, so that a repository's
        // worktrees stand together.
        EXPECT_EQ(item->group, "app");
        EXPECT_EQ(item->path, tree);
        EXPECT_EQ(item->explanation, "A git worktree of " + main + ", " + c.explanationMiddle +
                                         " Removing it uses `git worktree remove`, which refuses if anything is "
                                         "uncommitted.");
        EXPECT_EQ(item->rebuild, "git worktree add <path> feature");
        if (!c.warnings.empty()) {
            EXPECT_EQ(item->warnings, c.warnings);
        } else {
            EXPECT_EQ(item->warnings.back(), forGood);
        }
        // A worktree is removed through git and not sent to the Trash, which is why the warning
        // that it is deleted for good has to be there.
        EXPECT_EQ(item->action, (CleanAction{CleanAction::RemoveWorktree{main, tree}}));
    }
}

// Without a known main repository there is nowhere to run the worktree removal from, so no
// worktree item is made. The folder is then judged like an ordinary repository, and at 200 days,
// clean and pushed, it qualifies as inactive.
TEST(ProjectFindings, WorktreeWithoutMainRepositoryCanOnlyBeInactive) {
    TempDir dir;
    const std::string root = dir / "root";
    const std::string tree = root + "/wt";
    writeFile(tree + "/.git", "gitdir: /elsewhere\n");
    writeFileOfSize(tree + "/data.bin", mib + 1);
    ageTree(tree, nowSeconds() - 200 * day);
    GitState state = cleanPushed("git@example.com:me/wt.git");
    state.isWorktree = true;
    const auto result = scannerWith({root}, {{tree, {state, std::nullopt}}}).scan();
    EXPECT_EQ(itemWithID(result, "worktree:" + tree), nullptr);
    EXPECT_NE(itemWithID(result, "abandoned:" + tree), nullptr);
}

// Removing a clone that has linked worktrees would break them: such a clone is never a second
// clone, whichever was used last, and the other clone is offered in its place.
TEST(ProjectFindings, ACloneWithLinkedWorktreesIsNeverASecondClone) {
    struct Case {
        std::string name;
        // The ages apply both to the files and to the last commit, so the two sources of activity
        // agree.
        int64_t worktreeCloneAge, otherAge;  // days
        std::string explanationEnd;
    };
    // The first two rows keep the worktree clone although it wasn't used last, and the text gives
    // the linked worktrees as the reason. In the third it was used last anyway, so the ordinary
    // wording about recent use applies.
    const std::vector<Case> cases{
        {"equal activity", 30, 30, "which is kept because it has linked worktrees (used 1 month ago)."},
        {"the other used later", 60, 30, "which is kept because it has linked worktrees (used 2 months ago)."},
        {"the worktree clone used later", 30, 60, "which was used more recently (1 month ago)."},
    };
    // Swaps which clone gets the earlier name, so that the outcome can't depend on which one
    // happens to be listed first.
    for (const bool worktreeFirst : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (worktreeFirst ? ", worktree clone first" : ", worktree clone second"));
            TempDir dir;
            const std::string root = dir / "root";
            const std::string withWorktree = root + (worktreeFirst ? "/a-clone" : "/b-clone");
            const std::string other = root + (worktreeFirst ? "/b-clone" : "/a-clone");
            for (const auto& repo : {withWorktree, other}) {
                makeDirs(repo + "/.git");
                writeFile(repo + "/package.json", "{}");
                writeFileOfSize(repo + "/blob.bin", mib + 1);
            }
            // This folder is the sole difference between the clones apart from name and age. The
            // git states from the table are equal, so the linked worktree has to be noticed on
            // disk.
            makeDirs(withWorktree + "/.git/worktrees/feature");
            const int64_t now = nowSeconds();
            ageTree(withWorktree, now - c.worktreeCloneAge * day);
            ageTree(other, now - c.otherAge * day);
            const std::string remote = "https://example.com/me/app.git";
            // Both clones get the same uncommitted change, so risk of loss doesn't favour either
            // one.
            GitState dirty = cleanPushed(remote);
            dirty.dirtyFiles = 1;
            const auto result = scannerWith({root}, {{withWorktree, {dirty, dateAt(now - c.worktreeCloneAge * day)}},
                                                     {other, {dirty, dateAt(now - c.otherAge * day)}}})
                                    .scan();
            EXPECT_EQ(itemWithID(result, "dupe:" + withWorktree), nullptr);
            const CleanItem* dupe = itemWithID(result, "dupe:" + other);
            ASSERT_NE(dupe, nullptr);
            EXPECT_EQ(dupe->explanation, "Same remote as " + withWorktree + ", " + c.explanationEnd);
        }
    }
}

// Three clones of one remote, aged 200, 300 and 400 days. The clean ones qualify as inactive
// projects, the dirty one can't and becomes a second clone, and none of them gets two items.
TEST(ProjectFindings, LongInactiveProjectsAndSecondClones) {
    TempDir dir;
    const std::string root = dir / "root";
    const std::string newest = root + "/app", older = root + "/app-copy", oldest = root + "/app-old";
    for (const auto& repo : {newest, older, oldest}) {
        makeDirs(repo + "/.git");
        writeFile(repo + "/package.json", "{}");
        writeFileOfSize(repo + "/blob.bin", mib + 1);
    }
    const int64_t now = nowSeconds();
    // All three are past the limit of 180 days, so what separates them is the uncommitted change
    // in the middle one, not their age.
    ageTree(newest, now - 200 * day);
    ageTree(older, now - 300 * day);
    ageTree(oldest, now - 400 * day);
    const std::string remote = "https://example.com/me/app.git";
    GitState dirty = cleanPushed(remote);
    dirty.dirtyFiles = 1;
    const auto result = scannerWith({root}, {{newest, {cleanPushed(remote), dateAt(now - 200 * day)}},
                                             {older, {dirty, dateAt(now - 300 * day)}},
                                             {oldest, {cleanPushed(remote), dateAt(now - 400 * day)}}})
                            .scan();

    // The newest clone is itself long inactive and pushed.
    const CleanItem* abandoned = itemWithID(result, "abandoned:" + newest);
    ASSERT_NE(abandoned, nullptr);
    EXPECT_EQ(abandoned->title, "Inactive project · app");
    EXPECT_EQ(abandoned->tier, Tier::careful);
    EXPECT_EQ(abandoned->category, Category::git);
    EXPECT_EQ(abandoned->group, "app");
    EXPECT_EQ(abandoned->explanation,
              "No commits or edits for 6 months. Every branch is committed and pushed, so it can be cloned again. "
              "Git-ignored files (.env files, local data) are not in the remote; it goes to the Trash so you can check.");
    EXPECT_EQ(abandoned->rebuild, "git clone " + remote);
    EXPECT_TRUE(abandoned->warnings.empty());
    // Moved to the Trash and not deleted outright, unlike artifacts, because the folder may hold
    // ignored files that the remote doesn't have.
    EXPECT_EQ(abandoned->action, (CleanAction{CleanAction::Trash{{newest}}}));

    // The dirty older clone is a second clone of it, with its risk as the warning.
    const CleanItem* dupe = itemWithID(result, "dupe:" + older);
    ASSERT_NE(dupe, nullptr);
    EXPECT_EQ(dupe->title, "Second clone · app-copy");
    EXPECT_EQ(dupe->tier, Tier::careful);
    EXPECT_EQ(dupe->explanation, "Same remote as " + newest + ", which was used more recently (6 months ago).");
    EXPECT_EQ(dupe->rebuild, "git clone " + remote);
    // The uncommitted change that kept this clone from being an inactive project is shown as a
    // warning on the item it gets instead.
    EXPECT_EQ(dupe->warnings, (std::vector<std::string>{"1 uncommitted change"}));
    EXPECT_EQ(dupe->action, (CleanAction{CleanAction::Trash{{older}}}));

    // The oldest clone already has an inactive-project item, so no second-clone item.
    EXPECT_NE(itemWithID(result, "abandoned:" + oldest), nullptr);
    EXPECT_EQ(itemWithID(result, "dupe:" + oldest), nullptr);
    EXPECT_EQ(itemWithID(result, "abandoned:" + older), nullptr);
    EXPECT_EQ(itemWithID(result, "dupe:" + newest), nullptr);

    // Items: artifacts, then worktree and inactive items in repository order, then clones.
    ASSERT_EQ(result.items.size(), 3u);
    EXPECT_EQ(result.items.back().id, "dupe:" + older);

    // Projects, most recent first.
    ASSERT_EQ(result.projects.size(), 3u);
    EXPECT_EQ(result.projects[0].path, newest);
    EXPECT_EQ(result.projects[1].path, older);
    EXPECT_EQ(result.projects[2].path, oldest);
    EXPECT_EQ(result.projects[0].kinds, (std::vector<std::string>{"Node"}));
}

// The two ages lie 120 seconds to either side of 180 days, which leaves room for the time that
// passes until the scan. 180 days less two minutes gives no item, and 180 days plus two minutes
// gives one.
TEST(ProjectFindings, LongInactiveMeansMoreThan180Days) {
    TempDir dir;
    const std::string root = dir / "root";
    const std::string repo = root + "/app";
    makeDirs(repo + "/.git");
    writeFileOfSize(repo + "/blob.bin", mib + 1);
    for (auto [age, expected] : {std::pair<int64_t, bool>{180 * day - 120, false}, {180 * day + 120, true}}) {
        // Files and commit date are moved together, because the later of the two would otherwise
        // decide the activity.
        ageTree(repo, nowSeconds() - age);
        const auto result = scannerWith({root}, {{repo, {cleanPushed("r"), dateAt(nowSeconds() - age)}}}).scan();
        EXPECT_EQ(itemWithID(result, "abandoned:" + repo) != nullptr, expected) << age;
    }
}

// At 400 days a clean, pushed repository would be offered as inactive. Each case spoils that in
// one way, so that a condition dropped from the check is caught by its own case.
TEST(ProjectFindings, RepositoriesWithWorkAtRiskAreNeverInactive) {
    TempDir dir;
    const std::string root = dir / "root";
    const std::string repo = root + "/app";
    makeDirs(repo + "/.git");
    writeFileOfSize(repo + "/blob.bin", mib + 1);
    ageTree(repo, nowSeconds() - 400 * day);
    std::vector<std::pair<std::string, std::optional<GitState>>> cases;
    GitState s = cleanPushed("r");
    s.untrackedFiles = 1;
    cases.emplace_back("untracked", s);
    s = cleanPushed("r");
    s.stashes = 1;
    cases.emplace_back("stash", s);
    s = cleanPushed("r");
    s.ahead = 1;
    cases.emplace_back("ahead", s);
    s = cleanPushed("r");
    s.hasUpstream = false;
    cases.emplace_back("no upstream", s);
    s = cleanPushed("r");
    s.unpushedBranches = 2;
    cases.emplace_back("unpushed branches", s);
    // An unknown state must count as a risk: without an answer from git nothing shows that the
    // work is pushed.
    cases.emplace_back("git state unknown", std::nullopt);
    for (const auto& [name, state] : cases) {
        const auto result = scannerWith({root}, {{repo, {state, dateAt(nowSeconds() - 400 * day)}}}).scan();
        EXPECT_EQ(itemWithID(result, "abandoned:" + repo), nullptr) << name;
        ASSERT_EQ(result.projects.size(), 1u);
        // The repository is still listed as a project with its state passed on unchanged,
        // including the unknown one.
        EXPECT_EQ(result.projects[0].git, state) << name;
    }
}

TEST(ProjectFindings, EqualActivityKeepsTheCloneFoundFirst) {
    TempDir dir;
    const std::string root = dir / "root";
    // Both clones get this one moment for files and commits, so activity can't separate them.
    const int64_t when = nowSeconds() - 5 * day;
    std::map<std::string, FakeRepo> repos;
    for (const auto& name : {"one", "two"}) {
        makeDirs(root + "/" + name + "/.git");
        writeFile(root + "/" + name + "/go.mod", "");
        ageTree(root + "/" + name, when);
        repos[root + "/" + name] = {cleanPushed("https://example.com/x"), dateAt(when)};
    }
    auto scanner = scannerWith({root}, repos);
    // Asks for the units before scanning to learn the order in which the folders are listed, since
    // it can't be predicted from the names. The folders don't change in between, so the scan meets
    // them in the same order.
    const auto units = scanner.workUnits();
    const auto result = scanner.scan();
    // A second clone is reported whatever its size.
    ASSERT_EQ(result.items.size(), 1u);
    const std::string first = units[0].path;
    const std::string second = units[1].path;
    EXPECT_EQ(result.items[0].id, "dupe:" + second);
    // A tie uses the same wording as a real difference in age.
    EXPECT_EQ(result.items[0].explanation, "Same remote as " + first + ", which was used more recently (5 days ago).");
}

TEST(ProjectFindings, PathsUnderTheHomeAreWrittenShort) {
    // The home folder's path as a plain-text prefix, even of a sibling folder whose name
    // merely starts with the home folder's name.
    const std::string home = Paths::home();
    // Shares the home folder's path as leading text without lying inside it, so the path is
    // shortened to ~-other.
    const std::string sibling = home + "-other";
    const std::string root = sibling + "/root";
    const std::string main = root + "/app", tree = root + "/wt";
    makeDirs(main + "/.git");
    writeFile(tree + "/.git", "gitdir: x");
    writeFileOfSize(tree + "/blob.bin", mib + 1);
    // Together with the missing commit date this leaves no sign of activity, which gives the
    // wording never.
    ageTree(tree, 0);
    GitState state = cleanPushed(std::nullopt);
    state.isWorktree = true;
    state.mainRepo = main;
    const auto result = scannerWith({root}, {{tree, {state, std::nullopt}}, {main, {std::nullopt, std::nullopt}}}).scan();
    const CleanItem* item = itemWithID(result, "worktree:" + tree);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->explanation.starts_with("A git worktree of ~-other/root/app, last active never.")) << item->explanation;
    // The folder lies beside the home folder and not in a TempDir, so nothing else would remove
    // it.
    testing::removeAll(sibling);
}

}  // namespace
}  // namespace quillmar
