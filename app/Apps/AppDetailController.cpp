/*
 * Takes the detail pane from a path set by QML to a list of items handed over for review. setPath
 * copies the app and starts a background search that fills leftovers_; until it ends, start does
 * nothing and startWhenReady parks its request in pendingKind_. From start, a desktop entry's
 * uninstall goes through a removal check, an app with running processes through the quit timer,
 * and the rest straight to handOver. working_ stays true along the way and is cleared in handOver
 * or beside a message saying why nothing was handed over.
 */
#include "AppDetailController.h"

#include <utility>

#include "AppIconProvider.h"
#include "AppModel.h"
#include "AppsModel.h"
#include "Apps/DesktopApps.h"
#include "Background.h"
#include "Format.h"
#include "Paths.h"
#include "Platform/FileManager.h"

namespace quillmar::app {

AppDetailController::AppDetailController(QObject* parent)
    : QObject(parent), model_(AppModel::shared()->feature<AppsModel>()) {
    Q_ASSERT(model_);
    connect(model_, &AppsModel::sizesChanged, this, &AppDetailController::sizeChanged);
    // canUninstall and canReset read both leftovers_ and working_, so a change of either has to
    // reach stateChanged.
    for (auto signal : {&AppDetailController::leftoversChanged, &AppDetailController::workingChanged})
        connect(this, signal, this, &AppDetailController::stateChanged);
    quitPoll_.setInterval(quitPollMs);
    connect(&quitPoll_, &QTimer::timeout, this, &AppDetailController::pollQuit);
}

void AppDetailController::setPath(const QString& path) {
    const std::string wanted = path.toStdString();
    if (wanted == app_.path) return;
    for (const InstalledApp& app : model_->apps())
        if (app.path == wanted) app_ = app;
    // A path the model doesn't list leaves app_ as it was, so this comparison tells whether the
    // loop found it. Without a match, no signal goes out and no search starts.
    if (app_.path != wanted) return;
    emit appChanged();
    // The size text is notified by its own signal, so appChanged alone would leave the old size on
    // screen.
    emit sizeChanged();
    // The Library search runs once per pane; a new app gets a new pane.
    runInBackground(this, [find = model_->services().leftovers, app = app_] { return find(app); },
                    [this](std::vector<Leftover> found) {
                        // Stored before the signal, because the properties read it again at once.
                        // An empty result still counts as ready: uninstall becomes possible, reset
                        // does not.
                        leftovers_ = std::move(found);
                        emit leftoversChanged();
                        // The exchange empties pendingKind_ before the start, so a parked request
                        // runs once.
                        if (!pendingKind_.isEmpty()) startWhenReady(std::exchange(pendingKind_, QString()));
                    });
}

QString AppDetailController::subtitle() const {
    QString text;
    // Version 2.1 gives "Version 2.1 · " and then the source; without a version the source stands
    // alone.
    if (app_.version) text = QStringLiteral("Version ") + QString::fromStdString(*app_.version) + QStringLiteral(" · ");
    return text + QString::fromUtf8(AppSourceInfo::rawValue(app_.source).data());
}

QString AppDetailController::removalText() const {
    if (!app_.desktopID) return {};
    const DesktopApps::Removal how = DesktopApps::removal(app_);
    switch (how.kind) {
        case DesktopApps::Removal::Kind::command:
            return QStringLiteral("Runs ") + QString::fromStdString(DesktopApps::commandLine(*how.command)) +
                   (how.command->administrator ? QStringLiteral(", which asks for your password.") : QStringLiteral("."));
        case DesktopApps::Removal::Kind::trash:
            return QStringLiteral("Moves its files in your home to the Trash.");
        case DesktopApps::Removal::Kind::none: return QString::fromStdString(how.reason);
    }
    return {};
}

QString AppDetailController::appSizeText() const {
    return QString::fromStdString(Format::bytes(model_->size(app_.path)));
}

QString AppDetailController::lastUsedText() const { return QString::fromStdString(Format::ago(app_.lastUsed)); }

QString AppDetailController::leftoversText() const {
    // Stays 0 both before the search ends and when it found nothing; leftoversReady tells the two
    // apart.
    uint64_t total = 0;
    if (leftovers_)
        for (const Leftover& leftover : *leftovers_) total += leftover.size;
    return QString::fromStdString(Format::bytes(total));
}

QVariantList AppDetailController::leftoverRows() const {
    QVariantList rows;
    if (!leftovers_) return rows;
    for (const Leftover& leftover : *leftovers_) {
        const QString kind = QString::fromStdString(leftover.kind);
        const QString size = QString::fromStdString(Format::bytes(leftover.size));
        rows.append(QVariantMap{{"path", QString::fromStdString(leftover.path)},
                                {"kind", kind},
                                {"prettyPath", QString::fromStdString(Paths::pretty(leftover.path))},
                                {"tier", static_cast<int>(leftover.tier)},
                                {"sizeText", size},
                                {"accessibleName", kind + QStringLiteral(", ") + size}});
    }
    return rows;
}

void AppDetailController::setWorking(bool value) {
    if (value == working_) return;
    working_ = value;
    emit workingChanged();
}

void AppDetailController::setMessage(const QString& text) {
    if (text == message_) return;
    message_ = text;
    emit messageChanged();
}

void AppDetailController::start(bool includeApp) {
    // Refuses a second start while one is under way, a start before the search has ended, and one
    // without an app.
    if (working_ || !leftovers_ || app_.path.empty()) return;
    // Kept in a member because handOver may run much later, from the timer or a background result.
    includeApp_ = includeApp;
    setWorking(true);
    setMessage({});
    // Only the uninstall branches off here; a reset of a desktop entry's app goes on to the checks
    // below.
    if (includeApp && app_.desktopID) {
        startDesktopUninstall();
        return;
    }
    // A reset of an app without an identifier leaves it running; an uninstall never does, as
    // its bundle is about to go.
    if (!includeApp && !app_.bundleID) {
        handOver();
        return;
    }
    const std::vector<BundleProcess> running = model_->services().processesInside(app_.path);
    if (running.empty()) {
        handOver();
        return;
    }
    // Each process is asked once; the timer then only watches whether they are gone.
    for (const BundleProcess& process : running) model_->services().askToQuit(process);
    // Restarted for each attempt, so time spent waiting in an earlier one doesn't count.
    quitClock_.start();
    quitPoll_.start();
}

void AppDetailController::pollQuit() {
    // Checked before the time limit, so an app that has quit by the last tick is still handed
    // over.
    if (model_->services().processesInside(app_.path).empty()) {
        quitPoll_.stop();
        handOver();
        return;
    }
    // With the default of 5.0 seconds the limit is 5000 ms: a tick at 4800 ms keeps waiting, the
    // first at 5000 ms or later gives up.
    if (quitClock_.elapsed() < static_cast<qint64>(quitTimeout_ * 1000)) return;
    quitPoll_.stop();
    setMessage(QString::fromStdString(app_.name) +
               QStringLiteral(" didn't quit. Save your work and quit it, then try again."));
    setWorking(false);
}

// An app of a desktop entry: what lies in your home goes to the Trash; a package is first asked
// what its removal would take with it, and nothing is handed over when that is more than the app.
void AppDetailController::startDesktopUninstall() {
    const DesktopApps::Removal how = DesktopApps::removal(app_);
    if (how.kind == DesktopApps::Removal::Kind::none) {
        setMessage(QString::fromStdString(how.reason));
        setWorking(false);
        return;
    }
    // The check gets its own copy of the app and runs off this thread; working_ remains true until
    // its answer arrives.
    runInBackground(this, [check = model_->services().removalProblem, app = app_] { return check(app); },
                    [this](std::optional<std::string> problem) {
                        // A value is the reason to stop, shown as it is; no value means the
                        // removal may go on.
                        if (problem) {
                            setMessage(QString::fromStdString(*problem));
                            setWorking(false);
                            return;
                        }
                        handOver();
                    });
}

void AppDetailController::handOver() {
    // includeApp_ decides whether the app itself joins its files in the list.
    std::vector<CleanItem> items =
        Leftovers::items(app_, leftovers_.value_or(std::vector<Leftover>{}), model_->size(app_.path), includeApp_);
    // Concerns only the uninstall of a bundle. The warning needs both checks to fail, and it
    // doesn't stop the handover.
    if (includeApp_ && !app_.desktopID) {
        const AppsServices& services = model_->services();
        if (!services.writable(Paths::parent(app_.path)) && !services.deletable(app_.path))
            setMessage(QString::fromStdString(app_.name) +
                       QStringLiteral(" is owned by another user (often root), so moving it to the Trash may "
                                      "fail. If it does, move it to the Trash in your file manager."));
    }
    setWorking(false);
    AppModel* central = AppModel::shared();
    // The results of an earlier clean are emptied before the new items go in.
    central->setCleanResults({});
    central->setReviewItems(std::move(items));
}

void AppDetailController::startWhenReady(const QString& kind) {
    // Checked before anything is parked, so pendingKind_ holds one of these two words or nothing.
    if (kind != QLatin1String("uninstall") && kind != QLatin1String("reset")) return;
    if (!leftovers_) {
        // A second request before the search ends replaces the first.
        pendingKind_ = kind;
        return;
    }
    start(kind == QLatin1String("uninstall"));
}

void AppDetailController::reveal(const QString& path) { FileManager::reveal(path.toStdString()); }

void AppDetailController::classBegin() { AppIconProvider::install(this); }

}  // namespace quillmar::app
