/*
 * Divides a folder's area among its children by size, nests the grandchildren inside the larger
 * tiles, and paints the result. layout makes a flat list in which a child comes before its own
 * grandchildren; painting relies on that order, and hovered reads it backwards to find the topmost
 * tile. relayout rebuilds the list when the controller, its data or the item's size changes, while
 * a hover change only repaints. Pointer events are resolved against the same list and passed to
 * MapController, which owns the hover and the focus.
 */
#include "TreemapItem.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "Format.h"
#include "MapController.h"
#include "Paths.h"

namespace quillmar::app {

namespace TreemapLayout {

namespace {
bool contains(const Rect& rect, double x, double y) {
    // The right and bottom edges are excluded, so a point on a shared border belongs to one tile:
    // with tiles spanning 0 to 10 and 10 to 20, x = 10 is in the second.
    return x >= rect.minX() && x < rect.minX() + rect.standardWidth() && y >= rect.minY() &&
           y < rect.minY() + rect.standardHeight();
}

Rect inset(const Rect& rect, double by) {
    // 100 by 80 with an inset of 4 becomes 92 by 72. A side shorter than twice the inset turns
    // negative, so callers test the size before using the result.
    return {rect.minX() + by, rect.minY() + by, rect.standardWidth() - 2 * by, rect.standardHeight() - 2 * by};
}

// The folder above: "/a/b" gives "/a", "/a" gives "/", a bare name gives "".
std::string parentPath(const std::string& folder) {
    const std::string_view path = Paths::withoutTrailingSlashes(folder);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::optional<Tier> lookup(const TierMap& tiers, const std::string& path) {
    const auto found = tiers.find(path);
    return found == tiers.end() ? std::nullopt : std::optional(found->second);
}
}  // namespace

std::optional<Tier> ancestorTier(const std::string& path, const TierMap& tiers) {
    std::string current = path;
    // Starts with the path itself, then climbs: with only "/a" listed, "/a/b/c" tries three paths
    // and finds the third. The loop ends at "/" or an empty string, so a tier listed for "/"
    // itself is never applied.
    while (current.size() >= 2) {
        if (auto tier = lookup(tiers, current)) return tier;
        current = parentPath(current);
    }
    return std::nullopt;
}

std::vector<Tile> layout(const FileNode& node, const TierMap& tiers, const Rect& bounds) {
    // The tier that children inherit when the focused folder lies at or below a listed path.
    const std::optional<Tier> baseTier = ancestorTier(node.path(), tiers);
    std::vector<FileNode::Ptr> entries;
    std::vector<double> weights;
    for (const FileNode::Ptr& child : node.children) {
        // An entry of size zero would get no area, so it is left out of both lists, which must
        // stay in step.
        if (child->size == 0) continue;
        entries.push_back(child);
        weights.push_back(static_cast<double>(child->size));
    }
    // Bytes not covered by a child get a blank area, but only above a 200th of the folder: for a
    // size of 1000, 6 bytes get one and 5 do not. This weight is added last and has no entry, so
    // the loop below makes no tile for its rectangle.
    if (node.otherBytes() > node.size / 200) weights.push_back(static_cast<double>(node.otherBytes()));
    const std::vector<Rect> rects = squarify(weights, bounds);

    std::vector<Tile> tiles;
    for (size_t i = 0; i < entries.size(); ++i) {
        const FileNode::Ptr& child = entries[i];
        // A tier listed for the child itself takes precedence over the inherited one.
        const std::optional<Tier> tier = lookup(tiers, child->path()).has_value() ? lookup(tiers, child->path()) : baseTier;
        // Six hues repeat, from 0.47 for the first entry to 0.62 for the sixth; the seventh starts
        // again at 0.47.
        const double hue = static_cast<double>(i % 6) * 0.03 + 0.47;
        tiles.push_back({child, rects[i], 0, tier, hue});
        if (!child->isDirectory || child->children.empty()) continue;
        const Rect inner = inset(rects[i], 4);
        // Smaller tiles stay plain, with no grandchildren. Written as a negated test, it also
        // rejects a size that is not a number.
        if (!(inner.standardWidth() > 60 && inner.standardHeight() > 60)) continue;
        // Leaves a header for the parent's labels. The body starts 4 + 34 = 38 below the tile's
        // top, and the size label painted there ends at 1.5 + 22 + 14 = 37.5.
        const Rect body{inner.minX(), inner.minY() + 34, inner.standardWidth(), inner.standardHeight() - 34};
        if (!(body.height > 20)) continue;
        std::vector<FileNode::Ptr> grandchildren;
        std::vector<double> sizes;
        for (const FileNode::Ptr& grandchild : child->children) {
            if (grandchild->size == 0) continue;
            grandchildren.push_back(grandchild);
            sizes.push_back(static_cast<double>(grandchild->size));
        }
        const std::vector<Rect> innerRects = squarify(sizes, body);
        for (size_t j = 0; j < grandchildren.size(); ++j) {
            const Rect& rect = innerRects[j];
            // Slivers are dropped, not merged; their area shows the parent, which is also what
            // hovering there finds.
            if (!(rect.standardWidth() > 3 && rect.standardHeight() > 3)) continue;
            const auto own = lookup(tiers, grandchildren[j]->path());
            // The grandchild takes its parent's hue, so an untiered group reads as one block.
            tiles.push_back({grandchildren[j], rect, 1, own ? own : tier, hue});
        }
    }
    return tiles;
}

FileNode::Ptr hovered(const std::vector<Tile>& tiles, double x, double y) {
    // Backwards, because nested tiles come later in the list and lie on top: over a grandchild
    // this gives the grandchild, not the folder around it.
    for (auto tile = tiles.rbegin(); tile != tiles.rend(); ++tile)
        if (contains(tile->rect, x, y)) return tile->node;
    return nullptr;
}

FileNode::Ptr topLevel(const std::vector<Tile>& tiles, double x, double y) {
    for (const Tile& tile : tiles)
        if (tile.depth == 0 && contains(tile.rect, x, y)) return tile.node;
    return nullptr;
}

double brightness(const Tile& tile) {
    // Folders are darker than files, and each level adds 0.08: a nested folder gets 0.50 and a
    // nested file 0.63.
    return 0.08 * tile.depth + (tile.node->isDirectory ? 0.42 : 0.55);
}

}  // namespace TreemapLayout

// --- The painted item ------------------------------------------------------------------------------

namespace {
// The palette's tier colours (Theme.qml holds the same values).
QColor tierColor(Tier tier) {
    switch (tier) {
    case Tier::safe: return QColor::fromRgbF(0.2f, 0.7f, 0.55f);
    case Tier::review: return QColor::fromRgbF(0.93f, 0.66f, 0.22f);
    case Tier::careful: return QColor::fromRgbF(0.9f, 0.4f, 0.36f);
    }
    // Reached only by a value outside the enumeration.
    return Qt::gray;
}

void drawLabel(QPainter* painter, const QRectF& box, const QString& text, int pixelSize, QFont::Weight weight,
               double opacity) {
    QFont font = painter->font();
    // Set in pixels, not points, so the text keeps to the fixed label boxes whatever the screen's
    // density.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    painter->setFont(font);
    QColor white(Qt::white);
    white.setAlphaF(static_cast<float>(opacity));
    painter->setPen(white);
    const QString elided = QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width());
    painter->drawText(box, Qt::AlignLeft | Qt::AlignTop, elided);
}
}  // namespace

TreemapItem::TreemapItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // A Qt Quick item receives neither hover nor mouse button events until it asks for them.
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setAntialiasing(true);
}

