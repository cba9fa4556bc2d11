// The look-alike photo finder: photos that show the same picture without being byte-identical
// (a resized, re-encoded, slightly cropped or brightened copy), grouped with the image of the
// highest resolution first, the clean items for the images the user marks, and thumbnails.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Bulk.h"
#include "Clutter/ClutterWalk.h"
#include "Model.h"
#include "Platform/FeaturePrint.h"
#include "Platform/ImageDecoder.h"

namespace quillmar {

// One image file that took part in the comparison.
struct SimilarImage {
    std::string path;
    uint64_t size = 0;    // allocated bytes on disk
    int64_t pixels = 0;   // stored width × height; 0 when the file does not state both
    Date modified{};

    bool operator==(const SimilarImage&) const = default;
    const std::string& id() const { return path; }
};

// One group of look-alikes: at least two images, most pixels first (equal counts in the order
// the walk found them).
struct SimilarGroup {
    std::vector<SimilarImage> images;

    bool operator==(const SimilarGroup&) const = default;
    // The paths of all images joined in list order with no separator.
    std::string id() const;
    // The path of the image with the most pixels; among equal counts the larger size; then the
    // earlier image. An empty group has no best image: the empty text.
    std::string best() const;
};

namespace SimilarImages {

// Lowercased extensions that count as images.
inline constexpr std::array<std::string_view, 7> extensions{"jpg", "jpeg", "png", "heic", "heif", "tif", "tiff"};
// Files smaller than this (allocated bytes) are never compared.
inline constexpr uint64_t minimumSize = 51'200;
inline constexpr float defaultThreshold = FeaturePrints::sameThreshold;
// The largest side of the picture a feature print is made from.
inline constexpr int printSide = FeaturePrints::inputSide;
// Thumbnails are never larger than this on their longer side.
inline constexpr int maxThumbnailSide = 512;

// Home joined with Desktop, Downloads and Pictures, each followed by the folder user-dirs.dirs
// names for it, keeping those that are folders (lstat: a folder that is a symbolic link is left
// out), each once. Computed on every call.
std::vector<std::string> defaultRoots();

// A candidate with its feature print; lives only between printing and clustering.
struct Print {
    SimilarImage image;
    FeaturePrint observation;
};

// True when the name's extension (after the last "." of the last component), lowercased, is in
// `extensions`.
bool hasImageExtension(std::string_view path);

// The image files of at least minSize allocated bytes below the roots, in walk order, at most
// cap of them. A file reachable from several roots (or twice through overlapping roots) is one
// candidate: files are told apart by volume and file id.
std::vector<ClutterWalk::File> candidates(const std::vector<std::string>& roots, int64_t cap,
                                          WalkProgress* progress, uint64_t minSize = minimumSize);

// Finds look-alike groups below the roots, comparing at most cap images. Empty when cancelled.
std::vector<SimilarGroup> find(const std::vector<std::string>& roots, float threshold, int64_t cap,
                               WalkProgress* progress, uint64_t minSize = minimumSize);

// The print of one file, or absent when it cannot be read, decoded (within the decoders' memory
// budget) or printed.
std::optional<Print> featurePrint(const ClutterWalk::File& file);

// Links prints closer than threshold (strictly) with union-find, then keeps in each linked tree
// only the image with the most pixels (the anchor) and the members strictly closer than
// threshold to it. Groups of at least two, most images first. Empty when cancelled (the flag is
// read every 200 rows).
std::vector<SimilarGroup> cluster(const std::vector<Print>& prints, float threshold, WalkProgress* progress);

// One clean item per image in the groups whose path is in `removing`, moving it to the Trash.
std::vector<CleanItem> items(const std::unordered_set<std::string>& removing, const std::vector<SimilarGroup>& groups);

// The upright picture, its longer side at most min(maxPixels, 512) and never enlarged; absent
// when the file cannot be decoded (a picture past the decoders' memory budget included) or
// maxPixels is below 1.
std::optional<RGBImage> thumbnail(const std::string& path, int64_t maxPixels);

}  // namespace SimilarImages

}  // namespace quillmar

template <> struct std::hash<quillmar::SimilarImage> {
    size_t operator()(const quillmar::SimilarImage& image) const noexcept;
};
