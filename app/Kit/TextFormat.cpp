/*
 * Converts core text, counts, dates and sizes into the strings and Qt values that the screens
 * show.
 */
#include "TextFormat.h"

#include <QLocale>

#include <chrono>

#include "DedupedSize.h"
#include "Format.h"
#include "Text.h"

namespace quillmar::app {

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString display(std::string_view text) { return QString::fromStdString(Text::validUTF8(text)); }

QString groupedNumber(int64_t value) {
    QLocale locale;
    // The C locale of a bare environment groups nothing; counts still read better grouped.
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    // Clears only the flag that suppresses grouping, leaving the locale's other number options as
    // they were.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<qlonglong>(value));
}

QDateTime localTime(Date date) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

QString dayMonthYear(QDate day) { return QLocale::c().toString(day, QStringLiteral("MMM d, yyyy")); }

QString handledSpace(const std::vector<CleanItem>& items) {
    std::vector<CleanItem> trashed;
    for (const CleanItem& item : items)
        if (item.action.isRecoverable()) trashed.push_back(item);
    // The total and the Trash part are deduplicated separately, each over its own items, so the
    // two figures need not differ by the plain sum of the remaining items.
    const QString all = q(Format::bytes(dedupedSize(items)));
    if (trashed.empty()) return all;
    // Decided by item counts, not sizes: three recoverable items out of three give the short form,
    // two out of three the split one.
    if (trashed.size() == items.size()) return all + QStringLiteral(" to the Trash");
    return all + QStringLiteral(", ") + q(Format::bytes(dedupedSize(trashed))) + QStringLiteral(" of it to the Trash");
}

}  // namespace quillmar::app
