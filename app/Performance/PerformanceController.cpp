/*
 * Turns the performance model's state into ready-made texts, tints and rows for QML, and passes
 * the screen's actions back to the model. Gauge tiles and hog rows are rebuilt and cached on each
 * sampleChanged and announced by figuresChanged; start-up and maintenance rows are built whenever
 * they are read and announced by changed. Quit, login item and agent actions look their target up
 * in the model's present lists by the key a row carries, so a row that has since gone does
 * nothing. An action that needs consent is parked in confirmForce_ or confirmTask_ until a confirm
 * or dismiss call empties it.
 */
#include "PerformanceController.h"

#include <QVariantMap>

#include "AppModel.h"
#include "Platform/FileManager.h"
#include "Format.h"
#include "Paths.h"
#include "PerformanceModel.h"
#include "PerformanceText.h"
#include "ScreenCleaner.h"
#include "Text.h"
#include "TextFormat.h"

namespace quillmar::app {

namespace {

// The row cut, the "Show all" text and the reserved row count all use this one limit, so they
// agree on when the list has more to show.
constexpr size_t shortHogList = 6;

// Fills only the keys that all tiles share. The caller adds "history" for a sparkline or
// "fraction" for a meter.
QVariantMap gauge(const std::string& title, const std::string& symbol, const std::string& value,
                  const std::string& detail, const char* tint, const char* visual) {
    return {{"title", q(title)}, {"symbol", q(symbol)}, {"value", q(value)}, {"detail", q(detail)},
            {"tint", QString::fromLatin1(tint)}, {"visual", QString::fromLatin1(visual)}};
}

const char* pressureTint(MemoryPressure pressure) {
    switch (pressure) {
        case MemoryPressure::normal: return "safe";
        case MemoryPressure::warning: return "review";
        case MemoryPressure::critical: return "careful";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new pressure level gets no tint.
    return "safe";
}

QVariantList history(const std::vector<double>& values) {
    QVariantList list;
    for (const double value : values) list.append(value);
    return list;
}

// The feature must already be registered with the shared AppModel, because the result is
// dereferenced at once.
PerformanceModel& sharedModel() { return *AppModel::shared()->feature<PerformanceModel>(); }

}  // namespace

PerformanceController::PerformanceController(QObject* parent) : QObject(parent), model_(&sharedModel()) { attach(); }

// The controller keeps a plain pointer and uses it again in its destructor, so the model has to
// outlive it.
PerformanceController::PerformanceController(PerformanceModel& model, QObject* parent) : QObject(parent), model_(&model) {
    attach();
}

PerformanceController::~PerformanceController() {
    // Ends the sampling begun in attach(). Without this the model would keep a timer running for a
    // screen that is gone.
    if (client_) model_->stopSampling(client_);
}

void PerformanceController::attach() {
    connect(model_, &PerformanceModel::sampleChanged, this, &PerformanceController::updateFigures);
    // The loop works because these signals have one signature. sampleChanged is connected apart
    // from them, since it has to rebuild the cached figures first, while these only tell QML to
    // read again.
    for (auto signal : {&PerformanceModel::startupChanged, &PerformanceModel::maintenanceChanged,
                        &PerformanceModel::scheduledScanChanged, &PerformanceModel::lastErrorChanged})
        connect(model_, signal, this, &PerformanceController::changed);
    connect(&ScreenCleaner::shared(), &ScreenCleaner::runningChanged, this, &PerformanceController::changed);
    // Built before any new sample arrives: if the model already holds a snapshot from another
    // client, the screen opens with real figures instead of dashes.
    gauges_ = makeGauges();
    hogs_ = makeHogs();
    // Passing true asks for per-app figures too, which the hog list needs. The returned id is what
    // the destructor hands back.
    client_ = model_->startSampling(true);
    // A model that has loaded once keeps its start-up and snapshot data, so reopening the screen
    // does not read them again.
    if (!model_->loaded()) model_->refresh();
}

// Both caches are replaced before the signal goes out, because QML reads the getters as soon as it
// hears it.
void PerformanceController::updateFigures() {
    gauges_ = makeGauges();
    hogs_ = makeHogs();
    emit figuresChanged();
}

// --- Gauges --------------------------------------------------------------------------------------

QVariantList PerformanceController::makeGauges() const {
    using namespace PerformanceText;
    const auto& s = model_->snapshot();
    QVariantList tiles;
    // Before the first snapshot four placeholder tiles hold the layout. Each gets both an empty
    // history and a zero fraction, so either kind of visual has something to draw.
    if (!s) {
        for (const auto& [title, symbol, tint, visual] :
             {std::tuple{"CPU", "cpu", "accent", "sparkline"}, std::tuple{"Memory", "memorychip", "safe", "sparkline"},
              std::tuple{"Disk", "internaldrive", "accent", "meter"}, std::tuple{"Network", "arrow.up.arrow.down", "accent", "none"}}) {
            QVariantMap tile = gauge(title, symbol, dash, " ", tint, visual);
            tile["history"] = QVariantList();
            tile["fraction"] = 0.0;
            tiles.append(tile);
        }
        return tiles;
    }
    QVariantMap cpu = gauge("CPU", "cpu", cpuGauge(s->cpu), "Up " + uptimeText(s->uptime), "accent", "sparkline");
    cpu["history"] = history(model_->cpuHistory());
    tiles.append(cpu);
    // The label is lowercased because it ends a sentence-like detail, while the tint is chosen
    // from the pressure value itself.
    const std::string level = Text::lowercasedASCII(MemoryPressureInfo::label(s->pressure));
    QVariantMap memory = gauge("Memory", "memorychip", Format::bytes(s->memoryUsed),
                               "of " + Format::bytes(s->memoryTotal) + " \u00b7 pressure " + level, pressureTint(s->pressure),
                               "sparkline");
    memory["history"] = history(model_->memoryHistory());
    tiles.append(memory);
    // Low means under a tenth free. With a total of 500 the limit is 50: 49 free turns the tile
    // careful, 50 does not. A total of 0 gives 0 < 0 and stays accent.
    const bool diskLow = s->disk.free < s->disk.total / 10;
    QVariantMap disk = gauge("Disk", "internaldrive", Format::bytes(s->disk.free) + " free", "of " + Format::bytes(s->disk.total),
                             diskLow ? "careful" : "accent", "meter");
    // The used share: total 500 with 125 free gives 375 / 500 = 0.75. A zero total is answered
    // first to avoid dividing by it, and free is capped at total so the unsigned subtraction
    // cannot wrap round.
    disk["fraction"] = s->disk.total == 0 ? 0.0
                                          : static_cast<double>(s->disk.total - std::min(s->disk.free, s->disk.total)) /
                                                static_cast<double>(s->disk.total);
    tiles.append(disk);
    // A machine with a battery shows it in the fourth place, and one without shows network rates
    // there, so the row stays at four tiles.
    if (const auto& battery = s->battery) {
        std::string state = battery->charging ? "Charging" : battery->onAC ? "On power" : "On battery";
        if (battery->cycleCount) state += " \u00b7 " + std::to_string(*battery->cycleCount) + " cycles";
        // Low charge is a concern only when running on it: 15% on battery is careful, 15% on mains
        // power is safe.
        QVariantMap tile = gauge("Battery", battery->charging ? "battery.100.bolt" : "battery.75",
                                 std::to_string(battery->percent) + "%", state,
                                 battery->percent >= 20 || battery->onAC ? "safe" : "careful", "meter");
        tile["fraction"] = battery->percent / 100.0;
        tiles.append(tile);
    } else {
        tiles.append(gauge("Network", "arrow.up.arrow.down", "\u2193 " + rate(s->netIn), "\u2191 " + rate(s->netOut), "accent",
                           "none"));
    }
    return tiles;
}

QString PerformanceController::lastError() const { return model_->lastErrorText(); }

// --- Memory hogs ---------------------------------------------------------------------------------

QVariantList PerformanceController::makeHogs() const {
    const auto& apps = model_->topApps();
    // Physical memory stands in as the divisor until a snapshot exists, so shares can be worked
    // out at any time.
    const uint64_t total = model_->snapshot() ? model_->snapshot()->memoryTotal : SystemStats::physicalMemory();
    // With 9 apps the collapsed list shows 6 and the expanded one 9; with 4 apps both show 4.
    const size_t shown = showAll_ || apps.size() <= shortHogList ? apps.size() : shortHogList;
    QVariantList rows;
    for (size_t i = 0; i < shown; ++i) {
        const AppUsage& usage = apps[i];
        const bool running = model_->runningApp(usage).has_value();
        // The key is what the row's actions send back to find the app again. "share" is the app's
        // part of total memory, so 4 GB of 16 GB gives 0.25, and "last" marks the final row shown,
        // not the final app known.
        rows.append(QVariantMap{{"key", q(usage.key)},
                                {"name", q(usage.name)},
                                {"subtitle", q(PerformanceText::hogSubtitle(usage, running))},
                                {"size", q(Format::bytes(usage.memory))},
                                {"share", total ? static_cast<double>(usage.memory) / static_cast<double>(total) : 0.0},
                                {"canQuit", model_->canQuit(usage)},
                                {"last", i + 1 == shown}});
    }
    return rows;
}

// An empty list alone is not enough: quitting the only listed app also empties it, and
// appsSampled() then keeps the screen from claiming that it is still measuring.
bool PerformanceController::measuring() const { return model_->topApps().empty() && !model_->appsSampled(); }

// The counterpart of measuring(): for an empty list exactly one of the two applies, and for a list
// with rows neither does.
QString PerformanceController::noHogsText() const {
    if (!model_->topApps().empty() || !model_->appsSampled()) return {};
    return QStringLiteral("No app is using much memory right now.");
}

// Blank when the collapsed list already holds everything, so 6 apps give no text and 7 give "Show
// all 7".
QString PerformanceController::showAllText() const {
    const size_t n = model_->topApps().size();
    if (n <= shortHogList) return {};
    return showAll_ ? QStringLiteral("Show fewer") : QStringLiteral("Show all ") + QString::number(n);
}

int PerformanceController::hogRowsReserved() const {
    return static_cast<int>(showAll_ ? PerformanceModel::topAppsLength : shortHogList);
}

void PerformanceController::toggleShowAll() {
    showAll_ = !showAll_;
    // The hog rows are cached, so changing the flag has no effect on them until they are rebuilt.
    // The signal also makes QML read the button text and the reserved row count again.
    updateFigures();
}

// Returns a copy on purpose: PerformanceModel::quit erases the entry from the very list searched
// here, and a reference into it would not survive that.
std::optional<AppUsage> PerformanceController::hog(const QString& key) const {
    for (const auto& usage : model_->topApps())
        if (q(usage.key) == key) return usage;
    return std::nullopt;
}

void PerformanceController::quitHog(const QString& key) {
    const auto usage = hog(key);
    if (!usage || !model_->canQuit(*usage)) return;
    // What remains may be only a background process, with no running app to ask. The entry is kept
    // whole in confirmForce_, so the confirmation still works after later samples have replaced
    // the list.
    if (!model_->runningApp(*usage)) {
        confirmForce_ = usage;
        emit changed();
        return;
    }
    model_->quit(*usage, false);
}

void PerformanceController::forceQuitHog(const QString& key) {
    const auto usage = hog(key);
    if (!usage || !model_->canQuit(*usage)) return;
    // Shares confirmForce_ with quitHog. The texts tell the two cases apart by asking whether the
    // app is running, not by which method opened the confirmation.
    confirmForce_ = usage;
    emit changed();
}

QString PerformanceController::hogConfirmTitle() const {
    if (!confirmForce_) return {};
    if (model_->runningApp(*confirmForce_)) return q("Force quit " + confirmForce_->name + "?");
    // Without a running app the process is named, since that is what will be stopped; the entry's
    // own name is used if no main process is known.
    return q("Quit " + confirmForce_->mainProcess.value_or(confirmForce_->name) + "?");
}

bool PerformanceController::hogConfirmOffersQuit() const { return confirmForce_ && !model_->runningApp(*confirmForce_); }

QString PerformanceController::hogConfirmMessage() const {
    if (hogConfirmOffersQuit())
        return q(confirmForce_->mainProcess.value_or(confirmForce_->name) +
                 " runs in the background without its app. If a startup item launches it, it can come back; switch that "
                 "off in Protection \u203a Startup items.");
    // QML may read this property with no confirmation open, so the text falls back to "the app"
    // instead of touching an empty optional.
    return q("Unsaved changes in " + (confirmForce_ ? confirmForce_->name : std::string("the app")) + " will be lost.");
}

void PerformanceController::confirmHogQuit(const QString& key) {
    if (!key.isEmpty() && key != hogConfirmKey()) return;
    // std::exchange empties confirmForce_ before quit() runs. quit() can emit sampleChanged
    // straight away, and whoever listens should already find the confirmation closed.
    if (auto usage = std::exchange(confirmForce_, std::nullopt)) model_->quit(*usage, false);
    emit changed();
}

void PerformanceController::confirmHogForceQuit(const QString& key) {
    if (!key.isEmpty() && key != hogConfirmKey()) return;
    if (auto usage = std::exchange(confirmForce_, std::nullopt)) model_->quit(*usage, true);
    emit changed();
}

void PerformanceController::dismissHogConfirm() {
    confirmForce_.reset();
    emit changed();
}

// --- Start-up items ------------------------------------------------------------------------------

QString PerformanceController::startupSubtitle() const {
    int64_t agents = 0;
    // Only the user's own agents count, which are the rows yourAgents() lists; items of any other
    // scope are left out of the figure.
    for (const auto& item : model_->launchItems())
        if (item.scope == LaunchItem::Scope::userAgent) ++agents;
    return q(PerformanceText::counted(static_cast<int64_t>(model_->loginItems().size()), "login item") + " \u00b7 " +
             PerformanceText::counted(agents, "start-up item"));
}

QString PerformanceController::loginStatus() const {
    // The order matters: a read that was refused or failed also leaves the list empty, so its
    // message has to win over "None.".
    if (model_->loginItemsMessage()) return q(*model_->loginItemsMessage());
    if (!model_->loginItems().empty()) return {};
    return model_->loaded() ? QStringLiteral("None.") : QStringLiteral("Loading…");
}

QVariantList PerformanceController::loginItems() const {
    QVariantList rows;
    for (const auto& item : model_->loginItems()) {
        // The file tells apart rows of one name; an unreadable entry's note takes its place.
        const std::string line = item.note ? *item.note : item.path.empty() ? "" : Paths::pretty(item.path);
        // A row with a note stands for an entry that could not be read, so it offers no removal.
        // "busy" is looked up by the same id that the model's removeLoginItem marks.
        rows.append(QVariantMap{{"name", q(item.name)},
                                {"id", q(item.id())},
                                {"line", q(line)},
                                {"canRemove", !item.note},
                                {"removeHelp", q(item.note ? "Quillmar leaves a file it could not read as it is." : "")},
                                {"busy", model_->busyItems().count(item.id()) > 0}});
    }
    return rows;
}

namespace {
// Builds the subtitle from whichever facts are present: an item with no program that runs at login
// and is kept alive reads "runs at login · kept running". Only a user agent gets a switch.
QVariantMap launchRow(const LaunchItem& item, bool busy) {
    std::vector<std::string> parts;
    if (item.program) parts.push_back(Paths::pretty(*item.program));
    if (item.runAtLoad) parts.push_back("runs at login");
    if (item.keepAlive) parts.push_back("kept running");
    if (!item.aliases.empty()) {
        std::string names;
        for (const auto& alias : item.aliases) names += (names.empty() ? "" : ", ") + alias;
        parts.push_back("also named " + names);
    }
    std::string subtitle;
    // The separator goes in front of every part but the first, so none trails and an item without
    // facts gets an empty subtitle.
    for (const auto& part : parts) subtitle += (subtitle.empty() ? "" : " \u00b7 ") + part;
    return {{"label", q(item.label)},
            {"plist", q(item.plist)},
            {"subtitle", q(subtitle)},
            {"symbol", item.scope == LaunchItem::Scope::daemon ? QStringLiteral("gearshape.2") : QStringLiteral("bolt.horizontal.circle")},
            {"disabled", item.disabled},
            {"busy", busy},
            {"hasSwitch", item.scope == LaunchItem::Scope::userAgent},
            {"switchTip", item.disabled ? QStringLiteral("Disabled. Turn on to let it start again.")
                                        : QStringLiteral("Turn off to stop it and keep it from starting.")}};
}
}  // namespace

QVariantList PerformanceController::yourAgents() const {
    QVariantList rows;
    for (const auto& item : model_->launchItems())
        if (item.scope == LaunchItem::Scope::userAgent) rows.append(launchRow(item, model_->busyItems().count(item.plist) > 0));
    return rows;
}

QVariantList PerformanceController::otherAgents() const {
    QVariantList rows;
    for (const auto& item : model_->launchItems())
        if (item.scope != LaunchItem::Scope::userAgent) rows.append(launchRow(item, model_->busyItems().count(item.plist) > 0));
    return rows;
}

QString PerformanceController::othersHeading() const {
    // Counts the rows of otherAgents() itself, so heading and list cannot disagree. The figure
    // does not depend on showSystem_.
    return QStringLiteral("For all users (") + QString::number(otherAgents().size()) + QStringLiteral(")");
}

void PerformanceController::setShowSystem(bool show) {
    if (show == showSystem_) return;
    showSystem_ = show;
    emit changed();
}

void PerformanceController::removeLoginItem(const QString& id) {
    // Returns right after the first match, which also ends the walk over a list that the model may
    // change. An unknown id does nothing.
    for (const auto& item : model_->loginItems())
        if (q(item.id()) == id) return model_->removeLoginItem(item);
}

void PerformanceController::setAgentEnabled(const QString& plist, bool on) {
    for (const auto& item : model_->launchItems())
        if (q(item.plist) == plist) return model_->setEnabled(item, on, [this] { emit changed(); });
}

void PerformanceController::reveal(const QString& plist) { FileManager::reveal(plist.toStdString()); }

void PerformanceController::openLoginItemsSettings() {
    // This desktop's counterpart of the login-items page: the folder of the user's autostart entries.
    FileManager::reveal(Paths::inUserFolder(Paths::UserFolder::config, "autostart"));
}

// --- Maintenance ---------------------------------------------------------------------------------

QVariantList PerformanceController::tasks() const {
    QVariantList rows;
    const auto& all = tasks_;
    for (const auto& task : all) {
        // No result means the routine has not finished since the model was made, or is running
        // now, as the model drops the old result at each start. The tone is then secondary.
        const auto found = model_->taskResults().find(task.id);
        const std::optional<std::pair<bool, std::string>> result =
            found == model_->taskResults().end() ? std::nullopt : std::optional(found->second);
        // The "purgeable" routine can only be started while there are local snapshots; the model
        // counts them again after it succeeds. all.back() is valid here because the loop body runs
        // only for a non-empty list.
        rows.append(QVariantMap{
            {"id", q(task.id)},
            {"title", q(task.title)},
            {"symbol", q(task.symbol)},
            {"needsAdmin", task.needsAdmin},
            {"tooltip", q(task.what + "\n\n" + task.whenItHelps)},
            {"status", q(PerformanceText::statusLine(task, result, model_->snapshotCount(), model_->lastRun(task), model_->now()))},
            {"tone", result ? (result->first ? QStringLiteral("safe") : QStringLiteral("careful")) : QStringLiteral("secondary")},
            {"running", model_->runningTasks().count(task.id) > 0},
            {"runEnabled", !(task.id == "purgeable" && model_->snapshotCount() == 0)},
            {"last", task.id == all.back().id}});
    }
    return rows;
}

void PerformanceController::runTask(const QString& id) {
    const auto task = MaintenanceTask::named(id.toStdString());
    // An unknown id and a routine already under way are both ignored. The check belongs here
    // because PerformanceModel::run does not make it.
    if (!task || model_->runningTasks().count(task->id)) return;
    if (task->warning) {
        // Only the id is stored; title, warning and the later run each look the routine up again
        // by it.
        confirmTask_ = task->id;
        emit changed();
        return;
    }
    model_->run(*task);
}

QString PerformanceController::taskConfirmTitle() const {
    const auto task = confirmTask_ ? MaintenanceTask::named(*confirmTask_) : std::nullopt;
    return task ? q(task->title) : QString();
}

QString PerformanceController::taskConfirmMessage() const {
    const auto task = confirmTask_ ? MaintenanceTask::named(*confirmTask_) : std::nullopt;
    return task && task->warning ? q(*task->warning) : QString();
}

void PerformanceController::confirmRunTask(const QString& wanted) {
    if (!wanted.isEmpty() && wanted != taskConfirmId()) return;
    // Cleared before the run, because run() emits maintenanceChanged at once and QML would
    // otherwise still read an open confirmation.
    const auto id = std::exchange(confirmTask_, std::nullopt);
    if (const auto task = id ? MaintenanceTask::named(*id) : std::nullopt) model_->run(*task);
    emit changed();
}

void PerformanceController::dismissTaskConfirm() {
    confirmTask_.reset();
    emit changed();
}

// --- Weekly scan and screen cleaning -------------------------------------------------------------

bool PerformanceController::weeklyOn() const { return model_->scheduledScan() != ScheduledScan::State::off; }
// The model finds the reason once, when it is constructed, so this stays the same for the model's
// life.
bool PerformanceController::weeklyEnabled() const { return !model_->scheduledScanUnavailable(); }

QString PerformanceController::weeklyStatus() const {
    // A reason for being unavailable hides the last result. weeklyStatusIsWarning() tests the same
    // value, so the warning look goes with this text only.
    if (const auto& reason = model_->scheduledScanUnavailable()) return q(*reason);
    if (const auto result = model_->lastScanResult())
        return q("Last background scan " + Format::ago(result->date, model_->now()) + ": " + Format::bytes(result->safe) +
                 " safe to reclaim.");
    return {};
}

bool PerformanceController::weeklyStatusIsWarning() const { return model_->scheduledScanUnavailable().has_value(); }

void PerformanceController::setWeekly(bool on) {
    // When scheduled scans are unavailable the model returns without a signal, and the emit below
    // is then what puts the switch back.
    model_->setScheduledScan(on);
    emit changed();  // the switch shows the model's state until the new one is read back
}

void PerformanceController::startScreenCleaning() {
    // start() gives a text only when it has something to tell; an empty result also wipes the
    // message of an earlier attempt.
    cleaningMessage_ = q(ScreenCleaner::shared().start().value_or(""));
    emit changed();
}

void PerformanceController::refresh() { model_->refresh(); }

}  // namespace quillmar::app
