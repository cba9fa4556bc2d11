// The app description: creates the central model, declares the main window, the menu-bar extra
// and the settings window, and guards quitting while a clean runs.
#pragma once

#include <QObject>
#include <QQmlApplicationEngine>

class QApplication;

namespace quillmar::app {

class QuillmarApp final : public QObject {
    Q_OBJECT
public:
    explicit QuillmarApp(QObject* parent = nullptr);
    // Loads the main window; false when it could not be built.
    bool load();
    QQmlApplicationEngine& engine() { return engine_; }

    static int run(QApplication& application);

private:
    QQmlApplicationEngine engine_;
};

}  // namespace quillmar::app
