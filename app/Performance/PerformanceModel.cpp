#include "PerformanceModel.h"

#include "Background.h"

namespace quillmar::app {

PerformanceServices PerformanceServices::standard() {
    PerformanceServices services;
    return services;
}

PerformanceModel::PerformanceModel(PerformanceServices services, QObject* parent)
    : FeatureModel(Section::performance, parent), services_(std::move(services)) {}

void PerformanceModel::refresh(std::function<void()> done) {
    if (!available()) {
        if (done) done();
        return;
    }
    runInBackground(this, [work = services_.refresh] { if (work) work(); }, [done = std::move(done)] {
        if (done) done();
    });
}

void PerformanceModel::setScheduledScan(bool) {
    if (!scheduledScanAvailable()) return;
}

bool PerformanceModel::debugCommand(const QString& verb, const QString& argument) {
    if (verb != QLatin1String("weekly")) return false;
    setScheduledScan(argument == QLatin1String("on"));
    return true;
}

std::string PerformanceModel::unavailableText() const {
    if (available()) return {};
    return "Reading the startup items, snapshots and memory pressure is not available in this version yet.";
}

void PerformanceModel::care(std::function<void(std::optional<std::string>)> done) {
    if (!available()) {
        done(unavailableText());
        return;
    }
    refresh([done = std::move(done)] { done(std::nullopt); });
}

}  // namespace quillmar::app
