#include "SystemText.h"

#include <QGuiApplication>

#include <algorithm>

namespace quillmar::app {

double TextScale::of(const QFont& font) {
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / 96.0;
    if (!(points > 0)) return 1.0;
    return std::clamp(points / designPoints, 1.0, 2.0);
}

SystemText::SystemText(QObject* parent) : QObject(parent) {
    connect(qGuiApp, &QGuiApplication::fontChanged, this, &SystemText::scaleChanged);
}

double SystemText::scale() const { return TextScale::of(QGuiApplication::font()); }

}  // namespace quillmar::app
