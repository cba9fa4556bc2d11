/*
 * Translates the protection model's state into ready-to-draw maps, one for each part of the
 * screen, and passes the person's actions back to the model. A refresh function builds its map
 * anew, compares it with the last one and emits its signal only on a difference, so an extra call
 * costs work but no redraw. Model signals reach these functions through connectModel, and a timer
 * drives the live figures while a scan runs. Actions that need consent store a copy of their
 * target, show a question and run only in confirm. Changing tabs drops ticks, the startup
 * selection and open questions.
 */
#include "ProtectionController.h"

#include <QFileDialog>
#include <QUrl>

#include <algorithm>
#include <map>

#include "AppModel.h"
#include "BackgroundJobs.h"
#include "Background.h"
#include "DebugHook.h"
#include "DedupedSize.h"
#include "Format.h"
#include "Paths.h"
#include "PathText.h"
#include "Platform/Clipboard.h"
#include "Platform/FileManager.h"
#include "Platform/Workspace.h"
#include "Protection/Engines.h"
#include "Protection/Privacy.h"
#include "ProtectionModel.h"
#include "ProtectionTexts.h"
#include "TextFormat.h"

namespace quillmar::app {

namespace {

Date now() { return std::chrono::system_clock::now(); }

// The titles double as the tabs' values. Other functions compare with the same words, such as
// "Privacy" and "Quarantine", so a renamed title has to change there as well.
const std::vector<QString>& tabTitles() {
    static const std::vector<QString> titles{QStringLiteral("Overview"), QStringLiteral("Startup items"),
                                             QStringLiteral("Scan results"), QStringLiteral("Privacy"),
                                             QStringLiteral("Quarantine")};
    return titles;
}

}  // namespace

// Returns a reference to the stored function, so a caller can assign another one and choose a path
// without a dialog. An empty optional means the choice was cancelled.
SigningChooser& ProtectionController::signingChooser() {
    static SigningChooser chooser = []() -> std::optional<std::string> {
        // Programs here are not kept in one folder as apps are elsewhere: start at home.
        const QString file = QFileDialog::getOpenFileName(nullptr, QStringLiteral("Check a signature"),
                                                          QString::fromStdString(Paths::home()));
        if (file.isEmpty()) return std::nullopt;
        return file.toStdString();
    };
    return chooser;
}

ProtectionController::ProtectionController(QObject* parent)
    : ProtectionController(*AppModel::shared()->feature<ProtectionModel>(), parent) {
    // Leaving the privacy tab's list open through a clean measures it again when the clean ends.
    AppModel* app = AppModel::shared();
    connect(app, &AppModel::cleaningChanged, this, [this, app] {
        // The signal comes at both ends of a clean, so the start is filtered out. Measuring again
        // also needs the tab in front and a list that was loaded before; a tab still at its
        // introduction stays there.
        if (!app->cleaning() && tab_ == QLatin1String("Privacy") && model_.privacyLoaded()) checkPrivacy();
    });
    // The first visit after launch starts the audit the overview's card needs.
    if (!model_.lastAudit()) model_.audit(false);
}

ProtectionController::ProtectionController(ProtectionModel& model, QObject* parent)
    : QObject(parent), model_(model) {
    connectModel();
    connect(&DebugBus::shared(), &DebugBus::tabChanged, this, [this] {
        // Goes through selectTab and not setTab, so a name that is no tab title changes nothing.
        if (DebugBus::shared().hasTab()) selectTab(DebugBus::shared().tab());
    });
    liveTimer_.setInterval(300);
    connect(&liveTimer_, &QTimer::timeout, this, &ProtectionController::refreshLive);
    // A scan can already be running when the controller is built. Its start signal is past by
    // then, so the timer has to be started here or the live figures would stand still.
    if (model_.scanning()) liveTimer_.start();
    // The first fill of the maps. The model signals only changes, so without these calls a part
    // would stay empty until something about it changed.
    refreshTabs();
    refreshOverview();
    refreshLive();
    refreshSigning();
    refreshStartup();
    refreshResults();
    refreshPrivacy();
    refreshQuarantine();
    refreshConfirmation();
}

void ProtectionController::connectModel() {
    // These parts share their data: a new detection, for example, changes the tab's count, the
    // overview's headline and the result rows. Privacy is left out because it has a signal of its
    // own, and the live figures because the timer drives them.
    auto all = [this] {
        refreshTabs();
        refreshOverview();
        refreshStartup();
        refreshResults();
        refreshQuarantine();
    };
    connect(&model_, &ProtectionModel::itemsChanged, this, all);
    connect(&model_, &ProtectionModel::auditingChanged, this, all);
    connect(&model_, &ProtectionModel::detectionsChanged, this, all);
    connect(&model_, &ProtectionModel::lastSummaryChanged, this, all);
    connect(&model_, &ProtectionModel::clamChanged, this, &ProtectionController::refreshOverview);
    connect(&model_, &ProtectionModel::quarantineChanged, this, all);
    connect(&model_, &ProtectionModel::privacyChanged, this, &ProtectionController::refreshPrivacy);
    connect(&model_, &ProtectionModel::alertChanged, this, &ProtectionController::alertChanged);
    connect(&model_, &ProtectionModel::scanningChanged, this, [this, all] {
        if (model_.scanning()) liveTimer_.start();
        else liveTimer_.stop();
        all();
        // One more pass after the timer has stopped. Without it the fraction and estimate of the
        // last tick would stay on display when the scan is over.
        refreshLive();
    });
}

// --- Frame -------------------------------------------------------------------------------------

void ProtectionController::selectTab(const QString& title) {
    if (std::find(tabTitles().begin(), tabTitles().end(), title) == tabTitles().end()) return;
    setTab(title);
}

void ProtectionController::setTab(const QString& tab) {
    // Choosing the current tab again returns before the reset below, so its ticks, selection and
    // filter survive.
    if (tab_ == tab) return;
    tab_ = tab;
    // Each tab starts again from its initial view state.
    startupSelection_.reset();
    onlyUnusual_ = false;
    privacySelected_.clear();
    // A question about an item of the tab being left must not stay open over another tab.
    clearConfirmations();
    // Entering this tab asks the model for the list again, so entries changed since the last visit
    // can show up.
    if (tab_ == QLatin1String("Quarantine")) model_.reloadQuarantine();
    emit tabChanged();
    // Just the maps touched by the reset are rebuilt: the startup part for its selection and
    // filter, privacy for its ticks, and quarantine for the reload.
    refreshStartup();
    refreshPrivacy();
    refreshQuarantine();
}

void ProtectionController::refreshTabs() {
    QVariantList tabs;
    for (const QString& title : tabTitles()) {
        // Stays zero for tabs that count nothing, and zero becomes an empty text: 3 detections
        // give "3", none give "" and not "0".
        size_t count = 0;
        if (title == QLatin1String("Scan results")) count = model_.detections().size();
        if (title == QLatin1String("Quarantine")) count = model_.quarantine().size();
        tabs.append(QVariantMap{{"value", title},
                                {"title", title},
                                {"countText", count > 0 ? QString::number(count) : QString()}});
    }
    // Qt compares these containers by their contents, so a freshly built list with the same
    // entries counts as equal and no signal goes out.
    if (tabs == tabs_) return;
    tabs_ = tabs;
    emit tabsChanged();
}

QString ProtectionController::alertText() const { return q(model_.alertMessage().value_or("")); }
// Visibility depends on a message being present and not on its text, so an empty message would
// still show an alert.
bool ProtectionController::alertVisible() const { return model_.alertMessage().has_value(); }
void ProtectionController::closeAlert() { model_.setAlertMessage(std::nullopt); }

// --- Overview ----------------------------------------------------------------------------------

void ProtectionController::refreshOverview() {
    // Asked for once and reused below, so the status, the install command and the engine cards
    // rest on the same facts.
    const MalwareEngines::EngineFacts engines = model_.engineFacts();
    const bool engine = engines.anyRuns();
    const size_t found = model_.detections().size();
    const auto status = ProtectionTexts::status(found, engines, model_.lastSummary(), now());
    QVariantMap map{{"color", q(status.color)},
                    {"symbol", q(status.symbol)},
                    {"kicker", q(status.kicker).toUpper()},
                    {"headline", q(status.headline)},
                    {"subline", q(status.subline)},
                    {"scanning", model_.scanning()},
                    {"scanKicker",
                     (q(model_.scanMode() ? ProtectionModel::modeWord(*model_.scanMode()) : std::string()) +
                      QStringLiteral(" scan"))
                         .toUpper()},
                    {"engineAvailable", engine},
                    // The install command to copy when installing is the next step.
                    {"installCommand", engine ? QString() : q(MalwareEngines::installCommand(engines).value_or(""))},
                    {"showReview", found > 0},
                    {"reviewTitle", QStringLiteral("Review %1").arg(found)},
                    {"foundSoFar", found > 0 ? QStringLiteral("%1 found so far").arg(found) : QString()}};

    // The engine cards read the file system afresh.
    const bool yara = engines.yaraInstalled && engines.systemRules;
    // YARA counts as found only with both the program and the system rules. When the rules exist
    // the hint names the install command; without them installing would not help, so the hint says
    // that instead. It is filled in even when nothing is missing.
    map["yaraFound"] = yara;
    map["yaraHint"] = engines.systemRules
                          ? QStringLiteral("Needs YARA-X: <code>%1</code>").arg(q(std::string(MalwareEngines::installYara)))
                          : QStringLiteral("The system's own malware rules are not on this computer, so YARA-X has none "
                                           "to run; ClamAV scans instead.");
    map["xprotectLine"] = QStringLiteral("%1 rules \u00b7 version %2")
                              .arg(MalwareEngines::xprotectRuleCount())
                              .arg(q(MalwareEngines::xprotectVersion().value_or("unknown")));
    map["xprotectAge"] = q("Updated by macOS " + Format::ago(MalwareEngines::xprotectDate()) + ". Run by YARA-X.");
    const bool clamInstalled = engines.clamInstalled;
    const bool clamReady = engines.clamReady;
    // Tested in this order, so readiness matters only once the program is installed: installed
    // without being ready gives "notReady".
    map["clamState"] = !clamInstalled ? QStringLiteral("notInstalled")
                       : clamReady    ? QStringLiteral("ready")
                                      : QStringLiteral("notReady");
    map["clamSignatures"] = q("Signatures from " + Format::ago(MalwareEngines::clamSignatureDate()) + ".");
    map["clamUpdating"] = model_.clamUpdating();
    map["clamMessage"] = q(model_.clamMessage().value_or(""));
    map["useClam"] = model_.useClam();

    const auto unusual = model_.unusual();
    // The start value is the mildest one this list is expected to hold. std::max compares the
    // enum's numeric values, so the order in which Verdict declares them decides which colour
    // wins.
    Verdict worst = Verdict::unusual;
    for (const PersistenceItem& item : unusual) worst = std::max(worst, item.verdict);
    // Busy only while there is nothing to show. Repeating the audit with items at hand keeps their
    // count on view.
    map["startupBusy"] = model_.auditing() && model_.items().empty();
    map["startupCount"] = QStringLiteral("%1 start by themselves").arg(model_.items().size());
    map["startupUnusual"] =
        unusual.empty() ? QStringLiteral("All look normal.") : QStringLiteral("%1 worth a look").arg(unusual.size());
    map["startupColor"] = unusual.empty() ? QStringLiteral("secondary") : q(ProtectionTexts::verdictColor(worst));
    map["startupChip"] = unusual.empty() ? QStringLiteral("accent") : q(ProtectionTexts::verdictColor(worst));
    map["quarantineCount"] = q(ProtectionTexts::quarantineCount(model_.quarantine().size()));
    if (map == overview_) return;
    overview_ = map;
    emit overviewChanged();
}

void ProtectionController::refreshLive() {
    QVariantMap map;
    // Null when the model has no current scan; the count then falls back to 0 and the folder to
    // the rendering of an empty path.
    MalwareScan* scan = model_.currentScan();
    map["files"] = groupedNumber(scan ? scan->checked() : 0);
    const auto job = model_.job();
    // The value -1 means that no share is known, which keeps it apart from a real 0 at the
    // beginning of a scan.
    double fraction = -1;
    QString estimate = QStringLiteral("Keeps running if you switch screens.");
    if (job && model_.scanning()) {
        // The share is used only with an expected value of at least 1. With 0.5 expected it is
        // ignored and the fraction stays at -1, while the estimate below can still get its text
        // from the job.
        if (auto share = job->fraction(); share && job->expected && *job->expected >= 1) fraction = *share;
        if (auto text = job->estimateText()) estimate = q(*text);
    }
    map["fraction"] = fraction;
    map["estimate"] = estimate;
    map["folder"] = display(Paths::pretty(scan ? scan->current() : std::string()));
    if (map == live_) return;
    live_ = map;
    emit liveChanged();
}

void ProtectionController::quickScan() { model_.startScan(MalwareScan::Mode::quick); }
void ProtectionController::fullScan() { model_.startScan(MalwareScan::Mode::full); }
void ProtectionController::stopScan() { model_.stopScan(); }
void ProtectionController::copyInstallCommand() {
    // When the engine facts yield no command, the clipboard keeps what it holds.
    if (const auto command = MalwareEngines::installCommand(model_.engineFacts())) Clipboard::copy(*command);
}
void ProtectionController::updateClam() { model_.updateClam(); }

void ProtectionController::removeClam() {
    MalwareEngines::removeClamSignatures();
    model_.setUseClam(false);
    model_.setClamMessage("Signatures removed.");
    // The overview reads the signatures' date and the engine facts again. Calling it here makes
    // the removal visible even if the two setters find nothing to change and send no signal.
    refreshOverview();
}

void ProtectionController::setUseClam(bool value) { model_.setUseClam(value); }

// --- Signing inspector -------------------------------------------------------------------------

void ProtectionController::chooseSigning() {
    // A running check keeps the chooser closed. Dropping a file has no such test and may overlap
    // with a running check; inspect sorts that out by path.
    if (signingChecking_) return;
    // The first pair of brackets fetches the stored chooser, the second one runs it.
    if (auto path = signingChooser()()) inspect(q(*path));
}

void ProtectionController::dropUrls(const QList<QUrl>& urls) {
    // Only the first dropped item is checked.
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
    inspect(urls.front().toLocalFile());
}

void ProtectionController::inspect(const QString& path) {
    const std::string dropped = path.toStdString();
    signingChecking_ = true;
    // Set before the work starts, because the callback compares with it. If b is dropped while a
    // is being checked, the result for a finds b here and returns, leaving the checking state on
    // until b is done.
    signingPath_ = dropped;
    refreshSigning();
    // The first function captures just a copy of the path and touches no member, so it shares no
    // state with the controller. The members are changed in the second one, which takes the
    // finished result.
    runInBackground(
        this, [dropped] { return Signing::check(Signing::bundleRoot(dropped)); },
        [this, dropped](SigningInfo info) {
            // Only the result for the path on screen counts; an older check that ends later is dropped.
            if (signingPath_ != dropped) return;
            signingInfo_ = std::move(info);
            signingChecking_ = false;
            refreshSigning();
        });
}

void ProtectionController::refreshSigning() {
    QVariantMap map{{"checking", signingChecking_}};
    // All three are needed: before the first check there is no path, and during a later one the
    // info still belongs to the earlier file. Testing the checking flag keeps that old result from
    // appearing under the new name.
    if (!signingChecking_ && signingPath_ && signingInfo_) {
        map["hasResult"] = true;
        map["name"] = display(Paths::lastComponent(*signingPath_));
        map["trusted"] = signingInfo_->isTrusted();
        std::string line = signingInfo_->summary();
        if (signingInfo_->teamID) line += " \u00b7 Team ID " + *signingInfo_->teamID;
        map["summary"] = display(line);
    } else {
        map["hasResult"] = false;
    }
    if (map == signing_) return;
    signing_ = map;
    emit signingChanged();
}

// --- Start-up items ----------------------------------------------------------------------------

void ProtectionController::refreshStartup() {
    const auto& items = model_.items();
    // Pointers into the model's list, which spare copying each item. They are good only while that
    // list stays unchanged, so none of them may be kept beyond this function.
    std::vector<const PersistenceItem*> visible;
    for (const PersistenceItem& item : items)
        if (!onlyUnusual_ || item.verdict != Verdict::ok) visible.push_back(&item);
    QVariantMap map{{"onlyUnusual", onlyUnusual_}, {"auditing", model_.auditing()}};
    // Waiting needs an empty list as well, so auditing again leaves the old rows in place. An
    // active filter that lets nothing through gives "empty" even though items exist, and the
    // message then follows the filter.
    map["state"] = model_.auditing() && items.empty() ? QStringLiteral("waiting")
                   : visible.empty()                  ? QStringLiteral("empty")
                                                      : QStringLiteral("list");
    map["emptyMessage"] = onlyUnusual_ ? QStringLiteral("Every startup item looks normal.")
                                       : QStringLiteral("No startup items found.");
    // Headers and items share one flat list and are told apart by the "header" value. Two items of
    // one kind and one of another give five rows: header, item, item, header, item. Kinds follow
    // the order of allCases, and items keep the model's order within their kind.
    QVariantList rows;
    for (PersistenceKind kind : PersistenceKindInfo::allCases) {
        std::vector<const PersistenceItem*> ofKind;
        for (const PersistenceItem* item : visible)
            if (item->kind == kind) ofKind.push_back(item);
        // A kind without visible items gets no header, so the filter can remove whole groups.
        if (ofKind.empty()) continue;
        rows.append(QVariantMap{{"header", true},
                                {"symbol", q(PersistenceKindInfo::symbol(kind))},
                                {"title", q(PersistenceKindInfo::rawValue(kind)) +
                                              QStringLiteral("  %1").arg(ofKind.size())}});
        for (const PersistenceItem* item : ofKind) {
            // A flagged item shows its first flag in place of its subtitle, in the verdict's
            // colour. The remaining flags appear only in the detail.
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

    // Searched among all items and not just the visible ones, so the detail stays open when the
    // filter hides its row. If an audit no longer finds the item, the detail goes away but the
    // selected id is kept, and it returns with the item.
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
        // Appends one entry, so the order of the calls below is the order of the fields. A fact
        // the item lacks is skipped by its caller and leaves no empty entry.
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
            // Joined for reading only: the arguments "-c" and "a b" appear as -c a b, without
            // quotes to show where one ends.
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
        // Looked up on disk during the refresh, so a file removed later is noticed only at the
        // next one.
        detail["canRevealFile"] = item.path && Paths::exists(*item.path);
        // Needs a path different from the settings file: when the item's file is itself the
        // program, both actions would reveal the same thing.
        detail["canRevealProgram"] =
            item.executable && Paths::exists(*item.executable) && (!item.path || *item.path != *item.executable);
        detail["canDisable"] = item.canDisable();
        detail["disableHelp"] = ProtectionTexts::needsAdmin(item.kind)
                                    ? QStringLiteral("Needs your password")
                                    : QStringLiteral("Stops it and moves its settings file to Quarantine");
        detail["browserExtension"] = item.kind == PersistenceKind::browserExtension;
        detail["loginItem"] = item.kind == PersistenceKind::loginItem;
        // The key is absent when nothing is chosen, so "hasDetail" has to be read first.
        map["detail"] = detail;
    }
    if (map == startup_) return;
    startup_ = map;
    emit startupChanged();
}

void ProtectionController::selectStartup(const QString& id) {
    // The id is stored unchecked; one that matches no item simply yields no detail.
    startupSelection_ = id.toStdString();
    refreshStartup();
}

void ProtectionController::setOnlyUnusual(bool value) {
    onlyUnusual_ = value;
    refreshStartup();
}

void ProtectionController::checkAgain() {
    if (!model_.auditing()) model_.audit(true);
}

namespace {
// An empty optional never equals a string, so without a selection this returns null. A hit points
// into the given list and is good until that list changes.
const PersistenceItem* findItem(const std::vector<PersistenceItem>& items, const std::optional<std::string>& id) {
    for (const PersistenceItem& item : items)
        if (id == item.id) return &item;
    return nullptr;
}
}  // namespace

void ProtectionController::askDisable() {
    const PersistenceItem* item = findItem(model_.items(), startupSelection_);
    // Looked up and tested again at the moment of the click, since the list may have changed after
    // the detail was drawn.
    if (!item || !item->canDisable()) return;
    // Must come before the assignment below, because it empties the very member that is set there.
    clearConfirmations();
    // A copy and not the pointer: the question can stay open while a new audit replaces the
    // model's list.
    confirmDisable_ = *item;
    refreshConfirmation();
}

void ProtectionController::revealSettingsFile() {
    if (const PersistenceItem* item = findItem(model_.items(), startupSelection_); item && item->path)
        FileManager::reveal(*item->path);
}

void ProtectionController::revealProgram() {
    if (const PersistenceItem* item = findItem(model_.items(), startupSelection_); item && item->executable)
        FileManager::reveal(*item->executable);
}

void ProtectionController::openLoginItemsSettings() {
    // Login items here are the desktop's autostart entries, which have no settings page of their
    // own: their folder is where they are managed.
    Workspace::openPath(Paths::inUserFolder(Paths::UserFolder::config, "autostart"));
}

// --- Scan results ------------------------------------------------------------------------------

void ProtectionController::refreshResults() {
    QVariantMap map;
    QVariantList rows;
    for (const Detection& detection : model_.detections()) {
        rows.append(QVariantMap{{"id", q(detection.id())},
                                {"name", display(Paths::lastComponent(detection.path))},
                                {"path", display(Paths::pretty(detection.path))},
                                {"rule", q(detection.engine + ": " + detection.signature)},
                                {"size", q(Format::bytes(detection.size))}});
    }
    map["rows"] = rows;
    // The texts for an empty list are filled in even when there are rows. They depend on the last
    // summary and the current time, so they can change while the rows stay the same.
    const auto [title, message] = ProtectionTexts::resultsEmpty(model_.lastSummary(), now());
    map["emptyTitle"] = q(title);
    map["emptyMessage"] = q(message);
    map["offerScan"] = !model_.scanning();
    if (map == results_) return;
    results_ = map;
    emit resultsChanged();
}

namespace {
// Compares with the id that the rows were given. Null means the detection is gone, for instance
// dismissed since the list was drawn, and the callers then do nothing.
const Detection* findDetection(const std::vector<Detection>& detections, const QString& id) {
    const std::string wanted = id.toStdString();
    for (const Detection& detection : detections)
        if (detection.id() == wanted) return &detection;
    return nullptr;
}
}  // namespace

void ProtectionController::revealDetection(const QString& id) {
    if (const Detection* d = findDetection(model_.detections(), id)) FileManager::reveal(d->path);
}

void ProtectionController::copyDetectionPath(const QString& id) {
    if (const Detection* d = findDetection(model_.detections(), id)) Clipboard::copy(d->path);
}

void ProtectionController::dismissDetection(const QString& id) {
    // Passes a temporary copy, because dismissing may change the list that the pointer refers to,
    // and a reference into it would then dangle.
    if (const Detection* d = findDetection(model_.detections(), id)) model_.dismiss(Detection(*d));
}

void ProtectionController::askQuarantine(const QString& id) {
    const Detection* d = findDetection(model_.detections(), id);
    if (!d) return;
    clearConfirmations();
    // Holds its own copy, so detections that arrive or go while the question is open can't change
    // what is confirmed.
    confirmQuarantine_ = *d;
    refreshConfirmation();
}

// --- Privacy -----------------------------------------------------------------------------------

void ProtectionController::refreshPrivacy() {
    QVariantMap map;
    // The first match wins: measuring again shows "loading" although older items exist, and
    // "empty" is reached only after a finished load without findings.
    map["state"] = model_.privacyLoading()  ? QStringLiteral("loading")
                   : !model_.privacyLoaded() ? QStringLiteral("intro")
                   : model_.privacyItems().empty() ? QStringLiteral("empty")
                                                   : QStringLiteral("list");
    map["loaded"] = model_.privacyLoaded();
    // Sections by group, in plain byte order of their names; rows by title, stable.
    std::map<std::string, std::vector<const CleanItem*>> groups;
    for (const CleanItem& item : model_.privacyItems()) groups[item.group].push_back(&item);
    // The lookup is skipped in the other states, where no section would use it. The result is
    // matched against the group names below.
    const std::set<std::string> running =
        map["state"] == QLatin1String("list") ? Privacy::runningBrowsers() : std::set<std::string>{};
    QVariantList sections;
    for (auto& [group, items] : groups) {
        std::stable_sort(items.begin(), items.end(), [](const CleanItem* a, const CleanItem* b) { return a->title < b->title; });
        std::vector<CleanItem> members;
        QVariantList rows;
        for (const CleanItem* item : items) {
            // The section's size is worked out from all its items together and not by adding up
            // the sizes in the rows, so the function needs the whole group as one list.
            members.push_back(*item);
            rows.append(QVariantMap{{"id", display(item->id)},
                                    {"title", display(item->title)},
                                    {"explanation", display(item->explanation)},
                                    {"tier", static_cast<int>(item->tier)},
                                    {"size", q(Format::bytes(item->size))},
                                    {"ticked", privacySelected_.count(item->id) > 0}});
        }
        sections.append(QVariantMap{{"title", display(group)},
                                    {"running", running.count(group) > 0},
                                    {"size", q(Format::bytes(dedupedSize(members)))},
                                    {"rows", rows}});
    }
    map["sections"] = sections;
    // The model's items decide what counts: with three ids ticked and one of them gone from the
    // model, the text says 2 selected.
    std::vector<CleanItem> chosen;
    for (const CleanItem& item : model_.privacyItems())
        if (privacySelected_.count(item.id)) chosen.push_back(item);
    map["selectionText"] =
        QStringLiteral("%1 selected \u00b7 ").arg(chosen.size()) + q(Format::bytes(dedupedSize(chosen)));
    map["canReview"] = !chosen.empty();
    if (map == privacy_) return;
    privacy_ = map;
    emit privacyChanged();
}

void ProtectionController::checkPrivacy() {
    model_.loadPrivacy([this, guard = QPointer<ProtectionController>(this)] {
        // The screen may be closed before the measuring ends. The tracked pointer is then null,
        // and the callback must leave before it touches a member.
        if (!guard) return;
        std::set<std::string> present;
        for (const CleanItem& item : model_.privacyItems()) present.insert(item.id);
        // Ticks are kept across a new measurement only for ids that still exist. The refresh comes
        // afterwards, so the map already shows the reduced selection.
        std::erase_if(privacySelected_, [&](const std::string& id) { return !present.count(id); });
        refreshPrivacy();
    });
}

void ProtectionController::togglePrivacy(const QString& id) {
    const std::string key = id.toStdString();
    // Toggles without a separate lookup: erase reports 1 for a ticked id and the insertion is
    // skipped; it reports 0 for an unticked one and the id goes in.
    if (!privacySelected_.erase(key)) privacySelected_.insert(key);
    refreshPrivacy();
}

void ProtectionController::selectCaches() {
    // Starts from nothing, so the result is exactly the items of the safe tier, whatever was
    // ticked by hand before.
    privacySelected_.clear();
    for (const CleanItem& item : model_.privacyItems())
        if (item.tier == Tier::safe) privacySelected_.insert(item.id);
    refreshPrivacy();
}

void ProtectionController::reviewPrivacy() {
    AppModel* app = AppModel::shared();
    if (!app) return;
    std::vector<CleanItem> chosen;
    for (const CleanItem& item : model_.privacyItems())
        if (privacySelected_.count(item.id)) chosen.push_back(item);
    // Nothing ticked means no hand-off, so earlier clean results and review items stay as they
    // are.
    if (chosen.empty()) return;
    app->setCleanResults({});
    app->setReviewItems(std::move(chosen));
}

// --- Quarantine --------------------------------------------------------------------------------

void ProtectionController::refreshQuarantine() {
    QVariantList rows;
    for (const QuarantineEntry& entry : model_.quarantine()) {
        rows.append(QVariantMap{{"id", q(entry.id)},
                                {"name", display(entry.name())},
                                {"from", QStringLiteral("From ") + display(Paths::pretty(entry.originalPath))},
                                {"reason", q(entry.reason + " \u00b7 " + Format::ago(entry.date))},
                                {"size", q(Format::bytes(entry.size))}});
    }
    QVariantMap map{{"rows", rows}};
    if (map == quarantine_) return;
    quarantine_ = map;
    emit quarantineChanged();
}

namespace {
const QuarantineEntry* findEntry(const std::vector<QuarantineEntry>& entries, const QString& id) {
    const std::string wanted = id.toStdString();
    for (const QuarantineEntry& entry : entries)
        if (entry.id == wanted) return &entry;
    return nullptr;
}
}  // namespace

void ProtectionController::restoreEntry(const QString& id) {
    // Copied for the call, since restoring may take the entry out of the list that the pointer
    // refers to.
    if (const QuarantineEntry* entry = findEntry(model_.quarantine(), id)) model_.restore(QuarantineEntry(*entry));
}

void ProtectionController::askDelete(const QString& id) {
    const QuarantineEntry* entry = findEntry(model_.quarantine(), id);
    if (!entry) return;
    clearConfirmations();
    // The copy stays usable while the question is open, even if the quarantine list is loaded
    // again in the meantime.
    confirmDelete_ = *entry;
    refreshConfirmation();
}

// --- Confirmations -----------------------------------------------------------------------------

void ProtectionController::clearConfirmations() {
    confirmQuarantine_.reset();
    confirmDisable_.reset();
    confirmDelete_.reset();
    // Publishes the closed state at once. When a new question replaces an open one, the map
    // therefore changes twice: first to hidden, then to the new text.
    refreshConfirmation();
}

void ProtectionController::refreshConfirmation() {
    // Without a question this is the only key, so the title, message and action exist only while
    // "visible" is true.
    QVariantMap map{{"visible", false}};
    // The order of the branches decides nothing in practice: each ask function clears all three
    // members before it sets one, so at most one holds a value.
    if (confirmQuarantine_) {
        map = {{"visible", true},
               {"title", q("Quarantine \u201c" + Paths::lastComponent(confirmQuarantine_->path) + "\u201d?")},
               {"message", QStringLiteral("It moves to a locked folder and can't run. You can restore it from Quarantine.")},
               {"action", QStringLiteral("Quarantine")},
               {"destructive", false}};
    } else if (confirmDisable_) {
        map = {{"visible", true},
               {"title", q("Switch off \u201c" + confirmDisable_->title + "\u201d?")},
               {"message", q(ProtectionTexts::disableMessage(confirmDisable_->kind))},
               {"action", QStringLiteral("Switch off and quarantine")},
               {"destructive", false}};
    } else if (confirmDelete_) {
        map = {{"visible", true},
               {"title", q("Delete \u201c" + confirmDelete_->name() + "\u201d permanently?")},
               {"message", QStringLiteral("This can't be undone.")},
               {"action", QStringLiteral("Delete")},
               {"destructive", true}};
    }
    if (map == confirmation_) return;
    confirmation_ = map;
    emit confirmationChanged();
}

void ProtectionController::confirm() {
    // Moving leaves the member optionals engaged with moved-from contents, so the reset below is
    // still needed to empty them. The locals keep the target alive for the action.
    auto quarantine = std::move(confirmQuarantine_);
    auto disable = std::move(confirmDisable_);
    auto remove = std::move(confirmDelete_);
    // Closes the question before the action runs, so a model signal sent during the action finds
    // no question open, and a second confirm finds nothing to do.
    clearConfirmations();
    // At most one of the three holds a value; with no question pending, confirm does nothing.
    if (quarantine) model_.quarantineDetection(*quarantine);
    if (disable) model_.disable(*disable);
    if (remove) model_.deleteForever(*remove);
}

void ProtectionController::dismissConfirmation() { clearConfirmations(); }

}  // namespace quillmar::app
