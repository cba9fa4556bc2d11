// The JSON writer: the command-line layout pinned by one golden text, the stored form's escaping,
// and output that stays valid whatever bytes the values hold.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Json.h"
#include "Model.h"
#include "Stored.h"
#include "Text.h"

namespace quillmar {
namespace {

Date at(int64_t secondsSince1970) { return Date(std::chrono::seconds(secondsSince1970)); }

// No id, sizeIsEstimate or warnings are passed here, yet the golden text holds all three: the id
// equals the path, the estimate flag is false and the warnings are empty. The path is shared by
// the item and its trash action, so changing it means changing three strings in the golden text.
CleanItem largeFile() {
    const std::string path = "/Users/user/Movies/trip.mov";
    return CleanItem::create({
        .title = "trip.mov",
        .category = Category::clutter,
        .group = "Large files",
        .path = path,
        .size = 73400320,
        .tier = Tier::review,
        .explanation = "Movie, last changed 3 months ago.",
        .lastUsed = at(1738317600),  // 2025-01-31T10:00:00Z
        .action = {CleanAction::Trash{{path}}},
    });
}

TEST(JsonPretty, LargeFileItemMatchesTheGoldenLayout) {
    // The layout puts a space on both sides of each colon, indents by two spaces and escapes every
    // slash. The action is keyed by its kind, with its paths under "_0", and Tier::review is
    // written as the number 1. There is no newline after the last brace.
    const std::string golden =
        "{\n"
        "  \"action\" : {\n"
        "    \"trash\" : {\n"
        "      \"_0\" : [\n"
        "        \"\\/Users\\/user\\/Movies\\/trip.mov\"\n"
        "      ]\n"
        "    }\n"
        "  },\n"
        "  \"category\" : \"Clutter\",\n"
        "  \"explanation\" : \"Movie, last changed 3 months ago.\",\n"
        "  \"group\" : \"Large files\",\n"
        "  \"id\" : \"\\/Users\\/user\\/Movies\\/trip.mov\",\n"
        "  \"lastUsed\" : \"2025-01-31T10:00:00Z\",\n"
        "  \"path\" : \"\\/Users\\/user\\/Movies\\/trip.mov\",\n"
        "  \"size\" : 73400320,\n"
        "  \"sizeIsEstimate\" : false,\n"
        "  \"tier\" : 1,\n"
        "  \"title\" : \"trip.mov\",\n"
        "  \"warnings\" : [\n"
        "\n"
        "  ]\n"
        "}";
    EXPECT_EQ(Json::pretty(Stored::toJson(largeFile())), golden);
}

// The date is written to the second. The fixture's lastUsed is a whole second, so nothing is lost
// on the way and the items can be compared for full equality.
TEST(JsonPretty, LargeFileItemReadsBackEqualFromBothLayouts) {
    const CleanItem item = largeFile();
    for (const std::string& text : {Json::pretty(Stored::toJson(item)), Json::compact(Stored::toJson(item))}) {
        const auto parsed = Json::parse(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        const auto decoded = Stored::itemFromJson(*parsed);
        ASSERT_TRUE(decoded) << decoded.error;
        EXPECT_EQ(*decoded.value, item);
    }
}

TEST(JsonPretty, EmptyContainersOpenAnEmptyLineAtEveryDepth) {
    struct Case {
        nlohmann::json value;
        std::string expected;
    };
    // The empty line inside an empty container holds no spaces, while the closing bracket is
    // indented to its own depth: {"a":{}} gives "  \"a\" : {", a bare line, then two spaces and
    // the brace.
    const std::vector<Case> cases = {
        {nlohmann::json::array(), "[\n\n]"},
        {nlohmann::json::object(), "{\n\n}"},
        {nlohmann::json{{"a", nlohmann::json::object()}}, "{\n  \"a\" : {\n\n  }\n}"},
        {nlohmann::json::array({nlohmann::json::array()}), "[\n  [\n\n  ]\n]"},
        {nlohmann::json::array({1, "x", true, nullptr}), "[\n  1,\n  \"x\",\n  true,\n  null\n]"},
    };
    for (const auto& c : cases) EXPECT_EQ(Json::pretty(c.value), c.expected);
}

// Upper case sorts before lower case, since Z is 0x5A and a is 0x61, and a key that is the start
// of another comes first: "size" before "sizeIsEstimate".
TEST(JsonPretty, KeysAreSortedByteWise) {
    const nlohmann::json value = {{"size", 1}, {"sizeIsEstimate", false}, {"Z", 0}, {"a", 2}};
    EXPECT_EQ(Json::pretty(value), "{\n  \"Z\" : 0,\n  \"a\" : 2,\n  \"size\" : 1,\n  \"sizeIsEstimate\" : false\n}");
}

TEST(JsonCompact, EscapesAsTheStoredFormRequires) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/a/b", R"("\/a\/b")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"tab\tline\nreturn\rbell\x07", R"("tab\tline\nreturn\rbell\u0007")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"caf\xC3\xA9 \xE2\x9C\x93", "\"caf\xC3\xA9 \xE2\x9C\x93\""},  // other characters as they are
        {"bad\xFFname", "\"bad\xEF\xBF\xBDname\""},                      // invalid byte becomes U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(Json::compact(c.text), c.expected) << c.text;
}

TEST(JsonCompact, OneLineWithoutSpaces) {
    const nlohmann::json value = {{"b", nlohmann::json::array({1, 2})}, {"a", nlohmann::json::object()}, {"c", -3}};
    EXPECT_EQ(Json::compact(value), R"({"a":{},"b":[1,2],"c":-3})");
}

TEST(JsonWriter, InvalidUTF8InKeysAndValuesStillGivesValidJson) {
    nlohmann::json value;
    value["k\xC0\x80"] = "v\xED\xA0\x80/";  // overlong form and a surrogate
    // 0xF8 would open a five-byte sequence, which UTF-8 does not have.
    value["list"] = nlohmann::json::array({"\xF8\x88\x80\x80\x80"});
    for (const std::string& text : {Json::compact(value), Json::pretty(value)}) {
        EXPECT_TRUE(Text::isValidUTF8(text)) << text;
        EXPECT_TRUE(Json::parse(text).has_value()) << text;
    }
}

TEST(JsonWriter, NumbersAreWrittenExactlyAndNonFiniteAsNull) {
    struct Case {
        nlohmann::json value;
        std::string expected;
    };
    // The largest uint64_t is 2^64 - 1, which a double with its 53 bits of precision would round,
    // so integers must not pass through one. JSON has no spelling for NaN or infinity, hence null.
    const std::vector<Case> cases = {
        {std::numeric_limits<uint64_t>::max(), "18446744073709551615"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
        {0.5, "0.5"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Json::compact(c.value), c.expected);
        EXPECT_EQ(Json::pretty(c.value), c.expected);
    }
}

TEST(JsonParse, AcceptsEscapedAndPlainSlashesAndRefusesBadText) {
    const auto escaped = Json::parse(R"({"p":"\/a\/b"})");
    const auto plain = Json::parse(R"({"p":"/a/b"})");
    ASSERT_TRUE(escaped && plain);
    EXPECT_EQ((*escaped)["p"], "/a/b");
    EXPECT_EQ((*plain)["p"], "/a/b");
    // The last text has a raw 0xFF inside a string. The reader refuses such a byte, whereas the
    // writer replaces it with U+FFFD.
    for (const std::string bad : {"", "{", "[1,]", "{\"a\":}", "nul", "\"bad\xFF\""}) {
        EXPECT_FALSE(Json::parse(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace quillmar
