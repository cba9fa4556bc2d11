#include "MenuBarController.h"

#include <QGuiApplication>
#include <QWindow>

#include "AppModel.h"
#include "Format.h"

namespace quillmar::app {

MenuBarController::MenuBarController(QObject* parent) : QObject(parent), model_(AppModel::shared()) {
    connect(&MenuBarState::shared(), &MenuBarState::reclaimableChanged, this, &MenuBarController::changed);
    connect(model_, &AppModel::diskChanged, this, &MenuBarController::changed);
    connect(model_, &AppModel::reportChanged, this, &MenuBarController::changed);
}

QString MenuBarController::reclaimableText() const {
    if (!model_->hasReport()) return QStringLiteral("No scan yet");
    return QString::fromStdString(Format::bytes(MenuBarState::shared().reclaimable()) + " safe to clean");
}

QString MenuBarController::diskText() const {
    return QString::fromStdString(Format::bytes(model_->disk().free) + " free of " +
                                  Format::bytes(model_->disk().total));
}

void MenuBarController::openMainWindow() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() != QLatin1String("main")) continue;
        window->show();
        window->raise();
        window->requestActivate();
    }
}

void MenuBarController::scan() {
    openMainWindow();
    if (!model_->hasReport()) model_->scan();
}

}  // namespace quillmar::app
