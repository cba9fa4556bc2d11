#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/FeaturePrint.h"
#include "Platform/ImageDecoder.h"
#include "TestImages.h"
#include "TestSupport.h"

// The HEVC encoder that writes the HEIF fixtures keeps a few buffers for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace quillmar {
namespace {

using testing::Picture;
using testing::TempDir;

// The colour at a point, classified by the quadrant fixture's four colours.
char colourAt(const RGBImage& image, double fx, double fy) {
    const uint8_t* p = image.at(static_cast<int>(fx * (image.width - 1)), static_cast<int>(fy * (image.height - 1)));
    if (p[0] > 180 && p[1] > 180 && p[2] > 180) return 'W';
    if (p[0] > 150 && p[1] < 100 && p[2] < 100) return 'R';
    if (p[1] > 150 && p[0] < 100 && p[2] < 100) return 'G';
    if (p[2] > 150 && p[0] < 100 && p[1] < 100) return 'B';
    return '?';
}

// Top-left, top-right, bottom-left, bottom-right.
std::string corners(const RGBImage& image) {
    return {colourAt(image, 0.1, 0.1), colourAt(image, 0.9, 0.1), colourAt(image, 0.1, 0.9), colourAt(image, 0.9, 0.9)};
}

std::string bytesOf(const std::string& path) { return testing::readFile(path); }

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// ---------------------------------------------------------------------------------------------

struct FormatCase {
    const char* name;
    std::function<bool(const std::string&, const Picture&)> write;
};

class EachFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EachFormat, DecodesStoredSizeAndReducedUprightPicture) {
    TempDir dir;
    const std::string path = dir / "picture";
    const Picture picture = testing::quadrants(400, 300);
    if (!GetParam().write(path, picture)) GTEST_SKIP() << "This system cannot write " << GetParam().name << " files.";

    const auto decoded = ImageDecoder::decode(path, 100);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 400);
    EXPECT_EQ(decoded->height, 300);
    EXPECT_EQ(decoded->image.width, 100);
    EXPECT_EQ(decoded->image.height, 75);
    EXPECT_EQ(decoded->image.pixels.size(), 100u * 75u * 3u);
    EXPECT_EQ(corners(decoded->image), "RGBW");

    // Never enlarged.
    const auto full = ImageDecoder::decode(path, 4000);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->image.width, 400);
    EXPECT_EQ(full->image.height, 300);
    EXPECT_EQ(corners(full->image), "RGBW");
}

TEST_P(EachFormat, AppliesStoredOrientation) {
    TempDir dir;
    const std::string path = dir / "turned";
    // Stored sideways: the file's orientation 6 says it must be turned a quarter clockwise.
    const Picture picture = testing::quadrants(300, 200);
    const std::string name = GetParam().name;
    bool written = false;
    if (name == "JPEG") written = testing::writeJpeg(path, picture, 90, 6);
    if (name == "PNG") written = testing::writePng(path, picture, 6);
    if (name == "TIFF") written = testing::writeTiff(path, picture, 6);
    if (name == "HEIF") written = testing::writeHeif(path, picture, 6);
    if (!written) GTEST_SKIP() << "This system cannot write " << name << " files.";

    const auto decoded = ImageDecoder::decode(path, 150);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width * decoded->height, 300 * 200);
    EXPECT_EQ(decoded->image.width, 100);
    EXPECT_EQ(decoded->image.height, 150);
    // A quarter turn clockwise: the stored left column becomes the top row, read right to left.
    EXPECT_EQ(corners(decoded->image), "BRWG");
}

