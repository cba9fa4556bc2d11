// The Protection screen's Startup items tab: the audited items by kind with the "only unusual"
// filter, the chosen item's detail and its switch-off, which asks first. Its view state (the
// choice, the filter, the question) starts afresh each time the tab is shown.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>

#include "ProtectionScreen.h"

namespace quillmar::app {

class ProtectionModel;

// Not final: QML derives a wrapper from every type it creates.
class StartupItemsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QVariantMap startup READ startup NOTIFY startupChanged)
    Q_PROPERTY(QVariantMap confirmation READ confirmation NOTIFY confirmationChanged)
public:
    explicit StartupItemsController(QObject* parent = nullptr);
    // For tests: a controller over a model of the test's own.
    explicit StartupItemsController(ProtectionModel& model, QObject* parent = nullptr);

    // Whether the tab is on screen; leaving it forgets the view state.
    bool active() const { return active_; }
    void setActive(bool active);
    QVariantMap startup() const { return startup_; }
    QVariantMap confirmation() const { return confirmation_.shown(); }

    Q_INVOKABLE void selectStartup(const QString& id);
    Q_INVOKABLE void setOnlyUnusual(bool value);
    Q_INVOKABLE void checkAgain();
    Q_INVOKABLE void askDisable();
    Q_INVOKABLE void revealSettingsFile();
    Q_INVOKABLE void revealProgram();
    Q_INVOKABLE void openLoginItemsSettings();
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void dismissConfirmation();

signals:
    void activeChanged();
    void startupChanged();
    void confirmationChanged();

private:
    void refreshStartup();

    ProtectionModel& model_;
    bool active_ = true;
    QVariantMap startup_;
    std::optional<std::string> startupSelection_;
    bool onlyUnusual_ = false;
    PendingConfirmation confirmation_;
};

}  // namespace quillmar::app
