// Property lists, XML and binary, read through libplist. Dates in a property list count seconds
// from 2001-01-01 00:00 UTC; the accessors here turn them into ordinary instants.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Date.h"

namespace quillmar::Platform::PropertyList {

// One parsed property list. Move-only; owns its node tree.
class Document final {
public:
    // Parses XML (an optional UTF-8 byte-order mark first) or binary ("bplist00") data. Absent
    // when the data is neither, or is damaged.
    static std::optional<Document> parse(std::string_view bytes);

    bool isDictionary() const;
    // The value under key of a top-level dictionary when it is of that type; absent otherwise.
    std::optional<std::string> string(std::string_view key) const;
    std::optional<Date> date(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    // An array whose every element is a string; absent when any element is of another type.
    std::optional<std::vector<std::string>> strings(std::string_view key) const;
    // True when the value under key is itself a dictionary.
    bool holdsDictionary(std::string_view key) const;
    // True when a top-level dictionary has the key, whatever its value's type.
    bool contains(std::string_view key) const;
    // A string as itself, an integer as its decimal digits; absent for any other type.
    std::optional<std::string> scalarText(std::string_view key) const;

private:
    struct Free {
        void operator()(void* node) const;
    };
    explicit Document(void* root) : root_(root) {}
    void* item(std::string_view key) const;  // the node under key of a top-level dictionary
    std::unique_ptr<void, Free> root_;
};

// Reads and parses a file of at most maxBytes. Absent when it cannot be read or parsed.
std::optional<Document> read(const std::string& path, size_t maxBytes = 64u << 20);

// Converts property-list time (seconds since 2001-01-01 UTC) to an instant.
Date dateFromReferenceSeconds(double seconds);

}  // namespace quillmar::Platform::PropertyList
