// What the collectors of the persistence audit share: short text helpers, the search of a shell
// line for the start-up patterns, a program named without a folder, and a score as a verdict.
// Only the audit's own files include it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Model.h"

namespace quillmar::PersistenceAudit::Collecting {

// The text after the last "/" (the whole text when there is none).
std::string lastComponent(std::string_view path);
std::string joined(const std::vector<std::string>& parts, std::string_view separator);
// The first n characters (UTF-8 code points) of a text.
std::string prefixOf(std::string_view text, size_t characters);

// Whether the line matches the pattern in row `row` of profilePatterns.
bool matches(size_t row, std::string_view line);

// A program named without a folder, looked up as the service manager or the desktop would.
std::string resolvedProgram(const std::string& program);

// A score of warnings as a verdict: none is ok, up to two unusual, more suspicious.
Verdict verdictFor(int score);

}  // namespace quillmar::PersistenceAudit::Collecting
