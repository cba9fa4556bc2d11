#include "MenuBarController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include "AppModel.h"
#include "Format.h"
#include "LowDisk.h"
#include "PerformanceModel.h"
#include "PerformanceText.h"
#include "ScreenCleaner.h"
#include "SettingKeys.h"
#include "TextFormat.h"

namespace quillmar::app {

namespace {
const QString dash = QString::fromUtf8(PerformanceText::dash);
}  // namespace

MenuBarController::MenuBarController(QObject* parent) : QObject(parent), model_(AppModel::shared()) {
    connect(&MenuBarState::shared(), &MenuBarState::reclaimableChanged, this, &MenuBarController::changed);
    connect(model_, &AppModel::diskChanged, this, &MenuBarController::changed);
    connect(model_, &AppModel::reportChanged, this, &MenuBarController::changed);
    connect(&performance(), &PerformanceModel::sampleChanged, this, &MenuBarController::changed);
    connect(&model_->defaults(), &UserDefaults::changed, this, &MenuBarController::changed);
}

MenuBarController::~MenuBarController() { setActive(false); }

PerformanceModel& MenuBarController::performance() const { return *model_->feature<PerformanceModel>(); }

void MenuBarController::setActive(bool active) {
    if (active == this->active()) return;
    if (active) client_ = performance().startSampling(false);
    else performance().stopSampling(std::exchange(client_, 0));
    emit activeChanged();
}

QString MenuBarController::uptime() const {
    const auto& s = performance().snapshot();
    return s ? q("Up " + PerformanceText::uptimeText(s->uptime)) : QString();
}

namespace {
DiskSpace shownDisk(const PerformanceModel& performance, const AppModel& model) {
    return performance.snapshot() ? performance.snapshot()->disk : model.disk();
}
}  // namespace

QString MenuBarController::diskFree() const { return q(Format::bytes(shownDisk(performance(), *model_).free) + " free"); }

bool MenuBarController::diskLow() const {
    return LowDisk::isLow(shownDisk(performance(), *model_).free,
                          model_->defaults().value(SettingKeys::lowDiskWarningGB));
}

double MenuBarController::diskUsedFraction() const {
    const DiskSpace disk = shownDisk(performance(), *model_);
    if (disk.total == 0) return 0;
    return static_cast<double>(disk.total - std::min(disk.free, disk.total)) / static_cast<double>(disk.total);
}

QString MenuBarController::cpu() const {
    const auto& s = performance().snapshot();
    return s ? q(PerformanceText::cpuPopover(s->cpu)) : dash;
}

QString MenuBarController::memory() const {
    const auto& s = performance().snapshot();
    return s ? q(Format::bytes(s->memoryUsed)) : dash;
}

QString MenuBarController::memoryTone() const {
    const auto& s = performance().snapshot();
    if (!s || s->pressure == MemoryPressure::normal) return QStringLiteral("safe");
    return s->pressure == MemoryPressure::warning ? QStringLiteral("review") : QStringLiteral("careful");
}

QString MenuBarController::down() const {
    const auto& s = performance().snapshot();
    return s ? q(PerformanceText::rate(s->netIn)) : dash;
}

QString MenuBarController::up() const {
    const auto& s = performance().snapshot();
    return s ? q(PerformanceText::rate(s->netOut)) : dash;
}

bool MenuBarController::hasBattery() const {
    const auto& s = performance().snapshot();
    return s && s->battery;
}

QString MenuBarController::battery() const {
    if (!hasBattery()) return {};
    const Battery& b = *performance().snapshot()->battery;
    return QString::number(b.percent) + QStringLiteral("%") + (b.charging ? QStringLiteral(" ⚡︎") : QString());
}

QString MenuBarController::cycles() const {
    if (!hasBattery()) return {};
    const auto& count = performance().snapshot()->battery->cycleCount;
    return count ? QString::number(*count) : dash;
}

QString MenuBarController::reclaimable() const {
    const uint64_t bytes = MenuBarState::shared().reclaimable();
    if (bytes > 0) return q(Format::bytes(bytes));
    return model_->hasReport() ? QStringLiteral("Nothing safe") : QStringLiteral("Not scanned");
}

bool MenuBarController::canClean() const { return MenuBarState::shared().reclaimable() > 0; }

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
    if (clean) {
        std::vector<CleanItem> safe;
        if (model_->report())
            for (const auto& item : model_->report()->items)
                if (item.tier == Tier::safe) safe.push_back(item);
        model_->setCleanResults({});
        model_->setReviewItems(std::move(safe));
        return;
    }
    if (!model_->hasReport()) model_->scan();
}

void MenuBarController::startScreenCleaning() {
    message_ = q(ScreenCleaner::shared().start().value_or(""));
    emit changed();
}

void MenuBarController::quit() { QCoreApplication::quit(); }

}  // namespace quillmar::app
