// Files of "[Section]" headers and "Key=Value" lines, as this platform's desktop keeps its
// settings: systemd unit files, autostart entries (.desktop) and Firefox's profiles.ini.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::Platform::KeyFile {

struct Entry {
    std::string section;
    std::string key;
    std::string value;
    bool operator==(const Entry&) const = default;
};

// Every key in file order. Blank lines and lines starting with "#" or ";" are comments; a key
// and its value are trimmed of blanks; a line before any section header, or without "=", is
// skipped. With `continuations` (unit files), a line ending in "\" goes on with the next one.
std::vector<Entry> parse(std::string_view text, bool continuations = false);

// parse() of a file of at most 1 MiB that is valid UTF-8; absent when it cannot be read.
std::optional<std::vector<Entry>> read(const std::string& path, bool continuations = false);

// The last value of the key in the section (a later line overrides an earlier one).
std::optional<std::string> value(const std::vector<Entry>& entries, std::string_view section, std::string_view key);

// The sections' names in file order, each once.
std::vector<std::string> sections(const std::vector<Entry>& entries);

// A command line as systemd and autostart entries write it: words split at blanks, double or
// single quotes group a word (a backslash escapes the next character inside double quotes and
// outside quotes). Absent for an unclosed quote.
std::optional<std::vector<std::string>> splitCommand(std::string_view line);

}  // namespace quillmar::Platform::KeyFile
