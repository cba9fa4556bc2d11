/*
 * Checks squarify, which divides a rectangle into one tile per value, each with an area in
 * proportion to its value and in the order the values came. Small layouts are compared with
 * rectangles worked out by hand. Larger ones go through expectTiling, which accepts any layout
 * that has the right areas, stays inside the rectangle and leaves neither gaps nor overlaps.
 * worstAspect measures how far a layout is from squares, to show that the order of the input
 * matters.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "Map/Treemap.h"

using namespace quillmar;

namespace {

void expectRect(const Rect& actual, const Rect& expected, const char* what) {
    constexpr double tolerance = 1e-9;
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.width, expected.width, tolerance) << what;
    EXPECT_NEAR(actual.height, expected.height, tolerance) << what;
}

// Every tile has its share of the area, and the tiles cover the rectangle without overlaps.
void expectTiling(const std::vector<double>& values, const Rect& in, const std::vector<Rect>& rects) {
    // A failed ASSERT leaves only this helper, not the test that called it. It has to come first,
    // because the loop below indexes values by the tiles' positions.
    ASSERT_EQ(rects.size(), values.size());
    double total = 0;
    for (double v : values) total += v;
    // The standard sizes are positive even when the rectangle's own extents are negative. The
    // values must add up to more than 0, since each share is divided by their total.
    const double area = in.standardWidth() * in.standardHeight();
    double covered = 0;
    for (size_t i = 0; i < rects.size(); ++i) {
        const Rect& r = rects[i];
        EXPECT_NEAR(r.width * r.height, values[i] * area / total, 1e-6 * area) << "tile " << i;
        EXPECT_GE(r.x, in.minX() - 1e-9);
        EXPECT_GE(r.y, in.minY() - 1e-9);
        EXPECT_LE(r.x + r.width, in.minX() + in.standardWidth() + 1e-9);
        EXPECT_LE(r.y + r.height, in.minY() + in.standardHeight() + 1e-9);
        covered += r.width * r.height;
        for (size_t j = i + 1; j < rects.size(); ++j) {
            const Rect& o = rects[j];
            // The shared length is negative for tiles that lie apart and about 0 for tiles that
            // touch: 0 to 100 beside 100 to 200 gives 100 - 100 = 0. Two tiles overlap only when
            // both directions are clearly positive.
            const double overlapW = std::min(r.x + r.width, o.x + o.width) - std::max(r.x, o.x);
            const double overlapH = std::min(r.y + r.height, o.y + o.height) - std::max(r.y, o.y);
            EXPECT_FALSE(overlapW > 1e-9 && overlapH > 1e-9) << "tiles " << i << " and " << j << " overlap";
        }
    }
    // Tiles that stay inside, don't overlap and add up to the full area can leave no gap.
    EXPECT_NEAR(covered, area, 1e-6 * area);
}

// The longer side over the shorter one, for the least square tile: 1 for a square, 2 for 200 by
// 100. It needs tiles with positive sides, since it divides by both.
double worstAspect(const std::vector<Rect>& rects) {
    double worst = 1;
    for (const auto& r : rects) worst = std::max(worst, std::max(r.width / r.height, r.height / r.width));
    return worst;
}

}  // namespace

TEST(Treemap, EmptyListGivesEmptyList) { EXPECT_TRUE(squarify({}, {0, 0, 100, 100}).empty()); }

TEST(Treemap, OneValueFillsTheRectangle) {
    const auto rects = squarify({42}, {10, 20, 300, 50});
    ASSERT_EQ(rects.size(), 1u);
    expectRect(rects[0], {10, 20, 300, 50}, "single");
}

TEST(Treemap, NothingToLayOutGivesZeroRectangles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In turn: a total of 0, a negative total of -1, a value that is not a number, no width, no
    // height, and a width that is not a number. The result keeps one entry per value, so callers
    // can still index it, and each lies at 0, 0 even when the rectangle starts at 5, 5.
    const struct {
        std::vector<double> values;
        Rect in;
    } cases[] = {
        {{0, 0}, {0, 0, 100, 100}},
        {{5, -5, -1}, {0, 0, 100, 100}},
        {{1, nan}, {0, 0, 100, 100}},
        {{1, 2}, {0, 0, 0, 100}},
        {{1, 2}, {0, 0, 100, 0}},
        {{1, 2}, {5, 5, nan, 100}},
    };
    for (const auto& c : cases) {
        const auto rects = squarify(c.values, c.in);
        ASSERT_EQ(rects.size(), c.values.size());
        for (const auto& r : rects) EXPECT_EQ(r, (Rect{0, 0, 0, 0}));
    }
}

// The first value alone makes a column of 100 by 100. Adding the second would make two tiles of
// 200 by 50, so the column is closed and the second starts its own.
TEST(Treemap, TwoEqualValuesInAWideRectangleBecomeTwoSquares) {
    const auto rects = squarify({1, 1}, {0, 0, 200, 100});
    ASSERT_EQ(rects.size(), 2u);
    expectRect(rects[0], {0, 0, 100, 100}, "first");
    expectRect(rects[1], {100, 0, 100, 100}, "second");
}

TEST(Treemap, ClassicExample) {
    // The values add up to 24, which is also the area of 6 by 4, so each value is its tile's area.
    const std::vector<double> values{6, 6, 4, 3, 2, 2, 1};
    const Rect in{0, 0, 6, 4};
    const auto rects = squarify(values, in);
    ASSERT_EQ(rects.size(), 7u);
    // The two sixes stand as a column at the left edge, 3 wide.
    expectRect(rects[0], {0, 0, 3, 2}, "6");
    // Together 12 over a height of 4 makes the column 3 wide. Taking in the 4 as well would widen
    // it to 4 and flatten that tile to 4 by 1, so it stops at two.
    expectRect(rects[1], {0, 2, 3, 2}, "6");
    // In the 3 by 4 that remains, 4 and 3 form a strip along the top.
    expectRect(rects[2], {3, 0, 12.0 / 7, 7.0 / 3}, "4");
    // The strip holds 7 over a width of 3, so it is 7/3 high, and the 3 gets a width of 3 / (7/3)
    // = 9/7.
    expectRect(rects[3], {3 + 12.0 / 7, 0, 9.0 / 7, 7.0 / 3}, "3");
    // Then each 2 stands alone as a column, and the 1 takes the last strip.
    expectRect(rects[4], {3, 7.0 / 3, 1.2, 5.0 / 3}, "2");
    expectRect(rects[5], {4.2, 7.0 / 3, 1.2, 5.0 / 3}, "2");
    // What remains is 5/3 high, so a 2 is 1.2 wide and the 1 is 0.6. The last tile ends at 5.4 +
    // 0.6 = 6, the right edge.
    expectRect(rects[6], {5.4, 7.0 / 3, 0.6, 5.0 / 3}, "1");
    expectTiling(values, in, rects);
}

TEST(Treemap, TilesCoverTheRectangleInProportion) {
    const std::vector<std::vector<double>> lists{
        {50, 20, 10, 10, 5, 3, 1, 1},
        {1000, 1, 1, 1},
        {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
        {3, 2, 1},
    };
    for (const auto& values : lists) {
        for (const Rect& in : {Rect{0, 0, 640, 480}, Rect{-30, 12, 100, 900}, Rect{5, 5, 250, 250}}) {
            expectTiling(values, in, squarify(values, in));
        }
    }
}

// Starting at 6, 4 and running back by 6 and 4 covers the same area as the standard rectangle, so
// the tiles must match one by one and not come out mirrored.
TEST(Treemap, NegativeExtentsAreReadAsPositive) {
    const auto standard = squarify({6, 6, 4, 3, 2, 2, 1}, {0, 0, 6, 4});
    const auto flipped = squarify({6, 6, 4, 3, 2, 2, 1}, {6, 4, -6, -4});
    ASSERT_EQ(standard.size(), flipped.size());
    for (size_t i = 0; i < standard.size(); ++i) expectRect(flipped[i], standard[i], "flipped");
}

TEST(Treemap, OrderDecidesTheLayout) {
    // The function never sorts: reversed input gives a different layout, and for a spread of
    // sizes a less square one.
    const Rect classic{0, 0, 6, 4};
    const auto down = squarify({6, 6, 4, 3, 2, 2, 1}, classic);
    const auto up = squarify({1, 2, 2, 3, 4, 6, 6}, classic);
    expectTiling({1, 2, 2, 3, 4, 6, 6}, classic, up);
    // Both are tiles of value 6 and so have equal areas; a difference can only lie in position or
    // shape. The same goes for the two tiles of value 1 below.
    EXPECT_NE(up[6], down[0]);
    EXPECT_NE(up[0], down[6]);

    const Rect screen{0, 0, 640, 480};
    const auto largestFirst = squarify({50, 20, 10, 10, 5, 3, 1, 1}, screen);
    const auto smallestFirst = squarify({1, 1, 3, 5, 10, 10, 20, 50}, screen);
    EXPECT_GT(worstAspect(smallestFirst), worstAspect(largestFirst));
}

// With equal sides the choice goes to a column. The 2 is half of the total, so it takes 50 of the
// area of 100: 10 high and 5 wide.
TEST(Treemap, SquareRectangleStartsWithAColumnAtTheLeft) {
    const auto rects = squarify({2, 1, 1}, {0, 0, 10, 10});
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0].x, 0);
    EXPECT_EQ(rects[0].y, 0);
    EXPECT_DOUBLE_EQ(rects[0].height, 10) << "a column spans the full height";
    EXPECT_DOUBLE_EQ(rects[0].width, 5);
}

// A tile without area has no usable ratio of sides, so a division by zero could spread into the
// tiles placed after it. The check for finite numbers therefore covers all three tiles.
TEST(Treemap, ZeroValueInsideAPositiveTotalGetsAZeroLengthTile) {
    const auto rects = squarify({3, 0, 1}, {0, 0, 4, 4});
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_DOUBLE_EQ(rects[1].width * rects[1].height, 0);
    for (const auto& r : rects) {
        EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height));
    }
}