INSTANTIATE_TEST_SUITE_P(
    ImageDecoder, EachFormat,
    ::testing::Values(
        FormatCase{"JPEG", [](const std::string& p, const Picture& q) { return testing::writeJpeg(p, q); }},
        FormatCase{"PNG", [](const std::string& p, const Picture& q) { return testing::writePng(p, q); }},
        FormatCase{"TIFF", [](const std::string& p, const Picture& q) { return testing::writeTiff(p, q); }},
        FormatCase{"HEIF", [](const std::string& p, const Picture& q) { return testing::writeHeif(p, q); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageDecoder, HeifFilesAreUndecodableWithoutLibheifAndDecodeOnceItIsBack) {
    TempDir dir;
    const std::string path = dir / "picture.heic";
    if (!testing::writeHeif(path, testing::quadrants(40, 30))) GTEST_SKIP() << "This system cannot write HEIF files.";

    ImageDecoder::setHeifLibraryNameForTesting("libquillmar-no-such-library.so.1");
    EXPECT_FALSE(ImageDecoder::decode(path, 100).has_value());
    ImageDecoder::setHeifLibraryNameForTesting("");
    const auto decoded = ImageDecoder::decode(path, 100);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(corners(decoded->image), "RGBW");
}

TEST(ImageDecoder, AllEightJpegOrientations) {
    TempDir dir;
    const Picture picture = testing::quadrants(240, 160);
    // Corners (top-left, top-right, bottom-left, bottom-right) once each orientation is applied.
    const std::vector<std::pair<int, std::string>> cases = {
        {1, "RGBW"}, {2, "GRWB"}, {3, "WBGR"}, {4, "BWRG"}, {5, "RBGW"}, {6, "BRWG"}, {7, "WGBR"}, {8, "GWRB"}};
    for (const auto& [orientation, expected] : cases) {
        const std::string path = dir / ("o" + std::to_string(orientation) + ".jpg");
        ASSERT_TRUE(testing::writeJpeg(path, picture, 90, orientation));
        const auto decoded = ImageDecoder::decode(path, 120);
        ASSERT_TRUE(decoded.has_value()) << orientation;
        EXPECT_EQ(corners(decoded->image), expected) << "orientation " << orientation;
        const bool turned = orientation >= 5;
        EXPECT_EQ(decoded->image.width, turned ? 80 : 120) << orientation;
        EXPECT_EQ(decoded->width, 240) << orientation;  // the stored size is reported as stored
    }
}

TEST(ImageDecoder, GreyInterlacedAndProgressiveVariants) {
    TempDir dir;
    const Picture picture = testing::render({3, 1}, 200, 150);
    ASSERT_TRUE(testing::writePng(dir / "grey.png", picture, 0, false, true));
    ASSERT_TRUE(testing::writePng(dir / "interlaced.png", picture, 0, true));
    ASSERT_TRUE(testing::writeJpeg(dir / "progressive.jpg", picture, 85, 0, true));
    for (const char* name : {"grey.png", "interlaced.png", "progressive.jpg"}) {
        const auto decoded = ImageDecoder::decode(dir / name, 64);
        ASSERT_TRUE(decoded.has_value()) << name;
        EXPECT_EQ(decoded->image.width, 64) << name;
        EXPECT_EQ(decoded->image.height, 48) << name;
    }
    // The interlaced copy decodes to the same picture as a plain one.
    ASSERT_TRUE(testing::writePng(dir / "plain.png", picture));
    EXPECT_EQ(ImageDecoder::decode(dir / "interlaced.png", 64)->image, ImageDecoder::decode(dir / "plain.png", 64)->image);
}

// ---------------------------------------------------------------------------------------------
// The memory budget: one rule for every format, shared by decodes running at the same time.

// Restores the real budget when a test ends, whichever way.
struct SmallBudget {
    explicit SmallBudget(int64_t bytes) { ImageDecoder::setMemoryBudgetForTesting(bytes); }
    ~SmallBudget() { ImageDecoder::setMemoryBudgetForTesting(0); }
};

TEST(ImageDecoder, PicturesWhoseDecodingNeedsMoreThanTheBudgetAreSkippedInEveryFormat) {
    TempDir dir;
    const Picture large = testing::quadrants(1600, 1600);
    struct Case {
        std::string name;
        std::function<bool(const std::string&)> write;
        bool fits;  // within a budget of 6 MiB
    };
    const std::vector<Case> cases{
        // A progressive file keeps 2 bytes of coefficients for each of its samples (4:2:0: 7.7 MB).
        {"progressive.jpg", [&](const std::string& p) { return testing::writeJpeg(p, large, 90, 0, true); }, false},
        {"baseline.jpg", [&](const std::string& p) { return testing::writeJpeg(p, large); }, true},
        // An interlaced PNG is held whole (7.7 MB of RGB).
        {"interlaced.png", [&](const std::string& p) { return testing::writePng(p, large, 0, true); }, false},
        {"plain.png", [&](const std::string& p) { return testing::writePng(p, large); }, true},
        // libtiff decodes a whole strip at a time.
        {"one-strip.tiff", [&](const std::string& p) { return testing::writeTiff(p, large, 1, 1600); }, false},
        {"strips.tiff", [&](const std::string& p) { return testing::writeTiff(p, large, 1, 16); }, true},
        // A HEIF picture is decoded whole, at about 9 bytes a pixel.
        {"large.heic", [](const std::string& p) { return testing::writeHeif(p, testing::quadrants(1000, 750)); }, false},
        {"small.heic", [](const std::string& p) { return testing::writeHeif(p, testing::quadrants(200, 150)); }, true},
    };
    std::vector<std::string> written;
    for (const Case& c : cases) {
        if (c.write(dir / c.name)) written.push_back(c.name);
        else EXPECT_TRUE(c.name.ends_with(".heic")) << "could not write " << c.name;  // HEIF needs an encoder
    }
    {
        SmallBudget budget(6 << 20);
        for (const Case& c : cases) {
            if (std::find(written.begin(), written.end(), c.name) == written.end()) continue;
            const auto decoded = ImageDecoder::decode(dir / c.name, 128);
            EXPECT_EQ(decoded.has_value(), c.fits) << c.name;
            if (decoded) {
                EXPECT_EQ(corners(decoded->image), "RGBW") << c.name;
            }
        }
        EXPECT_LE(ImageDecoder::mostHeldForTesting(), 6 << 20);
    }
    // With the real budget every one of them decodes: the files are sound.
    for (const std::string& name : written) EXPECT_TRUE(ImageDecoder::decode(dir / name, 128).has_value()) << name;
}

TEST(ImageDecoder, DecodesAtTheSameTimeShareOneBudget) {
    TempDir dir;
    // Each needs about 4.7 MB (3.6 MB of coefficients): one fits in 6 MiB, two side by side do not.
    ASSERT_TRUE(testing::writeJpeg(dir / "photo.jpg", testing::quadrants(1100, 1100), 90, 0, true));
    SmallBudget budget(6 << 20);
    std::vector<std::optional<DecodedImage>> decoded(6);
    std::vector<std::thread> threads;
    for (auto& result : decoded)
        threads.emplace_back([&result, path = dir / "photo.jpg"] { result = ImageDecoder::decode(path, 128); });
    for (auto& thread : threads) thread.join();
    for (const auto& result : decoded) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(corners(result->image), "RGBW");
    }
    EXPECT_GT(ImageDecoder::mostHeldForTesting(), 3'600'000);
    EXPECT_LE(ImageDecoder::mostHeldForTesting(), 6 << 20);
}

// ---------------------------------------------------------------------------------------------
// Damaged and hostile files: each is skipped (absent), never a crash and never a hang.

TEST(ImageDecoder, DamagedFilesAreSkipped) {
    TempDir dir;
    const Picture picture = testing::render({5, 2}, 320, 240);
    ASSERT_TRUE(testing::writeJpeg(dir / "good.jpg", picture));
    ASSERT_TRUE(testing::writePng(dir / "good.png", picture));
    ASSERT_TRUE(testing::writeTiff(dir / "good.tif", picture));
    const std::string jpeg = bytesOf(dir / "good.jpg");
    const std::string png = bytesOf(dir / "good.png");
    const std::string tiff = bytesOf(dir / "good.tif");

    std::string flippedPng = png;
    flippedPng[png.size() / 2] = static_cast<char>(flippedPng[png.size() / 2] ^ 0x55);  // inside the picture data
    std::string noImageData = jpeg.substr(0, 200);  // headers only

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"truncated.jpg", jpeg.substr(0, jpeg.size() / 2)},
        {"headers-only.jpg", noImageData},
        {"truncated.png", png.substr(0, png.size() / 2)},
        {"crc-damaged.png", flippedPng},
        {"truncated.tif", tiff.substr(0, tiff.size() / 3)},
        {"signature-only.jpg", std::string("\xFF\xD8\xFF", 3) + std::string(100, '\0')},
        {"signature-only.png", png.substr(0, 8) + std::string(100, 'x')},
        {"text.jpg", std::string(60000, 'a')},
        {"empty.png", ""},
    };
    for (const auto& [name, bytes] : cases) {
        writeBytes(dir / name, bytes);
        EXPECT_FALSE(ImageDecoder::decode(dir / name, 64).has_value()) << name;
    }
    EXPECT_FALSE(ImageDecoder::decode(dir / "missing.jpg", 64).has_value());
    EXPECT_TRUE(ImageDecoder::decode(dir / "good.jpg", 64).has_value());
}

