// The tray icon's look: the glyph in its normal or full form at 1× and 2×, and the hover text,
// following the low-disk watch (which runs, and posts the low-disk notification, with or
// without a tray).
#pragma once

class QSystemTrayIcon;

namespace quillmar::app {

class LowDiskWatch;

namespace MenuBarTray {
// Keeps the icon's glyph and text in step with the watch, which must outlive the tray.
void attach(QSystemTrayIcon& tray, LowDiskWatch& watch);
}  // namespace MenuBarTray

}  // namespace quillmar::app
