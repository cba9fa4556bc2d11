/*
 * Binds each replaceable function to the core library: engine checks, audit, scan, quarantine
 * store, privacy traces and signature update. The lambdas capture nothing and keep no state, so
 * copies of the result behave alike, and exceptions from the library pass through to the caller.
 */
#include "ProtectionServices.h"

#include "Paths.h"
#include "Protection/Privacy.h"
#include "ChildProcess.h"

namespace quillmar::app {

ProtectionServices ProtectionServices::standard() {
    // Each function starts empty, and calling an empty std::function throws
    // std::bad_function_call, so a new member that is called unchecked needs its line here.
    ProtectionServices services;
    services.yaraInstalled = [] { return MalwareEngines::yr().has_value(); };
    services.clamReady = [] { return MalwareEngines::clamReady(); };
    services.systemRules = [] { return MalwareEngines::systemRulesPresent(); };
    services.clamInstalled = [] { return MalwareEngines::clamscan().has_value(); };
    services.audit = [](bool includeLoginItems) {
        return PersistenceAudit::run(PersistenceAudit::Options{.includeLoginItems = includeLoginItems});
    };
    // The scan object stays the caller's and is passed by reference, so it must outlive the call.
    services.runScan = [](MalwareScan& scan, MalwareScan::Mode mode, const std::vector<std::string>& extraFiles,
                          bool useClamAV, const MalwareScan::DetectionHandler& onDetection) {
        return scan.run(mode, extraFiles, useClamAV, onDetection);
    };
    services.quarantineAdd = [](const std::string& path, const std::string& reason) {
        return Quarantine::add(path, reason);
    };
    services.disable = [](const PersistenceItem& item) { return Quarantine::disable(item); };
    services.restore = [](const QuarantineEntry& entry) { Quarantine::restore(entry); };
    services.remove = [](const QuarantineEntry& entry) { Quarantine::remove(entry); };
    services.quarantineList = [] { return Quarantine::list(); };
    services.quarantineFolder = [] { return Quarantine::directory(); };
    services.privacyScan = [] { return Privacy::scan(); };
    // get() waits for the result, so on the main thread this would freeze the window.
    services.updateClam = [] { return MalwareEngines::updateClamSignatures().get(); };
    services.exists = [](const std::string& path) { return Paths::exists(path); };
    return services;
}

}  // namespace quillmar::app
