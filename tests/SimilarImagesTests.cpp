#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Clutter/SimilarImages.h"
#include "Paths.h"
#include "TestImages.h"
#include "TestSupport.h"

// The HEVC encoder that writes the HEIF fixtures keeps a few buffers for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace quillmar {
namespace {

using testing::Picture;
using testing::Scene;
using testing::TempDir;

std::vector<std::string> pathsOf(const SimilarGroup& group) {
    std::vector<std::string> out;
    for (const auto& image : group.images) out.push_back(image.path);
    return out;
}

std::set<std::string> namesOf(const SimilarGroup& group) {
    std::set<std::string> out;
    for (const auto& image : group.images) out.insert(Paths::lastComponent(image.path));
    return out;
}

SimilarImage image(const std::string& path, int64_t pixels, uint64_t size = 100) {
    return SimilarImage{path, size, pixels, dateFromSeconds(1'700'000'000)};
}

// ---------------------------------------------------------------------------------------------
// Candidates

TEST(SimilarImagesCandidates, ExtensionsAreComparedLowercased) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/a/photo.jpg", true},   {"/a/PHOTO.JPG", true},   {"/a/scan.Tiff", true}, {"/a/x.heic", true},
        {"/a/x.HEIF", true},      {"/a/x.png", true},       {"/a/x.jpeg", true},    {"/a/x.tif", true},
        {"/a/x.webp", false},     {"/a/x.gif", false},      {"/a/jpg", false},      {"/a/x.jpg.bak", false},
        {"/a.jpg/readme", false}, {"/a/x.", false},         {"/a/.jpg", true},      {"/a/x.jpgs", false},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(SimilarImages::hasImageExtension(path), expected) << path;
}

TEST(SimilarImagesCandidates, SizeFloorCapAndKinds) {
    TempDir dir;
    testing::writeFileOfSize(dir / "small.jpg", 30'000);
    testing::writeFileOfSize(dir / "a.JPG", 80'000);
    testing::writeFileOfSize(dir / "b.png", 80'000);
    testing::writeFileOfSize(dir / "sub/c.Tiff", 80'000);
    testing::writeFileOfSize(dir / "d.webp", 80'000);
    testing::writeFileOfSize(dir / "e.gif", 80'000);
    testing::writeFileOfSize(dir / "noextension", 80'000);
    testing::writeFileOfSize(dir / "node_modules/f.jpg", 80'000);

    struct stat small {};
    ASSERT_EQ(::stat((dir / "small.jpg").c_str(), &small), 0);
    ASSERT_LT(static_cast<uint64_t>(small.st_blocks) * 512, SimilarImages::minimumSize);

    std::set<std::string> names;
    for (const auto& file : SimilarImages::candidates({dir.path()}, 4000, nullptr))
        names.insert(Paths::lastComponent(file.path));
    EXPECT_EQ(names, (std::set<std::string>{"a.JPG", "b.png", "c.Tiff"}));

    // At the cap the walk goes on (every file is still counted) but no more candidates are taken.
    WalkProgress progress;
    EXPECT_EQ(SimilarImages::candidates({dir.path()}, 2, &progress).size(), 2u);
    EXPECT_EQ(progress.files(), 7);  // every local file outside node_modules
    EXPECT_TRUE(SimilarImages::candidates({dir.path()}, 0, nullptr).empty());
}

TEST(SimilarImagesCandidates, FileReachableFromTwoRootsIsOneCandidate) {
    TempDir dir;
    testing::writeFileOfSize(dir / "Pictures/trip/beach.jpg", 80'000);
    testing::makeDirs(dir / "Desktop");
    ASSERT_EQ(::link((dir / "Pictures/trip/beach.jpg").c_str(), (dir / "Desktop/beach-link.jpg").c_str()), 0);
    testing::writeFileOfSize(dir / "Desktop/other.jpg", 80'000);

    // Overlapping roots and a hard link between two roots: each file once, first path found kept.
    const auto found = SimilarImages::candidates({dir / "Pictures", dir / "Pictures/trip", dir / "Desktop"}, 4000, nullptr);
    std::vector<std::string> names;
    for (const auto& file : found) names.push_back(Paths::lastComponent(file.path));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"beach.jpg", "other.jpg"}));
}

TEST(SimilarImagesCandidates, MissingAndLinkedRootsGiveNothing) {
    TempDir dir;
    testing::writeFileOfSize(dir / "real/a.jpg", 80'000);
    ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
    EXPECT_TRUE(SimilarImages::candidates({dir / "missing", dir / "link"}, 4000, nullptr).empty());
}

TEST(SimilarImagesCandidates, DefaultRootsAreRealFoldersOnly) {
    TempDir dir;
    testing::makeDirs(dir / "Desktop");
    testing::makeDirs(dir / "elsewhere");
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "Pictures").c_str()), 0);
    const std::string savedHome = Paths::home();
    Paths::setHomeForTesting(dir.path());
    const auto roots = SimilarImages::defaultRoots();
    testing::makeDirs(dir / "Downloads");
    const auto later = SimilarImages::defaultRoots();
    Paths::setHomeForTesting(savedHome);
    EXPECT_EQ(roots, (std::vector<std::string>{dir / "Desktop"}));
    EXPECT_EQ(later, (std::vector<std::string>{dir / "Desktop", dir / "Downloads"}));
}

// ---------------------------------------------------------------------------------------------
// Finding look-alikes in generated photos

class SimilarImagesFind : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const TempDir& d = *dir_;
        testing::makeDirs(d / "trip");
        testing::makeDirs(d / "home");
        const Picture original = testing::render({11, 1}, 960, 720);
        ASSERT_TRUE(testing::writeJpeg(d / "trip/original.jpg", original, 92));
        ASSERT_TRUE(testing::writePng(d / "trip/half.png", testing::resized(original, 480, 360)));
        ASSERT_TRUE(testing::writeJpeg(d / "trip/recompressed.jpg", original, 55));
        ASSERT_TRUE(testing::writeJpeg(d / "trip/cropped.jpg", testing::cropped(original, 30, 20, 0, 10), 85));
        ASSERT_TRUE(testing::writeJpeg(d / "trip/brighter.jpg", testing::brightened(original, 1.12, 12), 85));
        ASSERT_TRUE(testing::writeTiff(d / "trip/small.tiff", testing::resized(original, 240, 180)));
        // The same place, photographed again with a different arrangement: not a look-alike.
        ASSERT_TRUE(testing::writeJpeg(d / "trip/same-place.jpg", testing::render({11, 2}, 960, 720), 92));
        ASSERT_TRUE(testing::writeJpeg(d / "trip/same-place-too.jpg", testing::render({11, 3}, 960, 720), 92));
        ASSERT_TRUE(testing::writeJpeg(d / "trip/same-place-upright.jpg", testing::render({11, 4}, 720, 960), 92));
        // An unrelated photo with one copy, and one without.
        const Picture other = testing::render({12, 1}, 800, 600);
        ASSERT_TRUE(testing::writeJpeg(d / "home/other.jpg", other, 90));
        ASSERT_TRUE(testing::writeJpeg(d / "home/other-small.jpg", testing::resized(other, 400, 300), 80));
        ASSERT_TRUE(testing::writeJpeg(d / "home/alone.jpg", testing::render({13, 1}, 800, 600), 90));
        // Damaged files among the candidates are skipped.
        testing::writeFile(d / "home/broken.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(70'000, '\x11'));
        const std::string good = testing::readFile(d / "home/other.jpg");
        testing::writeFile(d / "home/cut.jpg", good.substr(0, good.size() / 2));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir* dir_;
};
TempDir* SimilarImagesFind::dir_ = nullptr;

TEST_F(SimilarImagesFind, CopiesGroupAndDifferentPhotosDoNot) {
    const auto groups = SimilarImages::find({dir_->path()}, SimilarImages::defaultThreshold, 4000, nullptr, 1);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(namesOf(groups[0]), (std::set<std::string>{"original.jpg", "half.png", "recompressed.jpg", "cropped.jpg",
                                                         "brighter.jpg", "small.tiff"}));
    EXPECT_EQ(namesOf(groups[1]), (std::set<std::string>{"other.jpg", "other-small.jpg"}));

    // Most pixels first; equal counts keep walk order.
    for (const auto& group : groups)
        EXPECT_TRUE(std::is_sorted(group.images.begin(), group.images.end(),
                                   [](const auto& a, const auto& b) { return a.pixels > b.pixels; }));
    EXPECT_EQ(groups[0].images.front().pixels, 960 * 720);
    EXPECT_EQ(groups[0].images.back().pixels, 240 * 180);
    EXPECT_EQ(Paths::lastComponent(groups[1].best()), "other.jpg");
    EXPECT_EQ(groups[1].images[1].pixels, 400 * 300);
}

TEST_F(SimilarImagesFind, TwoRootsOverTheSameFilesFindTheSameGroups) {
    const auto once = SimilarImages::find({dir_->path()}, SimilarImages::defaultThreshold, 4000, nullptr, 1);
    const auto twice =
        SimilarImages::find({*dir_ / "trip", dir_->path(), *dir_ / "home"}, SimilarImages::defaultThreshold, 4000, nullptr, 1);
    ASSERT_EQ(once.size(), twice.size());
    for (size_t i = 0; i < once.size(); ++i) EXPECT_EQ(namesOf(once[i]), namesOf(twice[i]));
    // No image appears twice in any group.
    for (const auto& group : twice) {
        auto paths = pathsOf(group);
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end());
    }
}

TEST_F(SimilarImagesFind, ProgressCountsFilesAndPrintsAndCancelGivesNothing) {
    WalkProgress progress;
    SimilarImages::find({dir_->path()}, SimilarImages::defaultThreshold, 4000, &progress, 1);
    // 14 files seen by the walk, then 14 candidates printed (or skipped).
    EXPECT_EQ(progress.files(), 28);

    WalkProgress cancelled;
    cancelled.cancel();
    EXPECT_TRUE(SimilarImages::find({dir_->path()}, SimilarImages::defaultThreshold, 4000, &cancelled, 1).empty());
}

TEST_F(SimilarImagesFind, FeaturePrintReportsStoredPixelsAndSkipsDamage) {
    const auto print = SimilarImages::featurePrint({*dir_ / "trip/half.png", 4096, 1'700'000'000, 1});
    ASSERT_TRUE(print.has_value());
    EXPECT_EQ(print->image.pixels, 480 * 360);
    EXPECT_EQ(print->image.size, 4096u);
    EXPECT_EQ(print->image.modified, dateFromSeconds(1'700'000'000));
    EXPECT_FALSE(SimilarImages::featurePrint({*dir_ / "home/broken.jpg", 4096, 0, 2}).has_value());
    EXPECT_FALSE(SimilarImages::featurePrint({*dir_ / "home/cut.jpg", 4096, 0, 3}).has_value());
    EXPECT_FALSE(SimilarImages::featurePrint({*dir_ / "nothing-here.jpg", 4096, 0, 4}).has_value());
}

TEST_F(SimilarImagesFind, ProbePrintsTheGroupsAsJson) {
    const auto run = testing::runProgram(testing::probeBinary(), {"similar", "--min-size", "1", dir_->path()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto groups = nlohmann::json::parse(run.out);
    ASSERT_TRUE(groups.is_array());
    ASSERT_EQ(groups.size(), 2u);
    std::set<std::string> first;
    for (const auto& image : groups[0]["images"]) first.insert(Paths::lastComponent(image["path"].get<std::string>()));
    EXPECT_EQ(first, (std::set<std::string>{"original.jpg", "half.png", "recompressed.jpg", "cropped.jpg", "brighter.jpg",
                                            "small.tiff"}));
    EXPECT_EQ(groups[0]["images"][0]["pixels"], 960 * 720);
    EXPECT_EQ(Paths::lastComponent(groups[1]["best"].get<std::string>()), "other.jpg");

    // With the usual floor only files of at least 51,200 allocated bytes take part.
    const auto floored = testing::runProgram(testing::probeBinary(), {"similar", dir_->path()});
    ASSERT_EQ(floored.status, 0) << floored.err;
    for (const auto& group : nlohmann::json::parse(floored.out))
        for (const auto& image : group["images"]) EXPECT_GE(image["size"].get<uint64_t>(), SimilarImages::minimumSize);

    EXPECT_EQ(testing::runProgram(testing::probeBinary(), {"similar", "--min-size", "lots", dir_->path()}).status, 2);
    EXPECT_EQ(testing::runProgram(testing::probeBinary(), {"similar"}).status, 2);
}

TEST_F(SimilarImagesFind, ThumbnailsAreBoundedUprightAndNeverEnlarged) {
    const auto cases = std::vector<std::tuple<std::string, int64_t, int, int>>{
        {"trip/original.jpg", 160, 160, 120}, {"trip/original.jpg", 512, 512, 384},
        {"trip/original.jpg", 5000, 512, 384}, {"trip/small.tiff", 512, 240, 180},
        {"trip/half.png", 100, 100, 75},
    };
    for (const auto& [name, side, width, height] : cases) {
        const auto picture = SimilarImages::thumbnail(*dir_ / name, side);
        ASSERT_TRUE(picture.has_value()) << name;
        EXPECT_EQ(picture->width, width) << name << " " << side;
        EXPECT_EQ(picture->height, height) << name << " " << side;
    }
    EXPECT_FALSE(SimilarImages::thumbnail(*dir_ / "trip/original.jpg", 0).has_value());
    EXPECT_FALSE(SimilarImages::thumbnail(*dir_ / "home/broken.jpg", 160).has_value());
}

// Four flat 12000 x 12000 progressive JPEGs of a few megabytes each once took the look-alike
// search past 3 GB: a progressive file keeps every coefficient of the whole picture while it
// decodes, whatever the reduced size. Those files are now skipped as unreadable, while large
// baseline files, which decode at a reduced scale, are still compared. The search runs in the
// probe, which reports the most memory its own process held resident.
TEST(SimilarImagesMemory, HugeProgressiveJpegsKeepTheSearchWithinItsMemoryBudget) {
    TempDir dir;
    testing::makeDirs(dir / "photos");
    ASSERT_TRUE(testing::writeFlatJpeg(dir / "progressive.jpg", 12000, 12000, true));
    ASSERT_TRUE(testing::writeFlatJpeg(dir / "baseline.jpg", 12000, 12000, false));
    const std::string progressive = testing::readFile(dir / "progressive.jpg");
    const std::string baseline = testing::readFile(dir / "baseline.jpg");
    ASSERT_LT(progressive.size(), 4'000'000u);
    for (int i = 1; i <= 4; ++i) testing::writeFile(dir / ("photos/progressive-" + std::to_string(i) + ".jpg"), progressive);
    for (int i = 1; i <= 2; ++i) testing::writeFile(dir / ("photos/baseline-" + std::to_string(i) + ".jpg"), baseline);

    const auto run = testing::runProgram(testing::probeBinary(),
                                         {"--peak-memory", "similar", "--min-size", "1", dir / "photos"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto groups = nlohmann::json::parse(run.out);
    ASSERT_EQ(groups.size(), 1u) << run.out;
    std::set<std::string> names;
    for (const auto& image : groups[0]["images"]) names.insert(Paths::lastComponent(image["path"].get<std::string>()));
    EXPECT_EQ(names, (std::set<std::string>{"baseline-1.jpg", "baseline-2.jpg"}));
    EXPECT_EQ(groups[0]["images"][0]["pixels"], int64_t{12000} * 12000);

    const auto lines = testing::linesOf(run.err);
    ASSERT_FALSE(lines.empty()) << run.err;
    ASSERT_EQ(lines.back().rfind("Peak memory: ", 0), 0u) << run.err;
    const long peakKiB = std::stol(lines.back().substr(13));
    EXPECT_GT(peakKiB, 0);
    EXPECT_LT(peakKiB, 300'000'000 / 1024) << "KiB at the peak, goal 300 MB";
}

// Every kind of copy stays below the threshold from its original, for several scenes; other
// photos of the same place, and unrelated photos, stay above it.
TEST(SimilarImagesPrints, CopiesAreCloseAndOtherPhotosAreNot) {
    TempDir dir;
    struct Entry {
        int scene;
        std::string name;
        FeaturePrint print;
    };
    std::vector<Entry> entries;
    const auto add = [&](int scene, const std::string& name, const Picture& picture, bool png = false) {
        const std::string path = dir / (std::to_string(scene) + "-" + name + (png ? ".png" : ".jpg"));
        ASSERT_TRUE(png ? testing::writePng(path, picture) : testing::writeJpeg(path, picture, name == "original" ? 92 : 60));
        const auto print = SimilarImages::featurePrint({path, 1, 0, static_cast<uint64_t>(entries.size() + 1)});
        ASSERT_TRUE(print.has_value()) << path;
        entries.push_back({scene, name, print->observation});
    };
    // Scenes of one backdrop are the same place with a different arrangement. The last five are
    // arrangements the benchmark's photo set once saw joined: 293 with layouts 1 to 3 and 248
    // with layouts 1 and 2.
    std::vector<testing::Scene> scenes;
    for (uint32_t backdrop = 20; backdrop < 24; ++backdrop) scenes.insert(scenes.end(), {{backdrop, 1}, {backdrop, 2}});
    scenes.insert(scenes.end(), {{293, 1}, {293, 2}, {293, 3}, {248, 1}, {248, 2}});
    for (int scene = 0; scene < static_cast<int>(scenes.size()); ++scene) {
        const Picture original = testing::render(scenes[static_cast<size_t>(scene)], 480, 360);
        add(scene, "original", original);
        add(scene, "resized", testing::resized(original, 200, 150), true);
        add(scene, "recompressed", original);
        add(scene, "cropped", testing::cropped(original, 20, 14, 10, 0));
        add(scene, "brighter", testing::brightened(original, 1.15, 10));
        add(scene, "darker", testing::brightened(original, 0.85, -5));
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        for (size_t j = i + 1; j < entries.size(); ++j) {
            const float distance = FeaturePrints::distance(entries[i].print, entries[j].print);
            const std::string pair = std::to_string(entries[i].scene) + entries[i].name + " / " +
                                     std::to_string(entries[j].scene) + entries[j].name;
            if (entries[i].scene == entries[j].scene && entries[i].name == "original") {
                EXPECT_LT(distance, SimilarImages::defaultThreshold) << pair;
            }
            if (entries[i].scene != entries[j].scene) {
                EXPECT_GT(distance, SimilarImages::defaultThreshold) << pair;
            }
        }
    }
}

// Real photographs of textures: the paper and canvas ones come with the build's setup; the brick,
// gravel and grass ones are small copies kept beside the tests (fixtures/textures/README.md).
std::string installedTexture(const std::string& name) { return "/usr/share/mypaint/backgrounds/" + name; }
std::string keptTexture(const std::string& name) {
    return std::string(QUILLMAR_TEST_SOURCE_DIR) + "/fixtures/textures/" + name;
}

// Each photo and a copy cropped to its central 94% are found as one group, and nothing else joins.
// A failure lists the distances: every copy's from its photo, and those of different photos that
// come within twice the threshold.
void expectCentreCropsGroupAlone(const std::vector<std::string>& photos) {
    TempDir dir;
    std::set<std::set<std::string>> expected;
    std::vector<std::pair<std::string, FeaturePrint>> prints;  // photo, crop, photo, crop, ...
    for (size_t i = 0; i < photos.size(); ++i) {
        const auto decoded = ImageDecoder::decode(photos[i], 1024);
        ASSERT_TRUE(decoded.has_value()) << "missing photo fixture " << photos[i];
        testing::Picture picture(decoded->image.width, decoded->image.height);
        picture.rgb = decoded->image.pixels;
        const int left = picture.width * 3 / 100, top = picture.height * 3 / 100;
        const std::string name = "texture" + std::to_string(i);
        for (const bool crop : {false, true}) {
            const std::string file = name + (crop ? "-crop.jpg" : ".jpg");
            ASSERT_TRUE(testing::writeJpeg(dir / file, crop ? testing::cropped(picture, left, top, left, top) : picture, 92));
            const auto print = SimilarImages::featurePrint({dir / file, 1, 0, prints.size() + 1});
            ASSERT_TRUE(print.has_value()) << photos[i];
            prints.emplace_back(Paths::lastComponent(photos[i]) + (crop ? " (crop)" : ""), print->observation);
        }
        expected.insert({name + ".jpg", name + "-crop.jpg"});
    }
    std::string distances;
    for (size_t i = 0; i < prints.size(); ++i)
        for (size_t j = i + 1; j < prints.size(); ++j) {
            const float distance = FeaturePrints::distance(prints[i].second, prints[j].second);
            const bool copy = i % 2 == 0 && j == i + 1;
            if (copy || (i / 2 != j / 2 && distance < 2 * SimilarImages::defaultThreshold))
                distances += prints[i].first + " / " + prints[j].first + ": " + std::to_string(distance) + "\n";
        }
    const auto groups = SimilarImages::find({dir.path()}, SimilarImages::defaultThreshold, 4000, nullptr, 1);
    std::set<std::set<std::string>> found;
    for (const auto& group : groups) found.insert(namesOf(group));
    EXPECT_EQ(found, expected) << distances;
}

// Cork, canvas, pastel, sketch and watercolour paper, brick walls, gravel and grass, two or more
// of a kind so that two brick walls (or gravels, or lawns) are seen to stay apart. All but the
// watercolour paper's crop were missed while only whole pictures were compared.
TEST(SimilarImagesTextures, CentreCropOfATexturedPhotoGroupsWithItsOriginal) {
    expectCentreCropsGroupAlone({
        installedTexture("ramon/HR_Cork.png"),       installedTexture("ramon/HR_PastelPaper 01.png"),
        installedTexture("ramon/HR_SketchPaper.png"), installedTexture("ramon/HR_Canvas 01.png"),
        installedTexture("ramon/HR_WaterColor.png"), installedTexture("mrmamurk/mamurk_b_1.png"),
        keptTexture("brick-wall-grey.jpg"),          keptTexture("brick-wall-red.jpg"),
        keptTexture("brick-wall-worn.jpg"),          keptTexture("block-wall.jpg"),
        keptTexture("gravel-loose.jpg"),             keptTexture("gravel-path.jpg"),
        keptTexture("grass-tall.jpg"),               keptTexture("grass-lawn.jpg"),
    });
}

// Regression: walls of small regular bricks or blocks. Their crops were missed (distances 0.204
// and 0.215) while the decoder reduced pictures by whole source pixels: the crop's uneven boxes
// sampled the courses differently from the photo's even ones.
TEST(SimilarImagesTextures, CentreCropOfAWallOfSmallBricksGroupsWithItsOriginal) {
    expectCentreCropsGroupAlone({keptTexture("brick-wall-worn.jpg"), keptTexture("block-wall.jpg")});
}

// ---------------------------------------------------------------------------------------------
// Clustering, with prints placed on a line so every distance is known.

struct Line {
    float unit;  // the distance between positions 0 and 1
    static FeaturePrint at(float position) {
        FeaturePrint print;
        print.values[0] = position;
        print.centre[0] = position;  // the centre shows the same, so every distance stays on the line
        return print;
    }
    Line() : unit(FeaturePrints::distance(at(0), at(1))) {}
};

SimilarImages::Print placed(const std::string& path, int64_t pixels, float position) {
    return {image(path, pixels), Line::at(position)};
}

TEST(SimilarImagesCluster, AnchorRuleDecidesChains) {
    const Line line;
    ASSERT_GT(line.unit, 0.0f);
    const float threshold = 0.8f * line.unit;  // A–B and B–C are closer than this, A–C is not
    {
        const auto groups = SimilarImages::cluster(
            {placed("/A", 400, 0.0f), placed("/B", 300, 0.6f), placed("/C", 200, 1.2f)}, threshold, nullptr);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(pathsOf(groups[0]), (std::vector<std::string>{"/A", "/B"}));
    }
    {
        const auto groups = SimilarImages::cluster(
            {placed("/A", 300, 0.0f), placed("/B", 400, 0.6f), placed("/C", 200, 1.2f)}, threshold, nullptr);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(pathsOf(groups[0]), (std::vector<std::string>{"/B", "/A", "/C"}));
    }
}

TEST(SimilarImagesCluster, StrictThresholdOrderAndCancel) {
    const Line line;
    // Exactly at the threshold is not close enough.
    const float exact = FeaturePrints::distance(Line::at(0), Line::at(0.5f));
    EXPECT_TRUE(SimilarImages::cluster({placed("/a", 1, 0), placed("/b", 1, 0.5f)}, exact, nullptr).empty());
    EXPECT_EQ(SimilarImages::cluster({placed("/a", 1, 0), placed("/b", 1, 0.5f)}, exact * 1.01f, nullptr).size(), 1u);

    // Larger groups first; equal pixel counts keep their order.
    const float threshold = 0.3f * line.unit;
    const auto groups = SimilarImages::cluster({placed("/p1", 10, 0), placed("/q1", 10, 5), placed("/p2", 10, 0.1f),
                                                placed("/q2", 20, 5.1f), placed("/q3", 10, 5.05f), placed("/lone", 10, 9)},
                                               threshold, nullptr);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(pathsOf(groups[0]), (std::vector<std::string>{"/q2", "/q1", "/q3"}));
    EXPECT_EQ(pathsOf(groups[1]), (std::vector<std::string>{"/p1", "/p2"}));

    EXPECT_TRUE(SimilarImages::cluster({}, threshold, nullptr).empty());
    WalkProgress progress;
    progress.cancel();
    EXPECT_TRUE(SimilarImages::cluster({placed("/a", 1, 0), placed("/b", 1, 0)}, threshold, &progress).empty());
}

// ---------------------------------------------------------------------------------------------
// Groups and items

TEST(SimilarGroup, BestAndId) {
    SimilarGroup group{{image("/x/a.jpg", 100, 10), image("/x/b.jpg", 100, 30), image("/x/c.jpg", 100, 30)}};
    EXPECT_EQ(group.best(), "/x/b.jpg");  // equal pixels: larger size, then the earlier
    EXPECT_EQ(group.id(), "/x/a.jpg/x/b.jpg/x/c.jpg");
    group.images[0].pixels = 200;
    EXPECT_EQ(group.best(), "/x/a.jpg");
    EXPECT_EQ(SimilarGroup{}.best(), "");  // an empty group has no best image, and does not crash
    EXPECT_EQ(SimilarGroup{}.id(), "");
}

TEST(SimilarImagesItems, TextsAndFields) {
    const std::vector<SimilarGroup> groups = {
        {{image("/p/big.jpg", 4000 * 3000, 900), image("/p/small.jpg", 1600 * 1200, 300)}},
        {{image("/q/one.png", 500, 70), image("/q/two.png", 500, 80)}},
    };
    const auto items = SimilarImages::items({"/p/small.jpg", "/q/one.png", "/q/two.png", "/elsewhere.jpg"}, groups);
    ASSERT_EQ(items.size(), 3u);

    const CleanItem& small = items[0];
    EXPECT_EQ(small.id, "/p/small.jpg");
    EXPECT_EQ(small.title, "small.jpg");
    EXPECT_EQ(small.category, Category::clutter);
    EXPECT_EQ(small.group, "Similar photos");
    EXPECT_EQ(small.path, std::optional<std::string>("/p/small.jpg"));
    EXPECT_EQ(small.size, 300u);
    EXPECT_EQ(small.tier, Tier::review);
    EXPECT_EQ(small.explanation, "Looks like big.jpg, which has a higher resolution. Moved to the Trash.");
    EXPECT_EQ(small.rebuild, std::nullopt);
    EXPECT_EQ(small.lastUsed, std::optional<Date>(dateFromSeconds(1'700'000'000)));
    EXPECT_EQ(small.action, (CleanAction{CleanAction::Trash{{"/p/small.jpg"}}}));
    EXPECT_TRUE(small.warnings.empty());
    EXPECT_FALSE(small.sizeIsEstimate);

    // Equal pixels: the best is the larger file; marking it names itself.
    EXPECT_EQ(items[1].explanation, "Looks like two.png, which has the same content. Moved to the Trash.");
    EXPECT_EQ(items[2].id, "/q/two.png");
    EXPECT_EQ(items[2].explanation, "Looks like two.png, which has the same content. Moved to the Trash.");

    EXPECT_TRUE(SimilarImages::items({}, groups).empty());
    EXPECT_TRUE(SimilarImages::items({"/p/small.jpg"}, {SimilarGroup{}}).empty());
}

}  // namespace
}  // namespace quillmar
