/*
 * Turns the model's audited startup items into one map for the view to draw, and carries the
 * user's commands to the model, the file manager or the desktop. A change of the items, the audit
 * state, the choice or the filter ends in refreshStartup(), which rebuilds the whole map and
 * announces it only if it differs from the last. The choice is kept as an id and looked up afresh
 * each time, so it survives an audit that replaces the items. Switching off takes two steps:
 * askDisable() puts the question together with its action, and confirm() or dismissConfirmation()
 * answers it.
 */
#include "StartupItemsController.h"

#include "Format.h"
#include "Paths.h"
#include "Platform/FileManager.h"
#include "Platform/Workspace.h"
#include "ProtectionModel.h"
#include "ProtectionTexts.h"
#include "TextFormat.h"

namespace quillmar::app {

StartupItemsController::StartupItemsController(QObject* parent) : StartupItemsController(appProtection(), parent) {}

// The model is held by reference and must outlive the controller. The callback lets the pending
// question report its changes through this object's own signal.
StartupItemsController::StartupItemsController(ProtectionModel& model, QObject* parent)
    : QObject(parent), model_(model), confirmation_([this] { emit confirmationChanged(); }) {
    connect(&model_, &ProtectionModel::itemsChanged, this, &StartupItemsController::refreshStartup);
    // The audit state matters by itself: an audit that ends without finding items must still turn
    // "waiting" into "empty".
    connect(&model_, &ProtectionModel::auditingChanged, this, &StartupItemsController::refreshStartup);
    // The model may already hold items, and no signal would come for those.
    refreshStartup();
}

void StartupItemsController::setActive(bool active) {
    // Writing the same value again must not wipe the user's choice and filter.
    if (active_ == active) return;
    active_ = active;
    // Each visit starts again from the tab's initial view state.
    startupSelection_.reset();
    onlyUnusual_ = false;
    // The question belongs to the choice just dropped, so it goes with it.
    confirmation_.clear();
    emit activeChanged();
    // The choice and the filter were set directly above, so the map still shows the old ones until
    // this rebuild.
    refreshStartup();
}

void StartupItemsController::refreshStartup() {
    const auto& items = model_.items();
    // These pointers lead into the model's own vector, so they are used within this call and not
    // kept.
    std::vector<const PersistenceItem*> visible;
    for (const PersistenceItem& item : items)
        if (!onlyUnusual_ || item.verdict != Verdict::ok) visible.push_back(&item);
    QVariantMap map{{"onlyUnusual", onlyUnusual_}, {"auditing", model_.auditing()}};
    // "waiting" looks at all items, not the filtered ones. With 12 known items a new audit keeps
    // the list on screen, and if the filter hides all 12 the state is "empty", not "waiting".
    map["state"] = model_.auditing() && items.empty() ? QStringLiteral("waiting")
                   : visible.empty()                  ? QStringLiteral("empty")
                                                      : QStringLiteral("list");
    map["emptyMessage"] = onlyUnusual_ ? QStringLiteral("Every startup item looks normal.")
                                       : QStringLiteral("No startup items found.");
    QVariantList rows;
    // Headers and items share one flat list: groups follow the order of allCases, and items keep
    // the model's order within a group. With 2 visible items of one kind, none of the next and 1
    // of a third, the list has 5 rows: header, item, item, header, item.
    for (PersistenceKind kind : PersistenceKindInfo::allCases) {
        std::vector<const PersistenceItem*> ofKind;
        for (const PersistenceItem* item : visible)
            if (item->kind == kind) ofKind.push_back(item);
        if (ofKind.empty()) continue;
        rows.append(QVariantMap{{"header", true},
                                {"symbol", q(PersistenceKindInfo::symbol(kind))},
                                {"title", q(PersistenceKindInfo::rawValue(kind)) +
                                              QStringLiteral("  %1").arg(ofKind.size())}});
        for (const PersistenceItem* item : ofKind) {
            // A flagged item shows its first flag in the verdict's color; one without flags shows
            // its subtitle, or an empty line if it has none.
            const bool flagged = !item->flags.empty();
            rows.append(QVariantMap{
                {"header", false},
                {"id", display(item->id)},
                {"title", display(item->title)},
                {"off", item->disabled},
                {"line", q(flagged ? item->flags.front() : item->subtitle.value_or(""))},
                {"lineColor", flagged ? q(ProtectionTexts::verdictColor(item->verdict)) : QStringLiteral("secondary")},
                {"verdictColor", q(ProtectionTexts::verdictColor(item->verdict))},
                {"badge", item->verdict == Verdict::ok ? QString() : q(ProtectionTexts::verdictLabel(item->verdict))},
                {"selected", startupSelection_ == item->id}});
        }
    }
    map["rows"] = rows;

    // Searches all items rather than the visible ones, so turning on the filter does not close the
    // detail of an item it hides. If the chosen id is gone, the detail closes but the id is kept,
    // and the detail returns if a later audit finds the item again.
    const PersistenceItem* chosen = nullptr;
    for (const PersistenceItem& item : items)
        if (startupSelection_ == item.id) {
            chosen = &item;
            break;
        }
    map["hasDetail"] = chosen != nullptr;
    if (chosen) {
        const PersistenceItem& item = *chosen;
        QVariantMap detail{{"kind", q(PersistenceKindInfo::rawValue(item.kind))},
                           {"symbol", q(PersistenceKindInfo::symbol(item.kind))},
                           {"title", display(item.title)},
                           {"verdict", q(ProtectionTexts::verdictLabel(item.verdict))},
                           {"verdictColor", q(ProtectionTexts::verdictColor(item.verdict))},
                           {"off", item.disabled},
                           {"flagColor", item.verdict == Verdict::suspicious ? QStringLiteral("careful")
                                                                             : QStringLiteral("review")}};
        QStringList flags, details;
        for (const std::string& flag : item.flags) flags.append(display(flag));
        for (const std::string& line : item.details) details.append(display(line));
        detail["flags"] = flags;
        detail["details"] = details;
        QVariantList fields;
        // Fields appear in the order of these calls, and a missing optional value leaves its field
        // out altogether. Titles are put in capitals here, so callers pass them in normal case.
        auto field = [&](const QString& title, const QString& value, const QString& extra = {}, bool mono = false) {
            fields.append(QVariantMap{{"title", title.toUpper()}, {"value", value}, {"extra", extra}, {"mono", mono}});
        };
        if (item.signing) {
            field(QStringLiteral("Signature"), q(item.signing->summary()),
                  item.signing->teamID ? q("Team ID " + *item.signing->teamID) : QString());
        }
        if (item.executable) {
            QStringList arguments;
            for (const std::string& argument : item.arguments) arguments.append(display(argument));
            field(QStringLiteral("Runs"), display(Paths::pretty(*item.executable)), arguments.join(QLatin1Char(' ')), true);
        }
        if (item.runAtLoad || item.keepAlive)
            field(QStringLiteral("When"), q(ProtectionTexts::whenText(item.runAtLoad, item.keepAlive)));
        if (item.installed)
            field(QStringLiteral("Added or changed"),
                  dayMonthYear(localTime(*item.installed).date()) + QStringLiteral(" (") + q(Format::ago(item.installed)) +
                      QStringLiteral(")"));
        if (item.path) field(QStringLiteral("Settings file"), display(Paths::pretty(*item.path)));
        detail["fields"] = fields;
        // Both reveal buttons depend on what is on disk at the time of this rebuild.
        detail["canRevealFile"] = item.path && Paths::exists(*item.path);
        // When the program and the settings file are the same path, one button is enough, so only
        // the file's is offered.
        detail["canRevealProgram"] =
            item.executable && Paths::exists(*item.executable) && (!item.path || *item.path != *item.executable);
        detail["canDisable"] = item.canDisable();
        detail["disableHelp"] = ProtectionTexts::needsAdmin(item.kind)
                                    ? QStringLiteral("Needs your password")
                                    : QStringLiteral("Stops it and moves its settings file to Quarantine");
        detail["browserExtension"] = item.kind == PersistenceKind::browserExtension;
        detail["loginItem"] = item.kind == PersistenceKind::loginItem;
        map["detail"] = detail;
    }
    // An audit that changes nothing on show sends no signal, so the view keeps its rows as they
    // are.
    if (map == startup_) return;
    // Stored before the signal, because its listeners read startup() straight away.
    startup_ = map;
    emit startupChanged();
}

void StartupItemsController::selectStartup(const QString& id) {
    startupSelection_ = id.toStdString();
    refreshStartup();
}

void StartupItemsController::setOnlyUnusual(bool value) {
    onlyUnusual_ = value;
    refreshStartup();
}

// Does nothing while an audit runs, so repeated presses do not start a second one.
void StartupItemsController::checkAgain() {
    if (!model_.auditing()) model_.audit(true);
}

namespace {
// An empty optional equals no string, so with nothing chosen this returns null without a separate
// test. The result points into the given vector and holds only until that changes.
const PersistenceItem* findItem(const std::vector<PersistenceItem>& items, const std::optional<std::string>& id) {
    for (const PersistenceItem& item : items)
        if (id == item.id) return &item;
    return nullptr;
}
}  // namespace

void StartupItemsController::askDisable() {
    const PersistenceItem* item = findItem(model_.items(), startupSelection_);
    // Checked here as well as in the map's "canDisable", since QML can call this whatever the
    // button shows.
    if (!item || !item->canDisable()) return;
    // The action captures a copy of the item, not the pointer. An audit may replace the model's
    // items before the user answers, and the answer must apply to the item named in the question
    // even if the choice has moved on.
    confirmation_.ask(q("Switch off \u201c" + item->title + "\u201d?"), q(ProtectionTexts::disableMessage(item->kind)),
                      QStringLiteral("Switch off and quarantine"), false,
                      [this, chosen = *item] { model_.disable(chosen); });
}

// Does nothing when no item is chosen or the chosen one has no settings file.
void StartupItemsController::revealSettingsFile() {
    if (const PersistenceItem* item = findItem(model_.items(), startupSelection_); item && item->path)
        FileManager::reveal(*item->path);
}

void StartupItemsController::revealProgram() {
    if (const PersistenceItem* item = findItem(model_.items(), startupSelection_); item && item->executable)
        FileManager::reveal(*item->executable);
}

void StartupItemsController::openLoginItemsSettings() {
    // Login items here are the desktop's autostart entries, which have no settings page of their
    // own: their folder is where they are managed.
    Workspace::openPath(Paths::inUserFolder(Paths::UserFolder::config, "autostart"));
}

void StartupItemsController::confirm() { confirmation_.confirm(); }
void StartupItemsController::dismissConfirmation() { confirmation_.clear(); }

}  // namespace quillmar::app