void TreemapItem::setMap(MapController* map) {
    if (map_ == map) return;
    // Drops every connection from the old controller to this item, including the lambda, which was
    // connected with this item as its context.
    if (map_) disconnect(map_, nullptr, this, nullptr);
    map_ = map;
    if (map_) {
        connect(map_, &MapController::changed, this, &TreemapItem::relayout);
        connect(map_, &MapController::hoverChanged, this, [this] { update(); });
    }
    relayout();
    emit mapChanged();
}

void TreemapItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Tiles are relative to the item, so a mere move keeps them valid.
    if (newGeometry.size() != oldGeometry.size()) relayout();
}

void TreemapItem::relayout() {
    // Remembered before the list is cleared, so that tilesChanged is sent only when the answer of
    // hasTiles changes, not on each new layout.
    const bool had = hasTiles();
    tiles_.clear();
    if (map_) {
        if (const FileNode::Ptr node = map_->focusedNode())
            tiles_ = TreemapLayout::layout(*node, map_->tiers(), Rect{0, 0, width(), height()});
    }
    if (had != hasTiles()) emit tilesChanged();
    update();
}

void TreemapItem::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    const FileNode::Ptr hover = map_ ? map_->hoveredNode() : nullptr;
    for (const TreemapLayout::Tile& tile : tiles_) {
        const bool top = tile.depth == 0;
        // Each tile shrinks on all sides, which leaves a gap of 3 between top-level neighbours and
        // 1.5 between nested ones.
        const double insetBy = top ? 1.5 : 0.75;
        const double radius = top ? 6 : 3;
        const QRectF r(tile.rect.minX() + insetBy, tile.rect.minY() + insetBy, tile.rect.standardWidth() - 2 * insetBy,
                       tile.rect.standardHeight() - 2 * insetBy);
        // Tiles with nothing left after the inset are not painted, though they still take part in
        // hit tests.
        if (!(r.width() > 1 && r.height() > 1)) continue;
        QColor fill;
        if (tile.tier) {
            fill = tierColor(*tile.tier);
            fill.setAlphaF(top ? 0.92f : 0.75f);
        } else {
            fill = QColor::fromHsvF(static_cast<float>(tile.hue), 0.16f,
                                    static_cast<float>(TreemapLayout::brightness(tile)));
        }
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        painter->fillPath(path, fill);
        // Compares node identity, so the outline follows the very node the controller holds, at
        // either depth.
        if (hover && hover == tile.node) {
            QColor stroke(0x1d, 0x1d, 0x1f);
            stroke.setAlphaF(0.8f);
            painter->setPen(QPen(stroke, 2));
            painter->drawPath(path);
        }
        const QString name = QString::fromStdString(tile.node->name);
        const QString size = QString::fromStdString(Format::bytes(tile.node->size));
        // Both labels are drawn or neither: a tile must have room for the two lines.
        if (top && r.width() > 70 && r.height() > 34) {
            drawLabel(painter, QRectF(r.left() + 8, r.top() + 6, r.width() - 16, 16), name, 12, QFont::DemiBold, 1);
            drawLabel(painter, QRectF(r.left() + 8, r.top() + 22, r.width() - 16, 14), size, 11, QFont::Normal, 0.85);
        } else if (!top && r.width() > 80 && r.height() > 36) {
            drawLabel(painter, QRectF(r.left() + 6, r.top() + 4, r.width() - 12, 14), name, 11, QFont::Medium, 0.9);
            drawLabel(painter, QRectF(r.left() + 6, r.top() + 18, r.width() - 12, 13), size, 10, QFont::Normal, 0.7);
        }
    }
}

void TreemapItem::hoverEnterEvent(QHoverEvent* event) { hoverMoveEvent(event); }

void TreemapItem::hoverMoveEvent(QHoverEvent* event) {
    // Over a blank area the lookup gives null, which clears the hover.
    if (map_) map_->setHovered(TreemapLayout::hovered(tiles_, event->position().x(), event->position().y()));
}

void TreemapItem::hoverLeaveEvent(QHoverEvent*) {
    if (map_) map_->setHovered(nullptr);
}

void TreemapItem::mousePressEvent(QMouseEvent* event) {
    if (!map_) return;
    event->accept();
    if (event->button() == Qt::RightButton) {
        // The menu reflects the node hovered at the moment of the click; nothing hovered, no menu.
        if (map_->hoveredNode()) emit menuRequested(event->position().x(), event->position().y());
        return;
    }
    // The node is held by an owning pointer during the call, because opening it can trigger a
    // relayout that empties tiles_. Files and empty folders are turned away by open.
    if (const FileNode::Ptr node = TreemapLayout::topLevel(tiles_, event->position().x(), event->position().y()))
        map_->open(node);
    event->accept();
}

}  // namespace quillmar::app
