#include "BackgroundJobs.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

#include "Paths.h"

namespace quillmar::app {

namespace EstimateKeys {
std::string map(const std::string& root) { return "estimate.map." + root; }
std::string malware(const std::string& modeWord) { return "estimate.malware." + modeWord; }
}  // namespace EstimateKeys

QString groupedNumber(int64_t value) {
    QLocale locale;
    // The C locale of a bare environment groups nothing; counts still read better grouped.
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<qlonglong>(value));
}

std::optional<double> BackgroundJob::fraction() const {
    if (!files || !expected || *expected < 1) return std::nullopt;
    return std::min(static_cast<double>(*files) / static_cast<double>(*expected), 0.99);
}

std::optional<std::string> BackgroundJob::estimateText(const QDateTime& now) const {
    auto share = fraction();
    if (!share) return std::nullopt;
    const double f = *share;
    if (f <= 0.02) return std::nullopt;
    std::string text = "about " + std::to_string(std::lround(100 * f)) + "%";
    if (started && f > 0.05) {
        const double elapsed = static_cast<double>(started->msecsTo(now)) / 1000.0;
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

}  // namespace quillmar::app
