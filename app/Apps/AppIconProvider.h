// App and add-on icons for the rows, as "image://appicon/<path>": the bundle's own icon where
// it names one this platform can read, else a generic icon from the desktop theme (an app, a
// folder or a file), else a plain drawn one. Read on a pool thread, never on the main thread,
// and kept per path for the life of the process.
#pragma once

#include <QImage>
#include <QQuickAsyncImageProvider>
#include <QObject>
#include <QString>

#include <optional>

#include <string>

namespace quillmar::app {

class AppIconProvider final : public QQuickAsyncImageProvider {
public:
    static constexpr const char* name = "appicon";

    // Adds the provider to the engine of this QML-made object once; the views that draw icons
    // call it before their first row is made.
    static void install(QObject* madeByQml);

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

    // The icon of the path at about this size; the cached one when there is one.
    static QImage icon(const std::string& path, int size);
    // The bundle's own icon file, when it names one that exists: Contents/Resources/ and the
    // Info.plist's icon name, as given or with ".png".
    static std::optional<std::string> bundleIconFile(const std::string& bundle);
    // The icon file a desktop entry names, as the icon theme finds it.
    static std::optional<std::string> entryIconFile(const std::string& entry);
};

}  // namespace quillmar::app
