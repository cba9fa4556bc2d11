/*
 * Shows the model's quarantine as display rows and turns a row's id back into an entry when the
 * user acts. Restoring goes straight to the model, while deleting waits in the confirmation until
 * confirm() runs it. Changes return through quarantineChanged, which rebuilds the rows.
 */
#include "QuarantineController.h"

#include "Format.h"
#include "Paths.h"
#include "ProtectionModel.h"
#include "TextFormat.h"

namespace quillmar::app {

QuarantineController::QuarantineController(QObject* parent) : QuarantineController(appProtection(), parent) {}

QuarantineController::QuarantineController(ProtectionModel& model, QObject* parent)
    : QObject(parent), model_(model), confirmation_([this] { emit confirmationChanged(); }) {
    connect(&model_, &ProtectionModel::quarantineChanged, this, &QuarantineController::refreshQuarantine);
    refreshQuarantine();
}

void QuarantineController::setActive(bool active) {
    // A repeated value stops here, so it neither drops an open question nor reads the store again.
    if (active_ == active) return;
    active_ = active;
    confirmation_.clear();
    if (active_) model_.reloadQuarantine();
    emit activeChanged();
}

void QuarantineController::refreshQuarantine() {
    QVariantList rows;
    for (const QuarantineEntry& entry : model_.quarantine()) {
        rows.append(QVariantMap{{"id", q(entry.id)},
                                {"name", display(entry.name())},
                                {"from", QStringLiteral("From ") + display(Paths::pretty(entry.originalPath))},
                                {"reason", q(entry.reason + " \u00b7 " + Format::ago(entry.date))},
                                {"size", q(Format::bytes(entry.size))}});
    }
    QVariantMap map{{"rows", rows}};
    // The rows hold an age text, so unchanged entries can still differ from the last map once time
    // has passed.
    if (map == quarantine_) return;
    quarantine_ = map;
    emit quarantineChanged();
}

namespace {
// The result points into the given vector and holds only until that vector changes; null means the
// id is no longer there.
const QuarantineEntry* findEntry(const std::vector<QuarantineEntry>& entries, const QString& id) {
    const std::string wanted = id.toStdString();
    for (const QuarantineEntry& entry : entries)
        if (entry.id == wanted) return &entry;
    return nullptr;
}
}  // namespace

void QuarantineController::restoreEntry(const QString& id) {
    // A copy is passed, so the entry stays valid even if the model's list changes during the call.
    if (const QuarantineEntry* entry = findEntry(model_.quarantine(), id)) model_.restore(QuarantineEntry(*entry));
}

void QuarantineController::askDelete(const QString& id) {
    const QuarantineEntry* entry = findEntry(model_.quarantine(), id);
    if (!entry) return;
    // The entry is captured by value because the list may be reloaded while the dialog is open,
    // which would leave a pointer dangling. Yes deletes the entry that was asked about, not
    // whatever then has its place.
    confirmation_.ask(q("Delete \u201c" + entry->name() + "\u201d permanently?"), QStringLiteral("This can't be undone."),
                      QStringLiteral("Delete"), true, [this, chosen = *entry] { model_.deleteForever(chosen); });
}

void QuarantineController::confirm() { confirmation_.confirm(); }
void QuarantineController::dismissConfirmation() { confirmation_.clear(); }

}  // namespace quillmar::app
