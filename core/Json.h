// Our own JSON writer. Parsing goes through nlohmann-json; writing is ours because the stored
// form escapes every "/" as "\/" and the command-line output uses a layout of its own.
// The writer never throws: text that is not valid UTF-8 is written with U+FFFD in place of
// the invalid bytes, so the output is always valid UTF-8 and valid JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillmar::Json {

// One line, no spaces, "/" written as "\/", keys in the order the value holds them (sorted for
// nlohmann::json).
std::string compact(const nlohmann::json& value);

// The command-line layout: two-space indent, `"key" : value`, keys sorted, "/" written as "\/";
// an empty array or object is its opening bracket, a newline, an empty line, the indent of the
// enclosing line and its closing bracket. No trailing newline.
std::string pretty(const nlohmann::json& value);

// Parses text without throwing; absent on any syntax error.
std::optional<nlohmann::json> parse(std::string_view text);

}  // namespace quillmar::Json
