/*
 * Finds projects under a set of root folders, the dependencies, build output and caches inside
 * them, and the git worktrees and clones that may be given up, and turns them into clean-up items.
 * A rules table says which folder names count as artifacts and what must lie beside or inside
 * them; the walk checks each subfolder against it and links project folders into chains of frames.
 * Root children are walked in parallel, each by its own Walker, and the outputs are merged before
 * anything is judged. The scan then asks git about the repositories while artifacts are sized,
 * describes the projects, builds artifact items, and only then sizes the repositories worth
 * offering. Later stages hold pointers into the project map, so the map is emptied into the sorted
 * result as the last step.
 */
#include "Storage/ProjectScanner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <map>
#include <span>
#include <string_view>

#include "Concurrency.h"
#include "FolderWalk.h"
#include "Format.h"
#include "Paths.h"
#include "Platform/FileOwner.h"
#include "Platform/MountPoint.h"
#include "Platform/SmallFile.h"
#include "Storage/Git.h"
#include "Text.h"

namespace quillmar {

namespace {

// Adds a slash only where one is missing: "/code" and "app" give "/code/app", while "/" and "app"
// give "/app" and not "//app". An empty folder also gives "/app".
std::string joinPath(const std::string& folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + name.size() + 1);
    path.append(folder);
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rules

namespace Rules {

// One list shared by the JavaScript rows, so they agree on what proves a Node folder. Each row
// copies it.
const std::vector<std::string>& jsEvidence() {
    static const std::vector<std::string> evidence{"package.json"};
    return evidence;
}

// Row order matters, because matchRule takes the first row whose conditions hold. Evidence is a
// list of alternatives, one of which must lie beside the folder; an entry starting with a dot is
// matched as a suffix. The vector must not change once built, since byName and the found artifacts
// keep pointers into it.
const std::vector<ArtifactRule>& all() {
    using K = ArtifactRule::Kind;
    static const std::vector<ArtifactRule> rules = [] {
        const auto& js = jsEvidence();
        std::vector<ArtifactRule> r;
        // artifactItem compares this label with a literal to add the sentence about reinstalling,
        // so the two must change together.
        r.push_back({{"node_modules"}, "Node dependencies", K::dependency, js, false, std::nullopt,
                     "Installed npm packages.", std::nullopt});
        r.push_back({{".next"}, "Next.js build", K::cache, js, false, std::nullopt,
                     "Next.js build output and cache, recreated by the next dev or build run.", "next build"});
        r.push_back({{".nuxt", ".output"}, "Nuxt build", K::cache, js, false, std::nullopt,
                     "Nuxt build output, recreated on the next run.", "nuxt build"});
        r.push_back({{".turbo"}, "Turborepo cache", K::cache, {"package.json", "turbo.json"}, false, std::nullopt,
                     "Turborepo's local task cache.", "turbo run build"});
        r.push_back({{".parcel-cache", ".vite", ".svelte-kit", ".astro", ".angular", ".expo", ".docusaurus",
                      "storybook-static", ".wxt", ".output", ".nitro"},
                     "Framework cache", K::cache, js, false, std::nullopt,
                     "Framework build cache, recreated automatically.", std::nullopt});
        // The one row that asks for an ignore entry: these names are common for hand-written
        // folders too, and package.json alone does not prove the content is generated. A "build"
        // folder that fails here is still tried against the Gradle and Flutter rows.
        r.push_back({{"dist", "build", "out", "lib-cjs", "lib-esm"}, "Build output", K::cache, js, true, std::nullopt,
                     "Compiled output that is git-ignored, so it is never the source.", "the project's build script"});
        r.push_back({{"coverage", ".nyc_output", "playwright-report", "test-results", "blob-report"}, "Test output",
                     K::cache, js, false, std::nullopt, "Reports from past test runs.", std::nullopt});
        // Shares its name with the Maven row below. A folder holding both Cargo.toml and pom.xml
        // gets this row, because it comes first.
        r.push_back({{"target"}, "Rust build", K::dependency, {"Cargo.toml"}, false, std::nullopt,
                     "Cargo's compiled artifacts. Rebuilding takes a while for large crates.", "cargo build"});
        r.push_back({{"target"}, "Maven build", K::dependency, {"pom.xml"}, false, std::nullopt,
                     "Maven build output.", "mvn package"});
        // These entries are suffixes, so "bin" beside "App.csproj" matches while "bin" beside
        // unrelated files does not.
        r.push_back({{"bin", "obj"}, ".NET build", K::dependency, {".csproj", ".fsproj", ".vbproj"}, false, std::nullopt,
                     ".NET build output.", "dotnet build"});
        // Proof lies inside the folder instead of beside it: without pyvenv.cfg, a folder called
        // "env" is left alone. matchRule compares this label with a literal to choose the rebuild
        // command.
        r.push_back({{".venv", "venv", "env", ".env"}, "Python virtualenv", K::dependency, {}, false,
                     std::string("pyvenv.cfg"), "A Python virtual environment with installed packages.", std::nullopt});
        // No evidence and no required content, so the name alone is enough, in any folder the walk
        // reaches.
        r.push_back({{"__pycache__", ".pytest_cache", ".mypy_cache", ".ruff_cache", ".tox", ".nox", ".hypothesis"},
                     "Python cache", K::cache, {}, false, std::nullopt,
                     "Bytecode and tool caches, recreated on the next run.", std::nullopt});
        r.push_back({{"Pods"}, "CocoaPods", K::dependency, {"Podfile"}, false, std::nullopt, "Installed CocoaPods.",
                     "pod install"});
        r.push_back({{".build"}, "SwiftPM build", K::dependency, {"Package.swift"}, false, std::nullopt,
                     "Swift Package Manager build products and checkouts.", "swift build"});
        // Xcode projects are folders, which works as evidence because the walk records the names
        // of subfolders as well as files.
        r.push_back({{"DerivedData"}, "Xcode build", K::dependency, {".xcodeproj", ".xcworkspace"}, false, std::nullopt,
                     "Xcode build products for this project.", "build in Xcode"});
        r.push_back({{".gradle", "build"}, "Gradle build", K::dependency,
                     {"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"}, false, std::nullopt,
                     "Gradle build output and project cache.", "./gradlew build"});
        r.push_back({{".dart_tool", "build"}, "Flutter build", K::dependency, {"pubspec.yaml"}, false, std::nullopt,
                     "Dart and Flutter build output.", "flutter pub get"});
        // The careful kind keeps this at the review tier however long the project has been idle.
        r.push_back({{".terraform"}, "Terraform providers", K::careful, {".tf"}, false, std::nullopt,
                     "Downloaded Terraform providers and modules. State files are not inside this folder.",
                     "terraform init"});
        r.push_back({{"_build", "deps"}, "Elixir build", K::dependency, {"mix.exs"}, false, std::nullopt,
                     "Mix dependencies and build output.", "mix deps.get && mix compile"});
        r.push_back({{".stack-work", "dist-newstyle"}, "Haskell build", K::dependency,
                     {"stack.yaml", ".cabal", "cabal.project"}, false, std::nullopt, "Haskell build output.",
                     "stack build"});
        r.push_back({{"zig-cache", ".zig-cache", "zig-out"}, "Zig build", K::dependency, {"build.zig"}, false,
                     std::nullopt, "Zig build cache.", "zig build"});
        r.push_back({{"elm-stuff"}, "Elm build", K::cache, {"elm.json"}, false, std::nullopt, "Elm build cache.",
                     std::nullopt});
        r.push_back({{"cdk.out"}, "CDK output", K::cache, {"cdk.json"}, false, std::nullopt,
                     "Synthesized CDK templates.", "cdk synth"});
        r.push_back({{".serverless", ".aws-sam"}, "Serverless build", K::cache,
                     {"serverless.yml", "serverless.yaml", "template.yaml", "samconfig.toml"}, false, std::nullopt,
                     "Packaged deployment artifacts.", std::nullopt});
        return r;
    }();
    return rules;
}

// Index from folder name to the rows that list it, kept in table order. "build" leads to three
// rows: Build output, Gradle build and Flutter build, tried in that order.
const std::unordered_map<std::string, std::vector<const ArtifactRule*>>& byName() {
    static const auto table = [] {
        std::unordered_map<std::string, std::vector<const ArtifactRule*>> map;
        // The loop must bind by reference: the map stores the address of each row, and the address
        // of a copy would dangle after its turn of the loop.
        for (const auto& rule : all())
            for (const auto& name : rule.names) map[name].push_back(&rule);
        return map;
    }();
    return table;
}

// Exact names that make a folder a project, with the kind shown for it. Evidence files of the
// rules are not all markers: turbo.json proves a Turborepo cache but does not by itself make a
// project.
const std::unordered_map<std::string, std::string>& projectMarkers() {
    static const std::unordered_map<std::string, std::string> markers{
        {"package.json", "Node"},     {"Cargo.toml", "Rust"},       {"go.mod", "Go"},
        {"pyproject.toml", "Python"}, {"requirements.txt", "Python"}, {"setup.py", "Python"},
        {"Package.swift", "Swift"},   {"Podfile", "iOS"},           {"build.gradle", "Gradle"},
        {"build.gradle.kts", "Gradle"}, {"pom.xml", "Maven"},       {"Gemfile", "Ruby"},
        {"composer.json", "PHP"},     {"mix.exs", "Elixir"},        {"pubspec.yaml", "Flutter"},
        {"deno.json", "Deno"},        {"build.zig", "Zig"},         {"CMakeLists.txt", "C/C++"},
        {"stack.yaml", "Haskell"}};
    return markers;
}

// Name endings that mark a project where the first part varies, such as "App.csproj". frameFor
// tests them only on names that are not exact markers.
const std::vector<std::pair<std::string, std::string>>& markerSuffixes() {
    static const std::vector<std::pair<std::string, std::string>> suffixes{
        {".csproj", ".NET"}, {".sln", ".NET"}, {".fsproj", ".NET"}, {".xcodeproj", "Xcode"}, {".tf", "Terraform"}};
    return suffixes;
}

// Picks the install command from the lockfile beside node_modules. The rows are in order of
// preference: with both pnpm-lock.yaml and package-lock.json present the answer is "pnpm install".
NodeRebuild nodeRebuild(const std::unordered_set<std::string>& siblings) {
    static const std::array<std::pair<const char*, const char*>, 6> rows{{
        {"pnpm-lock.yaml", "pnpm install"},
        {"bun.lock", "bun install"},
        {"bun.lockb", "bun install"},
        {"yarn.lock", "yarn install"},
        {"package-lock.json", "npm ci"},
        {"npm-shrinkwrap.json", "npm ci"},
    }};
    for (const auto& [lockfile, command] : rows)
        if (siblings.count(lockfile) != 0) return {command, true};
    // With no lockfile the command is a guess, and the false flag says so: artifactItem then adds
    // a warning and keeps the item out of the safe tier.
    return {"npm install", false};
}

}  // namespace Rules

// ---------------------------------------------------------------------------------------------
// Walker

namespace {

// Horizontal blanks: space, tab and the other Unicode space separators, never line breaks.
constexpr std::array<std::string_view, 18> blanks{
    " ",            "\t",           "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
    "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

// Length in bytes of the blank at the start, or 0 if there is none: a space gives 1, a no-break
// space 2, an ideographic space 3. No blank's encoding is the beginning of another's, so the order
// of the list does not matter.
size_t blankPrefix(std::string_view s) {
    for (auto blank : blanks)
        if (s.starts_with(blank)) return blank.size();
    return 0;
}

// Expects valid UTF-8, which ignorePatterns checks first. There a match begins at a lead byte, so
// it cannot cut a longer character in half.
size_t blankSuffix(std::string_view s) {
    for (auto blank : blanks)
        if (s.ends_with(blank)) return blank.size();
    return 0;
}

// Each turn removes at least one byte, so both loops end, and a line of blanks alone comes out
// empty. The result is a view into the caller's text and must not outlive it.
std::string_view trimBlanks(std::string_view s) {
    for (size_t n = blankPrefix(s); n != 0; n = blankPrefix(s)) s.remove_prefix(n);
    for (size_t n = blankSuffix(s); n != 0; n = blankSuffix(s)) s.remove_suffix(n);
    return s;
}

// The ignore file's lines in the form the literal match compares against. Only literal names
// are understood; anything with a wildcard (other than a final "/*") never matches.
std::vector<std::string> ignorePatterns(const std::string& folder) {
    std::vector<std::string> patterns;
    // The small-file reader refuses FIFOs, devices and huge files, so a hostile ".gitignore"
    // can neither block the walk nor exhaust memory.
    const auto text = Platform::readSmallFile(joinPath(folder, ".gitignore"));
    // A missing, refused or badly encoded file gives no patterns, so nothing counts as ignored
    // through it and a "dist" folder is not offered on its account.
    if (!text || !Text::isValidUTF8(*text)) return patterns;
    std::string_view rest(*text);
    while (!rest.empty()) {
        // A last line without a newline is handled too: find gives npos, substr takes everything
        // left, and the rest becomes empty, which ends the loop.
        const auto newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
        line = trimBlanks(line);
        if (line.empty() || line[0] == '#' || line[0] == '!') continue;
        if (line.starts_with("**/")) line.remove_prefix(3);
        if (line.starts_with("/")) line.remove_prefix(1);
        if (line.ends_with("/")) line.remove_suffix(1);
        patterns.emplace_back(line);
    }
    return patterns;
}

bool patternsIgnore(const std::vector<std::string>& patterns, const std::string& name) {
    for (const auto& pattern : patterns)
        if (pattern == name || (pattern.size() == name.size() + 2 && pattern.starts_with(name) && pattern.ends_with("/*")))
            return true;
    return false;
}

}  // namespace

Walker::Frame::~Frame() {
    // A long chain of frames would otherwise be released by nested destructor calls.
    FramePtr next = std::move(parent);
    // Stops at the first frame someone else still holds. A count of one means this loop is the
    // sole owner, so taking that frame's parent away is seen by nobody.
    while (next && next.use_count() == 1) {
        // The parent is moved out before the frame is released, so the frame's own destructor
        // finds no chain to follow and the stack stays flat.
        FramePtr after = std::move(next->parent);
        next = std::move(after);
    }
}

// Whether the path is one of the roots being walked. The inode test needs no system call and rules
// out most folders.
bool Walker::RootSet::contains(const std::string& path, uint64_t inode) const {
    if (inodes.count(inode) == 0) return false;
    struct stat status {};
    // lstat does not follow links, so a symbolic link pointing at a root is not taken for the
    // root. If the call fails the answer is false and the caller goes on with its other checks.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    // Inode numbers repeat across file systems, so the device has to match as well before the
    // folder counts as a root.
    return folders.count({static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)}) != 0;
}

// Folders whose contents are not searched for projects. During a walk this is consulted after the
// artifact rules, so node_modules beside a package.json is still recorded as an artifact before
// its name is refused here.
const std::unordered_set<std::string>& Walker::neverDescend() {
    static const std::unordered_set<std::string> names{
        ".git",  ".hg",    ".svn",    "node_modules", "Library", ".Trash", ".npm",   ".pnpm-store",
        ".yarn", ".gradle-home", ".cargo", ".rustup", ".m2", ".cache", ".bun", ".nvm", ".docker",
        "bower_components", ".Spotlight-V100", ".fseventsd", ".DocumentRevisions-V100", "Pods-cache"};
    return names;
}

// Stands outside the table, with no names or evidence, because enter applies it directly when the
// normal node_modules row has failed. It is static since artifacts keep a pointer to their rule.
const ArtifactRule& Walker::orphanNodeModules() {
    static const ArtifactRule rule{{}, "Orphaned node_modules", ArtifactRule::Kind::careful, {}, false, std::nullopt,
        "Installed packages with no package.json beside them, left over from a moved or deleted project.",
        std::nullopt};
    return rule;
}

// These are folders on disk that the user sees as one file, so a package.json inside an app bundle
// must not turn it into a project. The comparison is case-sensitive.
bool Walker::isPackageOrArchive(std::string_view name) {
    static constexpr std::array<std::string_view, 7> suffixes{
        ".app", ".photoslibrary", ".musiclibrary", ".tvlibrary", ".bundle", ".framework", ".xcarchive"};
    for (auto suffix : suffixes)
        if (name.ends_with(suffix)) return true;
    return false;
}

namespace {

// A frame for the folder when its names mark a project or a repository; names in any container.
template <class Names>
Walker::FramePtr frameFor(const std::string& path, const Names& names, const Walker::FramePtr& parent) {
    // A set, so kinds come out sorted and without repeats whatever order the folder was listed in:
    // build.gradle and build.gradle.kts together give one "Gradle".
    std::set<std::string> kinds;
    bool hasGit = false;
    const auto& markers = Rules::projectMarkers();
    for (const std::string& name : names) {
        // Only the name is tested, because .git is a folder in a normal clone but a file in a
        // linked worktree, and both are repositories.
        if (name == ".git") hasGit = true;
        if (auto it = markers.find(name); it != markers.end()) {
            kinds.insert(it->second);
            continue;
        }
        for (const auto& [suffix, kind] : Rules::markerSuffixes())
            if (name.ends_with(suffix)) kinds.insert(kind);
    }
    // Null tells the caller to go on using the enclosing frame. A repository without any marker
    // still gets a frame, with no kinds, so git is asked about it.
    if (kinds.empty() && !hasGit) return nullptr;
    auto frame = std::make_shared<Walker::Frame>();
    frame->path = path;
    frame->kinds = std::move(kinds);
    frame->hasGit = hasGit;
    // The link keeps the enclosing frames alive as long as this one, and is what isGitignored
    // climbs and leave passes dates along.
    frame->parent = parent;
    return frame;
}

}  // namespace

Walker::FramePtr Walker::makeFrame(const std::string& path, const std::unordered_set<std::string>& names,
                                   const FramePtr& parent) {
    return frameFor(path, names, parent);
}

// Tries the rows for one folder name and returns the artifact for the first that holds. `child` is
// the full path of the candidate and `siblings` are the names in the folder that contains it. No
// result means the name fits but the proof is missing, and the walk may then enter it as an
// ordinary folder.
std::optional<Walker::Artifact> Walker::matchRule(const std::vector<const ArtifactRule*>& rules,
                                                  const std::string& child, const std::string& name,
                                                  const std::unordered_set<std::string>& siblings,
                                                  const FramePtr& frame) {
    const std::string dir = Paths::parent(child);
    for (const ArtifactRule* rule : rules) {
        // Required content takes the place of evidence: a row with mustContain is not checked
        // against the siblings at all.
        if (rule->mustContain) {
            if (::access(joinPath(child, *rule->mustContain).c_str(), F_OK) != 0) continue;
        } else if (!rule->evidence.empty()) {
            bool found = false;
            for (const auto& evidence : rule->evidence) {
                // The exact lookup comes first because it is one hash probe; the suffix scan below
                // looks through the sibling names.
                if (siblings.count(evidence) != 0) { found = true; break; }
                if (evidence.starts_with(".")) {
                    for (const auto& sibling : siblings)
                        if (sibling.ends_with(evidence)) { found = true; break; }
                    // The break above leaves only the sibling loop, so this one is needed to stop
                    // trying further evidence.
                    if (found) break;
                }
            }
            if (!found) continue;
        }
        // Checked last because it may have to read ignore files from disk, which a row without
        // evidence should not cost.
        if (rule->needsGitignore && !isGitignored(name, dir, frame)) continue;

        Artifact artifact;
        artifact.path = child;
        // The owner is the nearest enclosing project or repository, not simply the containing
        // folder: /code/app/src/__pycache__ belongs to /code/app when src is no project itself.
        // Without a frame the containing folder stands in.
        artifact.projectPath = frame ? frame->path : dir;
        artifact.rule = rule;
        if (name == "node_modules") {
            auto node = Rules::nodeRebuild(siblings);
            artifact.rebuild = std::move(node.rebuild);
            artifact.rebuildConfident = node.confident;
        } else {
            artifact.rebuild = rule->rebuild;
            // A fixed command, or none at all, counts as confident; the Python branch below can
            // still take that back.
            artifact.rebuildConfident = true;
        }
        // Replaces the table's empty rebuild command by what lies beside the environment, in the
        // order uv, Poetry, requirements.txt. For ".venv" the last gives "python -m venv .venv &&
        // .venv/bin/pip install -r requirements.txt".
        if (rule->label == "Python virtualenv") {
            if (siblings.count("uv.lock") != 0) {
                artifact.rebuild = "uv sync";
            } else if (siblings.count("poetry.lock") != 0) {
                artifact.rebuild = "poetry install";
            } else if (siblings.count("requirements.txt") != 0) {
                artifact.rebuild = "python -m venv " + name + " && " + name + "/bin/pip install -r requirements.txt";
            } else {
                artifact.rebuild = "recreate with python -m venv " + name;
                // Nothing records which packages were installed, so the environment can be
                // recreated but not its content. This keeps the item at the review tier.
                artifact.rebuildConfident = false;
            }
        }
        return artifact;
    }
    return std::nullopt;
}

// Looks for the name in the ignore file beside it, then in those of the enclosing frames. Frames
// are not shared between walk units, so the lazily filled cache needs no lock.
bool Walker::isGitignored(const std::string& name, const std::string& dir, const FramePtr& frame) {
    auto patternsOf = [](Frame& f) -> const std::vector<std::string>& {
        // A flag of its own, because an empty list is a valid answer: without it a folder that has
        // no ignore file would be read again for each candidate.
        if (!f.gitignoreLoaded) {
            f.gitignoreCache = ignorePatterns(f.path);
            f.gitignoreLoaded = true;
        }
        return f.gitignoreCache;
    };
    // The folder that holds the name first; a frame at that same folder keeps its lines.
    if (frame && frame->path == dir) {
        if (patternsIgnore(patternsOf(*frame), name)) return true;
    } else if (patternsIgnore(ignorePatterns(dir), name)) {
        return true;
    }
    // Then the enclosing frames up to the repository's own folder.
    for (Frame* f = frame.get(); f != nullptr; f = f->parent.get()) {
        // The containing folder has been checked above, so its frame is passed over here.
        if (f->path != dir && patternsIgnore(patternsOf(*f), name)) return true;
        // Tested after the patterns, so the repository's own ignore file still counts, but one
        // above it does not: an outer repository's rules do not apply inside a nested one.
        if (f->hasGit) break;
    }
    return false;
}

// The project walk's rules on top of the shared folder walk: every folder's names decide whether
// it is a project, and each subfolder is matched against the artifact rules just before it would
// be entered, so artifacts are found in walk order.
struct Walker::Visit {
    struct State {
        // The folder's names, the first `count` in use; each keeps its storage for the next folder
        // at this depth, so listing allocates nothing per entry once warm.
        std::vector<std::string> names;
        // Names from this index on are left over from an earlier folder, so readers must go
        // through listed() or stop at the count.
        size_t count = 0;
        // The same names as a set, built only when a subfolder is named like an artifact.
        std::unordered_set<std::string> siblings;
        // While false, `siblings` may still hold another folder's names and must not be read.
        bool siblingsBuilt = false;
        // Entries that are not folders, reported to the progress counter.
        int64_t files = 0;
        // Latest modification time in seconds among the files that count, or 0 when there are
        // none.
        int64_t newest = 0;
        FramePtr parent;   // the frame enclosing this folder
        FramePtr frame;    // the frame this folder makes, if it is one
        FramePtr current;  // frame, else parent

