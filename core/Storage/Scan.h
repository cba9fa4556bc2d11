// The storage scan: the project finder, the known locations and system junk run at once with one
// shared progress counter; their items are merged without repeats, biggest first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Bulk.h"
#include "Model.h"
#include "Storage/ProjectScanner.h"

namespace quillmar {

struct ScanReport {
    std::vector<ProjectInfo> projects;  // most recent activity first
    std::vector<CleanItem> items;       // each id once, largest first
    double duration = 0;                // seconds
    Date date = std::chrono::system_clock::now();

    // Bytes of the items of a tier (any when absent) and of the developer or system categories
    // (both when absent); an item lying inside another counted item is counted once.
    uint64_t total(std::optional<Tier> tier = std::nullopt, std::optional<bool> developer = std::nullopt) const;
};

namespace Scan {

struct Options {
    bool developer = true;  // projects and known locations
    bool system = true;     // system junk
    int64_t dormantDays = 30;
    std::vector<std::string> roots = ProjectScanner::defaultRoots();  // computed at each creation
};

// The three scanners a run starts; replaced only by tests.
struct Scanners {
    std::function<ProjectScanner::Result(const ProjectScanner&, WalkProgress*)> projects;
    std::function<std::vector<CleanItem>(WalkProgress*)> knownLocations;
    std::function<std::vector<CleanItem>(WalkProgress*)> systemJunk;

    static Scanners standard();
};

// Runs the wanted scanners concurrently and blocks until all have finished. Cancelling the
// progress counter makes the scanners return early with what they found; the report is built
// all the same and the caller decides whether to keep it.
ScanReport run(const Options& options, WalkProgress* progress);
ScanReport run(const Options& options, WalkProgress* progress, const Scanners& scanners);

}  // namespace Scan

}  // namespace quillmar
