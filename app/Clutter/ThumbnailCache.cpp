/*
 * Makes small pictures from image files on a background pool and paints them into tiles. Setting a
 * tile's path or completing it leads to load(), which takes the picture from the shared cache or
 * queues make() and returns without waiting. The answer is counted and stored under its path, and
 * reaches the tile only if that tile still exists and has asked for nothing since. Cache, counts
 * and tiles belong to the main thread; make() touches none of them.
 */
#include "ThumbnailCache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>

#include <cstring>
#include <QPainterPath>

#include "Background.h"
#include "Clutter/SimilarImages.h"

namespace quillmar::app {

ThumbnailCache& ThumbnailCache::shared() {
    static ThumbnailCache* cache = new ThumbnailCache();  // lives for the whole process
    return *cache;
}

ThumbnailCache::ThumbnailCache() : cache_(limit) {
    pool_.setMaxThreadCount(2);
    pool_.setThreadPriority(QThread::LowPriority);
}

std::optional<QImage> ThumbnailCache::find(const QString& path) const {
    if (const QImage* image = cache_.object(path)) return *image;
    return std::nullopt;
}

// Each picture costs 1, so the cache's limit counts pictures, not bytes. The cache owns the heap
// copy and deletes it on eviction.
void ThumbnailCache::insert(const QString& path, const QImage& image) { cache_.insert(path, new QImage(image), 1); }

void ThumbnailCache::clear() {
    cache_.clear();
    counts_.firstShownAt = counts_.lastAnsweredAt = -1;
}

void ThumbnailCache::countAnswered(bool shown) {
    // The clock starts with the first answer, so 0 is a real moment and -1 has to mean none.
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    const qint64 now = clock.elapsed();
    ++counts_.answered;
    counts_.lastAnsweredAt = now;
    if (!shown) return;
    ++counts_.shown;
    if (counts_.firstShownAt < 0) counts_.firstShownAt = now;
}

QImage ThumbnailCache::make(const std::string& path) {
    auto picture = SimilarImages::thumbnail(path, side);
    if (!picture || picture->width <= 0 || picture->height <= 0) return {};
    QImage image(picture->width, picture->height, QImage::Format_RGB888);
    // Copied row by row because QImage pads each line to four bytes: 159 pixels take 477 bytes in
    // a line of 480.
    for (int y = 0; y < picture->height; ++y)
        std::memcpy(image.scanLine(y), picture->at(0, y), static_cast<size_t>(picture->width) * 3);
    return image;
}

Thumbnail::Thumbnail(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void Thumbnail::setPath(const QString& path) {
    if (path_ == path) return;
    path_ = path;
    emit pathChanged();
    if (isComponentComplete()) load();
}

void Thumbnail::componentComplete() {
    QQuickPaintedItem::componentComplete();
    load();
}

void Thumbnail::load() {
    const bool had = !image_.isNull();
    image_ = {};
    // Raised even on a cache hit or an empty path, so an answer still under way for the earlier
    // path no longer matches.
    const quint64 request = ++request_;
    if (auto cached = ThumbnailCache::shared().find(path_)) image_ = *cached;
    if (had != !image_.isNull()) emit loadedChanged();
    update();
    if (!image_.isNull() || path_.isEmpty()) return;
    // The picture is kept even when the tile has gone by then: it is shown when the tile returns.
    ThumbnailCache::shared().countAsked();
    // The application is the context, not the tile, so the answer is still handled after the tile
    // is destroyed.
    runInBackground(
        QCoreApplication::instance(), [path = path_.toStdString()] { return ThumbnailCache::make(path); },
        [self = QPointer<Thumbnail>(this), request, path = path_](QImage image) {
            ThumbnailCache& cache = ThumbnailCache::shared();
            const bool shows = !image.isNull() && self && request == self->request_;
            cache.countAnswered(shows);
            if (image.isNull()) return;  // not an image (any more): the placeholder stays
            cache.insert(path, image);
            if (!shows) return;
            self->image_ = std::move(image);
            emit self->loadedChanged();
            self->update();
        },
        &ThumbnailCache::shared().pool());
}

void Thumbnail::paint(QPainter* painter) {
    const QRectF bounds = boundingRect();
    QPainterPath rounded;
    rounded.addRoundedRect(bounds, 8, 8);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(rounded, QColor(128, 128, 128, 46));
    if (image_.isNull()) return;
    painter->setClipPath(rounded);
    // Scaled to fill: the picture covers the tile and its overflow is cut away.
    const QSizeF scaled = QSizeF(image_.size()).scaled(bounds.size(), Qt::KeepAspectRatioByExpanding);
    // A 160 x 120 picture in a 100 x 100 tile becomes about 133 x 100, starting some 17 to the
    // left of the tile.
    const QRectF target(bounds.center().x() - scaled.width() / 2, bounds.center().y() - scaled.height() / 2,
                        scaled.width(), scaled.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image_);
}

}  // namespace quillmar::app
