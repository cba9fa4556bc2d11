/*
 * Turns the log of cleaning results into the texts and rows the activity screen shows. A reload
 * fetches the log in the background, replaces the stored copy and announces the change; the
 * getters then compute their answers from that copy on each call and cache nothing. The arithmetic
 * sits in free functions that take the log and the current day as arguments, so they depend on no
 * controller state. Bars and axis ticks are computed separately but from the same buckets and the
 * same scale, which is what keeps them aligned.
 */
#include "ActivityController.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "AppModel.h"
#include "Background.h"
#include "BackgroundJobs.h"
#include "Format.h"
#include "Paths.h"
#include "TextFormat.h"

namespace quillmar::app {

namespace {
Date toDate(const QDateTime& time) {
    return Date(std::chrono::milliseconds(time.toMSecsSinceEpoch()));
}

QString monthAndDay(QDate day) { return QLocale().toString(day, QStringLiteral("MMM d")); }

// Where the removed item lay, as the item lists show it: an item's id is its path, or a path
// behind a kind ("worktree:/…"); ids of other kinds name no place.
std::string place(const ActionResult& entry) {
    // For "worktree:/src/app" the search finds the colon, and the text after it, "/src/app", keeps
    // its leading slash. An id without ":/" gives an empty place.
    const std::string& id = entry.itemID;
    if (id.starts_with('/')) return Paths::pretty(id);
    const size_t colon = id.find(":/");
    return colon == std::string::npos ? std::string() : Paths::pretty(std::string_view(id).substr(colon + 1));
}

// The folded limits are tied to the buttons: failuresButton appears from 3 entries and
// recentButton from 13, one more than is shown when folded. Change a limit and its button's
// threshold together.
constexpr size_t failuresFolded = 2;
constexpr size_t failuresUnfolded = 50;
constexpr size_t recentFolded = 12;
constexpr size_t recentUnfolded = 300;
}  // namespace

// --- Pure figures -------------------------------------------------------------------------------

namespace ActivityFigures {

QDate localDay(Date date) { return localTime(date).date(); }

QDate weekStart(QDate day, Qt::DayOfWeek firstDay) {
    // Adding 7 keeps the left side of % from going negative, which would move the day forwards.
    // With weeks starting on Sunday (7), a Thursday (4) gives (4 - 7 + 7) % 7 = 4, four days back
    // to Sunday.
    return day.addDays(-((day.dayOfWeek() - static_cast<int>(firstDay) + 7) % 7));
}

// Sums the freed bytes by the first day of their unit, then reads out a fixed run of 14 days or 12
// weeks, oldest first and ending with the current one. Units without entries come out as 0, and
// entries outside the run are summed but never looked up.
std::vector<Bucket> buckets(const std::vector<ActionResult>& log, bool byWeek, QDate today, Qt::DayOfWeek firstDay) {
    auto unitStart = [&](QDate day) { return byWeek ? weekStart(day, firstDay) : day; };
    std::map<QDate, uint64_t> totals;
    for (const ActionResult& entry : log)
        if (entry.freedBytes() > 0) totals[unitStart(localDay(entry.date))] += entry.freedBytes();
    // The current unit starts by the same rule as the keys of totals. Stepping back by 7 from a
    // week's start lands on another week's start, so the lookups below match exactly.
    const QDate current = unitStart(today);
    const int count = byWeek ? 12 : 14;
    std::vector<Bucket> result;
    for (int i = count - 1; i >= 0; --i) {
        const QDate start = current.addDays(-static_cast<qint64>(i) * (byWeek ? 7 : 1));
        const auto total = totals.find(start);
        result.push_back({start, total == totals.end() ? 0 : total->second});
    }
    return result;
}

// The strict comparison keeps the earliest of equal buckets. An empty list, or one where nothing
// was freed, has no peak.
std::optional<size_t> peak(const std::vector<Bucket>& buckets) {
    std::optional<size_t> best;
    for (size_t i = 0; i < buckets.size(); ++i)
        if (!best || buckets[i].bytes > buckets[*best].bytes) best = i;
    if (!best || buckets[*best].bytes == 0) return std::nullopt;
    return best;
}

// Picks a step of 1, 2, 5 or 10 times a power of ten and counts up from 0 until highest is
// covered. For 7.3 with 4 desired, raw is 1.825, the step becomes 2 and the ticks are 0, 2, 4, 6,
// 8. There are at least two ticks and the last is above 0, so callers may divide by it.
std::vector<double> axisTicks(double highest, int desired) {
    // Zero has no logarithm, so it is scaled as 1. The negated test catches NaN as well.
    if (!(highest > 0)) highest = 1;
    const double raw = highest / std::max(desired, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / power;
    const double step = (fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10) * power;
    std::vector<double> ticks;
    // The small allowance absorbs rounding: a quotient of 3.0000000001 gives 3 steps rather than a
    // fourth, empty one.
    const int steps = static_cast<int>(std::ceil(highest / step - 1e-9));
    for (int i = 0; i <= steps; ++i) ticks.push_back(step * i);
    return ticks;
}

std::string axisLabel(double gigabytes) {
    if (gigabytes == 0) return "0";
    char text[32];
    std::snprintf(text, sizeof text, gigabytes >= 1 ? "%.0f GB" : "%.1f GB", gigabytes);
    return text;
}

size_t shownCount(size_t total, bool unfolded, size_t collapsed, size_t expanded) {
    return std::min(total, unfolded ? expanded : collapsed);
}

uint64_t freedAll(const std::vector<ActionResult>& log) {
    uint64_t sum = 0;
    for (const ActionResult& entry : log) sum += entry.freedBytes();
    return sum;
}

uint64_t trashedAll(const std::vector<ActionResult>& log) {
    uint64_t sum = 0;
    for (const ActionResult& entry : log) sum += entry.trashedBytes();
    return sum;
}

// Counts from the first of the current calendar month, not over the last 30 days: on the 3rd it
// covers three days.
uint64_t freedMonth(const std::vector<ActionResult>& log, QDate today) {
    const QDate first(today.year(), today.month(), 1);
    uint64_t sum = 0;
    for (const ActionResult& entry : log)
        if (localDay(entry.date) >= first) sum += entry.freedBytes();
    return sum;
}

// Adds up the size of successful entries, where the totals above use freedBytes or trashedBytes,
// so the sums need not agree with them. Categories at 0 are left out and the largest comes first;
// biggestSource and categories rely on both.
std::vector<std::pair<Category, uint64_t>> byCategory(const std::vector<ActionResult>& log) {
    std::map<Category, uint64_t> sums;
    for (const ActionResult& entry : log)
        if (entry.ok) sums[entry.category] += entry.size;
    std::vector<std::pair<Category, uint64_t>> result;
    for (const auto& [category, bytes] : sums)
        if (bytes > 0) result.emplace_back(category, bytes);
    std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return result;
}

// A total of 0 is divided as 1. Each share is rounded by itself, so three equal parts show 33 each
// and add up to 99.
int64_t share(uint64_t bytes, uint64_t total) {
    return std::lround(static_cast<double>(bytes) / static_cast<double>(std::max<uint64_t>(total, 1)) * 100.0);
}

QString dayLabel(QDate day, QDate today) {
    if (day == today) return QStringLiteral("Today");
    if (day == today.addDays(-1)) return QStringLiteral("Yesterday");
    return QLocale().toString(day, QStringLiteral("dddd, MMM d"));
}

}  // namespace ActivityFigures

// --- Controller ---------------------------------------------------------------------------------

using namespace ActivityFigures;

ActivityController::ActivityController(QObject* parent) : QObject(parent), model_(AppModel::shared()) {
    Q_ASSERT(model_);
    // No signal announces the state at construction, hence the direct reload that follows.
    connect(model_, &AppModel::cleaningChanged, this, &ActivityController::reload);
    reload();
}

void ActivityController::reload() {
    // The log is not read while a clean is running; the next cleaningChanged calls this again.
    if (model_->cleaning()) return;
    // Only the newest read counts, as a new load replaces the one before it.
    const int generation = ++loadGeneration_;
    runInBackground(this, [] { return ActivityLog::load(); }, [this, generation](std::vector<ActionResult> log) {
        // If a second reload starts before the first has delivered, the counter stands at 2 and
        // the result carrying 1 is dropped, whichever arrives first.
        if (generation != loadGeneration_) return;
        setLog(std::move(log));
        // Sent after changed, so the getters already answer from the new log.
        emit loaded();
    });
}

void ActivityController::setLog(std::vector<ActionResult> log) {
    log_ = std::move(log);
    emit changed();
}

// A set now_ takes the place of the system clock. The conversion to local time comes before taking
// the date, because entries are sorted into local days too.
QDate ActivityController::today() const { return (now_ ? *now_ : QDateTime::currentDateTime()).toLocalTime().date(); }

void ActivityController::setSearch(const QString& search) {
    if (search == search_) return;
    search_ = search;
    emit changed();
}

void ActivityController::setByWeek(bool byWeek) {
    if (byWeek == byWeek_) return;
    byWeek_ = byWeek;
    emit changed();
}

QString ActivityController::freedAllText() const { return q(Format::bytes(ActivityFigures::freedAll(log_))); }

QString ActivityController::trashedAllText() const {
    const uint64_t trashed = ActivityFigures::trashedAll(log_);
    return trashed == 0 ? QString() : q(Format::bytes(trashed));
}

// The start date covers all entries, failed ones included, while the count and the last clean
// cover successes only. A failure on March 1 and a success on March 5 read "1 item since Mar 1".
// The dates are compared one by one, so the log's order doesn't matter here.
QString ActivityController::summaryText() const {
    if (log_.empty()) return {};
    int64_t succeeded = 0;
    std::optional<Date> latest;
    Date earliest = log_.front().date;
    for (const ActionResult& entry : log_) {
        earliest = std::min(earliest, entry.date);
        if (!entry.ok) continue;
        ++succeeded;
        if (!latest || entry.date > *latest) latest = entry.date;
    }
    QString text = groupedNumber(succeeded) + (succeeded == 1 ? QStringLiteral(" item") : QStringLiteral(" items")) +
                   QStringLiteral(" since ") + monthAndDay(localDay(earliest));
    if (latest) {
        const std::string ago = now_ ? Format::ago(latest, toDate(*now_)) : Format::ago(latest);
        text += QStringLiteral(" · last clean ") + q(ago);
    }
    return text;
}

QString ActivityController::monthText() const { return q(Format::bytes(ActivityFigures::freedMonth(log_, today()))); }

QString ActivityController::biggestSource() const {
    const auto kinds = byCategory(log_);
    return kinds.empty() ? QString() : q(CategoryInfo::rawValue(kinds.front().first));
}

QString ActivityController::chartSubtitle() const {
    return byWeek_ ? QStringLiteral("Last 12 weeks") : QStringLiteral("Last 14 days");
}

QVariantList ActivityController::bars() const {
    const auto all = ActivityFigures::buckets(log_, byWeek_, today(), QLocale().firstDayOfWeek());
    double highest = 0;
    for (const Bucket& bucket : all) highest = std::max(highest, static_cast<double>(bucket.bytes) / 1e9);
    // Heights are relative to the top tick, not to the highest bar: 6 GB under an axis ending at 8
    // gives 0.75. With nothing freed the top is still above 0.
    const double top = axisTicks(highest).back();
    const auto peakIndex = peak(all);
    QVariantList bars;
    for (size_t i = 0; i < all.size(); ++i) {
        const double gigabytes = static_cast<double>(all[i].bytes) / 1e9;
        // Every second bar is marked, counting back from the newest.
        const bool marked = (all.size() - 1 - i) % 2 == 0;
        // An empty peakIndex equals no i, so no bar gets a peak text when nothing was freed. Of 14
        // bars, those at 13, 11 and so on down to 1 carry a label.
        bars.append(QVariantMap{{"height", gigabytes / top},
                                {"zero", all[i].bytes == 0},
                                {"peak", peakIndex == i ? q(Format::bytes(all[i].bytes)) : QString()},
                                {"label", marked ? monthAndDay(all[i].start) : QString()}});
    }
    return bars;
}

// Must use the same buckets, unit and axisTicks call as bars; otherwise the grid lines would no
// longer measure the bars.
QVariantList ActivityController::ticks() const {
    double highest = 0;
    for (const Bucket& bucket : ActivityFigures::buckets(log_, byWeek_, today(), QLocale().firstDayOfWeek()))
        highest = std::max(highest, static_cast<double>(bucket.bytes) / 1e9);
    const auto values = axisTicks(highest);
    QVariantList ticks;
    for (double value : values)
        ticks.append(QVariantMap{{"height", value / values.back()}, {"label", q(axisLabel(value))}});
    return ticks;
}

// Walks the log backwards, so the entries added last come first and are the ones that stay visible
// when folded.
std::vector<ActionResult> ActivityController::failureList() const {
    std::vector<ActionResult> failed;
    for (auto entry = log_.rbegin(); entry != log_.rend(); ++entry)
        if (!entry->ok) failed.push_back(*entry);
    return failed;
}

bool ActivityController::hasFailures() const {
    return std::any_of(log_.begin(), log_.end(), [](const ActionResult& entry) { return !entry.ok; });
}

QString ActivityController::failuresSubtitle() const {
    const size_t n = failureList().size();
    return QString::number(n) + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items")) +
           QStringLiteral(". Nothing was changed for these.");
}

QString ActivityController::failuresButton() const {
    const size_t n = failureList().size();
    if (n < 3) return {};
    return showAllFailures_ ? QStringLiteral("Show fewer") : QStringLiteral("Show all ") + QString::number(n);
}

QVariantList ActivityController::failures() const {
    const auto failed = failureList();
    QVariantList rows;
    for (size_t i = 0; i < shownCount(failed.size(), showAllFailures_, failuresFolded, failuresUnfolded); ++i)
        rows.append(QVariantMap{{"title", q(failed[i].title)},
                                {"message", q(failed[i].message.value_or("Unknown error"))}});
    return rows;
}

// The two figures have different bases: share is the part of the sum, fraction the part of the
// largest category. Sums of 60, 30 and 10 give 60%, 30% and 10%, but fractions of 1, 0.5 and about
// 0.17.
QVariantList ActivityController::categories() const {
    const auto kinds = byCategory(log_);
    uint64_t total = 0;
    for (const auto& kind : kinds) total += kind.second;
    QVariantList rows;
    for (const auto& [category, bytes] : kinds) {
        rows.append(QVariantMap{{"symbol", q(CategoryInfo::symbol(category))},
                                {"name", q(CategoryInfo::rawValue(category))},
                                {"bytes", q(Format::bytes(bytes))},
                                {"share", QString::number(share(bytes, total)) + QLatin1Char('%')},
                                {"fraction", static_cast<double>(bytes) / static_cast<double>(kinds.front().second)}});
    }
    return rows;
}

std::vector<ActionResult> ActivityController::recentList() const {
    std::vector<ActionResult> recent;
    for (auto entry = log_.rbegin(); entry != log_.rend(); ++entry) {
        if (!entry->ok) continue;
        // An empty search keeps every success; otherwise the title or the message must contain the
        // text in any letter case.
        const bool matches = search_.isEmpty() || q(entry->title).contains(search_, Qt::CaseInsensitive) ||
                             (entry->message && q(*entry->message).contains(search_, Qt::CaseInsensitive));
        if (matches) recent.push_back(*entry);
    }
    return recent;
}

QString ActivityController::recentButton() const {
    // Counts after the search filter, so a narrow search can make the button disappear.
    if (recentList().size() < 13) return {};
    return showAllRecent_ ? QStringLiteral("Show fewer") : QStringLiteral("Show all");
}

QVariantList ActivityController::recentGroups() const {
    const auto recent = recentList();
    // The limit applies to entries before they are grouped by day, so the last group may show only
    // part of its day.
    const size_t shown = shownCount(recent.size(), showAllRecent_, recentFolded, recentUnfolded);
    // Newest day first; inside a day the list's own order.
    std::map<QDate, QVariantList, std::greater<>> days;
    for (size_t i = 0; i < shown; ++i) {
        const ActionResult& entry = recent[i];
        const QDateTime time = localTime(entry.date);
        days[time.date()].append(QVariantMap{
            {"symbol", q(CategoryInfo::symbol(entry.category))},
            {"title", q(entry.title)},
            {"place", q(place(entry))},
            {"size", entry.size > 0 ? q(Format::bytes(entry.size)) : QStringLiteral("—")},
            {"help", q(CategoryInfo::rawValue(entry.category)) + QStringLiteral(" · ") +
                         QLocale().toString(time.time(), QLocale::ShortFormat) +
                         (entry.movedToTrash() ? QStringLiteral(" · moved to the Trash") : QString())}});
    }
    QVariantList groups;
    for (const auto& [day, rows] : days)
        groups.append(QVariantMap{{"heading", dayLabel(day, today()).toUpper()}, {"rows", rows}});
    return groups;
}

// The choice lives outside the log, so a reload leaves the list folded or unfolded as it was.
void ActivityController::toggleFailures() {
    showAllFailures_ = !showAllFailures_;
    emit changed();
}

void ActivityController::toggleRecent() {
    showAllRecent_ = !showAllRecent_;
    emit changed();
}

}  // namespace quillmar::app