        // The view is good only until `names` grows, so take it after the listing is complete.
        std::span<const std::string> listed() const { return {names.data(), count}; }
    };
    Walker& walker;
    // The depth at which this walk began, added to the place's depth so that the limit holds from
    // the caller's starting point.
    int depthOffset;
    FramePtr nextParent;  // handed from `enter` to the folder entered next
    std::string child;    // the path of the subfolder about to be entered

    // Prepares a reused state. The two name containers are deliberately not cleared: the count and
    // the flag make their old content invisible while the storage is kept.
    void begin(State& folder, const FolderWalk::Place&) {
        folder.count = 0;
        folder.siblingsBuilt = false;
        folder.files = 0;
        folder.newest = 0;
        // Must run before the next enter, which overwrites `nextParent`. For the first folder the
        // value comes from visit.
        folder.parent = std::move(nextParent);
        folder.frame.reset();
        folder.current.reset();
    }
    // Records one directory entry. True keeps it as a subfolder that enter will decide on; false
    // means it needs nothing more.
    bool entry(State& folder, const FolderWalk::Place&, const BulkEntry& entry) {
        if (folder.count == folder.names.size()) folder.names.emplace_back();
        // Assigning into the old string reuses its buffer, where clearing the vector would free
        // it.
        folder.names[folder.count++].assign(entry.name);
        // A cloud placeholder folder is only a name: entering it would download it. A mount point
        // is neither entered nor offered: what is mounted there is not the project's, and the
        // cleaner would refuse it anyway. The folder walk keeps neither.
        if (entry.isDirectory()) return true;
        ++folder.files;
        // These files count towards progress but not towards the date: Finder or a package manager
        // rewrites them without anyone editing the source, and an install touching yarn.lock would
        // make an idle project look active.
        if (entry.name == ".DS_Store" || entry.name.ends_with(".lock")) return false;
        folder.newest = std::max(folder.newest, entry.modTime);
        return false;
    }
    // Runs once the names are complete and before the subfolders are decided, because enter needs
    // `current` both for matching and as the parent it hands on.
    void listed(State& folder, const FolderWalk::Place& place) {
        if (!place.listed) return;  // an unreadable folder is no project and counts nothing
        if (walker.progress_ != nullptr) walker.progress_->add(folder.files, 0, place.path);
        folder.frame = frameFor(place.path, folder.listed(), folder.parent);
        if (folder.frame) walker.out.projects.push_back(folder.frame);
        folder.current = folder.frame ? folder.frame : folder.parent;
        // Files in a plain subfolder such as src raise the date of the enclosing project. With no
        // frame around, the date is dropped.
        if (folder.current) folder.current->newest = std::max(folder.current->newest, folder.newest);
    }
    // Decides whether the walk goes into a subfolder. The order matters: an artifact is recorded
    // before any check that would merely skip it. Because artifacts are not entered, the files in
    // them do not make the project look recently edited.
    bool enter(State& folder, const FolderWalk::Place& place, const FolderWalk::Subfolder& sub) {
        const std::string& name = sub.name;
        child.assign(place.path);
        FolderWalk::appendName(child, name);
        const auto& rulesByName = Rules::byName();
        if (auto rules = rulesByName.find(name); rules != rulesByName.end()) {
            // Built at most once per folder, however many of its subfolders are named like
            // artifacts.
            if (!folder.siblingsBuilt) {
                folder.siblings.clear();
                // The range ends at the count and not at names.end(), or a package.json from an
                // earlier folder at this depth could pass as evidence here.
                folder.siblings.insert(folder.names.begin(), folder.names.begin() + static_cast<ptrdiff_t>(folder.count));
                folder.siblingsBuilt = true;
            }
            if (auto artifact = matchRule(rules->second, child, name, folder.siblings, folder.current)) {
                walker.out.artifacts.push_back(std::move(*artifact));
                return false;
            }
        }
        // Reached only when the node_modules row failed, which means no package.json lies beside
        // it. The containing folder is given as the project, and no rebuild command is offered.
        if (name == "node_modules") {
            walker.out.artifacts.push_back({child, place.path, &orphanNodeModules(), std::nullopt, false});
            return false;
        }
        if (neverDescend().count(name) != 0 || isPackageOrArchive(name)) return false;
        if (walker.otherRoots_ != nullptr && walker.otherRoots_->contains(child, sub.fileID)) return false;  // walked as its own root
        // The sum plus one is the depth the subfolder itself would have.
        if (depthOffset + place.depth + 1 > maxDepth) return false;
        // Set only once the folder will really be entered, so that begin picks up the right frame.
        nextParent = folder.current;
        return true;
    }
    // Passes dates upward once everything below is done: if a nested package was last edited at
    // 250 and the enclosing project at 100, the project ends at 250. Repeated at each level, this
    // carries the newest date to the outermost frame.
    void leave(State& folder, State*, const FolderWalk::Place&) {
        if (folder.frame && folder.frame->parent)
            folder.frame->parent->newest = std::max(folder.frame->parent->newest, folder.frame->newest);
        // States are reused, so held references would keep frames alive for no reason. The frames
        // themselves live on in the walker's output.
        folder.frame.reset();
        folder.current.reset();
        folder.parent.reset();
    }
};

// Walks one folder and everything below it, adding to `out`. The depth is checked here as well
// because enter guards only subfolders, not the starting folder.
void Walker::visit(const std::string& path, const FramePtr& parent, int depth) {
    if (depth > maxDepth) return;
    Visit visitor{*this, depth, parent, {}};
    FolderWalk::depthFirst(path, visitor, progress_);
}

// Looks at one folder without going into it. It is used for a root, whose child folders are units
// of their own; walking them here would visit them twice.
void Walker::visitShallow(const std::string& path) {
    std::unordered_set<std::string> names;
    int64_t newest = 0;
    const bool listed = Bulk::list(path, [&](BulkEntry& entry) {
        // Folder names are taken too, since .git and Xcode projects are usually folders.
        names.insert(entry.name);
        if (!entry.isDirectory()) newest = std::max(newest, entry.modTime);
    });
    if (!listed) return;
    if (FramePtr frame = makeFrame(path, names, nullptr)) {
        frame->newest = newest;
        out.projects.push_back(std::move(frame));
    }
}

// ---------------------------------------------------------------------------------------------
// ProjectScanner

namespace {

// Fixed, and used only for offering a whole clone; artifacts and worktrees go by the adjustable
// dormantDays.
constexpr double longInactiveSeconds = 15'552'000;  // 180 days

// The roots in order, each folder once: a root named twice (or the same folder reached by two
// spellings) is kept at its first mention.
std::vector<std::string> distinctRoots(const std::vector<std::string>& roots, Walker::RootSet& set) {
    std::vector<std::string> kept;
    std::unordered_set<std::string> seenText;
    for (const auto& raw : roots) {
        std::string root(Paths::withoutTrailingSlashes(raw));
        // Comparing the text first saves a system call for a root that is simply repeated.
        if (root.empty() || !seenText.insert(root).second) continue;
        struct stat status {};
        // Uses stat and not lstat, so a root given as a symbolic link is identified by the folder
        // it leads to and is recognised if that folder is listed as well.
        if (::stat(root.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            if (!set.folders.insert({static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)}).second)
                continue;
            // Kept beside the device pairs as the quick first test of RootSet::contains.
            set.inodes.insert(static_cast<uint64_t>(status.st_ino));
        }
        // A root that is missing or cannot be read is kept too; visitShallow adds nothing when the
        // listing fails.
        kept.push_back(std::move(root));
    }
    return kept;
}

std::vector<ProjectScanner::WorkUnit> unitsOf(const std::vector<std::string>& roots, const Walker::RootSet& set) {
    std::vector<ProjectScanner::WorkUnit> units;
    const auto& never = Walker::neverDescend();
    for (const auto& root : roots) {
        for (const auto& child : Paths::children(root)) {
            struct stat status {};
            // lstat leaves out links to folders, which could lead outside the root or to a place
            // that is walked already.
            if (::lstat(child.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
            if (Platform::MountPoint::isMountPoint(child)) continue;
            const std::string name(Paths::lastComponentView(child));
            if (never.count(name) != 0 || Walker::isPackageOrArchive(name)) continue;
            if (set.contains(child, static_cast<uint64_t>(status.st_ino))) continue;  // a root of its own
            units.push_back({child, false});
        }
        units.push_back({root, true});
    }
    return units;
}

// A frame that counted no dated file has no source-change date.
std::optional<Date> sourceChangeDate(int64_t seconds) {
    // Zero is what a frame without counted files ends with; converted, it would be shown as a date
    // in 1970.
    if (seconds < 1) return std::nullopt;
    return dateFromSeconds(seconds);
}

// Negative for a date in the future, which the callers' "more than" tests therefore treat as
// active.
double secondsSince(Date date, Date now) { return std::chrono::duration<double>(now - date).count(); }

std::optional<Date> later(const std::optional<Date>& a, const std::optional<Date>& b) {
    if (!a) return b;
    if (!b) return a;
    return std::max(*a, *b);
}

// Newest first; no date at all sorts after every date.
// True when the clone has linked worktrees: git keeps one folder per worktree in .git/worktrees.
// Removing such a clone would break every one of them.
bool hasLinkedWorktrees(const std::string& clone) {
    return !Paths::children(clone + "/.git/worktrees").empty();
}

// A strict order, as the sorts need: two missing dates, or two equal ones, give false both ways
// round.
bool moreRecent(const std::optional<Date>& a, const std::optional<Date>& b) {
    if (!a) return false;
    if (!b) return true;
    return *a > *b;
}

// Lets a relative date follow the word "for": text such as "8 months ago" becomes "8 months".
std::string withoutAgo(std::string text) {
    static constexpr std::string_view ago = " ago";
    for (auto at = text.find(ago); at != std::string::npos; at = text.find(ago, at)) text.erase(at, ago.size());
    return text;
}

// Whether removing the folder loses no work: nothing uncommitted, untracked or stashed, and no
// commit that only it holds. A whole clone's commits are safe only when every branch is pushed; a
// linked worktree's stay in its main repository, so for it only its own branch being ahead counts.
enum class Removal { clone, worktree };

bool nothingAtRisk(const GitState& git, Removal removal) {
    if (!git.isClean()) return false;
    return removal == Removal::worktree ? git.ahead == 0 : git.isPushed();
}

// A project with no known commit or edit counts as inactive, since nothing suggests it is in use.
bool longInactive(const ProjectInfo& info, Date now) {
    const auto activity = info.lastActivity();
    return !activity || secondsSince(*activity, now) > longInactiveSeconds;
}

// A clone left alone for half a year with nothing at risk: offered as an inactive project.
bool abandoned(const ProjectInfo& info, const GitState& git, Date now) {
    return longInactive(info, now) && nothingAtRisk(git, Removal::clone);
}

// What the walk found: each project folder and each artifact once.
struct Found {
    std::vector<Walker::FramePtr> frames;
    std::vector<Walker::Artifact> artifacts;
};

// 1. Walks every unit, at most one per processor at a time.
Found walkUnits(const std::vector<std::string>& roots, WalkProgress* progress) {
    Walker::RootSet rootSet;
    // distinctRoots fills the set while its result is being made, so it is complete by the time
    // unitsOf reads it. From then on it is only read, which lets the parallel walks share it.
    const auto units = unitsOf(distinctRoots(roots, rootSet), rootSet);
    auto outputs = concurrentMap(units, activeProcessors(), [&](const ProjectScanner::WorkUnit& unit) {
        Walker walker(progress, &rootSet);
        if (unit.shallow) {
            walker.visitShallow(unit.path);
        } else {
            walker.visit(unit.path, nullptr, 0);
        }
        return std::move(walker.out);
    });
    // Each folder is walked once, so paths are distinct; the sets keep it so should a folder
    // still be reached twice (one project, one item per path).
    Found found;
    // Projects and artifacts have separate sets, so a path may appear once in each.
    std::unordered_set<std::string> framePaths, artifactPaths;
    for (auto& output : outputs)
        for (auto& frame : output.projects)
            if (framePaths.insert(frame->path).second) found.frames.push_back(std::move(frame));
    for (auto& output : outputs)
        for (auto& artifact : output.artifacts)
            if (artifactPaths.insert(artifact.path).second) found.artifacts.push_back(std::move(artifact));
    return found;
}

using Probe = std::pair<std::optional<GitState>, std::optional<Date>>;

// 2. Asks git about every repository, eight at a time.
std::vector<Probe> probeRepositories(const std::vector<std::string>& repoPaths, const ProjectScanner::GitProbe& git) {
    // The combined probe is used only when neither single one is set. If one of the two is set,
    // the other answer is simply missing. Results must line up with `repoPaths`, because
    // describeProjects pairs them by index.
    return concurrentMap(repoPaths, 8, [&git](const std::string& path) {
        if (!git.state && !git.lastCommitDate && git.both) return git.both(path);
        std::optional<GitState> state = git.state ? git.state(path) : std::nullopt;
        std::optional<Date> lastCommit = git.lastCommitDate ? git.lastCommitDate(path) : std::nullopt;
        return std::make_pair(std::move(state), lastCommit);
    });
}

// 3. What every project is, by path, in the order first found.
struct Projects {
    std::unordered_map<std::string, ProjectInfo> byPath;
    // The map has no order of its own; this keeps the one that breaks ties when projects are
    // sorted.
    std::vector<std::string> order;
    std::unordered_set<std::string> repositories;

    // The pointer leads into the map, so it is of use only until sortedProjects moves the values
    // out.
    const ProjectInfo* find(const std::string& path) const {
        const auto found = byPath.find(path);
        return found == byPath.end() ? nullptr : &found->second;
    }
    // The nearest repository at or above the path.
    const ProjectInfo* enclosingRepository(std::string path) const {
        // Begins with the path itself and climbs: /code/app/packages/ui finds /code/app if that is
        // the nearest repository. The size test ends the climb at "/", which is not looked up.
        while (path.size() > 1) {
            if (repositories.count(path) != 0) return find(path);
            path = Paths::parent(path);
        }
        return nullptr;
    }
};

Projects describeProjects(const std::vector<Walker::FramePtr>& frames, const std::vector<std::string>& repoPaths,
                          const std::vector<Probe>& probes) {
    // Maps a repository to its position in `probes`. Projects without .git are not in it and keep
    // empty git facts.
    std::unordered_map<std::string, size_t> probeIndex;
    for (size_t i = 0; i < repoPaths.size(); ++i) probeIndex.emplace(repoPaths[i], i);
    Projects projects;
    projects.repositories.insert(repoPaths.begin(), repoPaths.end());
    for (const auto& frame : frames) {
        ProjectInfo info;
        info.path = frame->path;
        info.name = std::string(Paths::lastComponentView(frame->path));
        info.kinds.assign(frame->kinds.begin(), frame->kinds.end());
        info.newestSourceChange = sourceChangeDate(frame->newest);
        if (auto it = probeIndex.find(frame->path); it != probeIndex.end()) {
            info.lastCommit = probes[it->second].second;
            info.git = probes[it->second].first;
        }
        // Asked before the next line creates the entry, so a path enters the order only once.
        if (projects.byPath.find(info.path) == projects.byPath.end()) projects.order.push_back(info.path);
        // The key is read before the assignment empties `info`; std::move by itself moves nothing.
        projects.byPath[info.path] = std::move(info);
    }
    return projects;
}

// 5. An item for every artifact that reaches the size floor, its tier from the project's activity.
struct ArtifactSettings {
    // In bytes. An item of exactly this size is still offered.
    uint64_t minItemSize = 0;
    int64_t dormantDays = 0;
    // One moment for the whole scan, so two items cannot be judged by different clocks.
    Date now;
};

// Combines what the walk, the sizing and git found into one item. Both the project and the
// repository around it count as activity, so a commit in a large repository keeps its packages'
// dependencies from looking abandoned.
CleanItem artifactItem(const Walker::Artifact& artifact, uint64_t bytes, const Projects& projects,
                       const ArtifactSettings& settings) {
    const ProjectInfo* repository = projects.enclosingRepository(artifact.projectPath);
    const ProjectInfo* project = projects.find(artifact.projectPath);
    // The artifact's folder need not be a project: orphaned node_modules has only the containing
    // folder's path. The enclosing repository then supplies the dates.
    if (project == nullptr) project = repository;
    const std::optional<Date> activity = later(project ? project->lastActivity() : std::nullopt,
                                               repository ? repository->lastActivity() : std::nullopt);
    // With dormantDays at 30 the limit is 2,592,000 seconds, and exactly that age still counts as
    // active. No date at all counts as inactive.
    const bool inactive =
        !activity || secondsSince(*activity, settings.now) > static_cast<double>(settings.dormantDays) * 86400.0;

    const ArtifactRule& rule = *artifact.rule;
    Tier tier = Tier::review;
    // A cache is safe whatever the activity. Dependencies are safe only if the project is idle and
    // the rebuild is certain: with a 30-day limit, node_modules idle for 40 days is safe beside
    // yarn.lock but stays at review without a lockfile.
    switch (rule.kind) {
        case ArtifactRule::Kind::cache: tier = Tier::safe; break;
        case ArtifactRule::Kind::dependency:
            tier = inactive && artifact.rebuildConfident ? Tier::safe : Tier::review;
            break;
        case ArtifactRule::Kind::careful: tier = Tier::review; break;
    }
    std::vector<std::string> warnings;
    if (!artifact.rebuildConfident) warnings.emplace_back("No lockfile found, so a reinstall may pick up newer versions.");
    // Comes after the switch so that it overrides a safe tier: a folder owned by another user
    // needs a look even if it is a plain cache.
    if (auto owner = Platform::FileOwner::foreign(artifact.path)) {
        warnings.push_back("Owned by " + *owner +
                           ", probably from a sudo install. Quillmar can't remove it without admin rights.");
        tier = Tier::review;
    }
    const std::string activityText =
        inactive ? "Project inactive since " + Format::ago(activity) + "."
                 : "Project active " + Format::ago(activity) + ", so this will be rebuilt on your next run.";

    CleanItem::Fields fields;
    // The bare path, while repository items put "worktree:", "abandoned:" or "dupe:" in front, so
    // the ids of the two sorts stay apart.
    fields.id = artifact.path;
    fields.title = rule.label + " · " + std::string(Paths::lastComponentView(artifact.path));
    fields.category = Category::projects;
    fields.group = std::string(Paths::lastComponentView(artifact.projectPath));
    fields.path = artifact.path;
    fields.size = bytes;
    fields.tier = tier;
    // Installed packages come back from the lockfile only where there is one; without it the
    // warning above says what a reinstall may change, and the explanation must not contradict it.
    std::string why = rule.why;
    // Tied to the label in the rules table; if that text changes, the sentence silently
    // disappears.
    if (rule.label == "Node dependencies")
        why += artifact.rebuildConfident ? " Reinstalled from the lockfile." : " Reinstalled from package.json.";
    fields.explanation = why + " " + activityText;
    fields.rebuild = artifact.rebuild;
    fields.lastUsed = activity;
    fields.action = CleanAction{CleanAction::Delete{{artifact.path}}};
    fields.warnings = std::move(warnings);
    fields.sizeIsEstimate = false;
    return CleanItem::create(std::move(fields));
}

std::vector<CleanItem> artifactItems(const std::vector<Walker::Artifact>& artifacts,
                                     const std::unordered_map<std::string, SizeResult>& sizes, const Projects& projects,
                                     const ArtifactSettings& settings) {
    std::vector<CleanItem> items;
    for (const auto& artifact : artifacts) {
        const auto sized = sizes.find(artifact.path);
        // An artifact without a size result is left out as well, not shown as empty.
        if (sized == sizes.end() || sized->second.bytes < settings.minItemSize) continue;
        items.push_back(artifactItem(artifact, sized->second.bytes, projects, settings));
    }
    return items;
}

// 6. The repositories that may become git-level items, and which of them to size: every
// worktree, every abandoned clone and every clone of a remote cloned more than once.
struct RepositoryPlan {
    // Pointers into the project map, as are those in the clone groups, so the map must keep its
    // entries while the plan is in use.
    std::vector<const ProjectInfo*> repositories;
    std::vector<std::string> toSize;
    std::vector<std::vector<const ProjectInfo*>> cloneGroups;
};

RepositoryPlan planRepositories(const Projects& projects, const std::vector<std::string>& repoPaths, Date now) {
    RepositoryPlan plan;
    for (const auto& path : repoPaths)
        if (const ProjectInfo* info = projects.find(path)) plan.repositories.push_back(info);
    std::map<std::string, size_t> groupIndex;
    for (const ProjectInfo* info : plan.repositories) {
        // Git gave no answer, so nothing is known about possible loss and the repository is not
        // offered.
        if (!info->git) continue;
        const GitState& g = *info->git;
        // Worktrees are kept out of the clone groups: they share their main repository's remote
        // and would pass for second clones of it.
        if (g.isWorktree) {
            plan.toSize.push_back(info->path);
            continue;
        }
        if (abandoned(*info, g, now)) plan.toSize.push_back(info->path);
        if (g.remote) {
            const std::string key = Git::normalizeRemote(*g.remote);
            // The emplace offers the next free position. A remote seen for the first time takes it
            // and gets a new group; one seen before returns the position it already has.
            auto [it, added] = groupIndex.emplace(key, plan.cloneGroups.size());
            if (added) plan.cloneGroups.emplace_back();
            plan.cloneGroups[it->second].push_back(info);
        }
    }
    // Done only after the loop, because `groupIndex` holds positions that an earlier removal would
    // shift.
    std::erase_if(plan.cloneGroups, [](const auto& group) { return group.size() < 2; });
    for (const auto& group : plan.cloneGroups)
        for (const ProjectInfo* member : group) plan.toSize.push_back(member->path);
    return plan;
}

// 7. A linked worktree, removed through git.
CleanItem worktreeItem(const ProjectInfo& info, const GitState& g, uint64_t bytes, int64_t dormantDays) {
    const auto activity = info.lastActivity();
    const bool dormant = info.isDormant(dormantDays);
    CleanItem::Fields fields;
    fields.id = "worktree:" + info.path;
    fields.title = "Worktree · " + info.name + (g.branch ? " (" + *g.branch + ")" : "");
    fields.category = Category::git;
    // Needs `mainRepo` to be set; the scan checks that before calling.
    fields.group = std::string(Paths::lastComponentView(*g.mainRepo));
    fields.path = info.path;
    fields.size = bytes;
    // Even at its best this is a review item: it takes a dormant worktree with nothing at risk to
    // get there, and anything else is careful.
    fields.tier = nothingAtRisk(g, Removal::worktree) && dormant ? Tier::review : Tier::careful;
    fields.explanation = "A git worktree of " + Paths::pretty(*g.mainRepo) + ", last active " + Format::ago(activity) +
                         (dormant ? "" : ", so you may still be using it") +
                         ". Removing it uses `git worktree remove`, which refuses if anything is uncommitted.";
    // A detached worktree has no branch to check out again, so it gets no rebuild command.
    if (g.branch) fields.rebuild = "git worktree add <path> " + *g.branch;
    fields.lastUsed = activity;
    fields.action = CleanAction{CleanAction::RemoveWorktree{*g.mainRepo, info.path}};
    if (auto risk = g.riskSummary()) fields.warnings.push_back(*risk);
    fields.warnings.emplace_back(
        "Deleted for good, not moved to the Trash. Git-ignored files inside it (.env files, local databases) go "
        "with it.");
    return CleanItem::create(std::move(fields));
}

// 7. A clone left alone with everything pushed, moved to the Trash.
CleanItem inactiveProjectItem(const ProjectInfo& info, const GitState& g, uint64_t bytes) {
    // Called only when `abandoned` holds, which is what entitles the explanation to say that every
    // branch is committed and pushed.
    const auto activity = info.lastActivity();
    CleanItem::Fields fields;
    fields.id = "abandoned:" + info.path;
    fields.title = "Inactive project · " + info.name;
    fields.category = Category::git;
    fields.group = info.name;
    fields.path = info.path;
    fields.size = bytes;
    // Pushed commits can be fetched again, but ignored files exist only here, so this stays at the
    // most cautious tier.
    fields.tier = Tier::careful;
    fields.explanation = "No commits or edits for " + withoutAgo(Format::ago(activity)) +
                         ". Every branch is committed and pushed, so it can be cloned again. Git-ignored files "
                         "(.env files, local data) are not in the remote; it goes to the Trash so you can check.";
    if (g.remote) fields.rebuild = "git clone " + *g.remote;
    fields.lastUsed = activity;
    fields.action = CleanAction{CleanAction::Trash{{info.path}}};
    return CleanItem::create(std::move(fields));
}

// 8. Second clones: every clone of a remote but the one used most recently. A clone with
// linked worktrees is never offered: it is kept first, ahead of more recent ones. A clone already
// offered as a worktree or an inactive project (`claimed`) is not offered twice.
void appendSecondClones(std::vector<std::vector<const ProjectInfo*>>& cloneGroups,
                        const std::unordered_map<std::string, SizeResult>& sizes,
                        const std::unordered_set<std::string>& claimed, std::vector<CleanItem>& items) {
    for (auto& group : cloneGroups) {
        std::unordered_set<const ProjectInfo*> withWorktrees;
        // Collected before sorting, so the disk is asked once per clone and not at each
        // comparison.
        for (const ProjectInfo* member : group)
            if (hasLinkedWorktrees(member->path)) withWorktrees.insert(member);
        // Clones with worktrees come first, then the most recently used. A stable sort leaves ties
        // in the order they were found, so the choice of the kept clone does not depend on the
        // sort's inner workings.
        std::stable_sort(group.begin(), group.end(), [&](const ProjectInfo* a, const ProjectInfo* b) {
            const bool aHas = withWorktrees.count(a) != 0, bHas = withWorktrees.count(b) != 0;
            if (aHas != bHas) return aHas;
            return moreRecent(a->lastActivity(), b->lastActivity());
        });
        const ProjectInfo& kept = *group.front();
        for (size_t i = 1; i < group.size(); ++i) {
            const ProjectInfo& member = *group[i];
            if (member.path == kept.path || claimed.count(member.path) != 0) continue;
            // Only one clone is in front, but others in the group may have worktrees too; those
            // are left alone as well.
            if (withWorktrees.count(&member) != 0) continue;
            const auto sized = sizes.find(member.path);
            if (sized == sizes.end()) continue;
            CleanItem::Fields fields;
            fields.id = "dupe:" + member.path;
            fields.title = "Second clone · " + member.name;
            fields.category = Category::git;
            fields.group = member.name;
            fields.path = member.path;
            fields.size = sized->second.bytes;
            fields.tier = Tier::careful;
            // The worktree reason is given only when the kept clone is not the more recent one. If
            // it has worktrees and is also newer, the plain "used more recently" text is true and
            // is used.
            fields.explanation =
                withWorktrees.count(&kept) != 0 && !moreRecent(kept.lastActivity(), member.lastActivity())
                    ? "Same remote as " + Paths::pretty(kept.path) + ", which is kept because it has linked worktrees (" +
                          "used " + Format::ago(kept.lastActivity()) + ")."
                    : "Same remote as " + Paths::pretty(kept.path) + ", which was used more recently (" +
                          Format::ago(kept.lastActivity()) + ").";
            // Both values are present: planRepositories puts a clone in a group only if git
            // answered and named a remote.
            fields.rebuild = "git clone " + *member.git->remote;
            if (auto risk = member.git->riskSummary()) fields.warnings.push_back(*risk);
            fields.lastUsed = member.lastActivity();
            fields.action = CleanAction{CleanAction::Trash{{member.path}}};
            items.push_back(CleanItem::create(std::move(fields)));
        }
    }
}

// 9. Projects, most recent activity first.
std::vector<ProjectInfo> sortedProjects(Projects& projects) {
    std::vector<ProjectInfo> sorted;
    sorted.reserve(projects.order.size());
    // Empties the map's values, so pointers taken from it earlier show moved-out projects
    // afterwards.
    for (const auto& path : projects.order) sorted.push_back(std::move(projects.byPath[path]));
    std::stable_sort(sorted.begin(), sorted.end(), [](const ProjectInfo& a, const ProjectInfo& b) {
        return moreRecent(a.lastActivity(), b.lastActivity());
    });
    return sorted;
}

}  // namespace

std::vector<std::string> ProjectScanner::defaultRoots() {
    // Home folders that hold media or applications, where looking for projects would cost time for
    // little.
    static const std::unordered_set<std::string> skipped{"Library", "Applications", "Movies", "Music", "Pictures",
                                                         "Public"};
    std::vector<std::string> roots;
    for (const auto& entry : Paths::children(Paths::home())) {
        const std::string name(Paths::lastComponentView(entry));
        if (name.empty() || name[0] == '.' || skipped.count(name) != 0) continue;
        if (!Paths::isDir(entry)) continue;
        roots.push_back(entry);
    }
    // Most of these lie in hidden folders, which the loop above passes over, so they are named one
    // by one.
    for (const char* relative : {".t3/worktrees", ".codex/worktrees", ".cursor/worktrees", ".claude/worktrees",
                                 "conductor"}) {
        const std::string path = Paths::inHome(relative);
        // "conductor" is not hidden and may have been added by the loop already, hence the search
        // before adding.
        if (Paths::isDir(path) && std::find(roots.begin(), roots.end(), path) == roots.end()) roots.push_back(path);
    }
    return roots;
}

ProjectScanner::GitProbe ProjectScanner::defaultGitProbe() {
    GitProbe probe;
    // Sets only the combined probe, so state and last commit come from one call per repository. A
    // caller that sets either single probe switches this one off.
    probe.both = [](const std::string& path) {
        Git::RepositoryFacts facts = Git::facts(path);
        return std::make_pair(std::move(facts.state), facts.lastCommit);
    };
    return probe;
}

std::vector<ProjectScanner::WorkUnit> ProjectScanner::workUnits() const {
    // Gives the same units that scan would walk, without walking them.
    Walker::RootSet set;
    const auto kept = distinctRoots(roots, set);
    return unitsOf(kept, set);
}

ProjectScanner::Result ProjectScanner::scan(WalkProgress* progress) const {
    Found found = walkUnits(roots, progress);

    // 2. and 4. Ask git about every repository while the artifacts are sized: neither needs the
    // other, and git mostly waits on child processes while sizing reads.
    std::vector<std::string> artifactPaths;
    artifactPaths.reserve(found.artifacts.size());
    for (const auto& artifact : found.artifacts) artifactPaths.push_back(artifact.path);
    // The lambda holds `artifactPaths` by reference, so the vector must stay alive and unchanged
    // until sizing.get() has returned.
    auto sizing = startOrRunLater([&artifactPaths, progress] { return Sizer::sizes(artifactPaths, progress); });
    std::vector<std::string> repoPaths;
    for (const auto& frame : found.frames)
        if (frame->hasGit) repoPaths.push_back(frame->path);
    const auto probes = probeRepositories(repoPaths, git);

    Projects projects = describeProjects(found.frames, repoPaths, probes);
    // The descriptions hold copies of what they need, so the frames and their cached ignore lines
    // can go now.
    found.frames.clear();

    const Date now = std::chrono::system_clock::now();
    Result result;
    // Waits here for the sizes. Git's answers are needed too, since an artifact's tier depends on
    // the last commit.
    result.items = artifactItems(found.artifacts, sizing.get(), projects, {minItemSize, dormantDays, now});
    found.artifacts.clear();

    RepositoryPlan plan = planRepositories(projects, repoPaths, now);
    // A second round of sizing, because which repositories are worth measuring is known only after
    // git has answered.
    const auto repoSizes = Sizer::sizes(plan.toSize, progress);

    // 7. Worktrees and long-inactive projects.
    std::unordered_set<std::string> claimed;
    for (const ProjectInfo* info : plan.repositories) {
        if (!info->git) continue;
        const auto sized = repoSizes.find(info->path);
        // The size floor applies to these items just as it does to artifacts.
        if (sized == repoSizes.end() || sized->second.bytes < minItemSize) continue;
        const GitState& g = *info->git;
        if (g.isWorktree && g.mainRepo) {
            result.items.push_back(worktreeItem(*info, g, sized->second.bytes, dormantDays));
            // Marks the path so that appendSecondClones does not offer the same folder under a
            // second id.
            claimed.insert(info->path);
        } else if (abandoned(*info, g, now)) {
            result.items.push_back(inactiveProjectItem(*info, g, sized->second.bytes));
            claimed.insert(info->path);
        }
    }

    // Has to follow the loop, which must have claimed its paths first.
    appendSecondClones(plan.cloneGroups, repoSizes, claimed, result.items);
    // Must stay last: it moves the projects out from under the pointers that the plan still holds.
    result.projects = sortedProjects(projects);
    return result;
}

}  // namespace quillmar
