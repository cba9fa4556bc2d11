// The tray popover's controller: the live figures (uptime, free disk, processor, memory,
// network, battery), the Safe total of the last scan and the popover's actions. While `active`
// (the popover is on screen) it is a sampling client of the shell's live load, without the
// per-app figures.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace quillmar::app {

class AppModel;
class LiveLoad;

// Not final: QML derives a wrapper from every type it creates.
class MenuBarController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QString uptime READ uptime NOTIFY changed)
    Q_PROPERTY(QString diskFree READ diskFree NOTIFY changed)
    Q_PROPERTY(bool diskLow READ diskLow NOTIFY changed)
    Q_PROPERTY(double diskUsedFraction READ diskUsedFraction NOTIFY changed)
    Q_PROPERTY(QString cpu READ cpu NOTIFY changed)
    Q_PROPERTY(QString memory READ memory NOTIFY changed)
    Q_PROPERTY(QString memoryTone READ memoryTone NOTIFY changed)
    Q_PROPERTY(QString down READ down NOTIFY changed)
    Q_PROPERTY(QString up READ up NOTIFY changed)
    Q_PROPERTY(bool hasBattery READ hasBattery NOTIFY changed)
    Q_PROPERTY(QString battery READ battery NOTIFY changed)
    Q_PROPERTY(QString cycles READ cycles NOTIFY changed)
    Q_PROPERTY(QString reclaimable READ reclaimable NOTIFY changed)
    Q_PROPERTY(bool canClean READ canClean NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
public:
    explicit MenuBarController(QObject* parent = nullptr);
    ~MenuBarController() override;

    bool active() const { return client_ != 0; }
    void setActive(bool active);

    QString uptime() const;
    QString diskFree() const;
    bool diskLow() const;
    double diskUsedFraction() const;
    QString cpu() const;
    QString memory() const;
    QString memoryTone() const;  // "safe", "review" or "careful"
    QString down() const;
    QString up() const;
    bool hasBattery() const;
    QString battery() const;
    QString cycles() const;
    QString reclaimable() const;
    bool canClean() const;
    // The Safe total of the model's report, nested items counted once; 0 without a report.
    static uint64_t reclaimableBytes(const AppModel& model);
    QString message() const { return message_; }

    // Shows and raises the main window (window id "main").
    Q_INVOKABLE void openMainWindow();
    // "Clean Safe items…" (clean) hands the report's Safe items to review; "Scan" and "Open
    // Quillmar" open the window, and "Scan" starts a scan when there is no result yet.
    Q_INVOKABLE void openMain(bool clean);
    Q_INVOKABLE void startScreenCleaning();
    Q_INVOKABLE void quit();

signals:
    void activeChanged();
    void changed();

private:
    AppModel* model_;
    LiveLoad& load() const;
    int client_ = 0;
    QString message_;
};

}  // namespace quillmar::app
