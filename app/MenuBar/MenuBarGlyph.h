// The tray glyph, drawn by the app on an 18 × 18 point canvas: two bars, a slot above them and a
// chevron. The normal form has an empty, dashed slot and a chevron pointing up; the full form (a
// nearly full disk) fills the slot and turns the chevron down. One ink only, so the desktop's
// tray can show it on light and dark panels alike.
#pragma once

#include <QColor>
#include <QImage>

namespace quillmar::app::MenuBarGlyph {

inline constexpr int points = 18;

// The glyph drawn `pixels` wide and high (18 at 1×, 36 at 2×), in `ink`.
QImage image(bool full, int pixels, const QColor& ink = Qt::black);

}  // namespace quillmar::app::MenuBarGlyph
