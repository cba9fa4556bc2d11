// The controller of the Protection screen: the chosen tab, and per tab what it shows, formatted
// here so the QML only draws (the overview's hero, cards and signing inspector; the start-up
// items with their filter, detail and switch-off confirmation; the scan results; the privacy
// list and its ticks; the quarantine). It keeps only what the screen forgets when it goes; the
// state that lasts lives in ProtectionModel.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "Protection/MalwareScan.h"
#include "Protection/Persistence.h"
#include "Protection/Quarantine.h"
#include "Protection/Signing.h"

namespace quillmar::app {

class ProtectionModel;

// Asks the user for a file or program; absent when the user cancels. Tests replace it.
using SigningChooser = std::function<std::optional<std::string>()>;

// Not final: QML derives a wrapper from every type it creates.
class ProtectionController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY tabsChanged)
    Q_PROPERTY(QVariantMap overview READ overview NOTIFY overviewChanged)
    Q_PROPERTY(QVariantMap live READ live NOTIFY liveChanged)
    Q_PROPERTY(QVariantMap signing READ signing NOTIFY signingChanged)
    Q_PROPERTY(QVariantMap startup READ startup NOTIFY startupChanged)
    Q_PROPERTY(QVariantMap results READ results NOTIFY resultsChanged)
    Q_PROPERTY(QVariantMap privacy READ privacy NOTIFY privacyChanged)
    Q_PROPERTY(QVariantMap quarantine READ quarantine NOTIFY quarantineChanged)
    Q_PROPERTY(QVariantMap confirmation READ confirmation NOTIFY confirmationChanged)
    Q_PROPERTY(QString alertText READ alertText NOTIFY alertChanged)
    Q_PROPERTY(bool alertVisible READ alertVisible NOTIFY alertChanged)
public:
    explicit ProtectionController(QObject* parent = nullptr);
    // For tests: a controller over a model of the test's own.
    explicit ProtectionController(ProtectionModel& model, QObject* parent = nullptr);

    static SigningChooser& signingChooser();

    QString tab() const { return tab_; }
    QVariantList tabs() const { return tabs_; }
    QVariantMap overview() const { return overview_; }
    QVariantMap live() const { return live_; }
    QVariantMap signing() const { return signing_; }
    QVariantMap startup() const { return startup_; }
    QVariantMap results() const { return results_; }
    QVariantMap privacy() const { return privacy_; }
    QVariantMap quarantine() const { return quarantine_; }
    QVariantMap confirmation() const { return confirmation_; }
    QString alertText() const;
    bool alertVisible() const;

    // Frame.
    Q_INVOKABLE void selectTab(const QString& title);  // only the exact title of a tab acts
    Q_INVOKABLE void closeAlert();
    // Overview.
    Q_INVOKABLE void quickScan();
    Q_INVOKABLE void fullScan();
    Q_INVOKABLE void stopScan();
    Q_INVOKABLE void copyInstallCommand();
    Q_INVOKABLE void updateClam();
    Q_INVOKABLE void removeClam();
    Q_INVOKABLE void setUseClam(bool value);
    // Signing inspector.
    Q_INVOKABLE void chooseSigning();
    Q_INVOKABLE void inspect(const QString& path);
    Q_INVOKABLE void dropUrls(const QList<QUrl>& urls);
    // Start-up items.
    Q_INVOKABLE void selectStartup(const QString& id);
    Q_INVOKABLE void setOnlyUnusual(bool value);
    Q_INVOKABLE void checkAgain();
    Q_INVOKABLE void askDisable();
    Q_INVOKABLE void revealSettingsFile();
    Q_INVOKABLE void revealProgram();
    Q_INVOKABLE void openLoginItemsSettings();
    // Scan results.
    Q_INVOKABLE void revealDetection(const QString& id);
    Q_INVOKABLE void copyDetectionPath(const QString& id);
    Q_INVOKABLE void dismissDetection(const QString& id);
    Q_INVOKABLE void askQuarantine(const QString& id);
    // Privacy.
    Q_INVOKABLE void checkPrivacy();
    Q_INVOKABLE void togglePrivacy(const QString& id);
    Q_INVOKABLE void selectCaches();
    Q_INVOKABLE void reviewPrivacy();
    // Quarantine.
    Q_INVOKABLE void restoreEntry(const QString& id);
    Q_INVOKABLE void askDelete(const QString& id);
    // The open confirmation: its action, or any dismissal.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void dismissConfirmation();

signals:
    void tabChanged();
    void tabsChanged();
    void overviewChanged();
    void liveChanged();
    void signingChanged();
    void startupChanged();
    void resultsChanged();
    void privacyChanged();
    void quarantineChanged();
    void confirmationChanged();
    void alertChanged();

private:
    void connectModel();
    void setTab(const QString& tab);
    void refreshTabs();
    void refreshOverview();
    void refreshLive();
    void refreshSigning();
    void refreshStartup();
    void refreshResults();
    void refreshPrivacy();
    void refreshQuarantine();
    void refreshConfirmation();
    void clearConfirmations();

    ProtectionModel& model_;
    QString tab_ = QStringLiteral("Overview");
    QVariantList tabs_;
    QVariantMap overview_, live_, signing_, startup_, results_, privacy_, quarantine_, confirmation_;
    QTimer liveTimer_;

    // Signing inspector.
    std::optional<std::string> signingPath_;
    std::optional<SigningInfo> signingInfo_;
    bool signingChecking_ = false;
    // Start-up items.
    std::optional<std::string> startupSelection_;
    bool onlyUnusual_ = false;
    // Privacy ticks.
    std::set<std::string> privacySelected_;
    bool watchCleaning_ = false;
    // What waits for the open confirmation; at most one is set.
    std::optional<Detection> confirmQuarantine_;
    std::optional<PersistenceItem> confirmDisable_;
    std::optional<QuarantineEntry> confirmDelete_;
};

}  // namespace quillmar::app
