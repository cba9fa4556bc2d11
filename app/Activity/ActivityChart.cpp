/*
 * Paints a bar chart from two lists of maps in which heights are fractions of the axis and texts
 * are ready to draw. A setter stores its list, asks for a repaint and signals the change; the
 * paint step then works out all positions afresh from the item's current size. Grid lines go down
 * before the bars, so the bars cover them.
 */
#include "ActivityChart.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace quillmar::app {

namespace {
// The palette's accent and secondary colours (Theme.qml holds the same values).
const QColor accent = QColor::fromRgbF(0.13f, 0.66f, 0.56f);
const QColor secondary(0x7c, 0x7c, 0x82);

QColor faded(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

constexpr double axisWidth = 48;   // the y labels
constexpr double labelHeight = 18;  // the x labels
constexpr double peakRoom = 16;     // above the highest bar for its label
}  // namespace

ActivityChart::ActivityChart(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void ActivityChart::setBars(const QVariantList& bars) {
    // An equal list ends here, so setting the same values again costs no repaint and sends no
    // signal.
    if (bars == bars_) return;
    bars_ = bars;
    update();
    emit barsChanged();
}

void ActivityChart::setTicks(const QVariantList& ticks) {
    if (ticks == ticks_) return;
    ticks_ = ticks;
    update();
    emit ticksChanged();
}

void ActivityChart::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    // An item of 400 by 200 leaves a plot 352 wide and 166 high, with its bottom edge at y = 182.
    const QRectF plot(axisWidth, peakRoom, width() - axisWidth, height() - peakRoom - labelHeight);
    if (plot.width() <= 0 || plot.height() <= 0) return;
    // Painter y grows downwards: fraction 0 lands on the bottom edge, 1 on the top.
    auto yOf = [&](double fraction) { return plot.bottom() - fraction * plot.height(); };

    QFont small = painter->font();
    small.setPixelSize(10);
    painter->setFont(small);
    for (const QVariant& tickValue : ticks_) {
        const QVariantMap tick = tickValue.toMap();
        const double y = yOf(tick.value("height").toDouble());
        painter->setPen(QPen(faded(secondary, 0.15), 1));
        painter->drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter->setPen(secondary);
        painter->drawText(QRectF(0, y - 8, axisWidth - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                          tick.value("label").toString());
    }

    // The grid is already drawn, so an empty list still shows the axis; it also must not reach the
    // division below.
    if (bars_.isEmpty()) return;
    const double unit = plot.width() / bars_.size();
    const double barWidth = unit * 0.55;
    for (qsizetype i = 0; i < bars_.size(); ++i) {
        const QVariantMap bar = bars_[i].toMap();
        const double centre = plot.left() + unit * (static_cast<double>(i) + 0.5);
        const bool zero = bar.value("zero").toBool();
        // A bar of nothing still shows as a sliver, so the days read as a row.
        const double barHeight = zero ? 3 : std::max(3.0, bar.value("height").toDouble() * plot.height());
        const QRectF rect(centre - barWidth / 2, plot.bottom() - barHeight, barWidth, barHeight);
        QPainterPath path;
        // The radii stop at half the bar's size: a sliver 3 high is rounded by 1.5 vertically.
        path.addRoundedRect(rect, std::min(4.0, barWidth / 2), std::min(4.0, barHeight / 2));
        if (zero) {
            painter->fillPath(path, faded(secondary, 0.15));
        } else {
            QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
            gradient.setColorAt(0, accent);
            gradient.setColorAt(1, faded(accent, 0.65));
            painter->fillPath(path, gradient);
        }
        const QString peak = bar.value("peak").toString();
        if (!peak.isEmpty()) {
            QFont font = small;
            font.setWeight(QFont::DemiBold);
            painter->setFont(font);
            painter->setPen(secondary);
            painter->drawText(QRectF(centre - 60, rect.top() - 4 - 14, 120, 14), Qt::AlignHCenter | Qt::AlignBottom, peak);
            // The label below draws with the painter's current font, so the bold one must not stay
            // set.
            painter->setFont(small);
        }
        const QString label = bar.value("label").toString();
        if (!label.isEmpty()) {
            painter->setPen(secondary);
            // Two units wide: when every second bar has a label, neighbouring boxes meet without
            // overlapping.
            painter->drawText(QRectF(centre - unit, plot.bottom() + 3, 2 * unit, labelHeight - 3), Qt::AlignHCenter | Qt::AlignTop,
                              label);
        }
    }
}

}  // namespace quillmar::app
