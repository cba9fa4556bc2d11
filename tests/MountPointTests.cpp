// Mount points, above all bind mounts of this same file system: the cleaner never enters one and
// names it, and no walker lists or counts what is mounted below the folder it walks. Every case
// runs in a child with a private mount namespace, so its mounts vanish with the child.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Bulk.h"
#include "Cleaning/Executor.h"
#include "Clutter/ClutterWalk.h"
#include "Map/MapScanner.h"
#include "Paths.h"
#include "Platform/MountPoint.h"
#include "Platform/Trash.h"
#include "Storage/ProjectScanner.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

// Collects what went wrong inside a child, where gtest's own assertions cannot be seen.
struct Report {
    std::string text;
    void expect(bool holds, const std::string& what) {
        if (!holds) text += what + "\n";
    }
};

void runPrivately(const std::function<std::string()>& fn) {
    const auto result = inPrivateMounts(fn);
    if (result.skipped) GTEST_SKIP() << "Needs root and the right to mount: " << result.failures;
    EXPECT_EQ(result.failures, "");
}

bool exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

uint64_t allocated(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_blocks) * 512 : 0;
}

// A folder inside the home folder (the cleaner acts only there), removed afterwards.
class HomeDir final {
public:
    HomeDir() {
        std::string pattern = Paths::home() + "/mounts-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~HomeDir() { removeAll(path_); }
    HomeDir(const HomeDir&) = delete;
    HomeDir& operator=(const HomeDir&) = delete;
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

CleanItem item(CleanAction action) {
    CleanItem::Fields fields;
    fields.id = newUUID();
    fields.title = "Test item";
    fields.category = Category::projects;
    fields.group = "Tests";
    fields.size = 1000;
    fields.tier = Tier::safe;
    fields.explanation = "A test item.";
    fields.action = std::move(action);
    return CleanItem::create(std::move(fields));
}

bool mentions(const Executor::Outcome& outcome, const std::string& text) {
    return outcome.message && outcome.message->find(text) != std::string::npos;
}

}  // namespace

TEST(MountPoint, ABindMountOfTheSameFileSystemIsAMountPoint) {
    TempDir dir;
    makeDirs(dir / "source");
    makeDirs(dir / "tree/bound");
    makeDirs(dir / "tree/plain");
    makeDirs(dir / "self");
    writeFile(dir / "tree/file", "x");
    runPrivately([&] {
        Report report;
        if (!bindMount(dir / "source", dir / "tree/bound") || !bindMount(dir / "self", dir / "self"))
            return std::string("bind mounts failed");
        struct stat a {}, b {};
        stat((dir / "tree").c_str(), &a);
        stat((dir / "tree/bound").c_str(), &b);
        report.expect(a.st_dev == b.st_dev, "a bind mount keeps the device number (the fault this rule mends)");
        report.expect(Platform::MountPoint::isMountPoint(dir / "tree/bound"), "a bind mount inside a folder");
        report.expect(Platform::MountPoint::isMountPoint(dir / "self"), "a folder bound onto itself");
        report.expect(!Platform::MountPoint::isMountPoint(dir / "tree/plain"), "a plain folder");
        report.expect(!Platform::MountPoint::isMountPoint(dir / "tree/file"), "a plain file");
        report.expect(!Platform::MountPoint::isMountPoint(dir / "tree/missing"), "a missing entry");

        std::vector<std::string> flagged;
        Bulk::list(dir / "tree", [&](BulkEntry& entry) {
            if (entry.mountPoint) flagged.push_back(entry.name);
        });
        report.expect(flagged == std::vector<std::string>{"bound"}, "the listing flags exactly the mount point");
        return report.text;
    });
}

// The cleaner: a bind mount inside a planned folder, as the planned folder itself, and inside the
// Trash being emptied. Nothing below it is removed, and the result names it.
TEST(MountPoint, TheCleanerNeverEntersOneAndNamesIt) {
    HomeDir dir;
    const std::string outside = dir / "outside";
    writeFile(outside + "/precious.txt", "keep");
    writeFile(dir / "lone-file", "keep too");
    const std::string trashFiles = Platform::Trash::filesFolder(Paths::home());

    struct Case {
        std::string name;
        std::string mountAt;     // where `outside` is bound
        CleanAction action;
        std::string named;       // the path the result must name
        std::string removed;     // a sibling that must be gone ("" when none)
        bool ok;
    };
    const std::vector<Case> cases{
        {"inside a planned folder", dir / "tree/.next/bound", CleanAction{CleanAction::Delete{{dir / "tree/.next"}}},
         "tree/.next/bound is a mount point", dir / "tree/.next/cache", false},
        {"the planned folder itself", dir / "tree/bound", CleanAction{CleanAction::Delete{{dir / "tree/bound"}}},
         "tree/bound is a mount point", "", false},
        {"the planned folder to empty itself", dir / "tree/bound",
         CleanAction{CleanAction::DeleteContents{dir / "tree/bound"}}, "tree/bound is a mount point", "", false},
        {"inside the Trash", trashFiles + "/bound", CleanAction{CleanAction::DeleteContents{trashFiles}},
         "files/bound is a mount point", trashFiles + "/old.txt", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        removeAll(dir / "tree");
        removeAll(trashFiles);
        makeDirs(c.mountAt);
        writeFile(dir / "tree/.next/cache/x", "x");
        writeFile(trashFiles + "/old.txt", "x");
        runPrivately([&] {
            Report report;
            if (!bindMount(outside, c.mountAt)) return std::string("bind mount failed");
            const auto outcome = Executor::run(item(c.action));
            report.expect(readFile(outside + "/precious.txt") == "keep", "what is mounted there was removed");
            report.expect(mentions(outcome, c.named), "the result does not name it: " + outcome.message.value_or(""));
            report.expect(outcome.ok == c.ok, "ok is " + std::to_string(outcome.ok));
            report.expect(c.removed.empty() || !exists(c.removed), "its sibling stayed");
            return report.text;
        });
    }

    // A file bound onto a file inside a planned folder: named, and the original keeps its text.
    removeAll(dir / "tree");
    writeFile(dir / "tree/bound-file", "");
    runPrivately([&] {
        Report report;
        if (!bindMount(dir / "lone-file", dir / "tree/bound-file")) return std::string("bind mount failed");
        const auto outcome = Executor::run(item(CleanAction{CleanAction::Delete{{dir / "tree"}}}));
        report.expect(readFile(dir / "lone-file") == "keep too", "the bound file was changed");
        report.expect(mentions(outcome, "tree/bound-file is a mount point"),
                      "the result does not name it: " + outcome.message.value_or(""));
        return report.text;
    });
}

// Every walker that sizes or lists: what is mounted below the walked folder is neither listed
// nor counted; a walk that starts at a mount point does enter it.
TEST(MountPoint, NoWalkerCountsWhatIsMountedBelowIt) {
    TempDir dir;
    writeFileOfSize(dir / "outside/big.bin", 1 << 20);
    writeFile(dir / "outside/package.json", "{}");
    writeFile(dir / "outside/Cargo.toml", "");
    writeFileOfSize(dir / "tree/here.bin", 8192);
    makeDirs(dir / "tree/bound");
    // A project whose node_modules and vendor folders are bind mounts.
    writeFile(dir / "work/app/package.json", "{}");
    writeFile(dir / "work/app/package-lock.json", "{}");
    makeDirs(dir / "work/app/node_modules");
    makeDirs(dir / "work/app/vendor");
    // A walk root whose direct child is a mount point.
    makeDirs(dir / "root/bound");

    runPrivately([&] {
        Report report;
        for (const auto& target : {dir / "tree/bound", dir / "work/app/node_modules", dir / "work/app/vendor",
                                   dir / "root/bound"})
            if (!bindMount(dir / "outside", target)) return std::string("bind mount failed at ") + target;
        const uint64_t here = allocated(dir / "tree/here.bin");

        const auto sized = Sizer::size(dir / "tree");
        report.expect(sized.files == 1 && sized.bytes == here, "Sizer counted the mount");
        report.expect(Sizer::size(dir / "tree/bound").bytes > here, "Sizer must enter a mount it starts at");

        for (const int64_t width : {1, 4}) {
            MapScanner map{dir / "tree", 0};
            const auto tree = map.scan(nullptr, width);
            report.expect(tree->size == here && tree->fileCount == 1 && tree->children.size() == 1,
                          "the map listed or counted the mount at width " + std::to_string(width));
        }
        HardLinks links;
        const auto sync = MapScanner::walkSync(dir / "tree", "tree", links, 0, nullptr);
        report.expect(sync->size == here && sync->fileCount == 1, "the sequential map counted the mount");

        std::vector<std::string> found;
        ClutterWalk::walk(dir / "tree", 0, nullptr, [&](const ClutterWalk::File& file) { found.push_back(file.path); });
        report.expect(found == std::vector<std::string>{dir / "tree/here.bin"}, "the clutter walk entered the mount");
        const auto large = LargeFiles::find(0, dir / "root", nullptr);
        report.expect(large.empty(), "the large-file finder entered a mount point below its root");

        Walker walker;
        walker.visit(dir / "work", nullptr, 0);
        for (const auto& artifact : walker.out.artifacts)
            report.expect(false, "the project walker offered a mount point: " + artifact.path);
        for (const auto& frame : walker.out.projects)
            report.expect(frame->path == dir / "work/app", "the project walker entered a mount: " + frame->path);
        ProjectScanner scanner;
        scanner.roots = {dir / "root"};
        for (const auto& unit : scanner.workUnits())
            report.expect(unit.path != dir / "root/bound", "a mount point became a unit of the project scan");
        return report.text;
    });
}
