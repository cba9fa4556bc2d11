// The duplicate finder's groups as the test tools print them, shared by quillmar-probe's "dupes"
// command and the finder-only program quillmar-dupes. Test tooling, not part of the product.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillmar::testing {

// "[--min-size BYTES] ROOT…" into the floor and the roots; false (with a message on standard
// error for a bad size) when the size is not a whole number or no root is given.
bool minSizeAndRoots(const std::vector<std::string>& args, uint64_t& minSize, std::vector<std::string>& roots);

// Searches the roots and prints the groups in the finder's order as JSON on standard output;
// every file that could not be compared is named on standard error. The status: 0, or 3 when
// some file could not be compared.
int reportDuplicates(const std::vector<std::string>& roots, uint64_t minSize);

}  // namespace quillmar::testing
