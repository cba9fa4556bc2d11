/*
 * Turns the live load sample, the model's disk and the last scan report into ready-to-show texts
 * and flags for the popover, and carries out its actions. The getters keep no copies: each reads
 * the current snapshot or report when asked, and one shared changed signal tells the bindings to
 * read again. Sampling runs for this controller from setActive(true) until setActive(false) or
 * destruction. Before the first sample the getters fall back to a dash, an empty text or the
 * model's own disk figure.
 */
#include "MenuBarController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include "AppModel.h"
#include "Format.h"
#include "LiveLoad.h"
#include "LoadText.h"
#include "LowDisk.h"
#include "ScreenCleaner.h"
#include "SettingKeys.h"
#include "TextFormat.h"

namespace quillmar::app {

namespace {
const QString dash = QString::fromUtf8(LoadText::dash);
}  // namespace

MenuBarController::MenuBarController(QObject* parent) : QObject(parent), model_(AppModel::shared()) {
    connect(model_, &AppModel::diskChanged, this, &MenuBarController::changed);
    connect(model_, &AppModel::reportChanged, this, &MenuBarController::changed);
    connect(&load(), &LiveLoad::sampleChanged, this, &MenuBarController::changed);
    // The warning level lives in the defaults, so diskLow can change without a new disk reading.
    connect(&model_->defaults(), &UserDefaults::changed, this, &MenuBarController::changed);
}

// Gives the sampling client back if the popover is destroyed while still active.
MenuBarController::~MenuBarController() { setActive(false); }

LiveLoad& MenuBarController::load() const { return model_->liveLoad(); }

void MenuBarController::setActive(bool active) {
    if (active == this->active()) return;
    // The returned client number doubles as the active flag, which relies on it never being 0.
    if (active) client_ = load().startSampling(false);
    else load().stopSampling(std::exchange(client_, 0));
    emit activeChanged();
}

QString MenuBarController::uptime() const {
    const auto& s = load().snapshot();
    return s ? q("Up " + LoadText::uptimeText(s->uptime)) : QString();
}

namespace {
DiskSpace shownDisk(const LiveLoad& load, const AppModel& model) {
    // The live sample wins over the model's figure, so the free text, the low flag and the bar all
    // use the same source.
    return load.snapshot() ? load.snapshot()->disk : model.disk();
}
}  // namespace

QString MenuBarController::diskFree() const { return q(Format::bytes(shownDisk(load(), *model_).free) + " free"); }

bool MenuBarController::diskLow() const {
    return LowDisk::isLow(shownDisk(load(), *model_).free,
                          model_->defaults().value(SettingKeys::lowDiskWarningGB));
}

double MenuBarController::diskUsedFraction() const {
    const DiskSpace disk = shownDisk(load(), *model_);
    // Covers a disk that has not been read and avoids dividing by zero.
    if (disk.total == 0) return 0;
    // With 500 total and 125 free this gives 0.75. Free space above the total is capped to it and
    // gives 0, where the unsigned subtraction would otherwise wrap around.
    return static_cast<double>(disk.total - std::min(disk.free, disk.total)) / static_cast<double>(disk.total);
}

QString MenuBarController::cpu() const {
    const auto& s = load().snapshot();
    return s ? q(LoadText::cpuPopover(s->cpu)) : dash;
}

QString MenuBarController::memory() const {
    const auto& s = load().snapshot();
    return s ? q(Format::bytes(s->memoryUsed)) : dash;
}

QString MenuBarController::memoryTone() const {
    const auto& s = load().snapshot();
    // A missing sample counts as normal, so no warning tone shows before the first figures arrive.
    if (!s || s->pressure == MemoryPressure::normal) return QStringLiteral("safe");
    return s->pressure == MemoryPressure::warning ? QStringLiteral("review") : QStringLiteral("careful");
}

QString MenuBarController::down() const {
    const auto& s = load().snapshot();
    return s ? q(LoadText::rate(s->netIn)) : dash;
}

QString MenuBarController::up() const {
    const auto& s = load().snapshot();
    return s ? q(LoadText::rate(s->netOut)) : dash;
}

bool MenuBarController::hasBattery() const {
    const auto& s = load().snapshot();
    return s && s->battery;
}

QString MenuBarController::battery() const {
    if (!hasBattery()) return {};
    // Dereferencing twice is fine here because hasBattery has just checked both the snapshot and
    // its battery.
    const Battery& b = *load().snapshot()->battery;
    return QString::number(b.percent) + QStringLiteral("%") + (b.charging ? QStringLiteral(" ⚡︎") : QString());
}

QString MenuBarController::cycles() const {
    if (!hasBattery()) return {};
    const auto& count = load().snapshot()->battery->cycleCount;
    // A battery that reports no cycle count shows a dash, while no battery at all gives an empty
    // text.
    return count ? QString::number(*count) : dash;
}

uint64_t MenuBarController::reclaimableBytes(const AppModel& model) {
    const auto& report = model.report();
    return report ? report->total(Tier::safe) : 0;
}

QString MenuBarController::reclaimable() const {
    const uint64_t bytes = reclaimableBytes(*model_);
    if (bytes > 0) return q(Format::bytes(bytes));
    // A total of 0 has two meanings: a report without Safe bytes, or no report yet.
    return model_->hasReport() ? QStringLiteral("Nothing safe") : QStringLiteral("Not scanned");
}

bool MenuBarController::canClean() const { return reclaimableBytes(*model_) > 0; }

void MenuBarController::openMainWindow() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() != QLatin1String("main")) continue;
        window->show();
        window->raise();
        window->requestActivate();
    }
}

void MenuBarController::openMain(bool clean) {
    openMainWindow();
    // The clean path returns before the scan below, so it never starts one; without a report it
    // hands over an empty list.
    if (clean) {
        std::vector<CleanItem> safe;
        if (model_->report())
            for (const auto& item : model_->report()->items)
                if (item.tier == Tier::safe) safe.push_back(item);
        // Earlier clean results are cleared before the new items are set. The items are copies, so
        // the report keeps its own.
        model_->setCleanResults({});
        model_->setReviewItems(std::move(safe));
        return;
    }
    if (!model_->hasReport()) model_->scan();
}

void MenuBarController::startScreenCleaning() {
    // Each start replaces the previous message, so an old text does not linger.
    message_ = q(ScreenCleaner::shared().start().value_or(""));
    emit changed();
}

void MenuBarController::quit() { QCoreApplication::quit(); }

}  // namespace quillmar::app
