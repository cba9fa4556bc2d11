/*
 * Paints the glyph in point coordinates onto a transparent square image, scaled to the requested
 * pixels. The two bars are the same in both forms; the slot and the chevron depend on the full
 * flag.
 */
#include "MenuBarGlyph.h"

#include <QPainter>
#include <QPainterPath>

namespace quillmar::app::MenuBarGlyph {

namespace {
// Rounded rectangles use half their height as corner radius.
void pill(QPainter& painter, const QRectF& rect) { painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2); }
}  // namespace

QImage image(bool full, int pixels, const QColor& ink) {
    QImage glyph(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 36 pixels the factor is 2. The division is done in double, so sizes that are not
    // multiples of 18 scale correctly too.
    painter.scale(pixels / double(points), pixels / double(points));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    pill(painter, QRectF(2.5, 14, 13, 2.5));
    pill(painter, QRectF(2.5, 10.5, 13, 2.5));

    const QRectF slot(2.5, 5.5, 13, 3.5);
    const double middle = slot.center().y();
    if (full) {
        pill(painter, slot);
    } else {
        painter.setBrush(Qt::NoBrush);
        // Solid half circles at both ends, with no line joining them.
        QPainterPath ends;
        // Half the slot's height is 1.75; taking off half the 1-point pen leaves 1.25, so the
        // stroke's outer edge meets the edge of the filled slot.
        const double r = 1.25;
        const QPointF left(slot.left() + 1.75, middle);
        const QPointF right(slot.right() - 1.75, middle);
        ends.arcMoveTo(QRectF(left.x() - r, left.y() - r, 2 * r, 2 * r), 90);
        // Qt counts angles counter-clockwise from three o'clock: from 90 over 180 degrees draws
        // the left half, from 270 the right half.
        ends.arcTo(QRectF(left.x() - r, left.y() - r, 2 * r, 2 * r), 90, 180);
        ends.arcMoveTo(QRectF(right.x() - r, right.y() - r, 2 * r, 2 * r), 270);
        ends.arcTo(QRectF(right.x() - r, right.y() - r, 2 * r, 2 * r), 270, 180);
        painter.setPen(QPen(ink, 1));
        painter.drawPath(ends);
        // Dashed long sides: 2 points drawn, 1.5 left out (in pen widths, as Qt counts dashes).
        QPen dashes(ink, 1, Qt::CustomDashLine, Qt::FlatCap);
        dashes.setDashPattern({2.0, 1.5});
        painter.setPen(dashes);
        // The half-point inset puts the line at y = 6, level with the top of the arcs (7.25 -
        // 1.25).
        painter.drawLine(QPointF(left.x(), slot.top() + 0.5), QPointF(right.x(), slot.top() + 0.5));
        painter.drawLine(QPointF(left.x(), slot.bottom() - 0.5), QPointF(right.x(), slot.bottom() - 0.5));
    }

    // y grows downwards: ends at 3.75 with the tip at 1 point up, ends at 1.25 with the tip at 4
    // point down.
    const double e = full ? 1.25 : 3.75;
    const double a = full ? 4 : 1;
    QPainterPath chevron;
    chevron.moveTo(5.5, e);
    chevron.lineTo(9, a);
    chevron.lineTo(12.5, e);
    painter.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevron);
    return glyph;
}

}  // namespace quillmar::app::MenuBarGlyph
