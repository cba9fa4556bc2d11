/*
 * Holds the state of the Protection section and runs its slow work through the functions in
 * services_, whose results come back to the main thread. A scan goes from startScan, by way of an
 * audit when no start-up items are known yet, to runScan; appendDetection takes in findings as
 * they come, and finishScan records the outcome and clears the running state. The setters for
 * items, detections and quarantine stay silent when nothing changed, so reloads and prune can call
 * them freely. Detections and the last summary are kept between runs as JSON in the user defaults,
 * written by persist and read back by the constructor.
 */
#include "ProtectionModel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <exception>

#include "Background.h"
#include "Format.h"
#include "Pruning.h"
#include "Paths.h"
#include "ProtectionFeature.h"
#include "Text.h"
#include "UserDefaults.h"

namespace quillmar::app {

namespace {

// A JSON document as stored text; never throws (text that is not UTF-8 is replaced).
std::string storedText(const nlohmann::json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The false argument turns parse exceptions off, so malformed text comes back as a discarded value
// and ends as nullopt. The text "null" is valid JSON and does yield a value, which is why the
// constructor tests for null separately.
std::optional<nlohmann::json> parsed(const std::string& text) {
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    return json;
}

// Runs a step and turns a std::exception into its text, with nullopt meaning success. That makes a
// failure an ordinary value which can be carried from a pool thread to the main thread.
std::optional<std::string> failureText(const std::function<void()>& step) {
    try {
        step();
        return std::nullopt;
    } catch (const std::exception& failure) {
        return std::string(failure.what());
    }
}

}  // namespace

ProtectionModel::ProtectionModel(ProtectionServices services, UserDefaults& defaults, QObject* parent)
    : FeatureModel(ProtectionFeature::section, parent), services_(std::move(services)), defaults_(defaults) {
    useClam_ = defaults_.value(ProtectionKeys::useClam);
    if (defaults_.contains(ProtectionKeys::lastSummary.key)) {
        // persist writes a JSON null when there is no summary, so a stored null means "no scan
        // remembered" and must not reach summaryFromJson.
        if (auto json = parsed(defaults_.value(ProtectionKeys::lastSummary)); json && !json->is_null())
            lastSummary_ = Stored::summaryFromJson(*json).value;
    }
    if (defaults_.contains(ProtectionKeys::detections.key)) {
        if (auto json = parsed(defaults_.value(ProtectionKeys::detections)); json && json->is_array()) {
            std::vector<Detection> stored;
            // The stored list is taken whole or not at all: if the second of three elements cannot
            // be read, the loop stops and detections_ stays empty rather than holding one finding
            // out of three.
            bool whole = true;
            for (const auto& element : *json) {
                auto detection = Stored::detectionFromJson(element);
                if (!detection) {
                    whole = false;
                    break;
                }
                stored.push_back(std::move(*detection.value));
            }
            if (whole) {
                // A file that went while the app was closed is no finding any more; the stored
                // list keeps it until the next store.
                std::erase_if(stored, [&](const Detection& d) { return !services_.exists(d.path); });
                // detectionKeys_ must match detections_ from the start. Clearing an already empty
                // list in setDetections returns before it clears the keys, so a leftover key would
                // make appendDetection swallow a real finding.
                for (const Detection& detection : stored) detectionKeys_.insert(key(detection));
                detections_ = std::move(stored);
            }
        }
    }
    quarantine_ = services_.quarantineList();
    updateSummary();
}

// The background work holds its own shared_ptr to the scan, so the scan object stays alive after
// this model lets go of it.
ProtectionModel::~ProtectionModel() {
    // A scan still running must not outlive its window; its result is dropped.
    if (currentScan_) currentScan_->cancel();
}

// --- Setters -----------------------------------------------------------------------------------

std::vector<PersistenceItem> ProtectionModel::unusual() const {
    std::vector<PersistenceItem> found;
    for (const PersistenceItem& item : items_)
        if (item.verdict != Verdict::ok) found.push_back(item);
    return found;
}

void ProtectionModel::setClamMessage(std::optional<std::string> message) {
    if (clamMessage_ == message) return;
    clamMessage_ = std::move(message);
    emit clamChanged();
}

void ProtectionModel::setUseClam(bool value) {
    defaults_.set(ProtectionKeys::useClam, value);
    if (useClam_ == value) return;
    useClam_ = value;
    emit clamChanged();
}

void ProtectionModel::setAlertMessage(std::optional<std::string> message) {
    if (alertMessage_ == message) return;
    alertMessage_ = std::move(message);
    emit alertChanged();
}

// job() and isBusy() both depend on auditing_, hence jobChanged next to auditingChanged.
void ProtectionModel::setAuditing(bool value) {
    if (auditing_ == value) return;
    auditing_ = value;
    emit auditingChanged();
    emit jobChanged();
}

// startupFolders_ grows here and is never trimmed. When disable or prune removes an item, its
// folder stays known, and that is how recheck notices a file put back there later.
void ProtectionModel::setItems(std::vector<PersistenceItem> items) {
    if (items_ == items) return;
    for (const PersistenceItem& item : items)
        if (item.path) startupFolders_.insert(Paths::parent(*item.path));
    items_ = std::move(items);
    emit itemsChanged();
    emit trackedPathsChanged();
}

// Replaces the list and rebuilds the key set from it, so the two stay in step. Because of the
// equality test, callers must edit a copy: a change made in detections_ itself would compare equal
// and send no signal.
void ProtectionModel::setDetections(std::vector<Detection> detections) {
    if (detections_ == detections) return;
    detections_ = std::move(detections);
    detectionKeys_.clear();
    for (const Detection& detection : detections_) detectionKeys_.insert(key(detection));
    emit detectionsChanged();
    emit trackedPathsChanged();
}

void ProtectionModel::setQuarantine(std::vector<QuarantineEntry> entries) {
    if (quarantine_ == entries) return;
    quarantine_ = std::move(entries);
    emit quarantineChanged();
}

void ProtectionModel::reloadQuarantine() { setQuarantine(services_.quarantineList()); }

// The services are asked at each call, so the facts follow engines being installed or removed
// while the app runs. Two of them are optional, and calling an empty std::function would throw:
// without systemRules the rules count as present, and without clamInstalled a ready ClamAV counts
// as installed.
MalwareEngines::EngineFacts ProtectionModel::engineFacts() const {
    MalwareEngines::EngineFacts facts;
    facts.yaraInstalled = services_.yaraInstalled();
    facts.systemRules = !services_.systemRules || services_.systemRules();
    facts.clamReady = services_.clamReady();
    facts.clamInstalled = services_.clamInstalled ? services_.clamInstalled() : facts.clamReady;
    facts.useClam = useClam_;
    return facts;
}

// Regression: ClamAV's signatures alone counted as an engine while ClamAV was switched off, so a
// scan walked every file and then reported that nothing had run.
bool ProtectionModel::engineAvailable() const { return engineFacts().anyRuns(); }

// --- Audit -------------------------------------------------------------------------------------

void ProtectionModel::audit(bool includeLoginItems, std::function<void()> done) {
    if (auditing_) {
        if (done) done();
        return;
    }
    setAuditing(true);
    // The service function is copied into the lambda, so the pool thread works without touching
    // the model.
    runInBackground(
        this, [work = services_.audit, includeLoginItems] { return work(includeLoginItems); },
        [this, done = std::move(done)](std::vector<PersistenceItem> found) {
            // The order matters: items and audit time are stored before updateSummary, which
            // counts start-up items only once lastAudit_ is set, and done comes last because
            // startScan's callback goes on to runScan, which reads items_. setItems is silent for
            // an unchanged list, so the extra itemsChanged announces the new audit time.
            setItems(std::move(found));
            lastAudit_ = QDateTime::currentDateTimeUtc();
            setAuditing(false);
            emit itemsChanged();  // lastAudit changed
            updateSummary();
            if (done) done();
        });
}

// --- Malware scan ------------------------------------------------------------------------------

void ProtectionModel::startScan(ScanMode mode) {
    if (scanning_) return;
    if (!engineAvailable()) return;
    // Set before the audit that may precede the scan, so a second startScan during that audit
    // already returns at the top.
    scanning_ = true;
    scanMode_ = mode;
    scanStarted_ = QDateTime::currentDateTimeUtc();
    setDetections({});
    auto scan = std::make_shared<MalwareScan>();
    // The scan object exists before the audit starts, so stopScan during the audit reaches the
    // same object that runScan will use.
    currentScan_ = scan;
    // Detection events still queued from an earlier scan carry a lower number, and appendDetection
    // refuses them.
    ++scanGeneration_;
    // Decided once for the whole scan; switching ClamAV on or off while it runs changes the
    // setting but not this scan.
    const bool useClamAV = useClam_ && services_.clamReady();
    emit scanningChanged();
    emit jobChanged();
    if (items_.empty()) {
        // The programs start-up items launch are part of every scan, so know them first.
        audit(false, [this, scan, mode, useClamAV] { runScan(scan, mode, useClamAV); });
    } else {
        runScan(scan, mode, useClamAV);
    }
}

void ProtectionModel::runScan(std::shared_ptr<MalwareScan> scan, ScanMode mode, bool useClamAV) {
    // Only absolute paths can be handed over as files: "/usr/bin/tool" is added, while a bare
    // "tool" would need a search path and is left out.
    std::vector<std::string> extras;
    for (const PersistenceItem& item : items_)
        if (item.executable && item.executable->starts_with('/')) extras.push_back(*item.executable);
    // Detections come on the engines' threads: each is handed to the main thread as an event of
    // its own, so they arrive in the order reported and before the scan's end.
    QPointer<ProtectionModel> weak(this);
    // Copied on the main thread now, because the handler runs on engine threads and must not read
    // the member there.
    const uint64_t generation = scanGeneration_;
    MalwareScan::DetectionHandler onDetection = [weak, generation](const Detection& detection) {
        // The event is addressed to the application object because the model may be destroyed
        // while the engines still report. The weak pointer is tested inside the event, on the main
        // thread, where the model also lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, generation, detection] {
                if (weak) weak->appendDetection(detection, generation);
            },
            Qt::QueuedConnection);
    };
    runInBackground(
        this,
        [run = services_.runScan, scan, mode, extras = std::move(extras), useClamAV, onDetection] {
            return run(*scan, mode, extras, useClamAV, onDetection);
        },
        [this, mode](ScanSummary summary) {
            // After finishScan clears scanning_, appendDetection refuses everything, so this pause
            // lets detection events already queued be taken in before the total is made. With this
            // as the timer's context, the call is dropped if the model is destroyed first.
            QTimer::singleShot(100, this, [this, summary = std::move(summary), mode]() mutable {
                finishScan(std::move(summary), mode);
            });
        });
}

