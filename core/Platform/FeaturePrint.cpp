#include "Platform/FeaturePrint.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quillmar::FeaturePrints {

namespace {

// The picture is first averaged onto a square grid; stretching to a square keeps a slightly
// cropped copy close to its original, whose aspect differs a little.
constexpr int grid = 32;
// Brightness terms are the 2-D cosine coefficients (u, v) with 0 < u + v <= maxFrequency.
// Terms up to 10 tell apart two arrangements of one scene; higher ones would move too much when
// a copy is cropped at its edges.
constexpr int maxFrequency = 10;
// Colour is kept as the mean chroma of 4 x 4 cells.
constexpr int colourCells = 4;
// How much colour weighs against layout: two photos of one place share most of their colour, so
// layout decides; colour separates pictures whose brightness layout happens to match.
constexpr float colourWeight = 3.0f;
// A brightened or darkened copy has its chroma scaled by the same factor as its contrast; the
// colour layouts are compared after the best scale within these bounds.
constexpr float colourScaleLow = 0.8f;
constexpr float colourScaleHigh = 1.25f;
// Copies cropped at the edges change their proportions a little; beyond this difference of
// log(width / height) a different shape counts against the match, as strongly as layout.
constexpr float shapeTolerance = 0.1f;
constexpr float shapeWeight = 2.0f;
// On the benchmark's photo sets (1,000 and 4,000 photos, three arrangements per scene) raw
// distances of copies stay below about 0.29 and those of different photos stay above about 0.38;
// this scale puts the boundary between them, at their geometric mean, at 0.2.
constexpr float distanceScale = 0.2f / 0.335f;

struct Planes {
    std::vector<float> luma = std::vector<float>(grid * grid, 0.0f);
    std::vector<float> blue = std::vector<float>(grid * grid, 0.0f);
    std::vector<float> red = std::vector<float>(grid * grid, 0.0f);
};

// Area-weighted averaging of the picture's centre part (`keep` of its width and height) onto the
// grid: every source pixel contributes to the cells it overlaps in proportion to the overlap, so
// the result does not depend on the source size; pixels outside the part are left out.
Planes average(const RGBImage& picture, double keep = 1.0) {
    Planes planes;
    std::vector<float> weights(grid * grid, 0.0f);
    const auto spans = [keep](int sourceSize, int index, int& first, float& firstWeight, int& second,
                              float& secondWeight) {
        // The source pixel [index, index+1) in grid units of the part: [a, b), clipped to the grid.
        const double margin = sourceSize * (1.0 - keep) / 2.0;
        const double scale = grid / (sourceSize - 2.0 * margin);
        const double a = std::max(0.0, (index - margin) * scale);
        const double b = std::min(static_cast<double>(grid), (index + 1 - margin) * scale);
        if (b <= a) {
            first = second = 0;
            firstWeight = secondWeight = 0;
            return;
        }
        first = std::min(grid - 1, static_cast<int>(a));
        second = std::min(grid - 1, static_cast<int>(b - 1e-9));
        if (second == first) {
            firstWeight = static_cast<float>(b - a);
            secondWeight = 0;
        } else {
            firstWeight = static_cast<float>(second - a);
            secondWeight = static_cast<float>(b - second);
        }
    };
    struct Span { int first; float firstWeight; int second; float secondWeight; };
    std::vector<Span> columns(picture.width);
    for (int x = 0; x < picture.width; ++x)
        spans(picture.width, x, columns[x].first, columns[x].firstWeight, columns[x].second, columns[x].secondWeight);
    for (int y = 0; y < picture.height; ++y) {
        Span row{};
        spans(picture.height, y, row.first, row.firstWeight, row.second, row.secondWeight);
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.at(x, y);
            const float r = p[0], g = p[1], b = p[2];
            const float luma = 0.299f * r + 0.587f * g + 0.114f * b;
            const float blue = b - luma;
            const float red = r - luma;
            const Span& column = columns[x];
            const auto add = [&](int cy, float wy) {
                if (wy <= 0) return;
                const auto put = [&](int cx, float wx) {
                    if (wx <= 0) return;
                    const float w = wx * wy;
                    const int cell = cy * grid + cx;
                    planes.luma[cell] += w * luma;
                    planes.blue[cell] += w * blue;
                    planes.red[cell] += w * red;
                    weights[cell] += w;
                };
                put(column.first, column.firstWeight);
                if (column.second != column.first) put(column.second, column.secondWeight);
            };
            add(row.first, row.firstWeight);
            if (row.second != row.first) add(row.second, row.secondWeight);
        }
    }
    for (int cell = 0; cell < grid * grid; ++cell) {
        if (weights[cell] <= 0) continue;
        planes.luma[cell] /= weights[cell];
        planes.blue[cell] /= weights[cell];
        planes.red[cell] /= weights[cell];
    }
    return planes;
}

