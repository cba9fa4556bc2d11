/*
 * Starts three scans as separate tasks, waits for all of them, and folds their results into one
 * report. Items pass through a merge in task order, a filter on id and a sort by size, while the
 * project list goes straight into the report. Which scanners do the work is passed in, so the same
 * path serves the standard set and replacements. Totals are worked out later, on request, from the
 * finished report.
 */
#include "Storage/Scan.h"

#include <algorithm>
#include <future>
#include <unordered_set>

#include "Concurrency.h"
#include "DedupedSize.h"
#include "Storage/KnownLocations.h"
#include "Storage/SystemJunk.h"

namespace quillmar {

uint64_t ScanReport::total(std::optional<Tier> tier, std::optional<bool> developer) const {
    std::vector<CleanItem> kept;
    for (const auto& item : items) {
        if (tier && item.tier != *tier) continue;
        if (developer && CategoryInfo::isDeveloper(item.category) != *developer) continue;
        kept.push_back(item);
    }
    // Filtering comes before the overlap check, so an item inside a folder of another tier still
    // counts when only its own tier is asked for. With a 100-byte folder holding a 20-byte item of
    // another tier, the separate totals are 100 and 20, yet the unfiltered total is 100.
    return dedupedSize(kept);
}

namespace Scan {

Scanners Scanners::standard() {
    return {[](const ProjectScanner& scanner, WalkProgress* progress) { return scanner.scan(progress); },
            [](WalkProgress* progress) { return KnownLocations::scan(progress); },
            [](WalkProgress* progress) { return SystemJunk::scan(progress); }};
}

// The temporary scanner set lives until the inner call returns, which covers the tasks that refer
// to it.
ScanReport run(const Options& options, WalkProgress* progress) { return run(options, progress, Scanners::standard()); }

ScanReport run(const Options& options, WalkProgress* progress, const Scanners& scanners) {
    const auto started = std::chrono::steady_clock::now();

    // Options are copied into each task but the scanners are only referenced, so they must outlive
    // the tasks. A switched-off or empty scanner yields an empty result instead of being called.
    auto projects = startOrRunLater([options, progress, &scanners]() -> std::optional<ProjectScanner::Result> {
        if (!options.developer || !scanners.projects) return std::nullopt;
        ProjectScanner scanner;
        scanner.roots = options.roots;
        scanner.dormantDays = options.dormantDays;
        scanner.minItemSize = 1'048'576;
        return scanners.projects(scanner, progress);
    });
    auto known = startOrRunLater([options, progress, &scanners]() -> std::vector<CleanItem> {
        if (!options.developer || !scanners.knownLocations) return {};
        return scanners.knownLocations(progress);
    });
    auto junk = startOrRunLater([options, progress, &scanners]() -> std::vector<CleanItem> {
        if (!options.system || !scanners.systemJunk) return {};
        return scanners.systemJunk(progress);
    });

    // Joined in a fixed order, whichever finishes first: for a repeated id the project item
    // wins over a known location, which wins over system junk.
    std::optional<ProjectScanner::Result> projectResult = projects.get();
    std::vector<CleanItem> knownItems = known.get();
    std::vector<CleanItem> junkItems = junk.get();

    ScanReport report;
    std::vector<CleanItem> merged;
    if (projectResult) merged = std::move(projectResult->items);
    merged.insert(merged.end(), std::make_move_iterator(knownItems.begin()), std::make_move_iterator(knownItems.end()));
    merged.insert(merged.end(), std::make_move_iterator(junkItems.begin()), std::make_move_iterator(junkItems.end()));

    std::unordered_set<std::string> seen;
    report.items.reserve(merged.size());
    // The set keeps its own copy of the id, so moving the item afterwards is harmless. If a
    // project item and a known location share an id with sizes 5 and 9, the 5 stays, because order
    // decides and not size.
    for (auto& item : merged)
        if (seen.insert(item.id).second) report.items.push_back(std::move(item));
    // Stable, so items of equal size keep their merge order.
    std::stable_sort(report.items.begin(), report.items.end(),
                     [](const CleanItem& a, const CleanItem& b) { return a.size > b.size; });

    if (projectResult) report.projects = std::move(projectResult->projects);
    // Measured on the steady clock, which changes to the system time can't distort; the date below
    // marks the end of the scan.
    report.duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report.date = std::chrono::system_clock::now();
    return report;
}

}  // namespace Scan

}  // namespace quillmar
