// The app description: creates the defaults store and the one central model, declares the main
// window (with its menus and the settings window), and the menu-bar extra as a tray icon with
// its popover where the desktop has a tray.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>

#include <memory>

#include "AppModel.h"
#include "UserDefaults.h"

class QApplication;
class QQuickWindow;
class QSystemTrayIcon;

namespace quillmar::app {

class QuillmarApp final : public QObject {
    Q_OBJECT
public:
    // The app on the given model; the model must outlive it.
    explicit QuillmarApp(AppModel& model, QObject* parent = nullptr);
    ~QuillmarApp() override;

    // Loads the main window and, where there is a tray, the menu-bar extra; false when the main
    // window could not be built.
    bool load();
    QQmlApplicationEngine& engine() { return engine_; }
    QQuickWindow* mainWindow() const;

    // The whole program: real services, the user's defaults, the event loop.
    static int run(QApplication& application);

private:
    void toggleMenuBarPopover();

    AppModel& model_;
    QQmlApplicationEngine engine_;
    QSystemTrayIcon* tray_ = nullptr;
    QObject* lowDisk_ = nullptr;  // the low-disk watch, a child for the app's life
    QPointer<QQuickWindow> popover_;
};

}  // namespace quillmar::app
