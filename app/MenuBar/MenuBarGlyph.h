// The app's small template glyph for the tray: the mark's bars and chevron in one ink, and a
// "full" form for a nearly full disk, where the dashed top box is filled in.
#pragma once

#include <QColor>
#include <QImage>

namespace quillmar::app::MenuBarGlyph {

QImage image(bool full, int size, const QColor& ink);

}  // namespace quillmar::app::MenuBarGlyph
