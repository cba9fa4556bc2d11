/*
 * Turns the text of a key file into a flat list of entries, each carrying the name of its section,
 * and answers lookups from that list. read() loads the text, checks it and hands it to parse();
 * value() and sections() then scan the entries and keep no state of their own. splitCommand()
 * works apart from the list and breaks one command line into words.
 */
#include "Platform/KeyFile.h"

#include <algorithm>

#include "Platform/SmallFile.h"
#include "Text.h"

namespace quillmar::Platform::KeyFile {

std::vector<Entry> parse(std::string_view text, bool continuations) {
    std::vector<Entry> entries;
    std::string section;
    std::string pending;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view trimmed = Text::trimmed(line, Text::blanks);
        // Skipped only outside a continuation: after a joined line, a blank line completes the
        // entry and a "#" line becomes part of its text.
        if (pending.empty() && (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';')) continue;
        if (continuations && !trimmed.empty() && trimmed.back() == '\\') {
            // The backslash gives way to one space, so "Key=a\" followed by "b" yields the value
            // "a b".
            pending += std::string(trimmed.substr(0, trimmed.size() - 1)) + " ";
            continue;
        }
        const std::string whole = pending + std::string(trimmed);
        pending.clear();
        if (whole.starts_with("[")) {
            // A lone "[" fails this test, so the size is at least 2 and the subtraction cannot
            // wrap. "[]" leaves the section empty, and the keys after it are skipped.
            if (whole.back() == ']') section = whole.substr(1, whole.size() - 2);
            continue;
        }
        // Only the first "=" splits: "Environment=A=b" gives the key "Environment" and the value
        // "A=b".
        const size_t equals = whole.find('=');
        if (section.empty() || equals == std::string::npos) continue;
        entries.push_back({section, std::string(Text::trimmed(std::string_view(whole).substr(0, equals), Text::blanks)),
                           std::string(Text::trimmed(std::string_view(whole).substr(equals + 1), Text::blanks))});
    }
    return entries;
}

std::optional<std::vector<Entry>> read(const std::string& path, bool continuations) {
    const auto text = readSmallFile(path);
    if (!text || !Text::isValidUTF8(*text)) return std::nullopt;
    return parse(*text, continuations);
}

std::optional<std::string> value(const std::vector<Entry>& entries, std::string_view section, std::string_view key) {
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        if (entry->section == section && entry->key == key) return entry->value;
    return std::nullopt;
}

std::vector<std::string> sections(const std::vector<Entry>& entries) {
    std::vector<std::string> names;
    // The names come from entries, so a header without any key under it does not show up.
    for (const auto& entry : entries)
        if (std::find(names.begin(), names.end(), entry.section) == names.end()) names.push_back(entry.section);
    return names;
}

std::optional<std::vector<std::string>> splitCommand(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    // Tracked apart from word.empty() so that a quoted empty string still counts as a word, while
    // a"b c"d stays the single word "ab cd".
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else if (c == '\\' && quote == '"' && i + 1 < line.size()) {
                word.push_back(line[++i]);
            } else {
                word.push_back(c);
            }
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            word.push_back(line[++i]);
            inWord = true;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (quote != 0) return std::nullopt;
    if (inWord) words.push_back(std::move(word));
    return words;
}

}  // namespace quillmar::Platform::KeyFile
