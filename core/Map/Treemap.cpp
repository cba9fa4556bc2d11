#include "Map/Treemap.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quillmar {

double Rect::minX() const { return width < 0 ? x + width : x; }
double Rect::minY() const { return height < 0 ? y + height : y; }
double Rect::standardWidth() const { return std::fabs(width); }
double Rect::standardHeight() const { return std::fabs(height); }

namespace {

// The worst aspect ratio of a row with sum s, smallest area m and largest area M laid along a
// side of length w. The floor on m keeps a zero area from dividing by zero.
double worstRatio(double s, double m, double M, double w) {
    const double w2 = w * w;
    const double s2 = s * s;
    return std::max((M * w2) / s2, s2 / (std::max(m, 1e-9) * w2));
}

}  // namespace

std::vector<Rect> squarify(const std::vector<double>& values, const Rect& in) {
    if (values.empty()) return {};
    std::vector<Rect> rects(values.size());

    double total = 0;
    for (double value : values) total += value;
    if (!(total > 0)) return rects;  // also a total that is not a number
    double freeX = in.minX();
    double freeY = in.minY();
    double freeW = in.standardWidth();
    double freeH = in.standardHeight();
    if (!(freeW > 0) || !(freeH > 0)) return rects;

    const double scale = freeH * freeW / total;
    std::vector<double> areas(values.size());
    for (size_t i = 0; i < values.size(); ++i) areas[i] = values[i] * scale;

    const size_t count = areas.size();
    size_t start = 0;
    while (start < count) {
        const double width = freeW;
        const double height = freeH;
        const bool column = !(width < height);  // the row stands at the left edge
        const double side = height < width ? height : width;

        double sum = areas[start];
        double smallest = sum;
        double largest = sum;
        size_t next = start + 1;
        while (next < count) {
            const double a = areas[next];
            const double withSum = sum + a;
            const double withSmallest = a < smallest ? a : smallest;
            const double withLargest = largest <= a ? a : largest;
            // Only a strictly worse ratio closes the row; a ratio that is not a number does not.
            if (worstRatio(withSum, withSmallest, withLargest, side) > worstRatio(sum, smallest, largest, side)) break;
            sum = withSum;
            smallest = withSmallest;
            largest = withLargest;
            ++next;
        }

        const double thickness = sum / side;
        double offset = 0;
        for (size_t i = start; i < next; ++i) {
            const double length = areas[i] / sum * side;
            rects[i] = column ? Rect{freeX, freeY + offset, thickness, length}
                              : Rect{freeX + offset, freeY, length, thickness};
            offset += length;
        }
        if (column) {
            freeX += thickness;
            freeW = std::max(0.0, freeW - thickness);
        } else {
            freeY += thickness;
            freeH = std::max(0.0, freeH - thickness);
        }
        start = next;
    }
    return rects;
}

}  // namespace quillmar
