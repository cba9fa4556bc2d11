/*
 * Starts the program: run() sets the application's names and style, loads the main window from the
 * built-in resources and then stays in the event loop until the application quits.
 */
#include "QuillmarApp.h"

#include <QApplication>
#include <QQuickStyle>
#include <QUrl>

namespace quillmar::app {

QuillmarApp::QuillmarApp(QObject* parent) : QObject(parent) {}

bool QuillmarApp::load() {
    engine_.load(QUrl(QStringLiteral("qrc:/Quillmar/Main.qml")));
    // The engine's load() returns nothing; a failed load shows as an empty list of root objects.
    return !engine_.rootObjects().isEmpty();
}

int QuillmarApp::run(QApplication& application) {
    QApplication::setApplicationName(QStringLiteral("Quillmar"));
    QApplication::setOrganizationName(QStringLiteral("Quillmar"));
    QApplication::setDesktopFileName(QStringLiteral("quillmar"));
    // The style must be set before any QML that uses Qt Quick Controls is loaded, and one already
    // chosen is kept.
    if (QQuickStyle::name().isEmpty()) QQuickStyle::setStyle(QStringLiteral("Basic"));
    QuillmarApp app;
    if (!app.load()) return 1;
    return application.exec();
}

}  // namespace quillmar::app
