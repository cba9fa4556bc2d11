/*
 * Tells for each section of the app whether work is running, and describes that work as a
 * BackgroundJob: a title, the files seen so far, the files expected and the start time.
 * AppModel::job fills it from the live scan state and from counts stored under EstimateKeys;
 * fraction, estimateText and help then turn it into text for a given moment. Where a value is
 * missing, the text that needs it is left out.
 */
#include "BackgroundJobs.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

#include "AppModel.h"
#include "Paths.h"

namespace quillmar::app {

namespace EstimateKeys {
// The root is part of the key, so each mapped folder has its own expected count: "/data" uses
// "estimate.map./data". Readers and writers of the count must build the key the same way.
std::string map(const std::string& root) { return "estimate.map." + root; }
std::string malware(const std::string& modeWord) { return "estimate.malware." + modeWord; }
}  // namespace EstimateKeys

QString groupedNumber(int64_t value) {
    QLocale locale;
    // The C locale of a bare environment groups nothing; counts still read better grouped.
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    // A locale may be set to omit separators, so that option is cleared: 1234567 reads "1,234,567"
    // in US English.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<qlonglong>(value));
}

std::optional<double> BackgroundJob::fraction() const {
    // Zero, the default when no count is stored, means there is no estimate; this also rules out a
    // division by zero.
    if (!files || !expected || *expected < 1) return std::nullopt;
    // The expected count is only an estimate and can be passed: 500 files of 400 expected give
    // 0.99, not 1.25, so a running job does not claim to be finished.
    return std::min(static_cast<double>(*files) / static_cast<double>(*expected), 0.99);
}

std::optional<std::string> BackgroundJob::estimateText(const QDateTime& now) const {
    auto share = fraction();
    if (!share) return std::nullopt;
    const double f = *share;
    // Early shares are too rough to use. Up to 2% nothing is shown, up to 5% only the percentage,
    // and beyond that the time left too.
    if (f <= 0.02) return std::nullopt;
    std::string text = "about " + std::to_string(std::lround(100 * f)) + "%";
    if (started && f > 0.05) {
        const double elapsed = static_cast<double>(started->msecsTo(now)) / 1000.0;
        // Assumes a steady pace: 250 of 1000 files after 60 s make f 0.25, so 240 s in total and
        // 180 s left, shown as "about 25% · ~3 min left". At 5 s or less the time is dropped,
        // which also covers a clock set back.
        const double remaining = elapsed / f - elapsed;
        if (remaining >= 60) text += " · ~" + std::to_string(std::lround(remaining / 60)) + " min left";
        else if (remaining > 5) text += " · under a minute left";
    }
    return text;
}

std::string BackgroundJob::help(const QDateTime& now) const {
    std::string text = title;
    if (files) text += " · " + groupedNumber(*files).toStdString() + " files";
    if (auto estimate = estimateText(now)) text += " · " + *estimate;
    return text;
}

// Keep the cases in step with job, which describes the work that this reports.
bool AppModel::isBusy(Section section) const {
    switch (section) {
    case Section::home:
    case Section::developer:
    case Section::cleanup: return scanning_;
    case Section::map: return mapScanning_;
    case Section::clutter:
        return clutter_->largeProgress() || clutter_->dupProgress() || clutter_->similarProgress();
    case Section::apps: return apps_->loading();
    case Section::protection: return protection_->scanning() || protection_->auditing();
    case Section::cloud: return cloud_->progress() != nullptr;
    case Section::performance:
    case Section::activity: return false;
    }
    return false;
}

namespace {
// No progress object gives no count, which differs from zero files: help then leaves the number
// out.
std::optional<int64_t> filesOf(const WalkProgress* progress) {
    if (!progress) return std::nullopt;
    return progress->files();
}
}  // namespace

std::optional<BackgroundJob> AppModel::job(Section section) const {
    switch (section) {
    case Section::home:
    case Section::developer:
    case Section::cleanup:
        if (!scanning_) return std::nullopt;
        return BackgroundJob{"Scanning storage", filesOf(scanProgress_.get()),
                             defaults_.integer(EstimateKeys::storage, 0), scanStarted_};
    case Section::map:
        if (!mapScanning_) return std::nullopt;
        // The title shows the prettified path, but the key must use the raw root.
        return BackgroundJob{"Mapping " + Paths::pretty(mapRoot_), filesOf(mapProgress_.get()),
                             defaults_.integer(EstimateKeys::map(mapRoot_), 0), mapStarted_};
    case Section::clutter: {
        // The three searches share one job; if several run, the first in this order is shown. No
        // expected count is passed, so no percentage appears.
        WalkProgress* progress = clutter_->largeProgress();
        if (!progress) progress = clutter_->dupProgress();
        if (!progress) progress = clutter_->similarProgress();
        if (!progress) return std::nullopt;
        return BackgroundJob{"Looking for clutter", progress->files(), std::nullopt, std::nullopt};
    }
    case Section::apps:
        if (!apps_->loading()) return std::nullopt;
        return BackgroundJob{"Reading applications", std::nullopt, std::nullopt, std::nullopt};
    case Section::protection:
        // The mode is an optional dereferenced below, so it must be set too. A scan takes
        // precedence over an audit running at the same time.
        if (protection_->scanning() && protection_->scanMode()) {
            const std::string word = ProtectionModel::modeWord(*protection_->scanMode());
            return BackgroundJob{word + " malware scan", filesOf(protection_->currentScanProgress()),
                                 defaults_.integer(EstimateKeys::malware(word), 0), protection_->scanStarted()};
        }
        if (protection_->auditing())
            return BackgroundJob{"Checking startup items", std::nullopt, std::nullopt, std::nullopt};
        return std::nullopt;
    case Section::cloud:
        if (!cloud_->progress()) return std::nullopt;
        return BackgroundJob{"Measuring cloud files", cloud_->progress()->files(), std::nullopt, std::nullopt};
    case Section::performance:
    case Section::activity: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace quillmar::app
