// The look-alike pane's small pictures: made off the main thread, at most 160 pixels on the
// longer side with the file's orientation applied, and kept in one cache of at most 300 keyed by
// path, emptied when the Clutter screen goes away and after every look-alike search.
#pragma once

#include <QCache>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QThreadPool>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>

namespace quillmar::app {

class ThumbnailCache final {
public:
    static constexpr int limit = 300;
    static constexpr int side = 160;

    static ThumbnailCache& shared();

    // Main thread.
    std::optional<QImage> find(const QString& path) const;
    void insert(const QString& path, const QImage& image);
    void clear();
    int count() const { return static_cast<int>(cache_.count()); }

    // The picture of one file, or a null image when it cannot be read as one. Any thread; it
    // decodes within the memory budget every picture decoder shares, the look-alike search's too.
    static QImage make(const std::string& path);
    // The pictures are made here, a few at a time, so they never crowd out the window.
    QThreadPool& pool() { return pool_; }

    // Counts for the debug hook's report (main thread): pictures asked of the pool, those it has
    // answered, and those a tile on screen then showed; with the moments (milliseconds of the
    // process's clock) of the first picture shown and the last answered since the cache was last
    // emptied, -1 before.
    struct Counts {
        int asked = 0;
        int answered = 0;
        int shown = 0;
        qint64 firstShownAt = -1;
        qint64 lastAnsweredAt = -1;
    };
    const Counts& counts() const { return counts_; }
    void countAsked() { ++counts_.asked; }
    void countAnswered(bool shown);

private:
    ThumbnailCache();
    QCache<QString, QImage> cache_;
    QThreadPool pool_;
    Counts counts_;
};

// One tile's picture: a grey rounded placeholder until the picture is there, then the picture
// scaled to fill and clipped to the rounded tile.
class Thumbnail : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
public:
    explicit Thumbnail(QQuickItem* parent = nullptr);

    QString path() const { return path_; }
    void setPath(const QString& path);
    bool loaded() const { return !image_.isNull(); }
    void paint(QPainter* painter) override;

signals:
    void pathChanged();
    void loadedChanged();

protected:
    void componentComplete() override;

private:
    void load();
    QString path_;
    QImage image_;
    quint64 request_ = 0;
};

}  // namespace quillmar::app
