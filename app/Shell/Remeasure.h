// What a clean or a move changes in the figures on screen, measured again from the disk: the
// report's items that hold or lie in a changed folder, and the map's nodes at or just below one.
// Choosing and applying run on the main thread; measuring and walking run in the background.
#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Map/MapScanner.h"
#include "Model.h"
#include "Storage/Scan.h"

namespace quillmar::app::Remeasure {

// The report's items a change touches.
struct ReportWork {
    std::vector<CleanItem> holders;  // items that hold a changed folder: measured again
    std::vector<CleanItem> within;   // items inside one: checked for being there at all
    bool addTrash = false;           // the Trash changed but the report does not list it
    bool isEmpty() const { return holders.empty() && within.empty() && !addTrash; }
};
ReportWork reportWork(const std::vector<CleanItem>& items, const std::unordered_set<std::string>& changed);

struct ReportResult {
    std::vector<CleanItem> updated;         // items measured again, with their new figures
    std::unordered_set<std::string> empty;  // ids of items with nothing left in them
    std::optional<CleanItem> newTrash;      // the Trash, when it holds enough to be listed now
};
// Reads the disk: call off the main thread.
ReportResult measure(const ReportWork& work);
// Applies the result; true when the report changed. `untick` receives the ids that lose their
// tick: items with nothing left, and items whose tier stopped being Safe (the Trash asking for a
// look).
bool apply(ScanReport& report, const ReportResult& result, std::unordered_set<std::string>& untick);

// The folders of the map to walk again: for each changed folder inside the map, the node at it,
// or else the folder just below the deepest node above it (too small for a node of its own).
// The root is never among them: walking it again would be a rescan.
std::unordered_set<std::string> mapTargets(FileNode& map, const std::unordered_set<std::string>& changed);

// Each target walked again; null where it is gone. Reads the disk: call off the main thread.
using Walked = std::vector<std::pair<std::string, FileNode::Ptr>>;
Walked walk(const std::unordered_set<std::string>& targets);
// Puts the fresh nodes into the map, their ancestors taking the difference; true when it changed.
bool graft(const FileNode::Ptr& map, const Walked& walked);

}  // namespace quillmar::app::Remeasure