void ProtectionModel::appendDetection(const Detection& detection, uint64_t generation) {
    // Refuses findings of an earlier scan and those that arrive after finishScan, which has
    // already counted and stored the list.
    if (generation != scanGeneration_ || !scanning_) return;
    // insert reports false for a key already present, so a finding reported twice gives one entry
    // and one signal.
    if (!detectionKeys_.insert(key(detection)).second) return;
    detections_.push_back(detection);
    emit detectionsChanged();
    emit trackedPathsChanged();
}

void ProtectionModel::finishScan(ScanSummary summary, ScanMode mode) {
    // The summary's own count is replaced by the length of the list, from which duplicates and
    // findings dismissed during the scan are absent.
    summary.detections = static_cast<int64_t>(detections_.size());
    // An empty engine list means nothing was really checked, so the previous summary is kept
    // instead of being overwritten. The user is told why, with the first error if there is one,
    // unless the scan was stopped on purpose.
    if (!summary.engines.empty()) {
        lastSummary_ = summary;
        emit lastSummaryChanged();
    } else if (!summary.cancelled) {
        setAlertMessage(summary.errors.empty() ? std::string(noEngineRan) : summary.errors.front());
    }
    // job() uses this number as the expected total of the next scan of the same mode. A scan
    // stopped after 500 of 40000 files would make that total far too small, so cancelled scans do
    // not count.
    if (!summary.cancelled && summary.filesChecked > 0)
        defaults_.set(ProtectionKeys::estimate(modeWord(mode)), summary.filesChecked);
    persist();
    // All three running-state members are cleared before the signals go out, so a listener that
    // calls scanning(), currentScan() or job() sees a finished scan and not half of one.
    scanning_ = false;
    scanMode_.reset();
    currentScan_.reset();
    emit scanningChanged();
    emit jobChanged();
    updateSummary();
}

