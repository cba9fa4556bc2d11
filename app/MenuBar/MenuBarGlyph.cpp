#include "MenuBarGlyph.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quillmar::app::MenuBarGlyph {

QImage image(bool full, int size, const QColor& ink) {
    QImage glyph(size, size, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on the mark's grid of 824 units.
    const double u = size / 824.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawRoundedRect(QRectF(162 * u, 582 * u, 500 * u, 92 * u), 46 * u, 46 * u);
    painter.drawRoundedRect(QRectF(162 * u, 456 * u, 500 * u, 92 * u), 46 * u, 46 * u);
    const QRectF box(168 * u, 336 * u, 488 * u, 80 * u);
    if (full) {
        painter.drawRoundedRect(box.adjusted(-6 * u, -6 * u, 6 * u, 6 * u), 46 * u, 46 * u);
    } else {
        QPen dashes(ink, std::max(1.0, 12 * u), Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        dashes.setDashPattern({26.0 / 12.0, 22.0 / 12.0});
        painter.setPen(dashes);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 40 * u, 40 * u);
    }
    QPainterPath chevron;
    chevron.moveTo(300 * u, 224 * u);
    chevron.lineTo(412 * u, 134 * u);
    chevron.lineTo(524 * u, 224 * u);
    painter.setPen(QPen(ink, std::max(1.5, 46 * u), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevron);
    return glyph;
}

}  // namespace quillmar::app::MenuBarGlyph
