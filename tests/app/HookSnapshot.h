// A snapshot written through the debug hook by a test that runs the app in its own process.
#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QTest>

#include "AppModel.h"
#include "AppTestEnvironment.h"
#include "DebugHook.h"

namespace quillmar::app::testing {

// Writes the windows through the debug hook and checks the picture arrived. Motion is reduced
// and a grab lays the windows out first, so what the test changed is in place.
inline void snapThroughHook(const QString& name) {
    QCoreApplication::processEvents();
    DebugHook::handle("snap:" + name, *AppModel::shared());
    const QImage image(QString::fromStdString(DebugHook::folder().value_or("")) + "/" + name + ".png");
    QVERIFY2(showsSomething(image), qPrintable(name));
    keep(image, name);
}

}  // namespace quillmar::app::testing