// Regression: a reduction by an uneven ratio gave each output pixel a whole number of source
// pixels (3, then 2, ...), so stripes came out lopsided and a slightly cropped copy of a photo of
// bricks printed differently from its original. Each source pixel now counts by its overlap: a
// picture symmetric about its centre stays symmetric, and its mean brightness is kept.
TEST(ImageDecoder, ReductionWeighsEachPixelByItsOverlap) {
    TempDir dir;
    for (const bool across : {true, false}) {
        // 9 x 9 pixels of one-pixel stripes, black at both edges, reduced to 4 x 4 (2.25 to one).
        Picture stripes(9, 9);
        double mean = 0;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) {
                const uint8_t value = ((across ? x : y) % 2) ? 255 : 0;
                std::fill_n(stripes.at(x, y), 3, value);
                mean += value / 81.0;
            }
        const std::string path = dir / (across ? "across.png" : "down.png");
        ASSERT_TRUE(testing::writePng(path, stripes));
        const auto decoded = ImageDecoder::decode(path, 4);
        ASSERT_TRUE(decoded.has_value());
        const RGBImage& image = decoded->image;
        ASSERT_EQ(image.width, 4);
        ASSERT_EQ(image.height, 4);
        double reducedMean = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                reducedMean += image.at(x, y)[0] / 16.0;
                EXPECT_NEAR(image.at(x, y)[0], image.at(3 - x, 3 - y)[0], 1) << across << " " << x << "," << y;
            }
        EXPECT_NEAR(reducedMean, mean, 1.0) << across;
    }
}

