// The bar chart of the activity screen: one bar per day or week, a gradient on bars that freed
// something and a faint one where nothing was freed, the peak's size above its bar, the y axis
// on the leading side with grid lines. Everything it writes comes formatted from the controller.
#pragma once

#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillmar::app {

// Not final: QML derives a wrapper from every type it creates.
class ActivityChart : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // {height (0–1 of the axis top), zero, peak (text or empty), label (text or empty)}
    Q_PROPERTY(QVariantList bars READ bars WRITE setBars NOTIFY barsChanged)
    // {height (0–1), label}
    Q_PROPERTY(QVariantList ticks READ ticks WRITE setTicks NOTIFY ticksChanged)

public:
    explicit ActivityChart(QQuickItem* parent = nullptr);

    QVariantList bars() const { return bars_; }
    void setBars(const QVariantList& bars);
    QVariantList ticks() const { return ticks_; }
    void setTicks(const QVariantList& ticks);
    void paint(QPainter* painter) override;

signals:
    void barsChanged();
    void ticksChanged();

private:
    QVariantList bars_;
    QVariantList ticks_;
};

}  // namespace quillmar::app
