// What the shell needs of the tray's menu-bar extra, described by the menu bar's folder: the
// low-disk watch, the popover's view, how the icon follows the disk, and the glyph it draws.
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
    // Starts the low-disk watch, a child of `owner`: it checks at launch and every 10 minutes for
    // the app's life and notifies, tray or not, as many desktops have notifications but no tray.
    std::function<QObject*(UserDefaults& defaults, QObject* owner)> watchDisk;
    // Keeps the icon's glyph and hover text in step with that watch, which outlives the tray.
    std::function<void(QSystemTrayIcon& tray, QObject& watch)> attach;
    // The glyph, normal or full, `pixels` wide and high, in `ink`.
    std::function<QImage(bool full, int pixels, const QColor& ink)> glyph;
};

}  // namespace quillmar::app