TEST(ImageDecoder, FoldersFifosAndZeroSizesGiveNothing) {
    TempDir dir;
    testing::makeDirs(dir / "folder.jpg");
    ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    EXPECT_FALSE(ImageDecoder::decode(dir / "folder.jpg", 64).has_value());
    EXPECT_FALSE(ImageDecoder::decode(dir / "pipe.jpg", 64).has_value());  // would block if opened for reading plainly
    ASSERT_TRUE(testing::writeJpeg(dir / "ok.jpg", testing::quadrants(64, 64)));
    EXPECT_FALSE(ImageDecoder::decode(dir / "ok.jpg", 0).has_value());
    EXPECT_FALSE(ImageDecoder::decode(dir / "ok.jpg", -5).has_value());
}

TEST(ImageDecoder, OversizedDimensionsAreRefusedBeforeDecoding) {
    TempDir dir;
    const Picture small = testing::quadrants(32, 32);

    // JPEG whose frame header claims 60000 x 60000.
    ASSERT_TRUE(testing::writeJpeg(dir / "small.jpg", small));
    std::string jpeg = bytesOf(dir / "small.jpg");
    const size_t frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    jpeg[frame + 5] = static_cast<char>(0xEA);  // height 0xEA60 = 60000
    jpeg[frame + 6] = static_cast<char>(0x60);
    jpeg[frame + 7] = static_cast<char>(0xEA);  // width
    jpeg[frame + 8] = static_cast<char>(0x60);
    writeBytes(dir / "huge.jpg", jpeg);

    // PNG whose header claims 200000 x 10 (a side too long) and 20000 x 20000 (too many pixels),
    // with valid checksums so only the bounds can refuse them.
    ASSERT_TRUE(testing::writePng(dir / "small.png", small));
    const std::string png = bytesOf(dir / "small.png");
    const auto withSize = [&](uint32_t width, uint32_t height) {
        std::string bytes = png;
        putBigEndian32(bytes, 16, width);
        putBigEndian32(bytes, 20, height);
        putBigEndian32(bytes, 29, crc32(reinterpret_cast<const uint8_t*>(bytes.data()) + 12, 17));
        return bytes;
    };
    writeBytes(dir / "wide.png", withSize(200000, 10));
    writeBytes(dir / "vast.png", withSize(20000, 20000));
    writeBytes(dir / "fine.png", withSize(32, 32));

    EXPECT_FALSE(ImageDecoder::decode(dir / "huge.jpg", 64).has_value());
    EXPECT_FALSE(ImageDecoder::decode(dir / "wide.png", 64).has_value());
    EXPECT_FALSE(ImageDecoder::decode(dir / "vast.png", 64).has_value());
    EXPECT_TRUE(ImageDecoder::decode(dir / "fine.png", 64).has_value());  // the patching itself is sound
}

