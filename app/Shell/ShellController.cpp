/*
 * Stands between the central model and the window's QML: it turns sections, progress and disk
 * figures into Qt values and passes the model's change signals on. Most values are worked out from
 * the model on each read. The sidebar accessories are the exception: they are cached, rebuilt on
 * model signals or a timer, and announced only when they differ. The shared model must be set
 * before a controller is built.
 */
#include "ShellController.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include "AppModel.h"
#include "DebugHook.h"
#include "DiskSpace.h"
#include "Format.h"
#include "Platform/FullDiskAccess.h"

namespace quillmar::app {

namespace {
// Without a length, fromUtf8 reads up to the terminating zero, so a title must be a
// zero-terminated string.
QString titleOf(Section section) { return QString::fromUtf8(SectionInfo::title(section).data()); }
}  // namespace

ScreenEntry screenFor(Section section) {
    const SectionInfo::Descriptor& row = SectionInfo::of(section);
    const QString view = QString::fromUtf8(row.view.data(), qsizetype(row.view.size()));
    ScreenEntry entry{QUrl(QStringLiteral("qrc:/Quillmar/") + view + QStringLiteral(".qml")), {}};
    // With no kind the properties stay empty, so a view that shows a single section is not handed
    // one.
    if (!row.kind.empty()) entry.properties["kind"] = QString::fromUtf8(row.kind.data(), qsizetype(row.kind.size()));
    return entry;
}

ShellController::ShellController(QObject* parent) : QObject(parent), model_(AppModel::shared()) {
    // QuillmarApp's constructor sets the shared model before load() builds any QML. Release builds
    // drop this check, and a null model would then be used by refreshAccessories() below.
    Q_ASSERT(model_);
    ringTimer_.setInterval(500);
    connect(&ringTimer_, &QTimer::timeout, this, &ShellController::refreshAccessories);
    // The braced list compiles only while all these signals have the same type, so one with other
    // arguments needs its own connect.
    for (auto signal : {&AppModel::scanningChanged, &AppModel::mapScanningChanged, &AppModel::reportChanged,
                        &AppModel::developerItemsChanged, &AppModel::systemItemsChanged,
                        &AppModel::featureJobChanged, &AppModel::featuresChanged})
        connect(model_, signal, this, &ShellController::refreshAccessories);
    connect(model_, &AppModel::sectionChanged, this, &ShellController::sectionChanged);
    connect(model_, &AppModel::scanningChanged, this, &ShellController::workingChanged);
    connect(model_, &AppModel::mapScanningChanged, this, &ShellController::workingChanged);
    connect(model_, &AppModel::hasFullDiskAccessChanged, this, &ShellController::bannerVisibleChanged);
    connect(model_, &AppModel::diskChanged, this, &ShellController::diskChanged);
    // Coming back to the app re-reads the disk and the access flag, and rechecks everything
    // shown, as files may have gone meanwhile.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // The signal also fires when the app goes to the background; only becoming active does the
        // work.
        if (state != Qt::ApplicationActive) return;
        model_->refreshDiskOnly();
        model_->setHasFullDiskAccess(FullDiskAccess::granted());
        model_->revalidate(std::nullopt);
    });
    // Fills the rows before the first signal, and starts the timer if a job is already running.
    refreshAccessories();
}

// The nested maps are for QML. A row's title is also the key under which its entry in the
// accessories is found.
QVariantList ShellController::sidebarGroups() const {
    QVariantList groups;
    for (const auto& group : SectionInfo::sidebar()) {
        QVariantList rows;
        for (Section section : group.rows)
            rows.append(QVariantMap{{"title", titleOf(section)},
                                    {"symbol", QString::fromUtf8(SectionInfo::symbol(section).data())}});
        groups.append(QVariantMap{{"title", QString::fromUtf8(group.title.data(), qsizetype(group.title.size()))},
                                  {"rows", rows}});
    }
    return groups;
}

QStringList ShellController::sectionTitles() const {
    QStringList titles;
    for (Section section : SectionInfo::allCases) titles.append(titleOf(section));
    return titles;
}

// Rebuilds the entry of every section from the model, then compares the result with the cached
// one. A row shows either progress or a badge, as the badge is asked for only when the section is
// not busy.
void ShellController::refreshAccessories() {
    QVariantMap accessories;
    bool anyBusy = false;
    for (Section section : SectionInfo::allCases) {
        QVariantMap accessory;
        const bool busy = model_->isBusy(section);
        anyBusy = anyBusy || busy;
        accessory["busy"] = busy;
        // -1 stands for no known fraction. It stays for idle rows, and for busy ones without a job
        // or whose job cannot tell how far it is.
        accessory["fraction"] = -1.0;
        accessory["help"] = QString();
        accessory["badge"] = QString();
        if (busy) {
            auto job = model_->job(section);
            accessory["help"] = job ? QString::fromStdString(job->help()) : QStringLiteral("Working");
            if (job)
                if (auto fraction = job->fraction()) accessory["fraction"] = *fraction;
        } else if (auto badge = model_->badge(section); badge && *badge != 0) {
            accessory["badge"] = QString::fromStdString(Format::bytes(*badge));
        }
        accessories[titleOf(section)] = accessory;
    }
    // Progress counters do not signal, so busy rows are redrawn twice a second.
    if (anyBusy && !ringTimer_.isActive()) ringTimer_.start();
    // The timer calls this method, so the first refresh that finds nothing busy ends the polling.
    if (!anyBusy) ringTimer_.stop();
    // Without this return each tick would signal a change even when no figure had moved.
    if (accessories == accessories_) return;
    accessories_ = std::move(accessories);
    emit accessoriesChanged();
}

// Both getters look the screen up afresh from the current section, so they agree as long as the
// section stays the same between the two reads.
QUrl ShellController::screenUrl() const { return screenFor(model_->section()).url; }
QVariantMap ShellController::screenProperties() const { return screenFor(model_->section()).properties; }

bool ShellController::working() const { return model_->scanning() || model_->mapScanning(); }
bool ShellController::bannerVisible() const { return !model_->hasFullDiskAccess(); }

QString ShellController::diskFreeText() const {
    return QString::fromStdString(Format::bytes(model_->disk().free) + " free");
}
QString ShellController::diskTotalText() const {
    return QString::fromStdString("of " + Format::bytes(model_->disk().total));
}
double ShellController::diskUsedFraction() const {
    const DiskSpace& disk = model_->disk();
    // The zero test avoids dividing by zero when the total is not known.
    return disk.total == 0 ? 0 : static_cast<double>(disk.used()) / static_cast<double>(disk.total);
}
// Low means under a tenth free: of 500 GB, 49 GB is low and 50 GB is not. With both figures 0 the
// disk is not low.
bool ShellController::diskLow() const { return model_->disk().free < model_->disk().total / 10; }

// The constructor starts neither of these, so a controller whose window is not shown runs without
// the hook and live sync.
void ShellController::windowShown() {
    DebugHook::install(*model_);
    model_->startLiveSync();
}

// Does the first two steps of a return to the app, but does not recheck the items shown.
void ShellController::checkAgain() {
    model_->refreshDiskOnly();
    model_->setHasFullDiskAccess(FullDiskAccess::granted());
}

// True means a clean is running and nothing was quit, which leaves the caller to wait or call
// quitAnyway(). False means the quit has been requested; the event loop ends after this returns.
bool ShellController::requestQuit() {
    if (CleanGuard::active) return true;
    QCoreApplication::quit();
    return false;
}

void ShellController::quitAnyway() { QCoreApplication::quit(); }

}  // namespace quillmar::app
