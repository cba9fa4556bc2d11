// Text helpers shared by every reader and writer: paths keep their raw bytes everywhere, and
// invalid UTF-8 becomes U+FFFD only where text is shown or written out.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quillmar::Text {

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string validUTF8(std::string_view bytes);
bool isValidUTF8(std::string_view bytes);

// The text as it may be shown on a terminal: valid UTF-8 with every control character written
// out, so a name cannot clear the screen, retitle the window or start a line of its own. Line
// feed, carriage return and tab become \n, \r and \t, the other C0 controls and DEL become
// three-digit octal escapes (ESC is \033), and the C1 controls become \u0080 … \u009F.
std::string forTerminal(std::string_view text);

// The text with A to Z turned into a to z and every other byte kept: identifiers and names
// compared without regard to case, where both sides are lowered the same way.
std::string lowercasedASCII(std::string_view text);
inline constexpr char lowercasedASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// True when the text starts with the prefix, letters compared without regard to ASCII case; the
// prefix is given in lower case ("https://").
bool startsWithIgnoringASCIICase(std::string_view text, std::string_view lowercasePrefix);

// ASCII white space, what tool output and files pad their values with.
inline constexpr std::string_view whiteSpace = " \t\n\r\v\f";
// Spaces and tabs only: the padding within one line.
inline constexpr std::string_view blanks = " \t";
// The text without any of `characters` at its start and end, as a view into it.
std::string_view trimmed(std::string_view text, std::string_view characters = whiteSpace);

// The text with every occurrence of `what` (not empty) replaced by `with`, left to right.
std::string replacingAll(std::string text, std::string_view what, std::string_view with);

// Padding/cutting to a number of UTF-16 code units (for column layouts).
std::string pad(std::string_view text, size_t width);

// The non-empty pieces of a text between separators, as views into it: "a//b/" split at '/'
// gives "a" and "b". Lines of tool output and the parts of a path are both read this way.
std::vector<std::string_view> pieces(std::string_view text, char separator);

// The whole text read as a decimal number of type Number, with nothing before or after it (no
// sign where Number has none, no padding); absent when it is not one or does not fit.
template <class Number>
std::optional<Number> wholeNumber(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Numeric text comparison: runs of decimal digits compare by their numeric value, every other
// byte by its value (case-sensitive, no locale). Negative, zero or positive like strcmp;
// "file9" < "file10", and "1.01" equals "1.1".
int compareNumeric(std::string_view a, std::string_view b);
// Sorts version-named paths newest first: a path comes first when compareNumeric says it is
// greater; equal ones keep their order. So 22.1.0 comes before 9.11.2, and 17.10 before 17.9.
void sortNumericDescending(std::vector<std::string>& paths);

// A count and the words that follow it, in the form the count asks for: counted(1, "set of
// copies", "sets of copies") is "1 set of copies", and 0 or 2 take the second form.
std::string counted(int64_t n, std::string_view one, std::string_view many);

}  // namespace quillmar::Text
