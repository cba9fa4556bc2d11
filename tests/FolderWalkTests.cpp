// The shared folder walk under every walker: the order it enters folders in, what a visitor can
// refuse, trees deeper than the descriptors it holds, and no allocation per entry once warm.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "Bulk.h"
#include "Clutter/ClutterWalk.h"
#include "FolderWalk.h"
#include "Map/MapScanner.h"
#include "TestSupport.h"

using namespace quillmar;
using namespace quillmar::testing;

namespace {

// Records the folders a walk lists, in order, and refuses to enter folders named "skip".
struct RecordingVisitor {
    struct State {};
    std::vector<std::string> paths;
    bool entry(State&, const FolderWalk::Place&, const BulkEntry& entry) { return entry.name != "skip"; }
    void listed(State&, const FolderWalk::Place& place) {
        if (place.listed) paths.push_back(place.path);
    }
};

std::vector<std::string> listedOrder(const std::string& root, FolderWalk::Order order) {
    RecordingVisitor visitor;
    FolderWalk::depthFirst(root, visitor, nullptr, order);
    std::vector<std::string> names;
    for (const auto& path : visitor.paths) names.push_back(path.substr(root.size()));
    return names;
}

// A chain of `depth` folders, each holding one file of 4 KiB.
std::string deepTree(const TempDir& dir, int depth) {
    std::string path = dir / "deep";
    for (int i = 0; i < depth; ++i) {
        path += "/d";
        writeFileOfSize(path + "/f", 4096);
    }
    return dir / "deep";
}

}  // namespace

TEST(FolderWalk, EntersDepthFirstInEitherOrderAndSkipsWhatTheVisitorRefuses) {
    TempDir dir;
    makeDirs(dir / "root/a/a1");
    makeDirs(dir / "root/b");
    makeDirs(dir / "root/skip/inside");
    // Listing order is the kernel's: read it back instead of assuming it.
    std::vector<std::string> top;
    Bulk::list(dir / "root", [&](BulkEntry& entry) {
        if (entry.name != "skip") top.push_back(entry.name);
    });
    ASSERT_EQ(top.size(), 2u);
    const auto expected = [&](const std::string& first, const std::string& second) {
        std::vector<std::string> order{""};
        for (const auto& name : {first, second}) {
            order.push_back("/" + name);
            if (name == "a") order.push_back("/a/a1");
        }
        return order;
    };
    EXPECT_EQ(listedOrder(dir / "root", FolderWalk::Order::listing), expected(top[0], top[1]));
    EXPECT_EQ(listedOrder(dir / "root", FolderWalk::Order::reversed), expected(top[1], top[0]));
}

TEST(FolderWalk, TreesDeeperThanTheHeldDescriptorsAreWalkedWhole) {
    TempDir dir;
    const int depth = FolderWalk::heldDepth * 2 + 10;
    const std::string root = deepTree(dir, depth);

    const auto sized = Sizer::size(root);
    EXPECT_EQ(sized.files, depth);
    EXPECT_EQ(sized.bytes, static_cast<uint64_t>(depth) * 4096);

    HardLinks links;
    EXPECT_EQ(MapScanner::walkSync(root, "deep", links, 0, nullptr)->fileCount, depth);
    for (const int64_t width : {1, 4}) {
        const auto tree = MapScanner{root, 0}.scan(nullptr, width);
        EXPECT_EQ(tree->fileCount, depth) << "width " << width;
        EXPECT_EQ(tree->size, sized.bytes) << "width " << width;
    }
    int found = 0;
    ClutterWalk::walk(root, 1, nullptr, [&](const ClutterWalk::File&) { ++found; });
    EXPECT_EQ(found, depth);
}

TEST(FolderWalk, SizingAllocatesNothingPerEntryOnceWarm) {
    TempDir dir;
    // Names longer than a short string keeps inline, so a copy per entry would show.
    const auto fill = [&](const std::string& folder, int files) {
        for (int i = 0; i < files; ++i) writeFile(folder + "/a-rather-long-file-name-" + std::to_string(i), "");
        makeDirs(folder + "/a-rather-long-folder-name");
        return folder;
    };
    const std::string few = fill(dir / "few", 10);
    const std::string many = fill(dir / "many", 2000);
    Sizer::size(many);  // warms the listing buffer and the entry's name storage
    const auto allocationsOf = [](const std::string& folder) {
        const uint64_t before = allocationCount();
        Sizer::size(folder);
        return allocationCount() - before;
    };
    EXPECT_EQ(allocationsOf(many), allocationsOf(few));
}
