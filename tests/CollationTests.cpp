/*
 * Checks the order in which names are shown and the locale that order follows. The compare tests
 * look only at the sign of the result, and the pairs in the first table are tried in both
 * directions. The locale test drives userLocale through the process environment, so it saves the
 * variables first and writes them back at the end.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Collation.h"

namespace quillmar {
namespace {

TEST(Collation, OrdersNamesAsAReaderDoesIgnoringCaseInEveryAlphabet) {
    struct Case {
        const char* before;
        const char* after;
    };
    const std::vector<Case> cases = {
        {"Émile", "Zed"},       // an accented capital sorts with its letter, not after Z
        {"éclair", "Édith"},    // case never decides, for accented letters too
        {"Édith", "Zeta"},
        {"apple", "Banana"},    // nor for plain ones
        {"resume", "résumé"},   // accents count where the letters alone are equal
        {"Σίσυφος", "Ωμέγα"},    // other scripts too
    };
    for (const auto& [before, after] : cases) {
        EXPECT_LT(Collation::compare(before, after), 0) << before << " before " << after;
        EXPECT_GT(Collation::compare(after, before), 0) << after << " after " << before;
    }
    EXPECT_EQ(Collation::compare("Zed", "zed"), 0);
    EXPECT_EQ(Collation::compare("ÉMILE", "émile"), 0);
}

TEST(Collation, InvalidTextStillHasAnOrder) {
    // The byte 0xff never occurs in UTF-8, so this string can't be decoded; it must still equal
    // itself and differ from a valid name.
    const std::string invalid = "caf\xff";
    EXPECT_LT(Collation::compare("cafe", "zed"), 0);
    EXPECT_EQ(Collation::compare(invalid, invalid), 0);
    EXPECT_NE(Collation::compare(invalid, "cafe"), 0);
}

TEST(Collation, TheCAndPosixLocalesMeanTheLanguageNeutralOrder) {
    struct Case {
        const char* lcAll;
        const char* lang;
        std::string locale;
    };
    // LC_ALL outranks LANG, so POSIX gives the neutral order even beside a German LANG. Encoding
    // and modifier are cut off: sv_SE.UTF-8@euro becomes sv_SE.
    const std::vector<Case> cases = {
        {"", "", ""},
        {"C", "", ""},
        {"POSIX", "de_DE.UTF-8", ""},
        {"C.UTF-8", "", ""},
        {"", "de_DE.UTF-8", "de_DE"},
        {"sv_SE.UTF-8@euro", "de_DE.UTF-8", "sv_SE"},
    };
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    const auto saved = [](const char* name) { const char* v = std::getenv(name); return v ? std::string(v) : std::string(); };
    const std::string lcAll = saved("LC_ALL"), lcCollate = saved("LC_COLLATE"), lang = saved("LANG");
    ::unsetenv("LC_COLLATE");
    // LC_COLLATE stays unset for the whole loop, so it can't decide the cases in which LC_ALL is
    // empty.
    for (const auto& c : cases) {
        ::setenv("LC_ALL", c.lcAll, 1);
        ::setenv("LANG", c.lang, 1);
        EXPECT_EQ(Collation::userLocale(), c.locale) << "LC_ALL=" << c.lcAll << " LANG=" << c.lang;
    }
    ::setenv("LC_ALL", lcAll.c_str(), 1);
    ::setenv("LC_COLLATE", lcCollate.c_str(), 1);
    ::setenv("LANG", lang.c_str(), 1);
}

}  // namespace
}  // namespace quillmar
