/*
 * Handles text as bytes, with one UTF-8 decoder beneath validation, repair, terminal escaping and
 * column padding. forTerminal and pad send their input through validUTF8 first, so their own loops
 * can count on whole sequences. Comparing, trimming and splitting work on raw bytes without
 * decoding, so a path that is not UTF-8 passes through them unchanged. No state is kept between
 * calls, but pieces and trimmed return views, so the caller's text must outlive their results.
 */
#include "Text.h"

#include <algorithm>
#include <cstdint>

namespace quillmar::Text {
namespace {

// Length of the valid UTF-8 sequence starting at i, or 0 when the bytes there are invalid.
size_t validSequenceLength(std::string_view s, size_t i) {
    // Read as unsigned, because where char is signed the bytes from 0x80 up would be negative and
    // pass the ASCII test below.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    size_t length = 0;
    uint32_t min = 0;
    uint32_t code = 0;
    // min is the smallest code point that needs this many bytes: C0 80 decodes to 0, which is
    // below 0x80, so it is refused further down.
    if ((lead & 0xE0) == 0xC0) { length = 2; min = 0x80; code = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; min = 0x800; code = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; min = 0x10000; code = lead & 0x07; }
    else return 0;
    // Checked before the loop, so a sequence cut off by the end of the text is invalid and no byte
    // past the end is read.
    if (i + length > s.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string forTerminal(std::string_view text) {
    const std::string valid = validUTF8(text);
    std::string out;
    out.reserve(valid.size());
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += '\\';
            // Two bits, then three, then three: 0x1B gives the digits 0, 3 and 3.
            out += static_cast<char>('0' + (byte >> 6));
            out += static_cast<char>('0' + ((byte >> 3) & 7));
            out += static_cast<char>('0' + (byte & 7));
        } else if (byte == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
            const auto code = static_cast<unsigned char>(valid[++i]);
            out += "\\u00";
            out += hex[code >> 4];
            out += hex[code & 0x0F];
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string validUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = validSequenceLength(bytes, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Moving on by one byte gives a replacement for each byte that starts nothing valid:
            // E2 82 at the end of the text becomes two U+FFFD.
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

bool isValidUTF8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = validSequenceLength(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string replacingAll(std::string text, std::string_view what, std::string_view with) {
    // An empty string is found at every position, so the loop below would never end.
    if (what.empty()) return text;
    size_t at = 0;
    while ((at = text.find(what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        // Skips the inserted text, so replacing "a" with "aa" does not find its own output again.
        at += with.size();
    }
    return text;
}

std::string pad(std::string_view text, size_t width) {
    const std::string valid = validUTF8(text);
    std::string out;
    size_t units = 0;
    for (size_t i = 0; i < valid.size();) {
        const size_t length = validSequenceLength(valid, i);
        // Four-byte sequences are the code points above U+FFFF, which UTF-16 writes as a pair of
        // units.
        const size_t unitsHere = length == 4 ? 2 : 1;
        if (units + unitsHere > width) break;  // a pair that does not fit whole is left out
        out.append(valid, i, length);
        units += unitsHere;
        i += length;
    }
    // units never passes width, so the subtraction cannot wrap. A four-byte character padded to
    // width 1 gives a single space.
    out.append(width - units, ' ');
    return out;
}

int compareNumeric(std::string_view a, std::string_view b) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Compare the two digit runs by value: leading zeros aside, a longer run is larger,
            // and runs of one length compare digit by digit.
            while (i < a.size() && a[i] == '0') ++i;
            while (j < b.size() && b[j] == '0') ++j;
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            // A run of zeros has length 0 by now, so "000" equals "0" and is less than "1".
            // Comparing lengths and digits instead of converting means a run of any length cannot
            // overflow.
            if (endA - i != endB - j) return endA - i < endB - j ? -1 : 1;
            const int digits = a.substr(i, endA - i).compare(b.substr(j, endB - j));
            if (digits != 0) return digits < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        // Unsigned, so bytes from 0x80 up sort after ASCII on every platform.
        const auto left = static_cast<unsigned char>(a[i]);
        const auto right = static_cast<unsigned char>(b[j]);
        if (left != right) return left < right ? -1 : 1;
        ++i;
        ++j;
    }
    // One text has run out with all before it equal, so the one with bytes left is greater:
    // "1.2.1" comes after "1.2".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

void sortNumericDescending(std::vector<std::string>& paths) {
    std::stable_sort(paths.begin(), paths.end(),
                     [](const std::string& a, const std::string& b) { return compareNumeric(a, b) > 0; });
}

std::vector<std::string_view> pieces(std::string_view text, char separator) {
    std::vector<std::string_view> result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        // The last piece runs to the end of the text; start then becomes size + 1, which ends the
        // loop.
        if (end == std::string_view::npos) end = text.size();
        if (end > start) result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::string lowercasedASCII(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = lowercasedASCII(c);
    return lowered;
}

bool startsWithIgnoringASCIICase(std::string_view text, std::string_view lowercasePrefix) {
    if (text.size() < lowercasePrefix.size()) return false;
    for (size_t i = 0; i < lowercasePrefix.size(); ++i) {
        // Only the text's letter is lowered, so a prefix holding a capital letter never matches.
        if (lowercasedASCII(text[i]) != lowercasePrefix[i]) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text, std::string_view characters) {
    const size_t first = text.find_first_not_of(characters);
    // Past this point some byte is known to be kept, so find_last_not_of below cannot return npos.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

std::string counted(int64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace quillmar::Text
