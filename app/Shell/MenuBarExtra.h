// What the shell needs of the tray's menu-bar extra, described by the menu bar's folder: the
// popover's view, how the icon follows the disk, and the glyph it draws.
#pragma once

#include <QColor>
#include <QImage>
#include <QUrl>

#include <functional>

class QObject;
class QSystemTrayIcon;

namespace quillmar::app {

class UserDefaults;

struct MenuBarExtra {
    // The popover's window.
    QUrl popover;
    // Keeps the icon's glyph and hover text in step with the disk (the watch is a child of `owner`).
    std::function<void(QSystemTrayIcon& tray, UserDefaults& defaults, QObject* owner)> attach;
    // The glyph, normal or full, `pixels` wide and high, in `ink`.
    std::function<QImage(bool full, int pixels, const QColor& ink)> glyph;
};

}  // namespace quillmar::app
