// The desktop app's entry: one central model, the scenes, and the event loop.
#include <QApplication>
#include <QtQml/qqmlextensionplugin.h>

#include "QuillmarApp.h"

Q_IMPORT_QML_PLUGIN(QuillmarPlugin)

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    return quillmar::app::QuillmarApp::run(application);
}
