// The tray icon's look: the glyph in its normal or full form at 1× and 2×, and the hover text,
// following the low-disk watch (which also posts the low-disk notification).
#pragma once

class QObject;
class QSystemTrayIcon;

namespace quillmar::app {

class UserDefaults;

namespace MenuBarTray {
// Starts the low-disk watch (a child of `owner`) and keeps the icon's glyph and text in step.
void attach(QSystemTrayIcon& tray, UserDefaults& defaults, QObject* owner);
}  // namespace MenuBarTray

}  // namespace quillmar::app