TEST(ImageDecoder, ExifOrientationReadsOnlyWellFormedEntries) {
    const auto good = testing::exifWithOrientation(8);
    EXPECT_EQ(ImageDecoder::exifOrientation(good.data(), good.size()), 8);

    std::vector<uint8_t> little = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ImageDecoder::exifOrientation(little.data(), little.size()), 3);

    auto outOfRange = good;
    outOfRange[19] = 9;
    auto badOffset = good;
    badOffset[7] = 200;
    auto wrongType = good;
    wrongType[13] = 4;
    const std::vector<std::vector<uint8_t>> damaged = {outOfRange, badOffset, wrongType,
                                                       std::vector<uint8_t>(good.begin(), good.begin() + 12),
                                                       {'X', 'X', 0, 42, 0, 0, 0, 8}, {}};
    for (const auto& data : damaged) EXPECT_EQ(ImageDecoder::exifOrientation(data.data(), data.size()), 1);
}

// ---------------------------------------------------------------------------------------------

TEST(FeaturePrint, EqualPicturesHaveDistanceZeroAndDistanceIsSymmetric) {
    const Picture a = testing::render({1, 1}, 160, 120);
    const Picture b = testing::render({2, 1}, 160, 120);
    const RGBImage imageA{a.width, a.height, a.rgb};
    const RGBImage imageB{b.width, b.height, b.rgb};
    const auto printA = FeaturePrints::make(imageA);
    const auto printB = FeaturePrints::make(imageB);
    ASSERT_TRUE(printA && printB);
    EXPECT_EQ(FeaturePrints::distance(*printA, *printA), 0.0f);
    EXPECT_EQ(FeaturePrints::distance(*printA, *printB), FeaturePrints::distance(*printB, *printA));
    EXPECT_GT(FeaturePrints::distance(*printA, *printB), FeaturePrints::sameThreshold);
    EXPECT_FALSE(FeaturePrints::make(RGBImage{}).has_value());
    EXPECT_FALSE(FeaturePrints::make(RGBImage{4, 4, {}}).has_value());

    // A flat picture has no layout; it still prints and compares without dividing by zero.
    const RGBImage grey{8, 8, std::vector<uint8_t>(8 * 8 * 3, 128)};
    const auto flat = FeaturePrints::make(grey);
    ASSERT_TRUE(flat.has_value());
    EXPECT_EQ(FeaturePrints::distance(*flat, *flat), 0.0f);
    EXPECT_TRUE(std::isfinite(FeaturePrints::distance(*flat, *printA)));
}

}  // namespace
}  // namespace quillmar
