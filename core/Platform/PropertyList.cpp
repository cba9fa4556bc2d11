/*
 * Loads a property list into one node tree and answers typed lookups on its top-level dictionary.
 * read() hands the file's bytes to parse(), which picks the binary or the XML reader and gives the
 * resulting root to a Document. The typed accessors reach their value through item(), which yields
 * null unless the root is a dictionary, and check the node's type before extracting, so a missing
 * key and a value of the wrong type both come out as absent. Strings are returned as copies and
 * outlive the Document.
 */
#include "Platform/PropertyList.h"

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <string>

#include <plist/plist.h>

#include "Platform/SmallFile.h"

namespace quillmar::Platform::PropertyList {

namespace {

// 2001-01-01 00:00 UTC in seconds since 1970.
constexpr int64_t referenceEpoch = 978307200;

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view binaryMagic = "bplist00";

}  // namespace

// Freeing the root frees the whole tree, so nodes obtained through item() are borrowed: they must
// not be freed and are dead once the Document is.
void Document::Free::operator()(void* node) const {
    if (node != nullptr) plist_free(static_cast<plist_t>(node));
}

std::optional<Document> Document::parse(std::string_view bytes) {
    // libplist takes a 32-bit length; a longer input would be cut by the casts below, so it is
    // refused.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    plist_t root = nullptr;
    // substr clamps to the data's size, so input shorter than the magic just compares unequal and
    // goes to the XML branch.
    if (bytes.substr(0, binaryMagic.size()) == binaryMagic) {
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    } else {
        if (bytes.substr(0, byteOrderMark.size()) == byteOrderMark) bytes.remove_prefix(byteOrderMark.size());
        // The XML reader wants a terminated buffer; a copy keeps it from reading past the data.
        const std::string text(bytes);
        if (text.find('<') == std::string::npos) return std::nullopt;
        plist_from_xml(text.c_str(), static_cast<uint32_t>(text.size()), &root);
    }
    // The readers leave root null on failure, which serves as the error check here.
    if (root == nullptr) return std::nullopt;
    return Document(root);
}

bool Document::isDictionary() const {
    return root_ != nullptr && plist_get_node_type(static_cast<plist_t>(root_.get())) == PLIST_DICT;
}

std::optional<std::string> Document::string(std::string_view key) const {
    const plist_t node = item(key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    char* value = nullptr;
    // libplist allocates this copy, and it is the caller's to free.
    plist_get_string_val(node, &value);
    if (value == nullptr) return std::nullopt;
    std::string result(value);
    std::free(value);
    return result;
}

std::optional<Date> Document::date(std::string_view key) const {
    const plist_t node = item(key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_DATE) return std::nullopt;
    int32_t seconds = 0, micros = 0;
    plist_get_date_val(node, &seconds, &micros);
    return dateFromReferenceSeconds(static_cast<double>(seconds) + static_cast<double>(micros) / 1e6);
}

std::optional<bool> Document::boolean(std::string_view key) const {
    const plist_t node = item(key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

std::optional<std::vector<std::string>> Document::strings(std::string_view key) const {
    const plist_t node = item(key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_ARRAY) return std::nullopt;
    std::vector<std::string> values;
    const uint32_t count = plist_array_get_size(node);
    // One non-string element discards what was gathered; an empty array gives an empty vector, not
    // absent.
    for (uint32_t i = 0; i < count; ++i) {
        const plist_t element = plist_array_get_item(node, i);
        if (element == nullptr || plist_get_node_type(element) != PLIST_STRING) return std::nullopt;
        char* value = nullptr;
        plist_get_string_val(element, &value);
        if (value == nullptr) return std::nullopt;
        values.emplace_back(value);
        std::free(value);
    }
    return values;
}

bool Document::holdsDictionary(std::string_view key) const {
    const plist_t node = item(key);
    return node != nullptr && plist_get_node_type(node) == PLIST_DICT;
}

bool Document::contains(std::string_view key) const { return item(key) != nullptr; }

void* Document::item(std::string_view key) const {
    if (!isDictionary()) return nullptr;
    // A string_view need not end in NUL, hence the temporary string, which lives until the call
    // returns.
    return plist_dict_get_item(static_cast<plist_t>(root_.get()), std::string(key).c_str());
}

std::optional<std::string> Document::scalarText(std::string_view key) const {
    if (auto text = string(key)) return text;
    const plist_t node = item(key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return std::to_string(value);
}

std::optional<Document> read(const std::string& path, size_t maxBytes) {
    const auto bytes = readSmallFile(path, maxBytes);
    if (!bytes) return std::nullopt;
    return Document::parse(*bytes);
}

Date dateFromReferenceSeconds(double seconds) {
    // llround has no defined result for NaN or infinity; they become 2001-01-01 itself.
    if (!std::isfinite(seconds)) seconds = 0;
    // Rounded to whole microseconds: 1.5 gives 1500000, hence 978307201.5 seconds after 1970.
    const auto micros = static_cast<int64_t>(std::llround(seconds * 1e6));
    return Date{} + std::chrono::seconds(referenceEpoch) +
           std::chrono::duration_cast<Date::duration>(std::chrono::microseconds(micros));
}

}  // namespace quillmar::Platform::PropertyList
