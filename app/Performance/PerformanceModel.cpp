#include "PerformanceModel.h"

#include "Background.h"

namespace quillmar::app {

PerformanceServices PerformanceServices::standard() {
    PerformanceServices services;
    services.refresh = [] {};
    return services;
}

PerformanceModel::PerformanceModel(PerformanceServices services, QObject* parent)
    : FeatureModel(Section::performance, parent), services_(std::move(services)) {}

void PerformanceModel::refresh(std::function<void()> done) {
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

void PerformanceModel::care(std::function<void(std::optional<std::string>)> done) {
    refresh([done = std::move(done)] { done(std::nullopt); });
}

}  // namespace quillmar::app
