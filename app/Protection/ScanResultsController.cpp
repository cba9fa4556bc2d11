/*
 * Publishes the model's detections as rows, together with the text for an empty list and whether
 * to offer a scan. Each action looks its detection up again by id, so a row that has gone stale
 * does nothing. Revealing, copying the path and dismissing act at once; quarantining first goes
 * through the confirmation.
 */
#include "ScanResultsController.h"

#include "Format.h"
#include "Paths.h"
#include "Platform/Clipboard.h"
#include "Platform/FileManager.h"
#include "ProtectionModel.h"
#include "ProtectionTexts.h"
#include "TextFormat.h"

namespace quillmar::app {

namespace {
Date now() { return std::chrono::system_clock::now(); }
}  // namespace

ScanResultsController::ScanResultsController(QObject* parent) : ScanResultsController(appProtection(), parent) {}

ScanResultsController::ScanResultsController(ProtectionModel& model, QObject* parent)
    : QObject(parent), model_(model), confirmation_([this] { emit confirmationChanged(); }) {
    // One loop can connect all three because the signals have the same signature. The summary
    // feeds the empty text and the scanning state feeds offerScan, so both must refresh the map
    // even when the detections stay the same.
    for (auto signal : {&ProtectionModel::detectionsChanged, &ProtectionModel::lastSummaryChanged,
                        &ProtectionModel::scanningChanged})
        connect(&model_, signal, this, &ScanResultsController::refreshResults);
    refreshResults();
}

void ScanResultsController::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    // An open question is dropped on every switch, so it can't reappear when the user comes back
    // to the tab.
    confirmation_.clear();
    emit activeChanged();
}

void ScanResultsController::quickScan() { model_.startScan(MalwareScan::Mode::quick); }

void ScanResultsController::refreshResults() {
    QVariantMap map;
    QVariantList rows;
    for (const Detection& detection : model_.detections()) {
        // The name and path are prepared for display only; actions use the id and take the raw
        // path from the model.
        rows.append(QVariantMap{{"id", q(detection.id())},
                                {"name", display(Paths::lastComponent(detection.path))},
                                {"path", display(Paths::pretty(detection.path))},
                                {"rule", q(detection.engine + ": " + detection.signature)},
                                {"size", q(Format::bytes(detection.size))}});
    }
    map["rows"] = rows;
    // The empty texts are filled in even when there are rows, so the map has the same keys in
    // every state.
    const auto [title, message] = ProtectionTexts::resultsEmpty(model_.lastSummary(), now());
    map["emptyTitle"] = q(title);
    map["emptyMessage"] = q(message);
    map["offerScan"] = !model_.scanning();
    // The map is compared whole, so a signal that alters nothing shown causes no update. The empty
    // message includes the scan's age, so it can differ with time alone.
    if (map == results_) return;
    results_ = map;
    emit resultsChanged();
}

namespace {
// Returns the first match as a pointer into the given vector, usable only until that vector
// changes, or null for an unknown id.
const Detection* findDetection(const std::vector<Detection>& detections, const QString& id) {
    const std::string wanted = id.toStdString();
    for (const Detection& detection : detections)
        if (detection.id() == wanted) return &detection;
    return nullptr;
}
}  // namespace

void ScanResultsController::revealDetection(const QString& id) {
    if (const Detection* d = findDetection(model_.detections(), id)) FileManager::reveal(d->path);
}

void ScanResultsController::copyDetectionPath(const QString& id) {
    if (const Detection* d = findDetection(model_.detections(), id)) Clipboard::copy(d->path);
}

void ScanResultsController::dismissDetection(const QString& id) {
    // Dismissing may take the detection out of the list the pointer leads into, so the model gets
    // a copy of its own.
    if (const Detection* d = findDetection(model_.detections(), id)) model_.dismiss(Detection(*d));
}

void ScanResultsController::askQuarantine(const QString& id) {
    const Detection* d = findDetection(model_.detections(), id);
    if (!d) return;
    // The question keeps its own copy of the detection, since a scan or a dismissal may change the
    // list before the user answers. The false marks the action as not destructive, as the file can
    // be restored.
    confirmation_.ask(q("Quarantine \u201c" + Paths::lastComponent(d->path) + "\u201d?"),
                      QStringLiteral("It moves to a locked folder and can't run. You can restore it from Quarantine."),
                      QStringLiteral("Quarantine"), false, [this, chosen = *d] { model_.quarantineDetection(chosen); });
}

void ScanResultsController::confirm() { confirmation_.confirm(); }
void ScanResultsController::dismissConfirmation() { confirmation_.clear(); }

}  // namespace quillmar::app
