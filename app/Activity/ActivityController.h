// The activity history screen: everything the cleaner removed, read back from the history file,
// as totals, a chart of the last 14 days or 12 weeks, the failures, the space per kind and a
// searchable list by day. The figures are pure functions over the loaded history and a clock;
// the controller formats them for ActivityView.qml and reloads when a clean ends.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ActivityLog.h"

namespace quillmar::app {

class AppModel;

namespace ActivityFigures {

struct Bucket {
    QDate start;  // the first day of the day or week
    uint64_t bytes = 0;
    bool operator==(const Bucket&) const = default;
};

// The local day of a history date.
QDate localDay(Date date);
// The first day of the week that holds the day.
QDate weekStart(QDate day, Qt::DayOfWeek firstDay);

// Oldest first, ending with the day or week of `today`: 14 days or 12 weeks. Succeeded entries
// add their size to the bar of their day or week; entries outside the window are in no bar.
std::vector<Bucket> buckets(const std::vector<ActionResult>& log, bool byWeek, QDate today, Qt::DayOfWeek firstDay);
// The bar that carries the peak label: the first of the highest, none when all are 0.
std::optional<size_t> peak(const std::vector<Bucket>& buckets);

// The y axis: from 0 up by a step of 1, 2 or 5 times a power of ten chosen so that about
// `desired` steps cover the highest value (in decimal gigabytes); an all-zero chart gets 0–1.
std::vector<double> axisTicks(double highest, int desired = 3);
// "0", "%.1f GB" below 1 and "%.0f GB" from 1.
std::string axisLabel(double gigabytes);

// How many rows of a list show: `collapsed` while folded, at most `expanded` while unfolded.
size_t shownCount(size_t total, bool unfolded, size_t collapsed, size_t expanded);

// Only what was deleted for good: a move to the Trash frees nothing until the Trash is emptied.
uint64_t freedAll(const std::vector<ActionResult>& log);
// What was moved to the Trash, kept apart.
uint64_t trashedAll(const std::vector<ActionResult>& log);
// Succeeded entries dated on or after the first day of the current month.
uint64_t freedMonth(const std::vector<ActionResult>& log, QDate today);
// Succeeded bytes per kind, largest first, kinds without bytes left out.
std::vector<std::pair<Category, uint64_t>> byCategory(const std::vector<ActionResult>& log);
// The nearest whole percent, halves away from zero.
int64_t share(uint64_t bytes, uint64_t total);

// "Today", "Yesterday", else the weekday, month and day.
QString dayLabel(QDate day, QDate today);

}  // namespace ActivityFigures

// Not final: QML derives a wrapper from every type it creates.
class ActivityController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    Q_PROPERTY(bool byWeek READ byWeek WRITE setByWeek NOTIFY changed)
    Q_PROPERTY(QString freedAllText READ freedAllText NOTIFY changed)
    Q_PROPERTY(QString trashedAllText READ trashedAllText NOTIFY changed)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY changed)
    Q_PROPERTY(QString monthText READ monthText NOTIFY changed)
    Q_PROPERTY(QString biggestSource READ biggestSource NOTIFY changed)
    Q_PROPERTY(QString chartSubtitle READ chartSubtitle NOTIFY changed)
    Q_PROPERTY(QVariantList bars READ bars NOTIFY changed)
    Q_PROPERTY(QVariantList ticks READ ticks NOTIFY changed)
    Q_PROPERTY(bool hasFailures READ hasFailures NOTIFY changed)
    Q_PROPERTY(QString failuresSubtitle READ failuresSubtitle NOTIFY changed)
    Q_PROPERTY(QString failuresButton READ failuresButton NOTIFY changed)
    Q_PROPERTY(QVariantList failures READ failures NOTIFY changed)
    Q_PROPERTY(QVariantList categories READ categories NOTIFY changed)
    Q_PROPERTY(QString recentButton READ recentButton NOTIFY changed)
    Q_PROPERTY(QVariantList recentGroups READ recentGroups NOTIFY changed)

public:
    explicit ActivityController(QObject* parent = nullptr);

    // Replaces the history and the clock the screen reads; for tests and the loader.
    void setLog(std::vector<ActionResult> log);
    void setNow(QDateTime now) { now_ = std::move(now); emit changed(); }

    bool empty() const { return log_.empty(); }
    QString search() const { return search_; }
    void setSearch(const QString& search);
    bool byWeek() const { return byWeek_; }
    void setByWeek(bool byWeek);
    QString freedAllText() const;
    QString trashedAllText() const;  // empty when nothing was moved to the Trash
    QString summaryText() const;
    QString monthText() const;
    QString biggestSource() const;  // empty without a kind that freed something
    QString chartSubtitle() const;
    QVariantList bars() const;   // {height (share of the axis top), zero, peak, label}
    QVariantList ticks() const;  // {height, label}
    bool hasFailures() const;
    QString failuresSubtitle() const;
    QString failuresButton() const;  // empty when there is no button
    QVariantList failures() const;   // {title, message}
    QVariantList categories() const;  // {symbol, name, bytes, share, fraction}
    QString recentButton() const;
    QVariantList recentGroups() const;  // {heading, rows: [{symbol, title, size, help}]}

    Q_INVOKABLE void toggleFailures();
    Q_INVOKABLE void toggleRecent();
    // Reads the history again in the background, unless a clean runs.
    Q_INVOKABLE void reload();

signals:
    void changed();
    void loaded();

private:
    QDate today() const;
    std::vector<ActionResult> failureList() const;
    std::vector<ActionResult> recentList() const;

    AppModel* model_;
    std::vector<ActionResult> log_;
    std::optional<QDateTime> now_;
    QString search_;
    bool byWeek_ = false;
    bool showAllFailures_ = false;
    bool showAllRecent_ = false;
    int loadGeneration_ = 0;
};

}  // namespace quillmar::app
