// Text helpers shared by every reader and writer: paths keep their raw bytes everywhere, and
// invalid UTF-8 becomes U+FFFD only where text is shown or written out.
#pragma once

#include <string>
#include <string_view>

namespace quillmar::Text {

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string validUTF8(std::string_view bytes);
bool isValidUTF8(std::string_view bytes);

// Length in UTF-16 code units, and padding/cutting to a number of them (for column layouts).
size_t utf16Length(std::string_view text);
std::string pad(std::string_view text, size_t width);

}  // namespace quillmar::Text
