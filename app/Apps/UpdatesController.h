// The Updates tab: Homebrew casks (upgraded here, one at a time or all in a row), apps that
// update themselves, the App Store (opened at the app's page or its updates page) where `mas`
// is installed, and this platform's packages (apt, Flatpak, Snap), updated after the user has
// read the exact commands. Links and app openings go through the workspace; a release-notes
// link opens only when it is https. It says "up to date" only of channels whose check ran.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

#include "Apps/AppInventory.h"
#include "Apps/Updates.h"

namespace quillmar::app {

class AppsModel;

namespace UpdateLinks {
inline constexpr const char* storeUpdatesPage = "macappstore://showUpdatesPage";
// The App Store page of an app, when the number forms a valid link; else none.
std::optional<std::string> storePage(const std::optional<std::string>& masID);
// The notes link when it is an https address; else none.
std::optional<std::string> releaseNotes(const std::optional<std::string>& link);
// The bundle whose icon the row shows: its own, else the first installed app of its cask.
std::optional<std::string> iconPath(const AppUpdate& update, const std::vector<InstalledApp>& apps);
}  // namespace UpdateLinks

// Not final: QML derives a wrapper from every type it creates.
class UpdatesController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
    Q_PROPERTY(QVariantList brewRows READ brewRows NOTIFY changed)
    Q_PROPERTY(QVariantList sparkleRows READ sparkleRows NOTIFY changed)
    Q_PROPERTY(QVariantList storeRows READ storeRows NOTIFY changed)
    Q_PROPERTY(QString storeState READ storeState NOTIFY changed)
    Q_PROPERTY(bool upToDate READ upToDate NOTIFY changed)
    Q_PROPERTY(bool canUpdateAll READ canUpdateAll NOTIFY changed)
    Q_PROPERTY(QString waitingTitle READ waitingTitle CONSTANT)
    Q_PROPERTY(QVariantList packageSections READ packageSections NOTIFY changed)
    Q_PROPERTY(bool storeVisible READ storeVisible NOTIFY changed)
    Q_PROPERTY(QString upToDateText READ upToDateText NOTIFY changed)
    Q_PROPERTY(QString nothingCheckedText READ nothingCheckedText NOTIFY changed)
    Q_PROPERTY(bool confirming READ confirming NOTIFY changed)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
public:
    explicit UpdatesController(QObject* parent = nullptr);

    // Its rows draw icons, so the icon provider is there before the first one.
    void classBegin() override;
    void componentComplete() override {}

    bool waiting() const;
    QVariantList brewRows() const;
    QVariantList sparkleRows() const;
    QVariantList storeRows() const;
    // "missing" (no App Store tool), "empty" or "list".
    QString storeState() const;
    bool upToDate() const;
    bool canUpdateAll() const;
    QString waitingTitle() const { return QStringLiteral("Checking for updates\u2026"); }
    // One section per package channel that has updates or could not be checked:
    // {channel, title, rows, problem, message, canUpdateAll}.
    QVariantList packageSections() const;
    // The App Store section shows only where `mas` is installed.
    bool storeVisible() const;
    // "Homebrew and self-updating apps are up to date.", naming only the channels that were
    // checked and have nothing due; empty while a check runs or when none has.
    QString upToDateText() const;
    // Why nothing could be checked, once a check has ended and no channel answered; else empty.
    QString nothingCheckedText() const;
    bool confirming() const { return !pending_.empty(); }
    // The commands that will run, one per line, and who runs them.
    QString confirmText() const;

    static QString channelTitle(AppUpdate::Channel channel);

    Q_INVOKABLE void update(const QString& id);
    // Every Homebrew update of the moment, one after the other, going on after a failure.
    Q_INVOKABLE void updateAll();
    // The row's own action: open the app (feed updates) or its store page.
    Q_INVOKABLE void open(const QString& id);
    Q_INVOKABLE void openStoreUpdates();
    Q_INVOKABLE void openReleaseNotes(const QString& id);
    // A package row's "Update" (its id) or a package section's "Update all" ("all:" and the
    // channel's text): shows the commands first.
    Q_INVOKABLE void askToUpdatePackages(const QString& what);
    Q_INVOKABLE void confirmPackages();
    Q_INVOKABLE void cancelPackages();

signals:
    void changed();

private:
    QVariantList rowsOf(const std::vector<AppUpdate>& updates) const;
    std::optional<AppUpdate> find(const QString& id) const;

    AppsModel* model_;
    std::vector<AppUpdate> pending_;  // package updates waiting for the user's go
};

}  // namespace quillmar::app
