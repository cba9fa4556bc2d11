/*
 * Turns the update lists held by the shared AppsModel into row maps and sentences for QML, and
 * passes the user's clicks back to that model or to the workspace. The row getters keep no copy of
 * their own: they read the model afresh, and the single changed signal makes the bindings read
 * again. The controller's own state is pending_, the package updates chosen but not yet confirmed:
 * askToUpdatePackages fills it, then confirmPackages hands it to the model or cancelPackages drops
 * it. Clicks carry an update's id, which is looked up again at that moment, so an id whose update
 * has gone does nothing.
 */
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
    // The empty check is needed because all_of is true for an empty range, which would give a link
    // ending in a bare "id". So "123" gives ".../app/id123", while "12a", "" and a missing number
    // give none.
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
    // An update without a cask token stops here, so the loop below always compares against a real
    // token.
    if (!update.caskToken) return std::nullopt;
    for (const InstalledApp& app : apps)
        if (app.caskToken == update.caskToken) return app.path;
    return std::nullopt;
}

}  // namespace UpdateLinks

UpdatesController::UpdatesController(QObject* parent)
    : QObject(parent), model_(AppModel::shared()->feature<AppsModel>()) {
    Q_ASSERT(model_);
    // The signals can share one list because their member pointers have the same type. Each is
    // forwarded straight to changed; a model signal left out here would leave the properties that
    // depend on it stale until another one fires.
    for (auto signal : {&AppsModel::brewUpdatesChanged, &AppsModel::sparkleUpdatesChanged,
                        &AppsModel::storeUpdatesChanged, &AppsModel::updatesLoadingChanged,
                        &AppsModel::packageChecksChanged,
                        &AppsModel::upgradingChanged, &AppsModel::upgradeMessagesChanged, &AppsModel::appsChanged})
        connect(model_, signal, this, &UpdatesController::changed);
}

// Needs an empty list as well, so a repeated check over updates already known does not count as
// waiting and their rows can stay.
bool UpdatesController::waiting() const { return model_->updatesLoading() && model_->updates().empty(); }

