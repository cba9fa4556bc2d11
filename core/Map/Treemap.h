// The treemap layout: one rectangle per value, areas in proportion to the values, shapes kept
// close to squares by laying rows along the shorter side of the space that remains.
#pragma once

#include <vector>

namespace quillmar {

// A rectangle by origin and size. A negative width or height is read as the same rectangle
// with a positive extent, so the accessors always report the standardised form.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const;
    double minY() const;
    double standardWidth() const;
    double standardHeight() const;
    bool operator==(const Rect&) const = default;
};

// Lays the values out in the given order (largest first gives square tiles); the rectangle at
// index i belongs to value i. An empty list gives an empty list; a total that is not positive
// or a rectangle without positive width and height gives all-zero rectangles. Pure.
std::vector<Rect> squarify(const std::vector<double>& values, const Rect& in);

}  // namespace quillmar
