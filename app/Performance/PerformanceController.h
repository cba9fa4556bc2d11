// The Performance screen's controller: every text, colour name and list the screen draws, made
// from the performance model, and the screen's actions. It is one sampling client (with the
// memory hogs) for as long as it lives, which is as long as the screen is shown, and it asks the
// model for its first refresh. View state (the hog list's length, the open confirmations, the
// screen-cleaning refusal) lives here and starts afresh with every visit.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

#include "Performance/Maintenance.h"
#include "Performance/Processes.h"

namespace quillmar::app {

class PerformanceModel;

// Not final: QML derives a wrapper from every type it creates.
class PerformanceController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The live figures change with every sample, and only they: what else the screen shows is not
    // read again for them.
    Q_PROPERTY(QVariantList gauges READ gauges NOTIFY figuresChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY changed)
    // Memory hogs
    Q_PROPERTY(QVariantList hogs READ hogs NOTIFY figuresChanged)
    // Only before the first per-app sample; after it an empty list says so in `noHogsText`.
    Q_PROPERTY(bool measuring READ measuring NOTIFY figuresChanged)
    Q_PROPERTY(QString noHogsText READ noHogsText NOTIFY figuresChanged)
    Q_PROPERTY(QString showAllText READ showAllText NOTIFY figuresChanged)
    // The rows the list keeps room for, whatever the latest sample held: the card keeps its
    // height while figures come and go, so nothing below it moves under the pointer.
    Q_PROPERTY(int hogRowsReserved READ hogRowsReserved NOTIFY figuresChanged)
    Q_PROPERTY(bool confirmingHog READ confirmingHog NOTIFY changed)
    Q_PROPERTY(QString hogConfirmKey READ hogConfirmKey NOTIFY changed)
    Q_PROPERTY(QString hogConfirmTitle READ hogConfirmTitle NOTIFY changed)
    Q_PROPERTY(QString hogConfirmMessage READ hogConfirmMessage NOTIFY changed)
    Q_PROPERTY(bool hogConfirmOffersQuit READ hogConfirmOffersQuit NOTIFY changed)
    // Start-up items
    Q_PROPERTY(QString startupSubtitle READ startupSubtitle NOTIFY changed)
    Q_PROPERTY(QString loginStatus READ loginStatus NOTIFY changed)
    Q_PROPERTY(QVariantList loginItems READ loginItems NOTIFY changed)
    Q_PROPERTY(QVariantList yourAgents READ yourAgents NOTIFY changed)
    Q_PROPERTY(QVariantList otherAgents READ otherAgents NOTIFY changed)
    Q_PROPERTY(QString othersHeading READ othersHeading NOTIFY changed)
    Q_PROPERTY(bool showSystem READ showSystem WRITE setShowSystem NOTIFY changed)
    // Maintenance
    Q_PROPERTY(QVariantList tasks READ tasks NOTIFY changed)
    Q_PROPERTY(bool confirmingTask READ confirmingTask NOTIFY changed)
    Q_PROPERTY(QString taskConfirmId READ taskConfirmId NOTIFY changed)
    Q_PROPERTY(QString taskConfirmTitle READ taskConfirmTitle NOTIFY changed)
    Q_PROPERTY(QString taskConfirmMessage READ taskConfirmMessage NOTIFY changed)
    // Weekly scan and screen cleaning
    Q_PROPERTY(bool weeklyOn READ weeklyOn NOTIFY changed)
    Q_PROPERTY(bool weeklyEnabled READ weeklyEnabled NOTIFY changed)
    Q_PROPERTY(QString weeklyStatus READ weeklyStatus NOTIFY changed)
    Q_PROPERTY(bool weeklyStatusIsWarning READ weeklyStatusIsWarning NOTIFY changed)
    Q_PROPERTY(QString cleaningMessage READ cleaningMessage NOTIFY changed)

public:
    explicit PerformanceController(QObject* parent = nullptr);
    // For tests: a controller over a given model.
    explicit PerformanceController(PerformanceModel& model, QObject* parent = nullptr);
    ~PerformanceController() override;

    // Made once per sample: every tile and row reads them.
    QVariantList gauges() const { return gauges_; }
    QString lastError() const;

    QVariantList hogs() const { return hogs_; }
    bool measuring() const;
    QString noHogsText() const;
    QString showAllText() const;
    int hogRowsReserved() const;
    bool confirmingHog() const { return confirmForce_.has_value(); }
    // The entry the open confirmation is about; empty when none is open.
    QString hogConfirmKey() const { return confirmForce_ ? QString::fromStdString(confirmForce_->key) : QString(); }
    QString hogConfirmTitle() const;
    QString hogConfirmMessage() const;
    bool hogConfirmOffersQuit() const;

    QString startupSubtitle() const;
    QString loginStatus() const;
    QVariantList loginItems() const;
    QVariantList yourAgents() const;
    QVariantList otherAgents() const;
    QString othersHeading() const;
    bool showSystem() const { return showSystem_; }
    void setShowSystem(bool show);

    QVariantList tasks() const;
    bool confirmingTask() const { return confirmTask_.has_value(); }
    // The routine the open confirmation is about; empty when none is open.
    QString taskConfirmId() const { return confirmTask_ ? QString::fromStdString(*confirmTask_) : QString(); }
    QString taskConfirmTitle() const;
    QString taskConfirmMessage() const;

    bool weeklyOn() const;
    bool weeklyEnabled() const;
    QString weeklyStatus() const;
    bool weeklyStatusIsWarning() const;
    QString cleaningMessage() const { return cleaningMessage_; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void toggleShowAll();
    // A row's Quit: at once for a running app, else through the confirmation.
    Q_INVOKABLE void quitHog(const QString& key);
    // A row's "Force Quit…": always through the confirmation.
    Q_INVOKABLE void forceQuitHog(const QString& key);
    // The confirmation's buttons and its dismissal. A button acts only on the entry the
    // confirmation named (its key): one that no longer matches does nothing.
    Q_INVOKABLE void confirmHogQuit(const QString& key = QString());
    Q_INVOKABLE void confirmHogForceQuit(const QString& key = QString());
    Q_INVOKABLE void dismissHogConfirm();
    // The login item of the row with this id (its file, else its name).
    Q_INVOKABLE void removeLoginItem(const QString& id);
    Q_INVOKABLE void setAgentEnabled(const QString& plist, bool on);
    Q_INVOKABLE void reveal(const QString& plist);
    Q_INVOKABLE void openLoginItemsSettings();
    Q_INVOKABLE void runTask(const QString& id);
    // Runs the routine the confirmation named; nothing when `id` is given and is another one.
    Q_INVOKABLE void confirmRunTask(const QString& id = QString());
    Q_INVOKABLE void dismissTaskConfirm();
    Q_INVOKABLE void setWeekly(bool on);
    Q_INVOKABLE void startScreenCleaning();

signals:
    void changed();
    void figuresChanged();

private:
    void attach();
    void updateFigures();
    QVariantList makeGauges() const;
    QVariantList makeHogs() const;
    std::optional<AppUsage> hog(const QString& key) const;

    PerformanceModel* model_;
    QVariantList gauges_;
    QVariantList hogs_;
    int client_ = 0;
    bool showAll_ = false;
    bool showSystem_ = false;
    std::optional<AppUsage> confirmForce_;
    std::optional<std::string> confirmTask_;
    QString cleaningMessage_;
    // The routines whose tools this machine has, looked up once: a tool seldom comes or goes while
    // the screen is open, and the rows are read on every change.
    std::vector<MaintenanceTask> tasks_ = MaintenanceTask::available();
};

}  // namespace quillmar::app
