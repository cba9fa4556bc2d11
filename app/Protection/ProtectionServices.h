// What the protection model asks of the core library, as replaceable functions: the app uses
// `standard()`, model tests put in fakes. Functions marked "any thread" run on pool threads; the
// others on the main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Model.h"
#include "Protection/Engines.h"
#include "Protection/MalwareScan.h"
#include "Protection/Persistence.h"
#include "Protection/Quarantine.h"

namespace quillmar::app {

struct ProtectionServices {
    // Whether the rule engine is on the search path, and whether ClamAV can scan.
    std::function<bool()> yaraInstalled;
    std::function<bool()> clamReady;
    // Whether the system's own rules are there for the rule engine, and whether ClamAV's scanner
    // is installed. Left empty, the rules count as there and ClamAV as installed once ready.
    std::function<bool()> systemRules;
    std::function<bool()> clamInstalled;
    // Any thread: the start-up-item audit.
    std::function<std::vector<PersistenceItem>(bool includeLoginItems)> audit;
    // Any thread: runs the scan on the given object; detections arrive on the engines' threads.
    std::function<ScanSummary(MalwareScan& scan, MalwareScan::Mode mode, const std::vector<std::string>& extraFiles,
                              bool useClamAV, const MalwareScan::DetectionHandler& onDetection)>
        runScan;
    // The quarantine store; the operations throw Quarantine::Failure (or another exception) with
    // the sentence to show. add runs on the main thread, the others on any thread.
    std::function<QuarantineEntry(const std::string& path, const std::string& reason)> quarantineAdd;
    std::function<QuarantineEntry(const PersistenceItem& item)> disable;
    std::function<void(const QuarantineEntry& entry)> restore;
    std::function<void(const QuarantineEntry& entry)> remove;
    std::function<std::vector<QuarantineEntry>()> quarantineList;
    std::function<std::string()> quarantineFolder;
    // Any thread: the privacy traces.
    std::function<std::vector<CleanItem>()> privacyScan;
    // Any thread: freshclam; blocks until it has finished.
    std::function<MalwareEngines::UpdateResult()> updateClam;
    std::function<bool(const std::string& path)> exists;

    static ProtectionServices standard();
};

}  // namespace quillmar::app
