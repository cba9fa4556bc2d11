/*
 * Runs the injected work in the background and then calls done.
 */
#include "Modules/PerformanceModel.h"

#include "Background.h"

namespace quillmar::app {

PerformanceModel::PerformanceModel(std::function<void()> refreshWork, QObject* parent)
    : QObject(parent), refreshWork_(std::move(refreshWork)) {}

void PerformanceModel::refresh(std::function<void()> done) {
    // The work is copied into the task, so the background thread does not touch the model's
    // members. Overlapping calls each run it.
    runInBackground(this, [work = refreshWork_] { if (work) work(); }, [done = std::move(done)] {
        if (done) done();
    });
}

void PerformanceModel::setScheduledScan(bool) {
    if (!scheduledScanAvailable()) return;
}

}  // namespace quillmar::app
