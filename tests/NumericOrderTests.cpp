/*
 * Checks, through small tables of inputs and expected results, how text is compared with its digit
 * runs read as numbers, how a list is sorted newest version first by that order, and how text is
 * split at a separator with empty pieces dropped.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Text.h"

using namespace quillmar;

namespace {

TEST(NumericOrder, ComparesDigitRunsByValue) {
    struct Case {
        std::string a, b;
        int sign;
    };
    const std::vector<Case> cases = {
        {"file9", "file10", -1},
        {"22.1.0", "9.11.2", 1},
        {"17.10", "17.9", 1},
        {"v20.11.1", "v22.3.0", -1},
        {"1.01", "1.1", 0},
        {"007", "7", 0},
        {"abc", "abd", -1},
        {"A1", "a1", -1},  // case-sensitive, by byte
        {"1.2", "1.2.0", -1},
        {"", "", 0},
        {"", "0", -1},
        {"99999999999999999999999", "100000000000000000000000", -1},  // longer than any integer type
    };
    for (const Case& c : cases) {
        const int result = Text::compareNumeric(c.a, c.b);
        // Folds the result to -1, 0 or 1, so the comparison may return any magnitude; swapping the
        // arguments must then flip the sign.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
        const int reverse = Text::compareNumeric(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST(NumericOrder, SortsNewestFirstAndKeepsEqualOnesInListingOrder) {
    std::vector<std::string> paths = {"/n/9.11.2", "/n/22.1.0", "/n/17.9", "/n/17.10", "/n/v01", "/n/v1", "/n/20.0.0"};
    Text::sortNumericDescending(paths);
    // The v names lead because the byte v is greater than any digit; v01 and v1 compare equal, so
    // they keep their input order.
    const std::vector<std::string> expected = {"/n/v01", "/n/v1", "/n/22.1.0", "/n/20.0.0", "/n/17.10", "/n/17.9", "/n/9.11.2"};
    EXPECT_EQ(paths, expected);
}

}  // namespace

TEST(TextPieces, KeepOnlyNonEmptyPiecesBetweenSeparators) {
    const std::vector<std::pair<std::string, std::vector<std::string_view>>> cases{
        {"", {}},
        {"/", {}},
        {"a", {"a"}},
        {"/a//b/", {"a", "b"}},
        {"one\ntwo\n\n", {"one", "two"}},
    };
    for (const auto& [text, expected] : cases) {
        const char separator = text.find('\n') != std::string::npos ? '\n' : '/';
        EXPECT_EQ(quillmar::Text::pieces(text, separator), expected) << text;
    }
}
