#include "TextFormat.h"

#include <QLocale>

#include <chrono>

#include "Text.h"

namespace quillmar::app {

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString display(std::string_view text) { return QString::fromStdString(Text::validUTF8(text)); }

QString groupedNumber(int64_t value) {
    QLocale locale;
    // The C locale of a bare environment groups nothing; counts still read better grouped.
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<qlonglong>(value));
}

QDateTime localTime(Date date) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

QString dayMonthYear(QDate day) { return QLocale::c().toString(day, QStringLiteral("MMM d, yyyy")); }

}  // namespace quillmar::app
