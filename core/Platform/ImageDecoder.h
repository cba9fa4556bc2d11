// Decoding of still photos into small upright RGB pictures: JPEG, PNG, TIFF and HEIF/HEIC,
// recognised by their contents, not their names. Only ever a reduced picture is produced: JPEG is
// decoded at a reduced DCT scale, the other formats are reduced row by row while they decode.
//
// Decoding never ends the process and never trusts the file: every library gets error handlers
// that return control here, image dimensions are checked against fixed bounds before any pixel
// is decoded, and anything that fails or is cut short yields no image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmar {

// 8-bit RGB pixels, rows from top to bottom, 3 bytes per pixel, no padding between rows.
struct RGBImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    bool operator==(const RGBImage&) const = default;
    const uint8_t* at(int x, int y) const { return pixels.data() + (static_cast<size_t>(y) * width + x) * 3; }
};

struct DecodedImage {
    int64_t width = 0;   // pixel width as stored in the file, before its orientation is applied
    int64_t height = 0;  // pixel height as stored
    RGBImage image;      // the picture upright, its longer side at most the size asked for
};

namespace ImageDecoder {

// Bounds checked before decoding. Larger pictures are refused rather than decoded: they would
// take too much time for a picture that is shown or compared at a few hundred pixels.
inline constexpr int64_t maxSide = 65'500;
inline constexpr int64_t maxPixels = 150'000'000;

// The memory budget of decoding, one rule for every format. Before a picture's pixels are
// decoded, the memory its decoding will hold at once is worked out from its header: the rows a
// reduced decode passes through, and whatever the format must keep of the whole picture (a
// progressive JPEG's coefficients, an interlaced PNG, a TIFF strip or tile, a decoded HEIF
// picture). A picture that needs more than the budget is not decoded: it counts as unreadable.
// Pictures decoding at the same time, on any thread (a search's prints and the thumbnails on
// screen alike), share the budget: each waits until its share fits beside the others', so all
// decoding together never holds more than this.
inline constexpr int64_t memoryBudget = int64_t{256} << 20;

// The stored dimensions and a picture whose longer side is at most maxSide pixels (never
// enlarged), with the file's orientation applied. Absent when the file is not one of the four
// formats, is damaged or cut short, exceeds the bounds, or cannot be read; maxSide below 1 gives
// absent.
std::optional<DecodedImage> decode(const std::string& path, int maxSide);

// The EXIF orientation (1 to 8) found in TIFF-structured EXIF data (the bytes after "Exif\0\0"
// in a JPEG, or the contents of a PNG eXIf chunk); 1 when there is none or the data is damaged.
int exifOrientation(const uint8_t* data, size_t size);

// The picture turned and mirrored as an EXIF orientation (1 to 8) says; other values leave it.
RGBImage oriented(const RGBImage& image, int orientation);

// Tests only: the next HEIF file loads libheif from this file name instead (to see how a missing
// library is handled). Empty restores the real one.
void setHeifLibraryNameForTesting(std::string name);

// Tests only: a smaller budget in place of memoryBudget (0 restores it). It also starts the
// count of the most that decodes have held at once, which the second function reads.
void setMemoryBudgetForTesting(int64_t bytes);
int64_t mostHeldForTesting();

}  // namespace ImageDecoder

}  // namespace quillmar
