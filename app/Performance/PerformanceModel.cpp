/*
 * Holds the live figures, start-up items, maintenance results and weekly scan state, and does its
 * slow work through PerformanceServices, a set of replaceable functions. Each client has a timer
 * whose ticks take a sample in the background; applySample then updates the histories and top apps
 * and emits sampleChanged. Actions follow one pattern: mark the item busy, emit, run the service
 * in the background, then store the outcome and emit again. State is changed in the completion
 * callbacks, not in the background work, which gets copies of what it needs. Optional done
 * callbacks run last, after the signals.
 */
#include "PerformanceModel.h"

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>

#include "Background.h"
#include "DebugHook.h"
#include "PathText.h"
#include "PerformanceText.h"
#include "Text.h"
#include "UserDefaults.h"

namespace quillmar::app {

namespace {
std::string trimmedError(const ChildResult& result) { return std::string(Text::trimmed(result.stderr)); }
}  // namespace

// Binds every service to the real system. The pairs for switching on and off are folded into one
// function with a flag, so the model needs a single call for each switch.
PerformanceServices PerformanceServices::standard(std::string tool) {
    PerformanceServices services;
    services.sampling = std::make_shared<SharedSampling>();
    services.launchItems = [] { return Startup::launchItems(); };
    services.loginItems = [] { return Startup::loginItems(); };
    services.localSnapshotCount = [] { return MaintenanceTask::localSnapshotCount(); };
    services.pressure = [] { return SystemStats::pressure(); };
    services.switchLaunchItem = [](const LaunchItem& item, bool on) { return on ? Startup::enable(item) : Startup::disable(item); };
    services.removeLoginItem = [](const Startup::LoginItem& item) { return Startup::removeLoginItem(item); };
    services.runTask = [](const MaintenanceTask& task) { return task.run(); };
    services.scheduledScanState = [] { return ScheduledScan::state(); };
    // The tool path is captured by value, since these functions are called long after this one has
    // returned.
    services.scheduledScanUnavailable = [tool] { return ScheduledScan::unavailableReason(tool); };
    services.switchScheduledScan = [tool](bool on) { return on ? ScheduledScan::enable(tool) : ScheduledScan::disable(); };
    services.lastScanResult = [] { return ScheduledScan::lastResult(); };
    services.sendSignal = [](const Platform::ProcessIdentity& process, int signal) {
        Platform::ProcessSignal::send(process, signal);
    };
    services.now = [] { return std::chrono::system_clock::now(); };
    services.ownPid = static_cast<int32_t>(::getpid());
    return services;
}

PerformanceServices PerformanceServices::standard() {
    // The command-line tool is expected beside the application's own executable. Qt knows that
    // folder only once a QCoreApplication exists, so this must not be called earlier.
    return standard(QCoreApplication::applicationDirPath().toStdString() + "/quillmar");
}

// Lets a caller set only the services it cares about. Missing reads give empty or neutral values,
// and missing actions give a failed result whose "Not available." travels the normal error path,
// so the model can call any service without testing it.
void PerformanceServices::fillInert() {
    if (!sampling) sampling = std::make_shared<SharedSampling>();
    if (!launchItems) launchItems = [] { return std::vector<LaunchItem>{}; };
    if (!loginItems) loginItems = [] { return Startup::LoginItemsResult{}; };
    if (!localSnapshotCount) localSnapshotCount = [] { return 0; };
    if (!pressure) pressure = [] { return MemoryPressure::normal; };
    if (!switchLaunchItem) switchLaunchItem = [](const LaunchItem&, bool) { return ChildResult{1, "", "Not available."}; };
    if (!removeLoginItem) removeLoginItem = [](const Startup::LoginItem&) { return ChildResult{1, "", "Not available."}; };
    if (!runTask) runTask = [](const MaintenanceTask&) { return ChildResult{1, "", "Not available."}; };
    if (!scheduledScanState) scheduledScanState = [] { return ScheduledScan::State::off; };
    // Reporting a reason here makes setScheduledScan return early, so an unset switchScheduledScan
    // is not reached unless the caller declares scans available.
    if (!scheduledScanUnavailable) scheduledScanUnavailable = [] { return std::optional<std::string>("Not available."); };
    if (!switchScheduledScan) switchScheduledScan = [](bool) { return ChildResult{1, "", "Not available."}; };
    if (!lastScanResult) lastScanResult = [] { return std::optional<ScheduledScan::Summary>(); };
    if (!sendSignal) sendSignal = [](const Platform::ProcessIdentity&, int) {};
    if (!now) now = [] { return std::chrono::system_clock::now(); };
    if (!ownPid) ownPid = static_cast<int32_t>(::getpid());
}

PerformanceModel::PerformanceModel(PerformanceServices services, UserDefaults& defaults, QObject* parent)
    : FeatureModel(Section::performance, parent), services_(std::move(services)), defaults_(defaults) {
    // Has to come before the two calls below, because calling an empty std::function throws.
    services_.fillInert();
    scheduledScan_ = services_.scheduledScanState();
    scheduledScanUnavailable_ = services_.scheduledScanUnavailable();
}

PerformanceModel::~PerformanceModel() {
    // Gives back one join for each client that never stopped. The sampler is held by shared
    // pointer and may live on, so its count has to be right.
    for (size_t i = 0; i < clients_.size(); ++i) services_.sampling->leave();
}

// --- Sampling ------------------------------------------------------------------------------------

int PerformanceModel::startSampling(bool processes) {
    const int id = nextClient_++;
    // Every join is matched by one leave, in stopSampling or in the destructor.
    services_.sampling->join(processes);
    Client& client = clients_[id];
    client.processes = processes;
    client.timer = std::make_unique<QTimer>();
    client.timer->setInterval(interval);
    // Captures the id, not the Client reference: sampleFor looks the client up on each tick and so
    // copes with one that has been removed.
    connect(client.timer.get(), &QTimer::timeout, this, [this, id] { sampleFor(id); });
    client.timer->start();
    emit samplingClientsChanged();
    // The first sample is taken now, so the screen does not wait a whole interval for its figures.
    sampleFor(id);
    return id;
}

void PerformanceModel::stopSampling(int client) {
    // An unknown or already stopped id ends here, which keeps leave() from being called twice for
    // one join. Erasing the entry also destroys its timer, so the ticks end.
    if (clients_.erase(client) == 0) return;
    services_.sampling->leave();
    emit samplingClientsChanged();
}

int PerformanceModel::samplingClients() const { return services_.sampling->clients(); }

void PerformanceModel::sampleFor(int id) {
    auto found = clients_.find(id);
    // A sample still under way for this client is not doubled; the next tick tries again.
    if (found == clients_.end() || found->second.inFlight) return;
    found->second.inFlight = true;
    const bool processes = found->second.processes;
    // The work holds its own shared pointer to the sampler and a copy of the flag, so it needs
    // nothing from the model while it runs.
    runInBackground(
        this, [sampling = services_.sampling, processes] { return sampling->sample(processes); },
        [this, id](std::optional<SharedSampling::Sample> sample) {
            // The client may have stopped while the sample was taken, so it is looked up again.
            // Its sample is still applied, and an empty one leaves the figures as they were.
            if (auto client = clients_.find(id); client != clients_.end()) client->second.inFlight = false;
            if (sample) applySample(*sample);
        });
}

void PerformanceModel::applySample(const SharedSampling::Sample& sample) {
    snapshot_ = sample.snapshot;
    auto append = [](std::vector<double>& history, double value) {
        history.push_back(value);
        // Drops the oldest values from the front so that the newest historyLength remain; one
        // value over the limit removes one.
        if (history.size() > historyLength) history.erase(history.begin(), history.end() - historyLength);
    };
    append(cpuHistory_, sample.snapshot.cpu);
    // Stored as a share of total memory: 8 of 16 GB gives 0.5. The floor of 1.0 avoids dividing by
    // zero.
    append(memoryHistory_, static_cast<double>(sample.snapshot.memoryUsed) /
                               std::max(static_cast<double>(sample.snapshot.memoryTotal), 1.0));
    // A sample taken without processes carries no apps. The earlier list then stays, instead of
    // being emptied by a client that did not ask for it.
    if (sample.apps) {
        std::vector<AppUsage> top;
        // A process without a bundle is listed only when it uses more than bigWithoutBundle; an
        // app with a bundle is let in at any size, and the length limit below decides.
        for (const auto& app : *sample.apps)
            if (app.bundlePath || app.memory > bigWithoutBundle) top.push_back(app);
        // Sorted before the cut, so the largest users are kept. Stable sorting leaves apps with
        // equal memory in the order the sample gave them.
        std::stable_sort(top.begin(), top.end(), [](const AppUsage& a, const AppUsage& b) { return a.memory > b.memory; });
        if (top.size() > topAppsLength) top.resize(topAppsLength);
        topApps_ = std::move(top);
        // Set on the first per-app sample and left set, even if no app passed the filter. This is
        // what separates "nothing large" from "not measured yet".
        appsSampled_ = true;
    }
    emit sampleChanged();
    // A sample can change only the alert, so the present summary is handed back unchanged;
    // refresh() is what writes a new one.
    setHome(homeSummary_, sample.snapshot.pressure == MemoryPressure::critical);
}

// --- Memory hogs ---------------------------------------------------------------------------------

bool PerformanceModel::canQuit(const AppUsage& usage) const {
    return PerformanceText::canQuit(usage, runningApp(usage), services_.ownPid);
}

void PerformanceModel::quit(const AppUsage& usage, bool force) {
    const auto targets = PerformanceText::signalTargets(usage, services_.ownPid);
    // With nothing to signal the row stays in the list, since no process was asked to end.
    if (targets.empty()) return;
    // SIGTERM can be handled, so a process may save its work or refuse; SIGKILL cannot be caught
    // and ends it at once.
    for (const auto& process : targets) services_.sendSignal(process, force ? SIGKILL : SIGTERM);
    const auto before = topApps_.size();
    // The row goes before the processes are known to have ended; one that survives returns with a
    // later per-app sample. The key is read during the erase, so usage must be the caller's own
    // copy and not an element of topApps_.
    std::erase_if(topApps_, [&](const AppUsage& app) { return app.key == usage.key; });
    if (topApps_.size() != before) emit sampleChanged();
}

// --- Start-up items ------------------------------------------------------------------------------

void PerformanceModel::refresh(std::function<void()> done) {
    // Carries the three results of one background job, so they reach the model together and the
    // signals below describe a single moment.
    struct Read {
        std::vector<LaunchItem> launchItems;
        Startup::LoginItemsResult loginItems;
        int snapshots = 0;
    };
    runInBackground(
        this,
        [launch = services_.launchItems, login = services_.loginItems, count = services_.localSnapshotCount] {
            return Read{launch(), login(), count()};
        },
        [this, done = std::move(done)](Read read) {
            launchItems_ = std::move(read.launchItems);
            switch (read.loginItems.kind) {
                case Startup::LoginItemsResult::Kind::items:
                    loginItems_ = std::move(read.loginItems.items);
                    loginItemsMessage_.reset();
                    break;
                // The old rows are cleared along with setting the message, so the screen does not
                // list entries it can no longer vouch for.
                case Startup::LoginItemsResult::Kind::notAuthorized:
                    loginItems_.clear();
                    loginItemsMessage_ = read.loginItems.message;
                    break;
                case Startup::LoginItemsResult::Kind::failed:
                    loginItems_.clear();
                    loginItemsMessage_.reset();
                    if (!read.loginItems.message.empty())
                        loginItemsMessage_ = "Couldn't read login items: " + read.loginItems.message;
                    break;
            }
            snapshotCount_ = read.snapshots;
            // The weekly scan can be switched outside this model, so its state is read again here,
            // and announced only if it differs.
            const auto state = services_.scheduledScanState();
            if (state != scheduledScan_) {
                scheduledScan_ = state;
                emit scheduledScanChanged();
            }
            // Set before the signals, because listeners choose between "Loading…" and "None." by
            // it.
            loaded_ = true;
            const MemoryPressure pressure = services_.pressure();
            emit startupChanged();
            emit maintenanceChanged();
            emit trackedPathsChanged();
            // The summary is built from the members just replaced, so this has to follow the
            // assignments above.
            setHome(PerformanceText::homeSummary(launchItems_, loginItems_.size(), snapshotCount_, pressure),
                    pressure == MemoryPressure::critical);
            if (done) done();
        });
}

void PerformanceModel::setEnabled(const LaunchItem& item, bool on, std::function<void()> done) {
    // Marked busy by plist path, the key the controller's agent rows look up. Login items share
    // this set under their own ids.
    busyItems_.insert(item.plist);
    emit startupChanged();
    runInBackground(
        this, [work = services_.switchLaunchItem, item, on] { return work(item, on); },
        [this, item, done = std::move(done)](ChildResult result) mutable {
            busyItems_.erase(item.plist);
            emit startupChanged();
            // A success clears the last error, so a message from an earlier failed attempt does
            // not linger after a retry has worked.
            if (!result.ok()) setLastError(item.label + ": " + trimmedError(result));
            else setLastError(std::nullopt);
            // The list is read again after a failure too, so the switch shows what the system
            // really holds and not what was asked for. done waits for this second read, and the
            // outer callback is mutable so that done can be moved into it.
            runInBackground(this, [read = services_.launchItems] { return read(); },
                            [this, done = std::move(done)](std::vector<LaunchItem> items) {
                                launchItems_ = std::move(items);
                                emit startupChanged();
                                emit trackedPathsChanged();
                                if (done) done();
                            });
        });
}

void PerformanceModel::removeLoginItem(const Startup::LoginItem& item, std::function<void()> done) {
    // The id is worked out once and used to mark, unmark and erase, so the three cannot differ.
    const std::string id = item.id();
    busyItems_.insert(id);
    emit startupChanged();
    runInBackground(
        this, [work = services_.removeLoginItem, item] { return work(item); },
        [this, item, id, done = std::move(done)](ChildResult result) {
            busyItems_.erase(id);
            // After a failure the row stays and the error names the item. After a success the row
            // is dropped without a new read of the list.
            if (!result.ok()) setLastError("Couldn't remove " + item.name + ": " + trimmedError(result));
            else std::erase_if(loginItems_, [&](const Startup::LoginItem& row) { return row.id() == id; });
            emit startupChanged();
            if (done) done();
        });
}

void PerformanceModel::setLastError(std::optional<std::string> error) {
    // The same error twice in a row gives one signal, so listeners do not read everything again
    // for nothing.
    if (error == lastError_) return;
    lastError_ = std::move(error);
    emit lastErrorChanged();
}

void PerformanceModel::setHome(std::string summary, bool alert) {
    // Called for every sample, while summary and alert seldom change; without this check
    // homeChanged would fire at the sampling rate.
    if (summary == homeSummary_ && alert == homeAlert_) return;
    homeSummary_ = std::move(summary);
    homeAlert_ = alert;
    emit homeChanged();
}

// --- Maintenance ---------------------------------------------------------------------------------

void PerformanceModel::run(const MaintenanceTask& task, std::function<void()> done) {
    runningTasks_.insert(task.id);
    // The old outcome is removed at the start, so a running routine is not shown with the result
    // of its last run.
    taskResults_.erase(task.id);
    emit maintenanceChanged();
    runInBackground(
        this, [work = services_.runTask, task] { return work(task); },
        [this, task, done = std::move(done)](ChildResult result) mutable {
            runningTasks_.erase(task.id);
            const auto outcome = PerformanceText::outcome(result);
            // Only a successful run counts as the last run; a failure leaves the stored date
            // alone. The date is kept as ISO text, which lastRun() parses back.
            if (outcome.first) defaults_.set(MaintenanceKeys::lastRun(task.id), isoDateText(services_.now()));
            taskResults_[task.id] = outcome;
            emit maintenanceChanged();
            // Most routines are finished here. A successful "purgeable" run has changed the number
            // of local snapshots, so its done waits until they have been counted again.
            if (!outcome.first || task.id != "purgeable") {
                if (done) done();
                return;
            }
            runInBackground(this, [count = services_.localSnapshotCount] { return count(); },
                            [this, done = std::move(done)](int snapshots) {
                                snapshotCount_ = snapshots;
                                emit maintenanceChanged();
                                if (done) done();
                            });
        });
}

std::optional<Date> PerformanceModel::lastRun(const MaintenanceTask& task) const {
    const TextSetting lastRun = MaintenanceKeys::lastRun(task.id);
    // A routine that has never succeeded has no stored key, and is told apart here from one with a
    // stored value.
    if (!defaults_.contains(lastRun.key)) return std::nullopt;
    return parseISODate(defaults_.value(lastRun));
}

// --- Weekly scan ---------------------------------------------------------------------------------

void PerformanceModel::setScheduledScan(bool on, std::function<void()> done) {
    // The caller still gets its done callback, though nothing was switched and no signal is sent.
    if (scheduledScanUnavailable_) {
        if (done) done();
        return;
    }
    runInBackground(
        this, [work = services_.switchScheduledScan, on] { return work(on); },
        [this, done = std::move(done)](ChildResult result) {
            if (!result.ok()) setLastError(trimmedError(result));
            // The state is read back whether or not the switch worked, so a failed attempt shows
            // the true state beside its error.
            const auto state = services_.scheduledScanState();
            if (state != scheduledScan_) {
                scheduledScan_ = state;
            }
            // The switch springs back to the state read, so every caller hears about it.
            emit scheduledScanChanged();
            if (done) done();
        });
}

// --- The feature contract ------------------------------------------------------------------------

std::vector<std::string> PerformanceModel::trackedPaths() const {
    std::vector<std::string> paths;
    // These are the paths prune() is matched against. trackedPathsChanged is emitted wherever
    // launchItems_ is replaced or shortened, so the two keep in step.
    for (const auto& item : launchItems_) paths.push_back(item.plist);
    return paths;
}

void PerformanceModel::prune(const std::unordered_set<std::string>& gone) {
    const auto before = launchItems_.size();
    // An item goes when its plist or any folder above it is gone: losing /a/b also drops
    // /a/b/x.plist.
    std::erase_if(launchItems_, [&](const LaunchItem& item) {
        return gone.count(item.plist) > 0 || Paths::hasAncestor(item.plist, gone);
    });
    if (launchItems_.size() == before) return;
    emit startupChanged();
    emit trackedPathsChanged();
}

void PerformanceModel::care(std::function<void(std::optional<std::string>)> done) {
    // Care here is only a fresh read. There is nothing to report, so the caller gets an empty
    // optional once the refresh has landed.
    refresh([done = std::move(done)] { done(std::nullopt); });
}

bool PerformanceModel::debugCommand(const QString& verb, const QString& argument) {
    // The verbs match hookVerbs in the feature's descriptor. Any argument other than "on" switches
    // the weekly scan off, and an unknown verb returns false.
    if (verb == QLatin1String("weekly")) {
        setScheduledScan(argument == QLatin1String("on"));
        return true;
    }
    if (verb == QLatin1String("figures")) {
        writeFigures(argument);
        return true;
    }
    return false;
}

QVariantMap PerformanceModel::debugState() const {
    return {{"samplingClients", samplingClients()},
            {"appsSampled", appsSampled_},
            {"loaded", loaded_},
            {"topApps", static_cast<int>(topApps_.size())},
            {"measuring", topApps_.empty() && !appsSampled_}};
}

void PerformanceModel::writeFigures(const QString& name) const {
    QJsonObject figures;
    // Before the first sample the CPU and memory keys are left out instead of written as zero. The
    // list and the counts below are written in any case.
    if (snapshot_) {
        figures[QStringLiteral("cpu")] = snapshot_->cpu;
        // Byte counts go out as doubles because JSON numbers in Qt have no unsigned 64-bit form; a
        // double is exact up to 2^53 bytes.
        figures[QStringLiteral("memoryUsed")] = static_cast<double>(snapshot_->memoryUsed);
        figures[QStringLiteral("memoryTotal")] = static_cast<double>(snapshot_->memoryTotal);
    }
    QJsonArray apps;
    for (const auto& app : topApps_)
        apps.append(QJsonObject{{QStringLiteral("key"), QString::fromStdString(app.key)},
                                {QStringLiteral("memory"), static_cast<double>(app.memory)}});
    figures[QStringLiteral("topApps")] = apps;
    figures[QStringLiteral("launchItems")] = static_cast<int>(launchItems_.size());
    figures[QStringLiteral("loginItems")] = static_cast<int>(loginItems_.size());
    DebugHook::writeReport(name, figures);
}

}  // namespace quillmar::app
