// The developer half of a storage scan: finds projects below the scan roots, recognises their
// rebuildable folders (installed dependencies, build output, tool caches), asks git about every
// repository, and turns what can go into clean items. Scanning only reads: the walk lists
// folders, tests whether names exist and reads small ignore files; git is asked, never told.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Bulk.h"
#include "Model.h"

namespace quillmar {

// One kind of rebuildable folder.
struct ArtifactRule {
    enum class Kind { cache, dependency, careful };

    std::vector<std::string> names;        // exact, case-sensitive folder names
    std::string label;                     // start of the item title
    Kind kind = Kind::cache;
    std::vector<std::string> evidence;     // one must stand beside the folder; ".x" also matches "*.x"
    bool needsGitignore = false;
    std::optional<std::string> mustContain;  // when set, evidence is not consulted
    std::string why;
    std::optional<std::string> rebuild;
};

// The static tables, built once on first use (thread-safe) and never changed afterwards.
namespace Rules {
const std::vector<ArtifactRule>& all();
const std::vector<std::string>& jsEvidence();
// Folder name to the rules naming it, in table order: where several rules name one folder,
// the first that passes wins.
const std::unordered_map<std::string, std::vector<const ArtifactRule*>>& byName();
const std::unordered_map<std::string, std::string>& projectMarkers();          // file name -> kind
const std::vector<std::pair<std::string, std::string>>& markerSuffixes();      // suffix -> kind

struct NodeRebuild {
    std::string rebuild;
    bool confident = false;
};
// How installed Node packages come back, chosen from the lockfiles beside them.
NodeRebuild nodeRebuild(const std::unordered_set<std::string>& siblings);
}  // namespace Rules

// Walks one work unit depth-first. One walker per unit; units are walked in parallel and share
// nothing but the progress counter.
class Walker final {
public:
    // A candidate project folder. Shared by the output and by the frames of nested folders; its
    // `newest` only grows while the unit is walked.
    struct Frame {
        std::string path;
        std::set<std::string> kinds;
        int64_t newest = 0;  // whole seconds since 1970
        bool hasGit = false;
        std::shared_ptr<Frame> parent;
        std::vector<std::string> gitignoreCache;  // lines of this frame's .gitignore, once loaded
        bool gitignoreLoaded = false;

        ~Frame();  // releases the parent chain in a loop, not by recursion
    };
    using FramePtr = std::shared_ptr<Frame>;

    struct Artifact {
        std::string path;
        std::string projectPath;
        const ArtifactRule* rule = nullptr;  // static storage: a table rule or the orphan rule
        std::optional<std::string> rebuild;
        bool rebuildConfident = false;
    };

    struct Output {
        std::vector<FramePtr> projects;    // in the order created
        std::vector<Artifact> artifacts;   // in the order found
    };

    // Folders every unit steps over because they are scan roots of their own (each is walked
    // by its own units, so overlapping roots never walk a folder twice).
    struct RootSet {
        std::unordered_set<uint64_t> inodes;                // quick test on the listing's file id
        std::set<std::pair<uint64_t, uint64_t>> folders;    // (device, inode) of every root
        bool contains(const std::string& path, uint64_t inode) const;
    };

    explicit Walker(WalkProgress* progress = nullptr, const RootSet* otherRoots = nullptr)
        : progress_(progress), otherRoots_(otherRoots) {}

    static constexpr int maxDepth = 40;

    void visit(const std::string& path, const FramePtr& parent, int depth);
    void visitShallow(const std::string& path);

    static FramePtr makeFrame(const std::string& path, const std::unordered_set<std::string>& names,
                              const FramePtr& parent);
    static std::optional<Artifact> matchRule(const std::vector<const ArtifactRule*>& rules, const std::string& child,
                                             const std::string& name, const std::unordered_set<std::string>& siblings,
                                             const FramePtr& frame);
    static bool isGitignored(const std::string& name, const std::string& dir, const FramePtr& frame);

    static const std::unordered_set<std::string>& neverDescend();
    static const ArtifactRule& orphanNodeModules();
    // Packages (apps, libraries, bundles) and archives are never entered.
    static bool isPackageOrArchive(std::string_view name);

    Output out;

private:
    struct Visit;  // the walk's visitor
    WalkProgress* progress_ = nullptr;
    const RootSet* otherRoots_ = nullptr;
};

// The project finder's settings and run.
struct ProjectScanner {
    std::vector<std::string> roots;
    int64_t dormantDays = 30;
    uint64_t minItemSize = 1'048'576;

    // How repositories are asked about their state: git itself, both answers from one reading of
    // the repository's settings, unless a test sets either replacement, which is then asked instead.
    struct GitProbe {
        std::function<std::optional<GitState>(const std::string&)> state;
        std::function<std::optional<Date>(const std::string&)> lastCommitDate;
        std::function<std::pair<std::optional<GitState>, std::optional<Date>>(const std::string&)> both;
    };
    GitProbe git = defaultGitProbe();

    struct Result {
        std::vector<ProjectInfo> projects;
        std::vector<CleanItem> items;
    };

    // A unit of the walk: a top-level folder of a root, or the root itself looked at shallowly.
    struct WorkUnit {
        std::string path;
        bool shallow = false;
        bool operator==(const WorkUnit&) const = default;
    };

    // The user's top-level folders plus the folders where coding agents keep their worktrees.
    static std::vector<std::string> defaultRoots();
    static GitProbe defaultGitProbe();

    std::vector<WorkUnit> workUnits() const;
    Result scan(WalkProgress* progress = nullptr) const;
};

}  // namespace quillmar
