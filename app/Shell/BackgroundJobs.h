// How a running long job is described wherever it shows: a title, the files read so far, the
// files the last run of the same kind read, and when it started; from these a percentage with
// the time left, and the tooltip text.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace quillmar::app {

struct BackgroundJob {
    std::string title;
    std::optional<int64_t> files;     // absent when the job has no progress counter
    std::optional<int64_t> expected;  // absent for jobs that keep no estimate; 0 when none was stored
    std::optional<QDateTime> started;
    bool exact = false;  // `expected` is the job's true total, not a remembered estimate


    // "about 37% · ~4 min left"; absent below 3% or without counts. An estimated fraction never
    // passes 0.99; one against a true total reaches 1.
    std::optional<std::string> estimateText(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // The title, the file count and the estimate, joined by " · ".
    std::string help(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // The share of the expected files read, capped at 0.99 (1 when exact); absent without an
    // expected count.
    std::optional<double> fraction() const;
};

}  // namespace quillmar::app
