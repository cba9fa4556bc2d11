// quillmar-probe: exposes core operations that the command line does not, so they can be
// checked and timed from a shell. Test tooling, not part of the product.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

int usage() {
    std::fputs("usage: quillmar-probe size PATH…\n"
               "       quillmar-probe list PATH\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    return usage();
}
