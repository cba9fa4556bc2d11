#include "ProtectionModel.h"

#include "Background.h"
#include "Protection/Quarantine.h"
#include "UserDefaults.h"

namespace quillmar::app {

ProtectionServices ProtectionServices::standard() {
    ProtectionServices services;
    services.quarantineFolder = [] { return Quarantine::directory(); };
    return services;
}

ProtectionModel::ProtectionModel(ProtectionServices services, const UserDefaults& defaults, QObject* parent)
    : FeatureModel(Section::protection, parent), services_(std::move(services)), defaults_(defaults) {}

void ProtectionModel::audit(bool includeLoginItems, std::function<void()> done) {
    if (auditing_ || !available()) {
        if (done) done();
        return;
    }
    setAuditing(true);
    runInBackground(this, [work = services_.auditStartup, includeLoginItems] { if (work) work(includeLoginItems); },
                    [this, done = std::move(done)] {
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
    emit jobChanged();
}

std::optional<BackgroundJob> ProtectionModel::job() const {
    if (scanning_ && scanMode_) {
        const std::string word = modeWord(*scanMode_);
        std::optional<int64_t> files;
        if (currentScanProgress_) files = currentScanProgress_->files();
        return BackgroundJob{word + " malware scan", files, defaults_.value(EstimateKeys::malware(word)),
                             scanStarted_};
    }
    if (auditing_) return BackgroundJob{"Checking startup items", std::nullopt, std::nullopt, std::nullopt};
    return std::nullopt;
}

std::vector<std::string> ProtectionModel::watchedFolders() const {
    if (!services_.quarantineFolder) return {};
    return {services_.quarantineFolder()};
}

bool ProtectionModel::debugCommand(const QString& verb, const QString&) {
    if (verb == QLatin1String("quickscan")) startScan(ScanMode::quick);
    else if (verb == QLatin1String("fullscan")) startScan(ScanMode::full);
    else if (verb == QLatin1String("quickcheck")) audit(false);
    else return false;
    return true;
}

std::string ProtectionModel::unavailableText() const {
    if (available()) return {};
    return "Checking the startup items is not available in this version yet.";
}

void ProtectionModel::care(std::function<void(std::optional<std::string>)> done) {
    if (!available()) {
        done(unavailableText());
        return;
    }
    audit(false, [done = std::move(done)] { done(std::nullopt); });
}

}  // namespace quillmar::app
