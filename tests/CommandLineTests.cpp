// The command line's entry: the usage text, the dispatch on the first argument, and the option
// readers. The readers are private to the program's single source file, so that file is compiled
// into this test with its entry point renamed.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

// Without the macro the included source would define a second main in the test program. It is
// dropped right after the include, so it renames nothing further down.
#define main quillmarMain
#include "../CLI/main.cpp"
#undef main

using namespace quillmar::testing;

namespace {

// Compared byte for byte with the program's output, so a change of spacing in the usage text has
// to be made here as well.
const std::string usageText =
    "quillmar \xE2\x80\x94 disk care for developers\n"
    "\n"
    "  quillmar scan [--json] [--all] [--dormant DAYS]   everything reclaimable\n"
    "  quillmar dev                                       developer items only\n"
    "  quillmar junk                                      system junk only\n"
    "  quillmar projects [--all]                          projects by last activity, with git state\n"
    "  quillmar map [PATH]                                largest folders\n"
    "  quillmar clean [--tier safe|review] [--dry-run] [--yes] [--dev-only|--system-only]\n"
    "  quillmar history                                   what was cleaned\n";

// These cases run the built program as a child process, unlike the option reader tests below,
// which call the included functions directly.
TEST(CommandLineEntry, WordsThatAreNoCommandPrintTheUsageTextAndSucceed) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"help"},
        {"HELP"},
        {"Scan"},       // command words are case-sensitive
        {"--json"},     // the first argument is always the command word
        {"--json", "scan"},
        {"scan-all"},
        {" scan"},
        {""},
        {"unknown", "--all", "--dormant", "5"},
    };
    for (const auto& arguments : cases) {
        const ProcessOutput result = runProgram(quillmarBinary(), arguments);
        // front() on an empty vector is undefined, so the case without arguments gets a label of
        // its own.
        const std::string shown = arguments.empty() ? "(none)" : arguments.front();
        EXPECT_EQ(result.status, 0) << shown;
        EXPECT_EQ(result.out, usageText) << shown;
        EXPECT_EQ(result.err, "") << shown;
    }
}

// The usage text the program prints is valid UTF-8 and names each command on a line of its own.
TEST(CommandLineEntry, UsageTextNamesEveryCommandOnce) {
    const std::string printed = runProgram(quillmarBinary(), {"help"}).out;
    EXPECT_TRUE(quillmar::Text::isValidUTF8(printed));
    for (const std::string command : {"scan", "dev", "junk", "projects", "map", "clean", "history"}) {
        // The trailing space keeps a longer word that merely begins with the command from
        // counting. The indent leaves out the title line, which starts with the program's name at
        // the margin.
        const std::string start = "  quillmar " + command + " ";
        size_t lines = 0;
        // Walks the text line by line: at is the start of a line, and the next one begins just
        // after the newline. A text that ends in a newline stops the loop with at equal to its
        // size; one that doesn't stops at the break.
        for (size_t at = 0; at < printed.size();) {
            const size_t end = printed.find('\n', at);
            // compare clamps the length to what is left of the text, so a short last line simply
            // doesn't match.
            if (printed.compare(at, start.size(), start) == 0) ++lines;
            if (end == std::string::npos) break;
            at = end + 1;
        }
        EXPECT_EQ(lines, 1u) << command;
    }
}

struct ValueCase {
    std::vector<std::string> arguments;
    std::string key;
    // nullopt means the option counts as absent, which is different from an empty string given as
    // its value.
    std::optional<std::string> expected;
};

TEST(CommandLineEntry, ValueIsTheElementAfterTheFirstOccurrence) {
    const std::vector<ValueCase> cases = {
        {{"clean", "--tier", "--yes"}, "--tier", "--yes"},  // used unchanged even when it looks like an option
        {{"clean", "--tier", "review"}, "--tier", "review"},
        {{"clean", "--tier"}, "--tier", std::nullopt},      // last: treated as absent
        {{"clean", "--yes"}, "--tier", std::nullopt},
        {{"scan", "--dormant", "7", "--dormant", "9"}, "--dormant", "7"},
        {{"scan", "--dormant", ""}, "--dormant", ""},
        {{"map", "--root", "/a b"}, "--root", "/a b"},
        {{"map", "--ROOT", "/x"}, "--root", std::nullopt},
        {{"map", "--root=/x"}, "--root", std::nullopt},
        {{"--root", "/first"}, "--root", "/first"},         // the command word is searched too
        {{}, "--root", std::nullopt},
    };
    for (const ValueCase& c : cases) {
        // args is the global list the readers search, so each case replaces it whole before the
        // call.
        args = c.arguments;
        EXPECT_EQ(value(c.key), c.expected) << c.key << " in " << c.arguments.size() << " arguments";
    }
    // The list outlives the test, so it is emptied to keep the last case from reaching another
    // test in the same process.
    args.clear();
}

TEST(CommandLineEntry, FlagsMatchWholeArgumentsOnly) {
    struct Case {
        std::vector<std::string> arguments;
        std::string flag;
        bool present;
    };
    // A flag counts only when a whole argument equals it: another case, an attached value, a
    // longer word or a single dash all fail.
    const std::vector<Case> cases = {
        {{"scan", "--json"}, "--json", true},
        {{"scan", "--all", "--json"}, "--json", true},
        {{"scan", "--json=1"}, "--json", false},
        {{"scan", "--JSON"}, "--json", false},
        {{"scan", "--jsonx"}, "--json", false},
        {{"scan", "-json"}, "--json", false},
        {{"--json"}, "--json", true},
        {{}, "--json", false},
    };
    for (const Case& c : cases) {
        args = c.arguments;
        EXPECT_EQ(hasFlag(c.flag), c.present) << c.flag;
    }
    args.clear();
}

}  // namespace

TEST(TerminalText, ControlCharactersAreWrittenOutAndEverythingElseStays) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"plain name.txt", "plain name.txt"},
        {"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x93\x81", "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x93\x81"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("nul\0here", 8), "nul\\000here"},
        {"\x1b[31mred\x07\x7f", "\\033[31mred\\007\\177"},
        {"\xC2\x80\xC2\x9B\xC2\x9F\xC2\xA0", "\\u0080\\u009B\\u009F\xC2\xA0"},
        {"bad\xFF", "bad\xEF\xBF\xBD"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases) EXPECT_EQ(quillmar::Text::forTerminal(c.text), c.shown) << c.shown;
}
