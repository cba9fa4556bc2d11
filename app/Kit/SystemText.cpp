/*
 * Derives the text scale from the application font, and watches the application object's events to
 * signal when that font changes.
 */
#include "SystemText.h"

#include <QEvent>
#include <QGuiApplication>

#include <algorithm>

namespace quillmar::app {

double TextScale::of(const QFont& font) {
    // Qt reports a point size of -1 for a font set in pixels, so 16 pixels are converted to 12
    // points, a scale of 1.2.
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / 96.0;
    if (!(points > 0)) return 1.0;
    return std::clamp(points / designPoints, 1.0, 2.0);
}

SystemText::SystemText(QObject* parent) : QObject(parent) {
    if (qGuiApp) qGuiApp->installEventFilter(this);
}

// The application's font changes with the desktop's text size.
bool SystemText::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qGuiApp && event->type() == QEvent::ApplicationFontChange) emit scaleChanged();
    return QObject::eventFilter(watched, event);
}

double SystemText::scale() const { return TextScale::of(QGuiApplication::font()); }

}  // namespace quillmar::app
