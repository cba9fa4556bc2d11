// The Protection screen's Scan results tab: the detections of the last scan, each with its
// actions, the quarantine asking first, and what the empty tab says and offers.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "ProtectionScreen.h"

namespace quillmar::app {

class ProtectionModel;

// Not final: QML derives a wrapper from every type it creates.
class ScanResultsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QVariantMap results READ results NOTIFY resultsChanged)
    Q_PROPERTY(QVariantMap confirmation READ confirmation NOTIFY confirmationChanged)
public:
    explicit ScanResultsController(QObject* parent = nullptr);
    // For tests: a controller over a model of the test's own.
    explicit ScanResultsController(ProtectionModel& model, QObject* parent = nullptr);

    // Whether the tab is on screen; leaving it drops an open question.
    bool active() const { return active_; }
    void setActive(bool active);
    QVariantMap results() const { return results_; }
    QVariantMap confirmation() const { return confirmation_.shown(); }

    Q_INVOKABLE void quickScan();
    Q_INVOKABLE void revealDetection(const QString& id);
    Q_INVOKABLE void copyDetectionPath(const QString& id);
    Q_INVOKABLE void dismissDetection(const QString& id);
    Q_INVOKABLE void askQuarantine(const QString& id);
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void dismissConfirmation();

signals:
    void activeChanged();
    void resultsChanged();
    void confirmationChanged();

private:
    void refreshResults();

    ProtectionModel& model_;
    bool active_ = true;
    QVariantMap results_;
    PendingConfirmation confirmation_;
};

}  // namespace quillmar::app
