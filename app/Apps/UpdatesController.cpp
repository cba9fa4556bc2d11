#include "UpdatesController.h"

#include <QUrl>

#include <algorithm>
#include <memory>

#include "AppIconProvider.h"
#include "AppModel.h"
#include "AppsModel.h"
#include "Platform/Workspace.h"

namespace quillmar::app {

namespace UpdateLinks {

std::optional<std::string> storePage(const std::optional<std::string>& masID) {
    if (!masID || masID->empty() ||
        !std::all_of(masID->begin(), masID->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return "macappstore://apps.apple.com/app/id" + *masID;
}

std::optional<std::string> releaseNotes(const std::optional<std::string>& link) {
    if (!link) return std::nullopt;
    const QUrl url(QString::fromStdString(*link), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
    return link;
}

std::optional<std::string> iconPath(const AppUpdate& update, const std::vector<InstalledApp>& apps) {
    if (update.appPath) return update.appPath;
    if (!update.caskToken) return std::nullopt;
    for (const InstalledApp& app : apps)
        if (app.caskToken == update.caskToken) return app.path;
    return std::nullopt;
}

}  // namespace UpdateLinks

UpdatesController::UpdatesController(QObject* parent)
    : QObject(parent), model_(AppModel::shared()->feature<AppsModel>()) {
    Q_ASSERT(model_);
    for (auto signal : {&AppsModel::brewUpdatesChanged, &AppsModel::sparkleUpdatesChanged,
                        &AppsModel::storeUpdatesChanged, &AppsModel::updatesLoadingChanged,
                        &AppsModel::upgradingChanged, &AppsModel::upgradeMessagesChanged, &AppsModel::appsChanged})
        connect(model_, signal, this, &UpdatesController::changed);
}

bool UpdatesController::waiting() const { return model_->updatesLoading() && model_->updates().empty(); }

QVariantList UpdatesController::rowsOf(const std::vector<AppUpdate>& updates) const {
    QVariantList rows;
    for (const AppUpdate& update : updates) {
        const std::string id = update.id();
        const auto message = model_->upgradeMessages().find(id);
        const auto icon = UpdateLinks::iconPath(update, model_->apps());
        const QString name = QString::fromStdString(update.name);
        const QString versions = QString::fromStdString(update.installed + " \u2192 " + update.latest);
        rows.append(QVariantMap{
            {"id", QString::fromStdString(id)},
            {"name", name},
            {"versions", versions},
            {"iconPath", icon ? QString::fromStdString(*icon) : QString()},
            {"hasNotes", UpdateLinks::releaseNotes(update.releaseNotes).has_value()},
            {"channel", QString::fromUtf8(channelText(update.channel).data())},
            {"upgrading", model_->upgrading().contains(id)},
            {"message", message == model_->upgradeMessages().end() ? QString() : QString::fromStdString(message->second)},
            {"accessibleName", name + QStringLiteral(", ") + versions},
        });
    }
    return rows;
}

QVariantList UpdatesController::brewRows() const { return rowsOf(model_->brewUpdates()); }
QVariantList UpdatesController::sparkleRows() const { return rowsOf(model_->sparkleUpdates()); }
QVariantList UpdatesController::storeRows() const { return rowsOf(model_->storeUpdates().value_or(std::vector<AppUpdate>{})); }

QString UpdatesController::storeState() const {
    if (!model_->storeUpdates()) return QStringLiteral("missing");
    return model_->storeUpdates()->empty() ? QStringLiteral("empty") : QStringLiteral("list");
}

bool UpdatesController::upToDate() const {
    return model_->brewUpdates().empty() && model_->sparkleUpdates().empty() && !model_->updatesLoading();
}

bool UpdatesController::canUpdateAll() const { return model_->upgrading().empty(); }

std::optional<AppUpdate> UpdatesController::find(const QString& id) const {
    const std::string key = id.toStdString();
    for (const AppUpdate& update : model_->updates())
        if (update.id() == key) return update;
    return std::nullopt;
}

void UpdatesController::update(const QString& id) {
    if (const auto found = find(id); found && !model_->upgrading().contains(found->id())) model_->upgrade(*found);
}

void UpdatesController::updateAll() {
    if (!model_->upgrading().empty()) return;
    // A copy of the moment: each success drops its entry from the model's list meanwhile.
    model_->upgradeInTurn(model_->brewUpdates());
}

void UpdatesController::open(const QString& id) {
    const auto update = find(id);
    if (!update) return;
    if (update->channel == AppUpdate::Channel::sparkle) {
        if (update->appPath) Workspace::openPath(*update->appPath);
    } else if (update->channel == AppUpdate::Channel::appStore) {
        Workspace::openUrl(UpdateLinks::storePage(update->masID).value_or(UpdateLinks::storeUpdatesPage));
    }
}

void UpdatesController::openStoreUpdates() { Workspace::openUrl(UpdateLinks::storeUpdatesPage); }

void UpdatesController::openReleaseNotes(const QString& id) {
    if (const auto update = find(id))
        if (const auto link = UpdateLinks::releaseNotes(update->releaseNotes)) Workspace::openUrl(*link);
}

void UpdatesController::classBegin() { AppIconProvider::install(this); }

}  // namespace quillmar::app
