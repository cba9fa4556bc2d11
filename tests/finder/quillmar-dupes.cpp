// quillmar-dupes [--min-size BYTES] ROOT…: the duplicate finder alone, as a program of its own,
// printing what `quillmar-probe dupes` prints. The probe carries every feature and the libraries
// they load at start (some twenty, a few megabytes resident before it reads a file); this program
// carries only what the finder uses, so a benchmark sets the finder's own time and memory against
// a single-purpose tool's. Test tooling, not part of the product.
#include <cstdio>
#include <string>
#include <vector>

#include "DuplicateReport.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    uint64_t minSize = 1048576;
    std::vector<std::string> roots;
    if (!quillmar::testing::minSizeAndRoots(args, minSize, roots)) {
        std::fputs("usage: quillmar-dupes [--min-size BYTES] ROOT…\n", stderr);
        return 2;
    }
    return quillmar::testing::reportDuplicates(roots, minSize);
}
