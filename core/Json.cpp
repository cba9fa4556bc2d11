#include "Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Text.h"

namespace quillmar::Json {
namespace {

// Writes a string as a JSON string literal. Invalid UTF-8 becomes U+FFFD first, so the result is
// always valid; "/" is written as "\/" because the stored form has always been written that way.
void writeString(std::string& out, std::string_view raw) {
    const std::string text = Text::validUTF8(raw);
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
                    out += buffer;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void writeScalar(std::string& out, const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null:
        case Type::discarded:
            out += "null";
            return;
        case Type::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case Type::number_integer:
            out += std::to_string(value.get<int64_t>());
            return;
        case Type::number_unsigned:
            out += std::to_string(value.get<uint64_t>());
            return;
        case Type::number_float: {
            const double number = value.get<double>();
            // JSON has no form for NaN or infinity; null keeps the output valid.
            if (!std::isfinite(number)) {
                out += "null";
                return;
            }
            char buffer[64];
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
            out.append(buffer, result.ptr);
            return;
        }
        case Type::string:
            writeString(out, value.get_ref<const std::string&>());
            return;
        case Type::binary: {
            // Not produced by our records; written as the array of its bytes so nothing is lost.
            out += '[';
            bool first = true;
            for (const auto byte : value.get_binary()) {
                if (!first) out += ',';
                first = false;
                out += std::to_string(static_cast<unsigned>(byte));
            }
            out += ']';
            return;
        }
        case Type::array:
        case Type::object:
            return;  // handled by the callers
    }
}

void writeCompact(std::string& out, const nlohmann::json& value) {
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ',';
            first = false;
            writeString(out, key);
            out += ':';
            writeCompact(out, member);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            writeCompact(out, element);
        }
        out += ']';
    } else {
        writeScalar(out, value);
    }
}

void writeIndent(std::string& out, size_t depth) { out.append(depth * 2, ' '); }

// The layout of the command-line output. An empty container still opens a line: "[", a newline,
// an empty line, the indent of the enclosing line and "]".
void writePretty(std::string& out, const nlohmann::json& value, size_t depth) {
    if (value.is_object() || value.is_array()) {
        const bool isObject = value.is_object();
        out += isObject ? '{' : '[';
        out += '\n';
        bool first = true;
        if (isObject) {
            // nlohmann's object keeps its keys sorted by byte order already; sorted it stays.
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ",\n";
                first = false;
                writeIndent(out, depth + 1);
                writeString(out, key);
                out += " : ";
                writePretty(out, member, depth + 1);
            }
        } else {
            for (const auto& element : value) {
                if (!first) out += ",\n";
                first = false;
                writeIndent(out, depth + 1);
                writePretty(out, element, depth + 1);
            }
        }
        out += '\n';
        writeIndent(out, depth);
        out += isObject ? '}' : ']';
    } else {
        writeScalar(out, value);
    }
}

}  // namespace

std::string compact(const nlohmann::json& value) {
    std::string out;
    writeCompact(out, value);
    return out;
}

std::string pretty(const nlohmann::json& value) {
    std::string out;
    writePretty(out, value, 0);
    return out;
}

std::optional<nlohmann::json> parse(std::string_view text) {
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace quillmar::Json
