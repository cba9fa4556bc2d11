import QtQuick
import Quillmar

// The window the menu-bar popover drops into.
Window {
    id: window
    width: 320
    height: content.implicitHeight
    color: Theme.background

    MenuBarPopover {
        id: content
        width: parent.width
        active: window.visible
    }
}