void ProtectionModel::stopScan() {
    if (currentScan_) currentScan_->cancel();
}

void ProtectionModel::dismiss(const Detection& detection) {
    // Works on a copy so that setDetections can see the difference. The key goes too, so if a
    // running scan reports the same finding again, it comes back.
    std::vector<Detection> kept = detections_;
    std::erase_if(kept, [&](const Detection& d) { return key(d) == key(detection); });
    setDetections(std::move(kept));
    persist();
    updateSummary();
}

void ProtectionModel::persist() {
    // Without a summary a JSON null is stored, which replaces any older text under this key.
    defaults_.set(ProtectionKeys::lastSummary, storedText(lastSummary_ ? Stored::toJson(*lastSummary_) : nlohmann::json()));
    nlohmann::json list = nlohmann::json::array();
    for (const Detection& detection : detections_) list.push_back(Stored::toJson(detection));
    defaults_.set(ProtectionKeys::detections, storedText(list));
}

// --- Summary -----------------------------------------------------------------------------------

ProtectionModel::HomeState ProtectionModel::homeState(const std::vector<Detection>& detections,
                                                      const std::vector<PersistenceItem>& items, bool audited,
                                                      const std::optional<ScanSummary>& lastSummary, Date now) {
    // Collects the parts that apply and joins them with a middle dot. With 2 detections, no audit
    // yet and a remembered scan, the line is "2 detections to review": the scan time is shown only
    // when there is nothing to review.
    std::vector<std::string> parts;
    if (!detections.empty()) {
        const size_t n = detections.size();
        parts.push_back(std::to_string(n) + " detection" + (n == 1 ? "" : "s") + " to review");
    }
    if (audited) {
        size_t unusual = 0;
        for (const PersistenceItem& item : items)
            if (item.verdict != Verdict::ok) ++unusual;
        std::string part = Text::counted(int64_t(items.size()), "startup item", "startup items");
        if (unusual > 0) part += ", " + std::to_string(unusual) + " worth a look";
        parts.push_back(std::move(part));
    }
    if (lastSummary && detections.empty()) parts.push_back("last scan " + Format::ago(lastSummary->date, now));
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : " \u00b7 ") + part;
    HomeState state;
    state.summary = QString::fromStdString(parts.empty() ? std::string(idleSummary) : joined);
    // An item whose verdict is merely unusual is counted as worth a look but raises no alert; that
    // takes a detection or a suspicious item.
    state.alert = !detections.empty() ||
                  std::any_of(items.begin(), items.end(), [](const auto& i) { return i.verdict == Verdict::suspicious; });
    return state;
}

