/*
 * Holds the small, mostly independent helpers the collectors call while they fill in items. The
 * one shared state is the table of compiled patterns, built at the first search and only read
 * afterwards.
 */
#include "Protection/Persistence/Collecting.h"

#include <algorithm>
#include <regex>

#include "Protection/Persistence.h"
#include "ChildProcess.h"

namespace quillmar::PersistenceAudit::Collecting {

namespace {

// The regular-expression engine walks long inputs recursively; a line is searched only up to
// this length so that a huge line in a start-up file cannot exhaust the stack.
constexpr size_t longestSearchedLine = 8192;

const std::vector<std::regex>& compiledPatterns() {
    // Compiled once, since building a regex is costly. The list keeps the order of
    // profilePatterns, which lets matches use the same row number for both; the row isn't
    // range-checked there.
    static const std::vector<std::regex> compiled = [] {
        std::vector<std::regex> list;
        for (const auto& row : profilePatterns)
            list.emplace_back(std::string(row.expression), std::regex::ECMAScript | std::regex::icase);
        return list;
    }();
    return compiled;
}

}  // namespace

std::string lastComponent(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) text += separator;
        text += parts[i];
    }
    return text;
}

std::string prefixOf(std::string_view text, size_t characters) {
    size_t index = 0, counted = 0;
    while (index < text.size() && counted < characters) {
        const auto byte = static_cast<unsigned char>(text[index]);
        // The lead byte gives the length of the character: "é" starts with 0xC3, so the index
        // moves by 2. A character cut off at the end can carry the index past the text, hence the
        // min below.
        index += byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        ++counted;
    }
    return std::string(text.substr(0, std::min(index, text.size())));
}

bool matches(size_t row, std::string_view line) {
    const std::string searched(line.substr(0, longestSearchedLine));
    return std::regex_search(searched, compiledPatterns()[row]);
}

std::string resolvedProgram(const std::string& program) {
    if (program.starts_with("/") || program.starts_with("~")) return program;
    // A name that can't be found is returned unchanged, so the caller still has something to show.
    return ChildProcess::which(program).value_or(program);
}

Verdict verdictFor(int score) { return score == 0 ? Verdict::ok : score <= 2 ? Verdict::unusual : Verdict::suspicious; }

}  // namespace quillmar::PersistenceAudit::Collecting
