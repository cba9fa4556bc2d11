/*
 * Keeps the tab strip, its counts and the alert in step with the model, and holds a tab's open
 * question. Model signals lead to refreshTabs, which rebuilds the whole list and announces it only
 * if it differs, while the alert's text is read from the model at each call. A question goes from
 * ask to clear or confirm, and both opening and closing it call the owner's callback.
 */
#include "ProtectionScreen.h"

#include "AppModel.h"
#include "DebugHook.h"
#include "ProtectionModel.h"
#include "TextFormat.h"

namespace quillmar::app {

ProtectionModel& appProtection() { return *AppModel::shared()->feature<ProtectionModel>(); }

// --- PendingConfirmation -----------------------------------------------------------------------

void PendingConfirmation::ask(QString title, QString message, QString action, bool destructive,
                              std::function<void()> yes) {
    shown_ = {{"visible", true},
              {"title", std::move(title)},
              {"message", std::move(message)},
              {"action", std::move(action)},
              {"destructive", destructive}};
    yes_ = std::move(yes);
    changed_();
}

void PendingConfirmation::clear() {
    shown_ = {{"visible", false}};
    yes_ = nullptr;
    changed_();
}

void PendingConfirmation::confirm() {
    // The action is taken out before clear() empties yes_ and runs last, so it finds the question
    // closed and may open another with ask() without having it wiped. A second confirm finds no
    // action to run.
    const auto yes = std::move(yes_);
    clear();
    if (yes) yes();
}

// --- The frame -----------------------------------------------------------------------------------

const QStringList& ProtectionScreenController::tabTitles() {
    static const QStringList titles{QStringLiteral("Overview"), QStringLiteral("Startup items"),
                                    QStringLiteral("Scan results"), QStringLiteral("Privacy"),
                                    QStringLiteral("Quarantine")};
    return titles;
}

// The delegated constructor finishes first, so the model's signals are connected before the audit
// starts. A controller built over a given model starts no audit.
ProtectionScreenController::ProtectionScreenController(QObject* parent)
    : ProtectionScreenController(appProtection(), parent) {
    // The first visit after launch starts the audit the overview's card needs.
    if (!model_.lastAudit()) model_.audit(false);
}

ProtectionScreenController::ProtectionScreenController(ProtectionModel& model, QObject* parent)
    : QObject(parent), model_(model) {
    connect(&model_, &ProtectionModel::detectionsChanged, this, &ProtectionScreenController::refreshTabs);
    connect(&model_, &ProtectionModel::quarantineChanged, this, &ProtectionScreenController::refreshTabs);
    connect(&model_, &ProtectionModel::alertChanged, this, &ProtectionScreenController::alertChanged);
    connect(&DebugBus::shared(), &DebugBus::tabChanged, this, [this] {
        if (DebugBus::shared().hasTab()) selectTab(DebugBus::shared().tab());
    });
    // The signals only tell of later changes, so what the model already holds is read once here.
    refreshTabs();
}

void ProtectionScreenController::selectTab(const QString& title) {
    // The match is case-sensitive: "overview" changes nothing. Choosing the current tab emits no
    // signal.
    if (!tabTitles().contains(title) || tab_ == title) return;
    tab_ = title;
    emit tabChanged();
}

void ProtectionScreenController::refreshTabs() {
    QVariantList tabs;
    for (const QString& title : tabTitles()) {
        // Only two tabs can get a count. Three detections give "Scan results" the text "3", and
        // the other titles keep zero.
        size_t count = 0;
        if (title == QLatin1String("Scan results")) count = model_.detections().size();
        if (title == QLatin1String("Quarantine")) count = model_.quarantine().size();
        tabs.append(QVariantMap{{"value", title},
                                {"title", title},
                                {"countText", count > 0 ? QString::number(count) : QString()}});
    }
    if (tabs == tabs_) return;
    tabs_ = tabs;
    emit tabsChanged();
}

QString ProtectionScreenController::alertText() const { return q(model_.alertMessage().value_or("")); }
bool ProtectionScreenController::alertVisible() const { return model_.alertMessage().has_value(); }
void ProtectionScreenController::closeAlert() { model_.setAlertMessage(std::nullopt); }

}  // namespace quillmar::app