void ProtectionModel::updateSummary() {
    const HomeState state =
        homeState(detections_, items_, lastAudit_.has_value(), lastSummary_, std::chrono::system_clock::now());
    if (state.summary == homeSummary_ && state.alert == homeAlert_) return;
    homeSummary_ = state.summary;
    homeAlert_ = state.alert;
    emit homeChanged();
}

// --- Quarantine, switching off, privacy, signatures -----------------------------------------

void ProtectionModel::tellMoved(const std::string& path) {
    // A switched-off unit keeps its file; only its links go.
    if (Pruning::missing(path)) emit changedOnDisk(PathChanges{{path}, {Paths::parent(path)}});
    else emit changedOnDisk(PathChanges{{}, {Paths::parent(path)}});
}

void ProtectionModel::recheck(const std::unordered_set<std::string>& changed) {
    // Something came back into, or left, a folder start-up items live in: read them again, as
    // "Check again" would, once they have been read at all.
    if (!lastAudit_ || auditing_) return;
    // Folders are compared whole, so a change in a subfolder of a start-up folder does not start
    // an audit.
    if (std::any_of(changed.begin(), changed.end(),
                    [&](const std::string& folder) { return startupFolders_.count(folder) != 0; }))
        audit(false);
}

void ProtectionModel::quarantineDetection(const Detection& detection) {
    const std::string reason = detection.engine + ": " + detection.signature;
    const auto failure = failureText([&] { services_.quarantineAdd(detection.path, reason); });
    if (failure) {
        setAlertMessage(*failure);
    } else {
        tellMoved(detection.path);
        std::vector<Detection> kept = detections_;
        // Matches by path, not by key: once the file has moved, every other finding about it is
        // out of date too, for instance one from a second engine.
        std::erase_if(kept, [&](const Detection& d) { return d.path == detection.path; });
        setDetections(std::move(kept));
    }
    reloadQuarantine();
    persist();
    updateSummary();
}

