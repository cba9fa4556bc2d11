/*
 * Looks for photos that resemble each other by comparing feature prints rather than bytes. find
 * drives the chain: candidates walks the roots, featurePrint decodes and prints the files on
 * several threads, and cluster groups the prints that lie close together. The walk order is
 * carried through the whole chain, so it settles ties between equal images. items and thumbnail
 * are called apart from that chain, and items relies on the image order cluster leaves in a group.
 * The optional WalkProgress is shared by the steps and carries the cancel flag; a cancelled search
 * returns nothing instead of a partial result.
 */
#include "Clutter/SimilarImages.h"

#include <algorithm>
#include <cctype>
#include <numeric>

#include "Clutter/ClutterItem.h"
#include "Clutter/PersonalFolders.h"
#include "Concurrency.h"
#include "Paths.h"
#include "Text.h"

namespace quillmar {

std::string SimilarGroup::id() const {
    std::string out;
    for (const auto& image : images) out += image.path;
    return out;
}

std::string SimilarGroup::best() const {
    const SimilarImage* best = nullptr;
    for (const auto& image : images) {
        // Both comparisons are strict, so a full tie keeps the earlier image.
        if (!best || image.pixels > best->pixels || (image.pixels == best->pixels && image.size > best->size))
            best = &image;
    }
    return best ? best->path : std::string();
}

namespace SimilarImages {

namespace {

// The folder part is cut off first, so a dot in a folder name does not count: "/a.b/c" has no
// extension. The result points into the caller's text and must not outlive it.
std::string_view extensionOf(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

bool cancelled(const WalkProgress* progress) { return progress && progress->isCancelled(); }

// Union-find over print indices with path halving.
class Forest final {
public:
    explicit Forest(size_t count) : parent_(count) { std::iota(parent_.begin(), parent_.end(), size_t{0}); }

    // Points each visited entry at its grandparent on the way up, which shortens later lookups.
    // With the chain 0→1→2→3, root(0) sets the parent of 0 to 2, steps to 2 and then to 3, and
    // returns 3.
    size_t root(size_t index) {
        while (parent_[index] != index) {
            parent_[index] = parent_[parent_[index]];
            index = parent_[index];
        }
        return index;
    }

    // Both arguments must be roots of different trees. Relinking an inner entry would cut it off
    // from its old tree, and linking a root below its own descendant would make a cycle that root
    // never leaves.
    void link(size_t child, size_t parent) { parent_[child] = parent; }

private:
    std::vector<size_t> parent_;
};

}  // namespace

std::vector<std::string> defaultRoots() {
    using Kind = PersonalFolders::Kind;
    return PersonalFolders::existing({Kind::desktop, Kind::download, Kind::pictures});
}

bool hasImageExtension(std::string_view path) {
    const std::string_view extension = extensionOf(path);
    // The longest listed extensions have four characters, so a longer one is turned down before it
    // is copied and lowercased.
    if (extension.empty() || extension.size() > 4) return false;
    const std::string lower = Text::lowercasedASCII(extension);
    return std::find(extensions.begin(), extensions.end(), lower) != extensions.end();
}

std::vector<ClutterWalk::File> candidates(const std::vector<std::string>& roots, int64_t cap, WalkProgress* progress,
                                          uint64_t minSize) {
    std::vector<ClutterWalk::File> found;
    ClutterWalk::FileIdentities seen;
    for (const auto& root : roots) {
        // A walk never leaves its root's volume, so the root's device and a file id name one file.
        const uint64_t device = ClutterWalk::deviceOf(root);
        ClutterWalk::walk(root, minSize, progress, [&](const ClutterWalk::File& file) {
            // At the cap the walk still goes on to its end, so the progress count keeps growing.
            if (cap <= 0 || static_cast<int64_t>(found.size()) >= cap) return;
            // Checked before the identity is recorded, so a hard link without an image extension
            // does not use up the identity of the same file under an image name.
            if (!hasImageExtension(file.path)) return;
            // The same file reached again through another root (or an overlapping one) would
            // otherwise be grouped with itself and offered for removal as its own copy.
            if (!seen.insert({device, file.fileID}).second) return;
            found.push_back(file);
        });
    }
    return found;
}

std::optional<Print> featurePrint(const ClutterWalk::File& file) {
    const auto decoded = ImageDecoder::decode(file.path, printSide);
    if (!decoded) return std::nullopt;
    auto observation = FeaturePrints::make(decoded->image);
    if (!observation) return std::nullopt;
    // The pixel count comes from the width and height the decoder reports, not from the reduced
    // picture the print is made of; otherwise large and small copies could not be ranked by
    // resolution.
    return Print{SimilarImage{file.path, file.size, decoded->width * decoded->height, dateFromSeconds(file.modTime)},
                 *observation};
}

std::vector<SimilarGroup> find(const std::vector<std::string>& roots, float threshold, int64_t cap,
                               WalkProgress* progress, uint64_t minSize) {
    const auto files = candidates(roots, cap, progress, minSize);
    if (cancelled(progress)) return {};

    // Two processors are left to the rest of the system.
    const int64_t width = std::max<int64_t>(2, activeProcessors() - 2);
    // After a cancel the remaining files are still handed out, but each returns at once without
    // being decoded. The progress object is updated from several workers at the same time.
    auto printed = concurrentMap(files, width, [progress](const ClutterWalk::File& file) -> std::optional<Print> {
        if (cancelled(progress)) return std::nullopt;
        auto print = featurePrint(file);
        if (progress) progress->add(1, 0, file.path);
        return print;
    });
    // A cancel during printing leaves absent results that look just like unreadable files, so
    // without this check an incomplete set would be grouped as if it were whole.
    if (cancelled(progress)) return {};

    std::vector<Print> prints;
    prints.reserve(printed.size());
    for (auto& print : printed)
        if (print) prints.push_back(std::move(*print));
    return cluster(prints, threshold, progress);
}

// Measures each pair once, so the work grows with the square of the count: 1,000 prints take
// 499,500 distances before the anchor checks.
std::vector<SimilarGroup> cluster(const std::vector<Print>& prints, float threshold, WalkProgress* progress) {
    const size_t count = prints.size();
    Forest forest(count);
    for (size_t l = 0; l < count; ++l) {
        if (l % 200 == 0 && cancelled(progress)) return {};
        for (size_t j = l + 1; j < count; ++j) {
            const float distance = FeaturePrints::distance(prints[l].observation, prints[j].observation);
            // Written as a negated "greater than" so that a distance that is not a number also
            // skips the pair; "distance >= threshold" would let it through and link the two.
            if (!(threshold > distance)) continue;
            const size_t rootL = forest.root(l);
            const size_t rootJ = forest.root(j);
            if (rootL != rootJ) forest.link(rootL, rootJ);
        }
    }

    // Trees in the order of their first member, so equal-sized groups come out the same way on
    // every run.
    std::vector<std::vector<size_t>> trees;
    // The value count means "no tree yet"; it cannot clash with a real tree index, as there are at
    // most count trees. If only prints 0 and 2 of three are linked, their root is 2, yet their
    // tree comes first because member 0 is met first.
    std::vector<size_t> treeOfRoot(count, count);
    for (size_t i = 0; i < count; ++i) {
        const size_t root = forest.root(i);
        if (treeOfRoot[root] == count) {
            treeOfRoot[root] = trees.size();
            trees.emplace_back();
        }
        trees[treeOfRoot[root]].push_back(i);
    }

    std::vector<SimilarGroup> groups;
    for (const auto& members : trees) {
        if (members.size() < 2) continue;
        // Starts from the first member and moves only to one with strictly more pixels, so the
        // earliest of equals is the anchor.
        size_t anchor = members.front();
        for (size_t member : members)
            if (prints[member].image.pixels > prints[anchor].image.pixels) anchor = member;
        // Members joined only through others and not close to the anchor itself stay out: a
        // chain of small steps must not join two pictures that do not look alike.
        SimilarGroup group;
        // With a threshold of 0.4, distances A–B 0.3, B–C 0.3 and A–C 0.5, and A as the anchor,
        // the tree holds three pictures but the group only A and B. C is not tried again for
        // another group.
        for (size_t member : members) {
            if (member == anchor ||
                FeaturePrints::distance(prints[anchor].observation, prints[member].observation) < threshold)
                group.images.push_back(prints[member].image);
        }
        if (group.images.size() < 2) continue;
        // Puts the anchor's pixel count at the front, which items reads as the group's highest.
        // Being stable, it keeps equal counts in walk order.
        std::stable_sort(group.images.begin(), group.images.end(),
                         [](const SimilarImage& a, const SimilarImage& b) { return a.pixels > b.pixels; });
        groups.push_back(std::move(group));
    }
    std::stable_sort(groups.begin(), groups.end(), [](const SimilarGroup& a, const SimilarGroup& b) {
        return a.images.size() > b.images.size();
    });
    return groups;
}

std::vector<CleanItem> items(const std::unordered_set<std::string>& removing, const std::vector<SimilarGroup>& groups) {
    std::vector<CleanItem> out;
    for (const auto& group : groups) {
        if (group.images.empty()) continue;
        const std::string bestName = Paths::lastComponent(group.best());
        // Needs the images sorted by falling pixel count, as cluster leaves them; with another
        // order the explanation below could claim the wrong resolution.
        const int64_t mostPixels = group.images.front().pixels;
        for (const auto& image : group.images) {
            if (!removing.contains(image.path)) continue;
            out.push_back(ClutterItem::forFile(
                image.path, image.size, image.modified,
                {.category = Category::clutter,
                 .group = "Similar photos",
                 .tier = Tier::review,
                 .explanation = "Looks like " + bestName + ", which has " +
                                (image.pixels < mostPixels ? "a higher resolution" : "the same content") +
                                ". Moved to the Trash.",
                 .action = CleanAction{CleanAction::Trash{{image.path}}}}));
        }
    }
    return out;
}

std::optional<RGBImage> thumbnail(const std::string& path, int64_t maxPixels) {
    if (maxPixels < 1) return std::nullopt;
    // The limit is applied while the value still has 64 bits, so a huge maxPixels becomes 512
    // instead of overflowing the int.
    const int side = static_cast<int>(std::min<int64_t>(maxPixels, maxThumbnailSide));
    auto decoded = ImageDecoder::decode(path, side);
    if (!decoded) return std::nullopt;
    // A member of a local object is not moved by itself on return; without the explicit move the
    // picture would be copied.
    return std::move(decoded->image);
}

}  // namespace SimilarImages

}  // namespace quillmar

// Mixes the same four fields the defaulted equality compares, so equal images hash alike. A field
// that equality ignores must not be added here.
size_t std::hash<quillmar::SimilarImage>::operator()(const quillmar::SimilarImage& image) const noexcept {
    size_t seed = std::hash<std::string>{}(image.path);
    auto mix = [&seed](size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<uint64_t>{}(image.size));
    mix(std::hash<int64_t>{}(image.pixels));
    mix(std::hash<int64_t>{}(image.modified.time_since_epoch().count()));
    return seed;
}
