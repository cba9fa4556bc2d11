// Visual feature prints of photos: a short descriptor of a picture's overall layout of light and
// colour, and a distance between two prints that is small for copies of one photo (resized,
// re-encoded, slightly cropped or brightened) and large for different photos, even of the same
// scene. Made from a small upright picture (ImageDecoder), never from the file itself.
#pragma once

#include <array>
#include <optional>

#include "Platform/ImageDecoder.h"

namespace quillmar {

struct FeaturePrint {
    // Low spatial frequencies of brightness (normalised, so exposure and contrast drop out),
    // the coarse colour layout, and the picture's proportions (the logarithm of width / height).
    static constexpr int lumaTerms = 65;
    static constexpr int colourTerms = 32;
    std::array<float, lumaTerms + colourTerms + 1> values{};
    // The brightness terms of the picture's centre (this share of its width and height), which a
    // copy cropped around its centre shows whole.
    static constexpr double centreShare = 0.94;
    std::array<float, lumaTerms> centre{};

    bool operator==(const FeaturePrint&) const = default;
};

namespace FeaturePrints {

// The longer side of the picture a print is made from: about four pixels to a grid cell, so fine
// texture (brick courses, the grain of paper) is averaged out before the grid sees it. With two, a
// slightly cropped copy of such a photo came within a few hundredths of the threshold; larger
// pictures only cost time.
inline constexpr int inputSide = 128;

// The distance below which two prints are taken for the same photo. The distance is scaled so
// that this boundary lies between resized, re-encoded, cropped and brightened copies (up to
// about 0.175) and different photos of one scene (from about 0.23).
inline constexpr float sameThreshold = 0.2f;

// Absent for an empty picture.
std::optional<FeaturePrint> make(const RGBImage& picture);

// Symmetric, non-negative, 0 for equal prints; small for copies of one photo.
float distance(const FeaturePrint& a, const FeaturePrint& b);

}  // namespace FeaturePrints

}  // namespace quillmar
