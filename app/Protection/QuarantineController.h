// The Protection screen's Quarantine tab: what the quarantine holds, each with its restore and
// its permanent delete, which asks first. Showing the tab reads the quarantine afresh.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "ProtectionScreen.h"

namespace quillmar::app {

class ProtectionModel;

// Not final: QML derives a wrapper from every type it creates.
class QuarantineController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QVariantMap quarantine READ quarantine NOTIFY quarantineChanged)
    Q_PROPERTY(QVariantMap confirmation READ confirmation NOTIFY confirmationChanged)
public:
    explicit QuarantineController(QObject* parent = nullptr);
    // For tests: a controller over a model of the test's own.
    explicit QuarantineController(ProtectionModel& model, QObject* parent = nullptr);

    // Whether the tab is on screen; showing it reads the quarantine again, leaving it drops an
    // open question.
    bool active() const { return active_; }
    void setActive(bool active);
    QVariantMap quarantine() const { return quarantine_; }
    QVariantMap confirmation() const { return confirmation_.shown(); }

    Q_INVOKABLE void restoreEntry(const QString& id);
    Q_INVOKABLE void askDelete(const QString& id);
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void dismissConfirmation();

signals:
    void activeChanged();
    void quarantineChanged();
    void confirmationChanged();

private:
    void refreshQuarantine();

    ProtectionModel& model_;
    bool active_ = true;
    QVariantMap quarantine_;
    PendingConfirmation confirmation_;
};

}  // namespace quillmar::app