QVariantList UpdatesController::rowsOf(const std::vector<AppUpdate>& updates) const {
    QVariantList rows;
    for (const AppUpdate& update : updates) {
        // The id ties a row to the model: it is the key for the upgrade message and the set of
        // running upgrades, and QML sends it back to name the row in update, open and
        // openReleaseNotes.
        const std::string id = update.id();
        const auto message = model_->upgradeMessages().find(id);
        const auto icon = UpdateLinks::iconPath(update, model_->apps());
        const QString name = QString::fromStdString(update.name);
        const QString versions = QString::fromStdString(update.installed + " \u2192 " + update.latest);
        // Each row has the same keys whatever is known: a missing icon or message becomes an empty
        // string, not an absent entry.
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
// A missing store list gives no rows, just as an empty one does; storeState tells the two apart.
QVariantList UpdatesController::storeRows() const { return rowsOf(model_->storeUpdates().value_or(std::vector<AppUpdate>{})); }

QString UpdatesController::storeState() const {
    if (!model_->storeUpdates()) return QStringLiteral("missing");
    return model_->storeUpdates()->empty() ? QStringLiteral("empty") : QStringLiteral("list");
}

// Derived from the sentence, so the flag and the text cannot disagree.
bool UpdatesController::upToDate() const { return !upToDateText().isEmpty(); }

QString UpdatesController::channelTitle(AppUpdate::Channel channel) {
    switch (channel) {
        case AppUpdate::Channel::apt: return QStringLiteral("System packages (apt)");
        case AppUpdate::Channel::flatpak: return QStringLiteral("Flatpak");
        case AppUpdate::Channel::snap: return QStringLiteral("Snap");
        default: return QString::fromUtf8(channelText(channel).data());
    }
}

QVariantList UpdatesController::packageSections() const {
    using Outcome = Updates::ChannelCheck::Outcome;
    QVariantList sections;
    for (const auto& check : model_->packageChecks()) {
        // A channel whose check ran and found nothing is left out, like one whose tool is missing.
        // A failed check gets a section even with no updates, so that its problem can be shown.
        if (check.outcome == Outcome::missing || (check.outcome == Outcome::checked && check.updates.empty())) continue;
        // This message belongs to the whole channel and has its own key; messages about a single
        // update are found by id in rowsOf.
        const auto message = model_->upgradeMessages().find(AppsModel::packageMessageKey(check.channel));
        // One running upgrade in the channel is enough to block its "Update all". A selection
        // waiting in pending_ blocks it for every channel, since there is only one confirmation at
        // a time.
        const bool busy = std::any_of(check.updates.begin(), check.updates.end(),
                                      [this](const AppUpdate& update) { return model_->upgrading().contains(update.id()); });
        sections.append(QVariantMap{
            {"channel", QString::fromUtf8(channelText(check.channel).data())},
            {"title", channelTitle(check.channel)},
            {"rows", rowsOf(check.updates)},
            {"problem", QString::fromStdString(check.problem)},
            {"message", message == model_->upgradeMessages().end() ? QString() : QString::fromStdString(message->second)},
            {"canUpdateAll", !busy && !check.updates.empty() && pending_.empty()},
        });
    }
    return sections;
}

bool UpdatesController::storeVisible() const { return model_->storeUpdates().has_value(); }

namespace {

// "a", "a and b", "a, b and c".
QString listed(const QStringList& names) {
    // No names give an empty string and one name gives itself; returning here also keeps back()
    // away from an empty list. With three names, mid takes the first two: "a, b", then " and c".
    if (names.size() <= 1) return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.back();
}

}  // namespace

QString UpdatesController::upToDateText() const {
    using Outcome = Updates::ChannelCheck::Outcome;
    // An empty list of updates proves nothing while a check runs or before one has ended, so no
    // claim is made then.
    if (model_->updatesLoading() || !model_->updatesChecked()) return {};
    QStringList quiet;
    const bool feeds = std::any_of(model_->apps().begin(), model_->apps().end(),
                                   [](const InstalledApp& app) { return app.sparkleFeed.has_value(); });
    if (model_->homebrewChecked() && model_->brewUpdates().empty()) quiet << QStringLiteral("Homebrew");
    // Self-updating apps are named once Homebrew was checked or at least one installed app has a
    // feed; with neither, an empty list would not mean that anything was looked at.
    if ((model_->homebrewChecked() || feeds) && model_->sparkleUpdates().empty()) quiet << QStringLiteral("self-updating apps");
    for (const auto& check : model_->packageChecks()) {
        // Missing and failed channels are skipped, so the sentence does not vouch for them.
        if (check.outcome != Outcome::checked || !check.updates.empty()) continue;
        switch (check.channel) {
            case AppUpdate::Channel::apt: quiet << QStringLiteral("system packages"); break;
            case AppUpdate::Channel::flatpak: quiet << QStringLiteral("Flatpak apps"); break;
            case AppUpdate::Channel::snap: quiet << QStringLiteral("snaps"); break;
            default: break;
        }
    }
    if (quiet.isEmpty()) return {};
    // A lone name that does not end in "s" takes the singular: "Homebrew is up to date.", but
    // "Snaps are up to date." Two or more names take the plural.
    QString text = listed(quiet) + (quiet.size() == 1 && !quiet.front().endsWith('s') ? QStringLiteral(" is up to date.")
                                                                                     : QStringLiteral(" are up to date."));
    // The early return for an empty list guarantees a first character. It is raised because a name
    // such as "system packages" may open the sentence.
    text[0] = text[0].toUpper();
    return text;
}

QString UpdatesController::nothingCheckedText() const {
    using Outcome = Updates::ChannelCheck::Outcome;
    if (model_->updatesLoading() || !model_->updatesChecked()) return {};
    const bool feeds = std::any_of(model_->apps().begin(), model_->apps().end(),
                                   [](const InstalledApp& app) { return app.sparkleFeed.has_value(); });
    // Any one of these sources is enough to make the text untrue, even if every package channel
    // failed.
    if (model_->homebrewChecked() || feeds || model_->storeUpdates()) return {};
    bool failed = false;
    for (const auto& check : model_->packageChecks()) {
        // One channel that answered settles it, whatever failures came before. Otherwise a single
        // failure picks the first text: with apt failed and snap missing, the tools "did not
        // answer", not "none is installed".
        if (check.outcome == Outcome::checked) return {};
        failed = failed || check.outcome == Outcome::failed;
    }
    if (failed)
        return QStringLiteral("Nothing could be checked for updates: the update tools found on this computer did not "
                              "answer, for the reasons shown above.");
    return QStringLiteral("Nothing could be checked for updates: none of apt, Flatpak, Snap, Homebrew or mas is "
                          "installed on this computer, and no app names an update feed of its own.");
}

QString UpdatesController::confirmText() const {
    QStringList lines;
    // Built from pending_ on each read, by the same upgradeCommands call that askToUpdatePackages
    // used to accept the selection.
    for (const auto& command : Updates::upgradeCommands(pending_))
        lines << QString::fromStdString(Updates::commandText(command)) +
                     (command.asAdministrator ? QStringLiteral("    (as administrator)") : QStringLiteral("    (as you)"));
    return lines.join('\n');
}

void UpdatesController::askToUpdatePackages(const QString& what) {
    std::vector<AppUpdate> chosen;
    const std::string key = what.toStdString();
    // The key matches either a whole channel, as "all:" plus its text, or one update's id. Updates
    // are copied, so the selection stays as the user saw it even if a later check changes the
    // model's lists.
    for (const auto& check : model_->packageChecks())
        for (const AppUpdate& update : check.updates)
            if (key == "all:" + std::string(channelText(check.channel)) || update.id() == key) chosen.push_back(update);
    // A selection that yields no command would ask the user to confirm nothing, so it is ignored
    // and an earlier pending_ is left as it was. An accepted one replaces the earlier selection
    // and does not add to it.
    if (chosen.empty() || Updates::upgradeCommands(chosen).empty()) return;
    pending_ = std::move(chosen);
    emit changed();
}

void UpdatesController::confirmPackages() {
    if (pending_.empty()) return;
    // pending_ is emptied before the model is called, so a signal the model sends during
    // upgradePackages already finds confirming() false, and a second confirm finds nothing to run.
    std::vector<AppUpdate> chosen = std::move(pending_);
    pending_.clear();
    model_->upgradePackages(std::move(chosen));
    emit changed();
}

void UpdatesController::cancelPackages() {
    if (pending_.empty()) return;
    pending_.clear();
    emit changed();
}

bool UpdatesController::canUpdateAll() const { return model_->upgrading().empty(); }

// Returns a copy, so callers can go on using it if the model's list changes during the action.
std::optional<AppUpdate> UpdatesController::find(const QString& id) const {
    const std::string key = id.toStdString();
    for (const AppUpdate& update : model_->updates())
        if (update.id() == key) return update;
    return std::nullopt;
}

void UpdatesController::update(const QString& id) {
    // An update already running is not started a second time; a click on a stale row finds nothing
    // and is dropped.
    if (const auto found = find(id); found && !model_->upgrading().contains(found->id())) model_->upgrade(*found);
}

void UpdatesController::updateAll() {
    // Stricter than update: any running upgrade, of any channel, holds back the whole batch.
    // canUpdateAll tests the same condition for the button.
    if (!model_->upgrading().empty()) return;
    // A copy of the moment: each success drops its entry from the model's list meanwhile.
    model_->upgradeInTurn(model_->brewUpdates());
}

// Channels other than sparkle and appStore have nothing to open, so their ids do nothing here.
void UpdatesController::open(const QString& id) {
    const auto update = find(id);
    if (!update) return;
    if (update->channel == AppUpdate::Channel::sparkle) {
        if (update->appPath) Workspace::openPath(*update->appPath);
    } else if (update->channel == AppUpdate::Channel::appStore) {
        // A store update without a usable number still leads somewhere: the general updates page.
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
