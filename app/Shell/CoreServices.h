// What the central model asks of the core library for the storage screens (each feature model
// takes a services struct of its own), as replaceable functions: the app uses
// `standard()`, model tests put in fakes that finish when the test says so. Every function may
// run on a pool thread unless noted.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ActivityLog.h"
#include "Bulk.h"
#include "DiskSpace.h"
#include "Map/MapScanner.h"
#include "Performance/SharedSampling.h"
#include "Paths.h"
#include "Storage/Scan.h"

namespace quillmar::app {

struct CoreServices {
    std::function<ScanReport(const Scan::Options&, WalkProgress*)> scan;
    std::function<FileNode::Ptr(const std::string& root, uint64_t keepThreshold, WalkProgress*)> mapScan;
    // Removes one clean item and records it in the history; several may run at once.
    std::function<ActionResult(const CleanItem&)> perform;
    // Main thread: the home volume's figures, the project roots, and the access probe.
    std::function<DiskSpace(const std::string& path)> diskSpace;
    // Main thread: the name of the volume holding a path, when it can be told.
    std::function<std::optional<std::string>(const std::string& path)> volumeName;
    std::function<std::vector<std::string>()> defaultRoots;
    std::function<bool()> fullDiskAccess;

    static CoreServices standard();
    // The system-load samplers the live figures share; the machine's own when absent (tests give
    // samplers over a fake system root).
    std::shared_ptr<SharedSampling> sampling = {};
};

}  // namespace quillmar::app