// The step's exception becomes text on the pool thread, and done receives it on the main thread.
// The counter drops after done has returned, so while debugState reports 0 steps, the reloads and
// signals of earlier ones are finished.
void ProtectionModel::storeStep(std::function<void()> step, std::function<void(std::optional<std::string>)> done) {
    ++storeSteps_;
    runInBackground(this, [step = std::move(step)] { return failureText(step); },
                    [this, done = std::move(done)](std::optional<std::string> failure) {
                        done(std::move(failure));
                        --storeSteps_;
                    });
}

void ProtectionModel::disable(const PersistenceItem& item, std::function<void()> done) {
    storeStep([work = services_.disable, item] { work(item); },
              [this, id = item.id, path = item.path, done = std::move(done)](std::optional<std::string> failure) {
                  if (failure) {
                      // A dismissed password prompt is the user's own choice, not a failure.
                      if (*failure != "Cancelled.") setAlertMessage(*failure);
                  } else {
                      std::vector<PersistenceItem> kept = items_;
                      // Looks the item up by id in the current list, since an audit may have
                      // replaced items_ while the step ran.
                      std::erase_if(kept, [&](const PersistenceItem& i) { return i.id == id; });
                      setItems(std::move(kept));
                      if (path) tellMoved(*path);
                  }
                  // Read again after a failure as well, because a step that threw may already have
                  // changed part of the store.
                  reloadQuarantine();
                  updateSummary();
                  if (done) done();
              });
}

// The entry returns to its file's old place but not to items_; that is left to recheck, which
// audits again when a known start-up folder is among the changed ones.
void ProtectionModel::restore(const QuarantineEntry& entry, std::function<void()> done) {
    storeStep([work = services_.restore, entry] { work(entry); },
              [this, place = entry.originalPath, done = std::move(done)](std::optional<std::string> failure) {
                  if (failure) setAlertMessage(*failure);
                  reloadQuarantine();
                  // Back in its folder: every screen that lists that folder looks again.
                  if (!failure) emit changedOnDisk(PathChanges{{}, {Paths::parent(place)}});
                  if (done) done();
              });
}

void ProtectionModel::deleteForever(const QuarantineEntry& entry, std::function<void()> done) {
    storeStep([work = services_.remove, entry] { work(entry); },
              [this, done = std::move(done)](std::optional<std::string> failure) {
                  if (failure) setAlertMessage(*failure);
                  reloadQuarantine();
                  if (done) done();
              });
}

void ProtectionModel::loadPrivacy(std::function<void()> done) {
    privacyLoading_ = true;
    emit privacyChanged();
    runInBackground(this, [work = services_.privacyScan] { return work(); },
                    [this, done = std::move(done)](std::vector<CleanItem> items) {
                        privacyItems_ = std::move(items);
                        privacyLoading_ = false;
                        // Tells a finished search that found nothing from one that has not run
                        // yet; it stays true from then on.
                        privacyLoaded_ = true;
                        emit privacyChanged();
                        emit trackedPathsChanged();
                        if (done) done();
                    });
}

void ProtectionModel::updateClam(std::function<void()> done) {
    clamUpdating_ = true;
    // Assigned directly rather than through setClamMessage, so the message and the updating flag
    // go out with one clamChanged.
    clamMessage_ = downloadingText;
    emit clamChanged();
    runInBackground(this, [work = services_.updateClam] { return work(); },
                    [this, done = std::move(done)](MalwareEngines::UpdateResult result) {
                        setClamMessage(result.message);
                        // Older signatures that still work count as a usable engine.
                        if (result.ok || services_.clamReady()) setUseClam(true);
                        clamUpdating_ = false;
                        emit clamChanged();
                        if (done) done();
                    });
}

