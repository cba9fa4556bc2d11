// The storage map's treemap: one folder laid out two levels deep, tinted by safety tier where the
// last scan found the space reclaimable and in muted teal-to-blue hues elsewhere. The layout is
// a pure function; TreemapItem paints it and reports hover and clicks to the map screen.
#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Map/MapScanner.h"
#include "Map/Treemap.h"
#include "Model.h"

namespace quillmar::app {

class MapController;

using TierMap = std::unordered_map<std::string, Tier>;

namespace TreemapLayout {

struct Tile {
    FileNode::Ptr node;
    Rect rect;  // before the drawing inset
    int depth = 0;
    std::optional<Tier> tier;
    double hue = 0;
};

// The tier of the path or of its nearest ancestor; "/" and paths shorter than 2 characters are
// never looked up.
std::optional<Tier> ancestorTier(const std::string& path, const TierMap& tiers);
// Each top-level tile followed by its inner tiles. Small files folded into the folder take their
// share of the area as an empty "other" slice once they pass a two-hundredth of the folder.
std::vector<Tile> layout(const FileNode& node, const TierMap& tiers, const Rect& bounds);
// The last tile (so an inner tile before its parent) whose rectangle holds the point.
FileNode::Ptr hovered(const std::vector<Tile>& tiles, double x, double y);
// The first top-level tile whose rectangle holds the point.
FileNode::Ptr topLevel(const std::vector<Tile>& tiles, double x, double y);
// The fill brightness of an untiered tile.
double brightness(const Tile& tile);

}  // namespace TreemapLayout

// Not final: QML derives a wrapper from every type it creates.
class TreemapItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillmar::app::MapController* map READ map WRITE setMap NOTIFY mapChanged)
    // False while the focused folder gives no tile to draw (its files are all too small).
    Q_PROPERTY(bool hasTiles READ hasTiles NOTIFY tilesChanged)

public:
    explicit TreemapItem(QQuickItem* parent = nullptr);

    MapController* map() const { return map_; }
    void setMap(MapController* map);
    void paint(QPainter* painter) override;

    const std::vector<TreemapLayout::Tile>& tiles() const { return tiles_; }
    bool hasTiles() const { return !tiles_.empty(); }

signals:
    void mapChanged();
    void tilesChanged();
    // A right click over a node: the screen shows the node's menu there.
    void menuRequested(double x, double y);

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void relayout();
    MapController* map_ = nullptr;
    std::vector<TreemapLayout::Tile> tiles_;
};

}  // namespace quillmar::app
