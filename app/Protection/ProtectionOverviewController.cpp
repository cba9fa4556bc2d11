/*
 * Turns the state of ProtectionModel into three maps for the screen, namely the overview, the live
 * scan progress and the signing result, and passes the user's commands on to the model. Model
 * signals rebuild the overview, while a timer that runs during a scan polls its progress. Each
 * refresh builds its map afresh and signals only when it differs from the last one. The signing
 * inspector keeps its state here and does its check in the background.
 */
#include "ProtectionOverviewController.h"

#include <QFileDialog>
#include <QUrl>

#include <algorithm>

#include "Background.h"
#include "BackgroundJobs.h"
#include "Format.h"
#include "Paths.h"
#include "PathText.h"
#include "Platform/Clipboard.h"
#include "Protection/Engines.h"
#include "ProtectionModel.h"
#include "ProtectionScreen.h"
#include "ProtectionTexts.h"
#include "TextFormat.h"

namespace quillmar::app {

namespace {
Date now() { return std::chrono::system_clock::now(); }
}  // namespace

// Returns a reference to one shared function object, so assigning to it replaces the file dialog
// for all later calls. An empty optional means the user closed the dialog without a choice.
SigningChooser& ProtectionOverviewController::signingChooser() {
    static SigningChooser chooser = []() -> std::optional<std::string> {
        // Programs here are not kept in one folder as apps are elsewhere: start at home.
        const QString file = QFileDialog::getOpenFileName(nullptr, QStringLiteral("Check a signature"),
                                                          QString::fromStdString(Paths::home()));
        if (file.isEmpty()) return std::nullopt;
        return file.toStdString();
    };
    return chooser;
}

ProtectionOverviewController::ProtectionOverviewController(QObject* parent)
    : ProtectionOverviewController(appProtection(), parent) {}

ProtectionOverviewController::ProtectionOverviewController(ProtectionModel& model, QObject* parent)
    : QObject(parent), model_(model) {
    // These signals share one type, a member function without arguments, which is what lets a
    // plain loop connect them all.
    for (auto signal : {&ProtectionModel::itemsChanged, &ProtectionModel::auditingChanged,
                        &ProtectionModel::detectionsChanged, &ProtectionModel::lastSummaryChanged,
                        &ProtectionModel::clamChanged, &ProtectionModel::quarantineChanged})
        connect(&model_, signal, this, &ProtectionOverviewController::refreshOverview);
    connect(&model_, &ProtectionModel::scanningChanged, this, [this] {
        if (model_.scanning()) liveTimer_.start();
        else liveTimer_.stop();
        refreshOverview();
        refreshLive();
    });
    liveTimer_.setInterval(300);
    connect(&liveTimer_, &QTimer::timeout, this, &ProtectionOverviewController::refreshLive);
    // A scan may already be running when this object is created. Its scanningChanged has gone by
    // then, so the timer has to be started here.
    if (model_.scanning()) liveTimer_.start();
    refreshOverview();
    refreshLive();
    refreshSigning();
}

void ProtectionOverviewController::refreshOverview() {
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
    // YARA-X counts as found only with rules to run. If it is installed but the rules are missing,
    // this is false and the hint explains the missing rules instead of asking for an install.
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
    // Installation is tested first, so "notReady" means the program is there but cannot scan yet.
    map["clamState"] = !clamInstalled ? QStringLiteral("notInstalled")
                       : clamReady    ? QStringLiteral("ready")
                                      : QStringLiteral("notReady");
    map["clamSignatures"] = q("Signatures from " + Format::ago(MalwareEngines::clamSignatureDate()) + ".");
    map["clamUpdating"] = model_.clamUpdating();
    map["clamMessage"] = q(model_.clamMessage().value_or(""));
    map["useClam"] = model_.useClam();

    const auto unusual = model_.unusual();
    // std::max relies on the Verdict values rising with seriousness: one unusual and one
    // suspicious item give suspicious. The starting value is not shown when the list is empty,
    // since the colours below test for that first.
    Verdict worst = Verdict::unusual;
    for (const PersistenceItem& item : unusual) worst = std::max(worst, item.verdict);
    // Busy is shown only while there is nothing to list; a repeated audit keeps the earlier items
    // on screen.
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

void ProtectionOverviewController::refreshLive() {
    QVariantMap map;
    MalwareScan* scan = model_.currentScan();
    map["files"] = groupedNumber(scan ? scan->checked() : 0);
    const auto job = model_.job();
    // -1 stands for "no known share" and stays when no total is expected.
    double fraction = -1;
    QString estimate = QStringLiteral("Keeps running if you switch screens.");
    // job() also describes an audit, which has no place in the scan progress, so scanning is
    // tested as well.
    if (job && model_.scanning()) {
        // An expected total of 0, as when no earlier count is stored, gives no meaningful share;
        // the fraction then stays -1.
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

void ProtectionOverviewController::quickScan() { model_.startScan(MalwareScan::Mode::quick); }
void ProtectionOverviewController::fullScan() { model_.startScan(MalwareScan::Mode::full); }
void ProtectionOverviewController::stopScan() { model_.stopScan(); }
// Does nothing when there is no command to offer, so the clipboard keeps its contents.
void ProtectionOverviewController::copyInstallCommand() {
    if (const auto command = MalwareEngines::installCommand(model_.engineFacts())) Clipboard::copy(*command);
}
void ProtectionOverviewController::updateClam() { model_.updateClam(); }

void ProtectionOverviewController::removeClam() {
    MalwareEngines::removeClamSignatures();
    model_.setUseClam(false);
    model_.setClamMessage("Signatures removed.");
    // Both setters are silent when their value is unchanged, for instance with ClamAV already off.
    // The signature state has changed all the same, so the overview is rebuilt explicitly.
    refreshOverview();
}

void ProtectionOverviewController::setUseClam(bool value) { model_.setUseClam(value); }

// --- Signing inspector -------------------------------------------------------------------------

void ProtectionOverviewController::chooseSigning() {
    if (signingChecking_) return;
    // The first pair of parentheses fetches the chooser, the second runs it.
    if (auto path = signingChooser()()) inspect(q(*path));
}

void ProtectionOverviewController::dropUrls(const QList<QUrl>& urls) {
    // Only the first dropped item is checked.
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
    // Unlike chooseSigning, a drop is accepted during a running check and takes its place.
    inspect(urls.front().toLocalFile());
}

void ProtectionOverviewController::inspect(const QString& path) {
    const std::string dropped = path.toStdString();
    signingChecking_ = true;
    // The path doubles as the ticket of the newest check. If A is dropped and then B, the result
    // for A finds B here and is discarded, and the checking flag stays set until B's result
    // arrives.
    signingPath_ = dropped;
    refreshSigning();
    // Finding the bundle root happens on the pool thread too, so the interface does not wait for
    // it.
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

void ProtectionOverviewController::refreshSigning() {
    QVariantMap map{{"checking", signingChecking_}};
    // signingInfo_ still holds the previous result while a new check runs, so the checking flag
    // must be tested or old details would appear under the new name.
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

}  // namespace quillmar::app
