// Counts the program's heap allocations through operator new, so a test or a benchmark can show
// that a warm loop allocates nothing per item. Linking this in replaces every plain form of
// operator new and delete (throwing, nothrow, array and sized) with a counting one over malloc,
// all of them, so memory checkers still see matching pairs.
#pragma once

#include <cstdint>

namespace quillmar::testing {

// Allocations made so far by this process, on any thread.
uint64_t allocationCount();

}  // namespace quillmar::testing
