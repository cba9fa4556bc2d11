// The app's text helpers, in one place: core text into Qt strings, counts in the user's number
// format, and record dates in local time.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

#include "Date.h"
#include "Model.h"

namespace quillmar::app {

// UTF-8 text the app made itself, as a QString.
QString q(std::string_view text);
// Text from the disk or another program, which may not be valid UTF-8: the bad bytes are
// replaced first.
QString display(std::string_view text);
// A count in the user's number format with grouped thousands ("48,120").
QString groupedNumber(int64_t value);
// A record's date in local time.
QDateTime localTime(Date date);
// "Dec 17, 2026", in English month names whatever the locale.
QString dayMonthYear(QDate day);
// The space a selection of items handles, saying what goes to the Trash, which frees nothing
// until the Trash is emptied: "3.1 GB", "3.1 GB to the Trash" or "3.1 GB, 2 GB of it to the Trash".
QString handledSpace(const std::vector<CleanItem>& items);

}  // namespace quillmar::app
