/*
 * Binds each function slot to the core library through a small forwarding lambda, so a caller
 * holding the struct can be given other functions without changing its own code.
 */
#include "CoreServices.h"

#include "Cleaning/Executor.h"
#include "DiskSpace.h"
#include "Platform/FullDiskAccess.h"
#include "Platform/VolumeName.h"
#include "Storage/ProjectScanner.h"

namespace quillmar::app {

// The lambdas capture nothing, so copies of the struct share no state through them. `sampling`
// stays null here.
CoreServices CoreServices::standard() {
    CoreServices services;
    services.scan = [](const Scan::Options& options, WalkProgress* progress) { return Scan::run(options, progress); };
    services.mapScan = [](const std::string& root, uint64_t keepThreshold, WalkProgress* progress) {
        // Each call builds its own scanner, which lives until scan() returns.
        return MapScanner{root, keepThreshold}.scan(progress);
    };
    services.perform = [](const CleanItem& item) { return Executor::perform(item); };
    services.diskSpace = [](const std::string& path) { return DiskSpace::current(path); };
    services.volumeName = [](const std::string& path) { return Platform::VolumeName::of(path); };
    services.defaultRoots = [] { return ProjectScanner::defaultRoots(); };
    services.fullDiskAccess = [] { return FullDiskAccess::granted(); };
    return services;
}

}  // namespace quillmar::app
