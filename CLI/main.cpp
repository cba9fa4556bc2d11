// The quillmar command-line tool: reads its arguments once, runs one command and exits with an
// explicit status. It parses and prints; every decision is the core library's.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bulk.h"
#include "MapScanner.h"
#include "Model.h"
#include "Paths.h"
#include "Text.h"

using namespace quillmar;

namespace {

std::vector<std::string> args;
std::string command;

bool hasFlag(std::string_view flag) {
    for (const auto& arg : args)
        if (arg == flag) return true;
    return false;
}

// The element after the first occurrence of key, used unchanged even when it looks like an option.
std::optional<std::string> value(std::string_view key) {
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == key) return i + 1 < args.size() ? std::optional(args[i + 1]) : std::nullopt;
    return std::nullopt;
}

void printLine(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

// ----------------------------------------------------------------------------------------------
// Usage

const char* const usageLines[] = {
    "quillmar — disk care for developers",
    "",
    "  quillmar scan [--json] [--all] [--dormant DAYS]   everything reclaimable",
    "  quillmar dev                                       developer items only",
    "  quillmar junk                                      system junk only",
    "  quillmar projects [--all]                          projects by last activity, with git state",
    "  quillmar map [PATH]                                largest folders",
    "  quillmar clean [--tier safe|review] [--dry-run] [--yes] [--dev-only|--system-only]",
    "  quillmar history                                   what was cleaned"
};

[[noreturn]] void usage() {
    std::string text;
    for (const char* line : usageLines) text += std::string(line) + "\n";
    text.pop_back();
    printLine(text);
    std::fflush(stdout);
    std::exit(0);
}

// ----------------------------------------------------------------------------------------------
// scan, dev, junk

[[noreturn]] void scanCommand(bool developer, bool system) {
    (void)developer;
    (void)system;
    usage();
}

// ----------------------------------------------------------------------------------------------
// projects

[[noreturn]] void projectsCommand() { usage(); }

// ----------------------------------------------------------------------------------------------
// clean

[[noreturn]] void cleanCommand() { usage(); }

// ----------------------------------------------------------------------------------------------
// history

[[noreturn]] void historyCommand() { usage(); }

// ----------------------------------------------------------------------------------------------
// map

// The largest children of one folder, two levels deep: 15 at the first level, 5 below each folder.
void showMapNode(const FileNode& node, int depth) {
    const size_t limit = depth == 0 ? 15 : 5;
    const std::string indent(2 * static_cast<size_t>(depth + 1), ' ');
    for (size_t i = 0; i < node.children.size() && i < limit; ++i) {
        const FileNode& child = *node.children[i];
        std::string line = indent + Text::pad(Format::bytes(child.size), 10) + " " + Text::validUTF8(child.name);
        if (child.isDirectory) line += "/";
        printLine(line);
        if (child.isDirectory && depth == 0) showMapNode(child, 1);
    }
}

// map [PATH] or map --root PATH: no progress line; a root that cannot be listed prints an empty
// map and still succeeds.
[[noreturn]] void mapCommand() {
    std::optional<std::string> root = value("--root");
    if (!root) {
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i].empty() || args[i][0] != '-') {
                root = args[i];
                break;
            }
        }
    }
    if (!root) root = Paths::home();

    const auto start = std::chrono::steady_clock::now();
    WalkProgress progress;
    const auto tree = MapScanner{*root, 4194304}.scan(&progress);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    char elapsed[64];
    std::snprintf(elapsed, sizeof elapsed, "%.1f", seconds);
    printLine(Text::validUTF8(Paths::pretty(*root)) + "  " + Format::bytes(tree->size) + "  " +
              std::to_string(progress.files()) + " files in " + elapsed + "s");
    showMapNode(*tree, 0);
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    args.assign(argv + 1, argv + argc);
    command = args.empty() ? "help" : args.front();

    if (command == "scan") scanCommand(true, true);
    if (command == "dev") scanCommand(true, false);
    if (command == "junk") scanCommand(false, true);
    if (command == "projects") projectsCommand();
    if (command == "clean") cleanCommand();
    if (command == "map") mapCommand();
    if (command == "history") historyCommand();
    usage();
}
