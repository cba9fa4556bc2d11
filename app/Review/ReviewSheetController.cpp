/*
 * Turns the central model's review and clean state into the texts, rows and button states of one
 * sheet, and passes the user's answers back to the model. Most of it is worked out on demand from
 * face(), which tells the plan, the running clean and the finished one apart. The controller
 * itself stores little more than a copy of the items, whether the clean was started and the tick
 * for Careful items, and a new review resets these. The model's signals all end in the single
 * changed(), on which the view reads its properties again.
 */
#include "ReviewSheetController.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "AppModel.h"
#include "DedupedSize.h"
#include "Format.h"
#include "Paths.h"
#include "Text.h"
#include "TextFormat.h"

namespace quillmar::app {

namespace {
QString text(const std::string& value) { return QString::fromStdString(value); }
QString bytes(uint64_t count) { return text(Format::bytes(count)); }

// An action that matches none of the tests gets the cloud symbol, so a new kind of action needs
// its own line before the last.
std::string symbolOf(const CleanAction& action) {
    using A = CleanAction;
    if (action.as<A::Delete>() || action.as<A::DeleteContents>()) return "xmark.bin";
    if (action.as<A::Trash>() || action.as<A::TrashDuplicate>()) return "trash";
    if (action.as<A::Command>()) return "terminal";
    if (action.as<A::RemoveWorktree>()) return "arrow.triangle.branch";
    return "icloud.and.arrow.up";
}

QString lines(const std::vector<std::string>& texts) {
    QStringList shown;
    for (const std::string& line : texts) shown.append(text(line));
    return shown.join(QLatin1Char('\n'));
}

// Being recoverable is what counts as going to the Trash here; the headline and the Clean button's
// title both build on this test.
bool movesToTrash(const CleanItem& item) { return item.action.isRecoverable(); }

// The items that go to the Trash, and the others, whose space is freed (or handed to a tool).
std::pair<std::vector<CleanItem>, std::vector<CleanItem>> splitByTrash(const std::vector<CleanItem>& items) {
    std::pair<std::vector<CleanItem>, std::vector<CleanItem>> split;
    for (const CleanItem& item : items) (movesToTrash(item) ? split.first : split.second).push_back(item);
    return split;
}

// The folder an item lies in, as the user knows it ("~/Pictures/2024"): copies and large files
// often share a name, so a bare name does not say which one goes. Empty for items without a path.
QString placeOf(const CleanItem& item) {
    return item.path ? display(Paths::pretty(Paths::parent(*item.path))) : QString();
}

// The line under a row's title: what happens to it, and where it lies.
QString withPlace(const QString& caption, const CleanItem& item) {
    const QString place = placeOf(item);
    return place.isEmpty() ? caption : caption + QStringLiteral(" \u00b7 in ") + place;
}

// Adds the sizes as they stand, without the deduplication the headline uses. The running clean's
// line needs this for its total, since it adds up its finished part the same way.
uint64_t sizeSum(const std::vector<CleanItem>& items) {
    uint64_t total = 0;
    for (const CleanItem& item : items) total += item.size;
    return total;
}
}  // namespace

ReviewSheetController::ReviewSheetController(QObject* parent) : QObject(parent), model_(AppModel::shared()) {
    // The shared model must exist before QML creates this controller, because the methods below
    // use it without a test.
    Q_ASSERT(model_);
    for (auto signal : {&AppModel::cleaningChanged, &AppModel::cleanResultsChanged, &AppModel::cleanPlanChanged,
                        &AppModel::cleanInFlightChanged, &AppModel::cleanStopRequestedChanged,
                        &AppModel::cleanFreedMeasuredChanged})
        connect(model_, signal, this, &ReviewSheetController::changed);
    connect(model_, &AppModel::reviewItemsChanged, this, &ReviewSheetController::reviewItemsChanged);
    // Takes over a review that was set before the connection was made, for which no signal would
    // come.
    reviewItemsChanged();
}

// Every review builds a fresh sheet: nothing ticked, nothing started.
void ReviewSheetController::reviewItemsChanged() {
    const auto& items = model_->reviewItems();
    // No value means no review. An empty list is still a review: the sheet shows, but
    // cleanEnabled() keeps it from starting.
    presented_ = items.has_value();
    // The sheet works on its own copy, which is also what clean() hands to the model.
    items_ = items.value_or(std::vector<CleanItem>{});
    started_ = false;
    confirmedCareful_ = false;
    emit changed();
}

// Any one of these is enough to leave the plan. The model's own fields also cover a clean already
// under way when this controller is created, and the results keep the outcome on show after the
// clean ends.
bool ReviewSheetController::showsProgress() const {
    return started_ || model_->cleaning() || !model_->cleanResults().empty();
}

QString ReviewSheetController::face() const {
    if (!showsProgress()) return QStringLiteral("plan");
    return model_->cleaning() ? QStringLiteral("running") : QStringLiteral("finished");
}

size_t ReviewSheetController::carefulCount() const {
    return static_cast<size_t>(
        std::count_if(items_.begin(), items_.end(), [](const CleanItem& item) { return item.tier == Tier::careful; }));
}

// Counts the items by what happens to them and leaves out kinds with none. Three deletions and two
// moves to the Trash give "3 deleted permanently, 2 moved to Trash. They keep taking space until
// you empty the Trash."
std::string ReviewSheetController::summaryLine(const std::vector<CleanItem>& items) {
    size_t deletes = 0, trashes = 0, commands = 0;
    for (const CleanItem& item : items) {
        using A = CleanAction;
        if (item.action.as<A::Delete>() || item.action.as<A::DeleteContents>()) ++deletes;
        else if (item.action.as<A::Trash>() || item.action.as<A::TrashDuplicate>()) ++trashes;
        else ++commands;
    }
    std::vector<std::string> parts;
    if (deletes > 0) parts.push_back(std::to_string(deletes) + " deleted permanently");
    if (trashes > 0) parts.push_back(std::to_string(trashes) + " moved to Trash");
    if (commands > 0) parts.push_back(Text::counted(int64_t(commands), "cleaned by its own tool", "cleaned by their own tool"));
    std::string line;
    for (const std::string& part : parts) line += (line.empty() ? "" : ", ") + part;
    line += ".";
    if (trashes > 0) line += " They keep taking space until you empty the Trash.";
    return line;
}

// A progress of 0.125 makes 12.5 and so 13, where a plain cast would give 12. The result is not
// limited to 0 to 100, so the caller must pass a fraction of one.
int ReviewSheetController::percent(double progress) {
    return static_cast<int>(std::lround(progress * 100));  // halves away from zero
}

QString ReviewSheetController::headline() const {
    const QString shown = face();
    if (shown == QLatin1String("plan")) {
        // What goes to the Trash frees nothing until the Trash is emptied, so it is never told as freed.
        const auto [trashed, freed] = splitByTrash(items_);
        // With nothing bound for the Trash the whole plan is freed; an empty plan ends here too.
        if (trashed.empty()) return QStringLiteral("This will free about ") + bytes(dedupedSize(items_));
        const QString moved = QStringLiteral("move about ") + bytes(dedupedSize(trashed)) + QStringLiteral(" to the Trash");
        if (freed.empty()) return QStringLiteral("This will ") + moved;
        // In a mixed plan each group is deduplicated by itself, so the two amounts need not add up
        // to the one on the Clean button.
        return QStringLiteral("This will free about ") + bytes(dedupedSize(freed)) + QStringLiteral(" and ") + moved;
    }
    if (shown == QLatin1String("running"))
        return model_->cleanStopRequested() ? QStringLiteral("Stopping…") : QStringLiteral("Cleaning…");
    // From here the amounts are those the results report, no longer those the plan expected.
    uint64_t freed = 0;
    uint64_t trashed = 0;
    for (const ActionResult& result : model_->cleanResults()) {
        freed += result.freedBytes();
        trashed += result.trashedBytes();
    }
    QString said = QStringLiteral("Freed ") + bytes(freed);
    if (trashed > 0) {
        // The first letter is left off so the phrase fits both places: "Freed …, moved … to the
        // Trash", or "Moved … to the Trash" when nothing was freed. If both sums are zero, the
        // text stays "Freed" with a zero size.
        const QString moved = QStringLiteral("oved ") + bytes(trashed) + QStringLiteral(" to the Trash");
        said = freed > 0 ? said + QStringLiteral(", m") + moved : QStringLiteral("M") + moved;
    }
    return (model_->cleanStopRequested() ? QStringLiteral("Stopped. ") : QString()) + said;
}

QString ReviewSheetController::detailLine() const {
    const QString shown = face();
    if (shown == QLatin1String("plan")) return text(summaryLine(items_));
    const auto& results = model_->cleanResults();
    if (shown == QLatin1String("running")) {
        // The sizes are taken from the plan by matching ids. With planned items of 5, 3 and 2 GB
        // and a result for the second, the line tells 3 of 10 GB and 1 of 3 items. Failed items
        // count too, as the line tells how much has been dealt with, not how much succeeded.
        std::unordered_set<std::string> finished;
        for (const ActionResult& result : results) finished.insert(result.itemID);
        uint64_t done = 0;
        for (const CleanItem& item : model_->cleanPlan())
            if (finished.count(item.id)) done += item.size;
        QString line = bytes(done) + QStringLiteral(" of ") + bytes(sizeSum(model_->cleanPlan())) +
                       QStringLiteral(" · ") + QString::number(results.size()) + QStringLiteral(" of ") +
                       QString::number(model_->cleanPlan().size()) + QStringLiteral(" items");
        if (model_->cleanStopRequested()) line += QStringLiteral(" · finishing the items in progress, then stopping");
        return line;
    }
    const auto ok = std::count_if(results.begin(), results.end(), [](const ActionResult& r) { return r.ok; });
    // The size is made signed before subtracting, to match the signed count. Seven results with
    // five successes read "5 done, 2 couldn't be removed (see below)".
    const auto failed = static_cast<qsizetype>(results.size()) - ok;
    QStringList parts{QString::number(ok) + QStringLiteral(" done")};
    if (failed >= 1) parts.append(QString::number(failed) + QStringLiteral(" couldn't be removed (see below)"));
    // Items that were never started are counted by the model, apart from the failures, and are
    // named only when there are some.
    if (const int64_t left = model_->cleanNotStarted(); left >= 1)
        parts.append(QString::number(left) + QStringLiteral(" not started; run the clean again to finish them"));
    // This is the model's measurement of free space, so it can differ from the headline, which
    // adds up the results.
    QString line = parts.join(QStringLiteral(", ")) + QStringLiteral(". Free space went up by ") +
                   bytes(model_->cleanFreedMeasured()) +
                   QStringLiteral(" (the file system can take a minute to report all of it).");
    if (std::any_of(results.begin(), results.end(), [](const ActionResult& r) { return r.trashedBytes() > 0; }))
        line += QStringLiteral(" What went to the Trash still takes its space: empty the Trash to free it.");
    return line;
}

QString ReviewSheetController::percentText() const { return QString::number(percent(progress())) + QLatin1Char('%'); }
double ReviewSheetController::progress() const { return model_->cleanProgress(); }

QVariantList ReviewSheetController::rows() const {
    // Rows in flight stand above the results; when nothing is in flight they add nothing, so one
    // expression serves both the running and the finished face.
    return face() == QLatin1String("plan") ? planRows() : inFlightRows() + resultRows();
}

QVariantList ReviewSheetController::planRows() const {
    // Sorts a copy, so the items keep their own order for clean(). The sort is stable: items of
    // equal size stay in review order and do not change places when the rows are read again.
    std::vector<CleanItem> sorted = items_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const CleanItem& a, const CleanItem& b) { return a.size > b.size; });
    QVariantList rows;
    for (const CleanItem& item : sorted)
        rows.append(QVariantMap{{"kind", QStringLiteral("plan")},
                                {"id", text(item.id)},
                                {"symbol", text(symbolOf(item.action))},
                                {"title", text(item.title)},
                                {"action", text(item.action.summary())},
                                {"caption", withPlace(text(item.action.summary()), item)},
                                {"tier", static_cast<int>(item.tier)},
                                {"sizeText", bytes(item.size)},
                                {"estimate", item.sizeIsEstimate},
                                // What a folder to be emptied holds, when its item lists it (the Trash).
                                {"contents", item.action.as<CleanAction::DeleteContents>() ? lines(item.warnings)
                                                                                            : QString()}});
    return rows;
}