struct CosineTable {
    float value[maxFrequency + 1][grid];
    CosineTable() {
        for (int u = 0; u <= maxFrequency; ++u)
            for (int x = 0; x < grid; ++x)
                value[u][x] = static_cast<float>(std::cos(std::numbers::pi * (2 * x + 1) * u / (2.0 * grid)));
    }
};

const CosineTable& cosines() {
    static const CosineTable table;
    return table;
}

// The brightness terms of averaged planes, divided by their overall strength, which removes
// exposure and contrast; a flat picture keeps zeros.
std::array<float, FeaturePrint::lumaTerms> lumaTermsOf(const Planes& planes) {
    const CosineTable& table = cosines();
    // Rows first: rowTerms[y][u] = sum over x of luma[y][x] * cos(u, x).
    float rowTerms[grid][maxFrequency + 1] = {};
    for (int y = 0; y < grid; ++y)
        for (int u = 0; u <= maxFrequency; ++u) {
            float sum = 0;
            for (int x = 0; x < grid; ++x) sum += planes.luma[y * grid + x] * table.value[u][x];
            rowTerms[y][u] = sum;
        }
    std::array<float, FeaturePrint::lumaTerms> terms{};
    int index = 0;
    double norm = 0;
    for (int total = 1; total <= maxFrequency; ++total) {
        for (int v = 0; v <= total; ++v) {
            const int u = total - v;
            float sum = 0;
            for (int y = 0; y < grid; ++y) sum += rowTerms[y][u] * table.value[v][y];
            terms[index++] = sum;
            norm += static_cast<double>(sum) * sum;
        }
    }
    if (norm > 1e-6) {
        const float scale = static_cast<float>(1.0 / std::sqrt(norm));
        for (float& term : terms) term *= scale;
    }
    return terms;
}

float squaredDifference(const std::array<float, FeaturePrint::lumaTerms>& a, const float* b) {
    float sum = 0;
    for (int i = 0; i < FeaturePrint::lumaTerms; ++i) {
        const float d = a[i] - b[i];
        sum += d * d;
    }
    return sum;
}

}  // namespace

std::optional<FeaturePrint> make(const RGBImage& picture) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height * 3)
        return std::nullopt;
    const Planes planes = average(picture);

    FeaturePrint print;
    const auto terms = lumaTermsOf(planes);
    std::copy(terms.begin(), terms.end(), print.values.begin());
    int index = FeaturePrint::lumaTerms;
    print.centre = lumaTermsOf(average(picture, FeaturePrint::centreShare));

    constexpr int cell = grid / colourCells;
    for (int cy = 0; cy < colourCells; ++cy)
        for (int cx = 0; cx < colourCells; ++cx) {
            float blue = 0, red = 0;
            int count = 0;
            for (int y = cy * cell; y < (cy == colourCells - 1 ? grid : (cy + 1) * cell); ++y)
                for (int x = cx * cell; x < (cx == colourCells - 1 ? grid : (cx + 1) * cell); ++x) {
                    blue += planes.blue[y * grid + x];
                    red += planes.red[y * grid + x];
                    ++count;
                }
            print.values[index++] = blue / static_cast<float>(count) / 255.0f;
            print.values[index++] = red / static_cast<float>(count) / 255.0f;
        }
    print.values[index] = static_cast<float>(std::log(static_cast<double>(picture.width) / picture.height));
    return print;
}

float distance(const FeaturePrint& a, const FeaturePrint& b) {
    std::array<float, FeaturePrint::lumaTerms> whole{};
    std::copy_n(a.values.begin(), FeaturePrint::lumaTerms, whole.begin());
    // A copy cropped around its centre matches the centre of its original better than the whole.
    const float layout = std::min({squaredDifference(whole, b.values.data()),
                                   squaredDifference(a.centre, b.values.data()),
                                   squaredDifference(b.centre, a.values.data())});
    // Colour: the squared difference after scaling one print's chroma to the other's, tried both
    // ways so that the distance stays symmetric.
    constexpr int first = FeaturePrint::lumaTerms;
    constexpr int last = FeaturePrint::lumaTerms + FeaturePrint::colourTerms;
    const auto scaledDifference = [&](const FeaturePrint& x, const FeaturePrint& y) {
        float xy = 0, yy = 0;
        for (int i = first; i < last; ++i) {
            xy += x.values[i] * y.values[i];
            yy += y.values[i] * y.values[i];
        }
        const float scale = yy > 1e-9f ? std::clamp(xy / yy, colourScaleLow, colourScaleHigh) : 1.0f;
        float sum = 0;
        for (int i = first; i < last; ++i) {
            const float d = x.values[i] - scale * y.values[i];
            sum += d * d;
        }
        return sum;
    };
    float colour = std::min(scaledDifference(a, b), scaledDifference(b, a));
    colour /= static_cast<float>(FeaturePrint::colourTerms) / 2.0f;
    const float shape = std::max(0.0f, std::abs(a.values.back() - b.values.back()) - shapeTolerance) * shapeWeight;
    return distanceScale * std::sqrt(layout / 4.0f + shape * shape + colourWeight * colourWeight * colour);
}

}  // namespace quillmar::FeaturePrints