// --- Feature model -----------------------------------------------------------------------------

std::optional<BackgroundJob> ProtectionModel::job() const {
    // Tested before auditing_, because a scan may begin with an audit and both flags are then set;
    // the scan is the job to show.
    if (scanning_ && scanMode_) {
        const std::string word = modeWord(*scanMode_);
        // The files the engines have finished; against the quick scan's own total where it made
        // its list first, else against what the last scan of the mode read.
        const std::optional<int64_t> planned = currentScan_ ? currentScan_->planned() : std::nullopt;
        BackgroundJob job{word + " malware scan",
                          currentScan_ ? std::optional<int64_t>(currentScan_->checked()) : std::nullopt,
                          planned ? *planned : defaults_.value(ProtectionKeys::estimate(word)), scanStarted_};
        // With 1200 planned files the expected total is 1200 and exact. Without a plan it is the
        // stored count of an earlier scan, say 40000, and is marked as an estimate.
        job.exact = planned.has_value();
        return job;
    }
    if (auditing_) return BackgroundJob{"Checking startup items", std::nullopt, std::nullopt, std::nullopt};
    return std::nullopt;
}

// Covers the same three lists that prune filters. A list added to one belongs in the other, and
// its changes must emit trackedPathsChanged.
std::vector<std::string> ProtectionModel::trackedPaths() const {
    std::vector<std::string> paths;
    for (const PersistenceItem& item : items_)
        if (item.path) paths.push_back(*item.path);
    for (const Detection& detection : detections_) paths.push_back(detection.path);
    for (const CleanItem& item : privacyItems_)
        for (std::string& path : Pruning::targetPaths(item.action)) paths.push_back(std::move(path));
    return paths;
}

void ProtectionModel::prune(const std::unordered_set<std::string>& gone) {
    if (gone.empty()) return;
    std::vector<PersistenceItem> items = items_;
    std::erase_if(items, [&](const PersistenceItem& i) { return i.path && Pruning::isGone(*i.path, gone); });
    setItems(std::move(items));
    std::vector<Detection> detections = detections_;
    std::erase_if(detections, [&](const Detection& d) { return Pruning::isGone(d.path, gone); });
    setDetections(std::move(detections));
    const size_t before = privacyItems_.size();
    // privacyItems_ has no comparing setter, so it is edited in place and the size before and
    // after shows whether to signal. Nothing is persisted here; the constructor drops stored
    // detections whose file is gone.
    std::erase_if(privacyItems_, [&](const CleanItem& item) { return Pruning::isGone(item, gone); });
    if (privacyItems_.size() != before) {
        emit privacyChanged();
        emit trackedPathsChanged();
    }
    reloadQuarantine();
    updateSummary();
}

std::vector<std::string> ProtectionModel::watchedFolders() const { return {services_.quarantineFolder()}; }

// The quarantine folder is the only one watched, so the folder names need no look.
void ProtectionModel::foldersChanged(const std::vector<std::string>&, std::function<void()> done) {
    reloadQuarantine();
    if (done) done();
}

// True means the verb is known, not that work began: "quickscan" returns true even when startScan
// declines.
bool ProtectionModel::debugCommand(const QString& verb, const QString&) {
    if (verb == QLatin1String("quickscan")) startScan(ScanMode::quick);
    else if (verb == QLatin1String("fullscan")) startScan(ScanMode::full);
    else if (verb == QLatin1String("quickcheck")) audit(false);
    else if (verb == QLatin1String("stop")) stopScan();
    else return false;
    return true;
}

QVariantMap ProtectionModel::debugState() const {
    return {{"auditing", auditing_},
            {"items", static_cast<int>(items_.size())},
            {"quarantined", static_cast<int>(quarantine_.size())},
            {"storeSteps", storeSteps_}};
}

void ProtectionModel::care(std::function<void(std::optional<std::string>)> done) {
    // An audit has no failure to report, so done gets nullopt.
    audit(false, [done = std::move(done)] { done(std::nullopt); });
}

}  // namespace quillmar::app
