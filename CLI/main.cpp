// The quillmar command-line tool: reads its arguments once, runs one command and exits with an
// explicit status. It parses and prints; every decision is the core library's.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ActivityLog.h"
#include "Bulk.h"
#include "Json.h"
#include "MapScanner.h"
#include "Model.h"
#include "Paths.h"
#include "ProjectScanner.h"
#include "Scan.h"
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

// One write per call, so a progress line is never interleaved with itself.
void writeError(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

// Listing limits: per category for items, in total for projects; --all lifts both.
size_t listingLimit(size_t normal) { return hasFlag("--all") ? 10'000 : normal; }

// An optional sign and at least one digit, nothing else, within the signed 64-bit range.
std::optional<int64_t> parseInteger(std::string_view text) {
    const size_t signLength = !text.empty() && (text.front() == '+' || text.front() == '-') ? 1 : 0;
    const std::string_view digits = text.substr(signLength);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;  // out of range
    return number;
}

int64_t dormantDays() {
    const auto text = value("--dormant");
    if (!text) return 30;
    return parseInteger(*text).value_or(30);
}

// ----------------------------------------------------------------------------------------------
// The scan shared by scan, dev, junk, projects and clean

// Shows "Scanning… N files" on standard error every 0.25 s until stopped.
class Ticker final {
public:
    explicit Ticker(const WalkProgress& progress) : progress_(progress), thread_([this] { run(); }) {}
    ~Ticker() { stop(); }
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    void stop() {
        {
            std::lock_guard guard(lock_);
            stopped_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        std::unique_lock guard(lock_);
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            next += std::chrono::milliseconds(250);
            if (wake_.wait_until(guard, next, [this] { return stopped_; })) return;
            writeError("\r\x1b[2KScanning\u2026 " + std::to_string(progress_.files()) + " files");
        }
    }

    const WalkProgress& progress_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::thread thread_;
};

ScanReport runScan(bool developer, bool system) {
    Scan::Options options;
    options.developer = developer;
    options.system = system;
    options.dormantDays = dormantDays();
    WalkProgress progress;
    ScanReport report;
    {
        Ticker ticker(progress);
        report = Scan::run(options, &progress);
        ticker.stop();
    }
    writeError("\r\x1b[2K");  // the terminal line is empty before any result is printed
    return report;
}

// ----------------------------------------------------------------------------------------------
// Item listing

void printItems(const std::vector<CleanItem>& items) {
    std::map<Category, std::vector<CleanItem>> groups;
    for (const auto& item : items) groups[item.category].push_back(item);
    const size_t limit = listingLimit(12);
    for (Category category : CategoryInfo::allCases) {
        auto found = groups.find(category);
        if (found == groups.end()) continue;
        auto& group = found->second;
        printLine("\n" + std::string(CategoryInfo::rawValue(category)) + "  " + Format::bytes(dedupedSize(group)));
        std::stable_sort(group.begin(), group.end(), [](const CleanItem& a, const CleanItem& b) { return a.size > b.size; });
        for (size_t i = 0; i < group.size() && i < limit; ++i) {
            const CleanItem& item = group[i];
            std::string line = "  " + Text::pad(Format::bytes(item.size), 10) + " " +
                               Text::pad(TierInfo::label(item.tier), 8) + " " + item.title;
            if (item.path) line += "  " + Paths::pretty(*item.path);
            printLine(Text::validUTF8(line));
        }
        if (group.size() > 12 && !hasFlag("--all"))
            printLine("  \u2026 " + std::to_string(group.size() - 12) + " more (use --all)");
    }
}

// ----------------------------------------------------------------------------------------------
// scan, dev, junk

// Stores the items for the desktop app's last background scan (scan ... --json --save).
// Writing the saved result is the scheduled scan's job; it is wired in here when that lands.
void saveForApp(const std::vector<CleanItem>& items) { (void)items; }

[[noreturn]] void scanCommand(bool developer, bool system) {
    const ScanReport report = runScan(developer, system);
    if (hasFlag("--json")) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& item : report.items) list.push_back(Stored::toJson(item));
        printLine(Json::pretty(list));
        std::fflush(stdout);
        if (hasFlag("--save")) saveForApp(report.items);
        std::exit(0);
    }
    printItems(report.items);
    printLine("\nReclaimable: " + Format::bytes(report.total()) + "  \u00B7  Safe " +
              Format::bytes(report.total(Tier::safe)) + "  \u00B7  Review " + Format::bytes(report.total(Tier::review)) +
              "  \u00B7  Careful " + Format::bytes(report.total(Tier::careful)));
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.1f", report.duration);
    printLine(std::to_string(report.projects.size()) + " projects, " + std::to_string(report.items.size()) +
              " items, scanned in " + seconds + "s");
    std::fflush(stdout);
    std::exit(0);
}

// ----------------------------------------------------------------------------------------------
// projects

[[noreturn]] void projectsCommand() {
    const ScanReport report = runScan(true, false);
    const size_t limit = listingLimit(40);
    for (size_t i = 0; i < report.projects.size() && i < limit; ++i) {
        const ProjectInfo& project = report.projects[i];
        std::string kinds;
        for (const auto& kind : project.kinds) kinds += (kinds.empty() ? "" : ",") + kind;
        std::string state = "no git";
        if (project.git) state = project.git->riskSummary().value_or("clean");
        printLine(Text::validUTF8(Text::pad(Format::ago(project.lastActivity()), 16) + " " + Text::pad(project.name, 32) +
                                  " " + kinds + " \u00B7 " + state));
    }
    std::fflush(stdout);
    std::exit(0);
}

// ----------------------------------------------------------------------------------------------
// clean

[[noreturn]] void cleanCommand() { usage(); }

// ----------------------------------------------------------------------------------------------
// history

// The last 50 entries of the activity history, oldest first, so the newest ends the listing.
[[noreturn]] void historyCommand() {
    const auto entries = ActivityLog::load();
    const size_t first = entries.size() > 50 ? entries.size() - 50 : 0;
    for (size_t i = first; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        printLine(Format::dateTime(entry.date) + "  " + (entry.ok ? "✓" : "✗") + " " +
                  Text::pad(Format::bytes(entry.size), 10) + " " + Text::validUTF8(entry.title));
    }
    std::fflush(stdout);
    std::exit(0);
}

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