QVariantList ReviewSheetController::inFlightRows() const {
    QVariantList rows;
    // An item handled by a tool says what is being run; the others say that they are being removed
    // and from which folder.
    for (const CleanItem& item : model_->cleanInFlight())
        rows.append(QVariantMap{
            {"kind", QStringLiteral("running")},
            {"id", text(item.id)},
            {"title", text(item.title)},
            {"caption", item.action.runsTool() ? QStringLiteral("Running ") + text(item.action.summary())
                                               : withPlace(QStringLiteral("Removing…"), item)},
            {"sizeText", bytes(item.size)},
            {"estimate", item.sizeIsEstimate}});
    return rows;
}

QVariantList ReviewSheetController::resultRows() const {
    // Failures first, then successes, each newest first.
    QVariantList failed, succeeded;
    const auto& results = model_->cleanResults();
    // With results A done, B failed, C done and D failed, in that order, the rows read D, B, C, A.
    // A result's own message takes precedence over the note about the Trash.
    for (auto it = results.rbegin(); it != results.rend(); ++it)
        (it->ok ? succeeded : failed)
            .append(QVariantMap{{"kind", QStringLiteral("result")},
                                {"id", text(it->itemID)},
                                {"ok", it->ok},
                                {"title", text(it->title)},
                                {"message", it->message ? text(*it->message)
                                            : it->trashedBytes() > 0 ? QStringLiteral("In the Trash until you empty it.")
                                                                     : QString()},
                                {"sizeText", bytes(it->size)}});
    return failed + succeeded;
}

