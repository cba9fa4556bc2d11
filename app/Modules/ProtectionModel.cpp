/*
 * Runs the injected audit in the background, one at a time, with auditing_ as both the guard and
 * the state shown.
 */
#include "Modules/ProtectionModel.h"

#include "Background.h"

namespace quillmar::app {

ProtectionModel::ProtectionModel(std::function<void(bool)> auditWork, QObject* parent)
    : QObject(parent), auditWork_(std::move(auditWork)) {}

void ProtectionModel::audit(bool includeLoginItems, std::function<void()> done) {
    if (auditing_) {
        if (done) done();
        return;
    }
    // Set before the work is queued, so a second call made meanwhile takes the early return above.
    setAuditing(true);
    runInBackground(this, [work = auditWork_, includeLoginItems] { if (work) work(includeLoginItems); },
                    [this, done = std::move(done)] {
                        // Reset before done runs, so done can start the next audit.
                        setAuditing(false);
                        if (done) done();
                    });
}

void ProtectionModel::startScan(ScanMode) {
    if (scanning_ || !engineAvailable()) return;
}

void ProtectionModel::setAuditing(bool value) {
    if (auditing_ == value) return;
    auditing_ = value;
    emit auditingChanged();
}

}  // namespace quillmar::app
