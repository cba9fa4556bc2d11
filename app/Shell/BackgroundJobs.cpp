/*
 * Turns a job's counters into display text: one method works out the share done, the next adds a
 * percentage and the time left, and the last joins these to the title. A missing count only drops
 * its part.
 */
#include "BackgroundJobs.h"

#include "TextFormat.h"

#include <algorithm>
#include <cmath>

#include "Paths.h"

namespace quillmar::app {

std::optional<double> BackgroundJob::fraction() const {
    // The check below 1 also keeps a stored 0 out of the division.
    if (!files || !expected || *expected < 1) return std::nullopt;
    return std::min(static_cast<double>(*files) / static_cast<double>(*expected), exact ? 1.0 : 0.99);
}

std::optional<std::string> BackgroundJob::estimateText(const QDateTime& now) const {
    auto share = fraction();
    if (!share) return std::nullopt;
    const double f = *share;
    if (f <= 0.02) return std::nullopt;
    std::string text = "about " + std::to_string(std::lround(100 * f)) + "%";
    if (started && f > 0.05) {
        const double elapsed = static_cast<double>(started->msecsTo(now)) / 1000.0;
        // Assumes a steady pace: a quarter done after 60 s gives 60 / 0.25 - 60 = 180 s, shown as
        // 3 min.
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