// The box goes away once the clean has started, as a tick could no longer change anything.
bool ReviewSheetController::showsCarefulBox() const { return !started_ && carefulCount() > 0; }

QString ReviewSheetController::carefulLabel() const {
    const size_t count = carefulCount();
    return QStringLiteral("I checked the ") + QString::number(count) + QStringLiteral(" Careful item") +
           (count == 1 ? QString() : QStringLiteral("s"));
}

void ReviewSheetController::setConfirmedCareful(bool value) {
    // Setting the same value again sends no signal, which keeps a check box bound both ways from
    // answering itself.
    if (confirmedCareful_ == value) return;
    confirmedCareful_ = value;
    emit changed();
}

QString ReviewSheetController::cleanTitle() const {
    const auto [trashed, freed] = splitByTrash(items_);
    // "Move" is used only when everything goes to the Trash. A mixed plan says "Clean" with the
    // deduplicated size of all its items, and the headline tells the two parts apart.
    if (!trashed.empty() && freed.empty()) return QStringLiteral("Move ") + bytes(dedupedSize(items_)) + QStringLiteral(" to Trash");
    return QStringLiteral("Clean ") + bytes(dedupedSize(items_));
}

bool ReviewSheetController::cleanEnabled() const {
    // The tick is needed only when the plan holds Careful items, and an empty plan can never be
    // started.
    return !items_.empty() && (carefulCount() == 0 || confirmedCareful_);
}

