import QtQuick
import QtQuick.Controls

// A menu's entry, as a menu's own delegate too. A press through the accessibility bus does what
// choosing it with the pointer does: runs its action (or its own triggered handler) and closes
// the menu; disabled, it is described so and ignores the press.
MenuItem {
    id: entry
    Accessible.name: text.replace("&", "")
    Accessible.description: entry.enabled ? "" : "Unavailable"
    Accessible.onPressAction: {
        if (!entry.enabled) return
        if (entry.action) {
            entry.action.trigger()
            if (entry.menu) entry.menu.dismiss()
        } else {
            entry.triggered()
        }
    }
}
