// The quillmar command-line tool: reads its arguments once, runs one command and exits with an
// explicit status. It parses and prints; every decision is the core library's.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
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
#include <future>
#include <thread>
#include <unordered_set>
#include <vector>

#include "ActivityLog.h"
#include "Bulk.h"
#include "Cleaning/Executor.h"
#include "Concurrency.h"
#include "DedupedSize.h"
#include "DiskSpace.h"
#include "Format.h"
#include "Json.h"
#include "Map/MapScanner.h"
#include "Model.h"
#include "Paths.h"
#include "Performance/Routines.h"
#include "Platform/TerminationSignals.h"
#include "Storage/ProjectScanner.h"
#include "Storage/Scan.h"
#include "Stored.h"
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

// The first reason standard output refused a write, for the message at the end.
int outputError = 0;

void printLine(std::string_view text) {
    errno = 0;
    if ((std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fputc('\n', stdout) == EOF) &&
        outputError == 0)
        outputError = errno;
}

// Ends the program. Everything written to standard output is flushed and checked first: output
// that could not be written (a full disk, a closed pipe or descriptor) is said on standard error
// and ends with status 1, whatever the command did, so a lost report never looks like success.
[[noreturn]] void finish(int status);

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
    finish(0);
}

// One write per call, so a progress line is never interleaved with itself.
void writeError(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

[[noreturn]] void finish(int status) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (!flushed && outputError == 0) outputError = errno;
    if (!flushed || std::ferror(stdout)) {
        const int error = outputError;
        writeError(std::string("quillmar: the output could not be written") +
                   (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) + ".\n");
        std::_Exit(1);
    }
    std::exit(status);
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

// Shows "Scanning… N files" on standard error every 0.25 s until stopped. When no thread can be
// had there is simply no progress line: the loop then runs only when stopped, and ends at once.
class Ticker final {
public:
    explicit Ticker(const WalkProgress& progress) : progress_(progress), ticking_(startOrRunLater([this] { run(); })) {}
    ~Ticker() { stop(); }
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    void stop() {
        {
            std::lock_guard guard(lock_);
            stopped_ = true;
        }
        wake_.notify_all();
        if (ticking_.valid()) ticking_.get();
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
    std::future<void> ticking_;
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
            printLine(Text::forTerminal(line));
        }
        if (group.size() > 12 && !hasFlag("--all"))
            printLine("  \u2026 " + std::to_string(group.size() - 12) + " more (use --all)");
    }
}

// ----------------------------------------------------------------------------------------------
// scan, dev, junk

// Stores the items for the desktop app's last background scan (scan ... --json --save).
// False, after saying why on standard error, when the file could not be written.
bool saveForApp(const std::vector<CleanItem>& items) {
    const auto error = ScheduledScan::save(items);
    if (!error) return true;
    writeError("Could not save the scan: " + Text::forTerminal(*error) + "\n");
    return false;
}

[[noreturn]] void scanCommand(bool developer, bool system) {
    const ScanReport report = runScan(developer, system);
    if (hasFlag("--json")) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& item : report.items) list.push_back(Stored::toJson(item));
        printLine(Json::pretty(list));
        if (hasFlag("--save") && !saveForApp(report.items)) finish(1);
        finish(0);
    }
    printItems(report.items);
    printLine("\nReclaimable: " + Format::bytes(report.total()) + "  \u00B7  Safe " +
              Format::bytes(report.total(Tier::safe)) + "  \u00B7  Review " + Format::bytes(report.total(Tier::review)) +
              "  \u00B7  Careful " + Format::bytes(report.total(Tier::careful)));
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.1f", report.duration);
    printLine(std::to_string(report.projects.size()) + " projects, " + std::to_string(report.items.size()) +
              " items, scanned in " + seconds + "s");
    finish(0);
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
        printLine(Text::forTerminal(Text::pad(Format::ago(project.lastActivity()), 16) + " " +
                                    Text::pad(project.name, 32) + " " + kinds + " \u00B7 " + state));
    }
    finish(0);
}

// ----------------------------------------------------------------------------------------------
// clean

// The highest tier to clean: --tier compared with the tier labels ignoring case; Safe otherwise.
Tier chosenTier() {
    const auto lowered = [](std::string_view text) {
        std::string out(text);
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    if (const auto text = value("--tier"))
        for (Tier tier : TierInfo::allCases)
            if (lowered(TierInfo::label(tier)) == lowered(*text)) return tier;
    return Tier::safe;
}

// Asks on the terminal; true only for a line that reads "yes" in any letter case.
bool confirmed() {
    std::fputs("Type yes to continue: ", stdout);
    std::fflush(stdout);
    std::string line;
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!any) return false;  // end of input
    for (char& ch : line) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return line == "yes";
}

// The first argument of clean that is no option of clean, if any. Option values are taken as
// they stand, even when they look like options.
std::optional<std::string> unknownCleanArgument() {
    static const std::unordered_set<std::string_view> flags{"--dry-run", "--yes", "--dev-only", "--system-only", "--all"};
    static const std::unordered_set<std::string_view> withValue{"--tier", "--dormant"};
    for (size_t i = 1; i < args.size(); ++i) {
        if (withValue.count(args[i]) != 0) {
            ++i;
            continue;
        }
        if (flags.count(args[i]) == 0) return args[i];
    }
    return std::nullopt;
}

