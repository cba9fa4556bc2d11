// The Updates tab: Homebrew casks (upgraded here, one at a time or all in a row), apps that
// update themselves, and the App Store (opened at the app's page or its updates page). Links
// and app openings go through the workspace; a release-notes link opens only when it is https.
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

    Q_INVOKABLE void update(const QString& id);
    // Every Homebrew update of the moment, one after the other, going on after a failure.
    Q_INVOKABLE void updateAll();
    // The row's own action: open the app (feed updates) or its store page.
    Q_INVOKABLE void open(const QString& id);
    Q_INVOKABLE void openStoreUpdates();
    Q_INVOKABLE void openReleaseNotes(const QString& id);

signals:
    void changed();

private:
    QVariantList rowsOf(const std::vector<AppUpdate>& updates) const;
    std::optional<AppUpdate> find(const QString& id) const;

    AppsModel* model_;
};

}  // namespace quillmar::app
