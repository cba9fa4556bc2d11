/*
 * Turns a path from a QML row into an image: the app's own icon first, then one from the desktop
 * theme, then a drawn one. requestImageResponse creates an IconResponse, which starts an
 * IconReader on the global thread pool; the reader calls icon(), and a queued signal brings the
 * image back and finishes the response. Pool threads share one cache, locked only for the lookup
 * and the insertion, so slow file reading holds up no other reader.
 */
#include "AppIconProvider.h"

#include <QIcon>
#include <QMutex>
#include <QPainter>
#include <QQmlEngine>
#include <QRunnable>
#include <QThreadPool>
#include <QUrl>

#include <map>

#include "Paths.h"
#include "Platform/DesktopEntries.h"
#include "Platform/IconTheme.h"
#include "Platform/PropertyList.h"

namespace quillmar::app {

namespace {

// Must be held for every use of cache(), which hands out a bare reference to the shared map.
QMutex cacheMutex;
std::map<std::string, QImage>& cache() {
    static std::map<std::string, QImage> images;
    return images;
}

QImage drawnIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(124, 124, 130, 90));
    // Insets and sides add up to the full size (0.08 + 0.84 + 0.08), which centres the square; the
    // inner one does the same with 0.3 + 0.4 + 0.3.
    painter.drawRoundedRect(QRectF(size * 0.08, size * 0.08, size * 0.84, size * 0.84), size * 0.2, size * 0.2);
    painter.setBrush(QColor(255, 255, 255, 170));
    painter.drawRoundedRect(QRectF(size * 0.3, size * 0.3, size * 0.4, size * 0.4), size * 0.08, size * 0.08);
    return image;
}

QImage themeIcon(const std::string& path, int size) {
    // Tested before isDir, since a bundle is itself a folder and would otherwise get the folder
    // icon.
    const bool bundle = path.ends_with(".app");
    const QString first = bundle ? QStringLiteral("application-x-executable")
                          : Paths::isDir(path) ? QStringLiteral("folder")
                                               : QStringLiteral("application-x-addon");
    for (const QString& name : {first, QStringLiteral("application-x-executable")}) {
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull()) return icon.pixmap(size, size).toImage();
    }
    return drawnIcon(size);
}

// Reads on a pool thread and hands the image over on the response's thread; a response the
// view dropped meanwhile simply never hears of it.
class IconReader final : public QObject, public QRunnable {
    Q_OBJECT
public:
    IconReader(std::string path, int size) : path_(std::move(path)), size_(size) {}
    // The pool deletes the reader after run() returns; the queued call already carries its own
    // copy of the image by then.
    void run() override { emit read(AppIconProvider::icon(path_, size_)); }
signals:
    void read(const QImage& image);

private:
    std::string path_;
    int size_;
};

class IconResponse final : public QQuickImageResponse {
public:
    IconResponse(std::string path, int size) {
        auto* reader = new IconReader(std::move(path), size);
        connect(reader, &IconReader::read, this, [this](const QImage& image) {
            // Set before finished(), after which the view asks textureFactory for it.
            image_ = image;
            emit finished();
        }, Qt::QueuedConnection);
        // Started only once the signal is connected, or a quick read could end unheard.
        QThreadPool::globalInstance()->start(reader);
    }
    QQuickTextureFactory* textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(image_); }

private:
    QImage image_;
};

}  // namespace

void AppIconProvider::install(QObject* madeByQml) {
    QQmlEngine* engine = qmlEngine(madeByQml);
    // The engine takes ownership of the provider. An object without an engine is left alone.
    if (engine && !engine->imageProvider(name)) engine->addImageProvider(name, new AppIconProvider);
}

std::optional<std::string> AppIconProvider::bundleIconFile(const std::string& bundle) {
    const auto info = Platform::PropertyList::read(bundle + "/Contents/Info.plist");
    std::vector<std::string> names;
    // A name with a slash is ignored, which keeps the lookup inside Resources. The name "Tool"
    // gives Tool, Tool.png and then AppIcon.png, in that order.
    if (info)
        if (const auto named = info->string("CFBundleIconFile"); named && !named->empty() && named->find('/') == std::string::npos)
            names = {*named, *named + ".png"};
    names.push_back("AppIcon.png");
    for (const std::string& name : names) {
        const std::string file = bundle + "/Contents/Resources/" + name;
        if (Paths::exists(file) && !Paths::isDir(file)) return file;
    }
    return std::nullopt;
}

std::optional<std::string> AppIconProvider::entryIconFile(const std::string& entry) {
    const auto read = Platform::DesktopEntries::read(entry, {}, Platform::DesktopEntries::Origin::system);
    if (!read || !read->icon) return std::nullopt;
    return Platform::IconTheme::find(*read->icon, Paths::home());
}

QImage AppIconProvider::icon(const std::string& path, int size) {
    {
        // The inner block releases the lock before any file is read. The key is the path alone, so
        // the size of the first request settles what later ones get.
        QMutexLocker lock(&cacheMutex);
        if (const auto found = cache().find(path); found != cache().end()) return found->second;
    }
    QImage image;
    if (path.ends_with(".app"))
        if (const auto file = bundleIconFile(path)) image = QImage(QString::fromStdString(*file));
    if (path.ends_with(".desktop"))
        if (const auto file = entryIconFile(path)) {
            // Scalable icons are drawn at the size asked for; pictures are read as they are.
            const QString name = QString::fromStdString(*file);
            // Drawn at twice the size for dense screens, the same limit that larger pictures are
            // scaled down to.
            image = name.endsWith(QLatin1String(".svg")) ? QIcon(name).pixmap(size * 2, size * 2).toImage() : QImage(name);
        }
    // Null covers both a path without an icon file and a file Qt can't decode. For size 64, a
    // picture 512 wide shrinks to 128, while one 100 wide stays as it is.
    if (image.isNull()) image = themeIcon(path, size);
    else if (image.width() > size * 2) image = image.scaled(size * 2, size * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QMutexLocker lock(&cacheMutex);
    // Two threads may both miss and draw the same path; emplace keeps the first image and both
    // return that one.
    return cache().emplace(path, image).first->second;
}

QQuickImageResponse* AppIconProvider::requestImageResponse(const QString& id, const QSize& requestedSize) {
    // The id is the path as the row wrote it after "image://appicon/".
    const QString path = QUrl::fromPercentEncoding(id.toUtf8());
    // An unset requested size has sides of 0 or less, so 64 is used; 48 by 96 gives 96.
    const int size = std::max({requestedSize.width(), requestedSize.height(), 64});
    return new IconResponse(path.startsWith(QLatin1Char('/')) ? path.toStdString() : "/" + path.toStdString(), size);
}

}  // namespace quillmar::app

#include "AppIconProvider.moc"