// Scans, shows the plan, asks, then hands the items to the executor one at a time. Careful
// items are never cleaned from here. Exits 1 when declined or when any item failed or was
// refused, and 128 plus the signal when a termination signal stopped it, so scripts can tell.
[[noreturn]] void cleanCommand() {
    // A misspelt option must never be taken for consent to remove: refuse before anything runs.
    if (const auto unknown = unknownCleanArgument()) {
        writeError("quillmar clean: \"" + Text::forTerminal(*unknown) +
                   "\" is not an option of clean, so nothing was removed. Run quillmar help to see the options.\n");
        finish(2);
    }
    const Tier tier = chosenTier();
    const ScanReport report = runScan(!hasFlag("--system-only"), !hasFlag("--dev-only"));

    std::vector<CleanItem> kept;
    for (const auto& item : report.items)
        if (item.tier <= tier && item.tier != Tier::careful) kept.push_back(item);
    // Removing a folder covers what lies inside it: such items leave the plan.
    const std::vector<CleanItem> plan = withoutNested(kept);

    printLine("Will clean " + std::to_string(plan.size()) + " items, about " + Format::bytes(dedupedSize(plan)) +
              " (tiers up to " + std::string(TierInfo::label(tier)) +
              "; Careful items are never cleaned from the command line).");
    if (hasFlag("--dry-run")) {
        printItems(plan);
        finish(0);
    }
    if (!hasFlag("--yes") && !confirmed()) {
        printLine("Cancelled.");
        finish(1);
    }

    // From here a termination signal (logout, Ctrl-C, a closed terminal) no longer ends the tool
    // halfway through removing a folder, before the history has it: the item in progress is
    // finished and recorded, and no further item starts.
    namespace Signals = Platform::TerminationSignals;
    Signals::catchAll();

    const uint64_t before = DiskSpace::current(Paths::home()).free;
    uint64_t total = 0;
    bool allOk = true;
    size_t ran = 0;
    for (const auto& item : plan) {
        if (Signals::received() != 0) break;
        ++ran;
        const ActionResult result = Executor::perform(item);
        std::string line = std::string(result.ok ? "\u2713" : "\u2717") + " " + item.title;
        if (result.message) line += " \u2014 " + *result.message;
        printLine(Text::forTerminal(line));
        std::fflush(stdout);
        total += result.size;
        allOk = allOk && result.ok;
    }
    const uint64_t after = DiskSpace::current(Paths::home()).free;
    const bool stopped = ran < plan.size();
    printLine(std::string(stopped ? "Stopped" : "Done") + ". Items: " + Format::bytes(total) +
              ". Free space changed by " + Format::bytes(after > before ? after - before : 0) + ".");
    if (stopped) {
        const int signal = Signals::received();
        const size_t left = plan.size() - ran;
        writeError("quillmar clean was asked to end (" + Signals::name(signal) +
                   "), so it finished the item in progress and left " + std::to_string(left) + " of " +
                   std::to_string(plan.size()) + (plan.size() == 1 ? " item" : " items") +
                   " untouched; every item it cleaned is in the history. Run quillmar clean again to clean the rest.\n");
        finish(128 + signal);
    }
    finish(allOk ? 0 : 1);
}

// ----------------------------------------------------------------------------------------------
// history

// The last 50 entries of the activity history, oldest first, so the newest ends the listing.
[[noreturn]] void historyCommand() {
    for (const auto& entry : ActivityLog::loadLast(50)) {
        printLine(Format::dateTime(entry.date) + "  " + (entry.ok ? "✓" : "✗") + " " +
                  Text::pad(Format::bytes(entry.size), 10) + " " + Text::forTerminal(entry.title));
    }
    finish(0);
}

// ----------------------------------------------------------------------------------------------
// map

// The largest children of one folder, two levels deep: 15 at the first level, 5 below each folder.
void showMapNode(const FileNode& node, int depth) {
    const size_t limit = depth == 0 ? 15 : 5;
    const std::string indent(2 * static_cast<size_t>(depth + 1), ' ');
    for (size_t i = 0; i < node.children.size() && i < limit; ++i) {
        const FileNode& child = *node.children[i];
        std::string line = indent + Text::pad(Format::bytes(child.size), 10) + " " + Text::forTerminal(child.name);
        if (child.isDirectory) line += "/";
        printLine(line);
        if (child.isDirectory && depth == 0) showMapNode(child, 1);
    }
}

// map [PATH] or map --root PATH: no progress line. A root that cannot be listed (missing, not a
// folder, unreadable) keeps its header line with an empty map, says why on standard error and
// ends with status 1.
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

    // Opened as the walk opens it: a link or anything but a readable folder cannot be mapped.
    int listError = 0;
    if (const int fd = ::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); fd >= 0)
        ::close(fd);
    else
        listError = errno == ELOOP ? ENOTDIR : errno;

    const auto start = std::chrono::steady_clock::now();
    WalkProgress progress;
    const auto tree = MapScanner{*root, 4194304}.scan(&progress);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    char elapsed[64];
    std::snprintf(elapsed, sizeof elapsed, "%.1f", seconds);
    printLine(Text::forTerminal(Paths::pretty(*root)) + "  " + Format::bytes(tree->size) + "  " +
              std::to_string(progress.files()) + " files in " + elapsed + "s");
    showMapNode(*tree, 0);
    if (listError != 0) {
        writeError("Quillmar could not list " + Text::forTerminal(Paths::pretty(*root)) + ": " + std::strerror(listError) +
                   ". Check that it is a folder you may read.\n");
        finish(1);
    }
    finish(0);
}

}  // namespace

int main(int argc, char** argv) {
    // A standard descriptor that was closed would be handed to the next file we open, and our
    // output would land in it. Hold each closed one with /dev/null opened for reading: nothing
    // can be written there, so lost output is noticed and reported.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = ::open("/dev/null", O_RDONLY | O_NOCTTY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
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