QString ReviewSheetController::stopTitle() const {
    return model_->cleanStopRequested() ? QStringLiteral("Stopping…") : QStringLiteral("Stop");
}

bool ReviewSheetController::stopEnabled() const { return !model_->cleanStopRequested(); }

void ReviewSheetController::clean() {
    // Tested here and not just on the button, because Return comes in through confirm(). The face
    // also turns away a second call once the clean has begun.
    if (face() != QLatin1String("plan") || !cleanEnabled()) return;
    // Set before the signal and the model's call, so that a call to clean() made in answer to
    // either finds the plan already left.
    started_ = true;
    emit changed();
    model_->clean(items_);
}

void ReviewSheetController::stop() {
    // This only asks: the sheet stays on its running face until the model is no longer cleaning.
    if (model_->cleaning()) model_->setCleanStopRequested(true);
}

void ReviewSheetController::close() {
    // A running clean cannot be left: the sheet is its only view.
    if (model_->cleaning()) return;
    // The model's signal then leads back to reviewItemsChanged(), which hides the sheet and clears
    // its state.
    model_->setReviewItems(std::nullopt);
}

void ReviewSheetController::cancel() {
    if (model_->cleaning()) stop();
    else close();
}

void ReviewSheetController::confirm() {
    // While a clean runs Return does nothing, so a stray key press can neither stop it nor close
    // the sheet.
    const QString shown = face();
    if (shown == QLatin1String("plan")) clean();
    else if (shown == QLatin1String("finished")) close();
}

}  // namespace quillmar::app
