import QtQuick
import Quillmar
import QtQuick.Controls

// The trailing end of a sidebar row: a progress ring while the section's job runs, else its
// byte badge when there is one. `accessory` is the shell controller's entry for the section.
Item {
    id: accessory
    property var entry: ({})
    readonly property bool busy: entry.busy === true
    readonly property string badge: entry.badge !== undefined ? entry.badge : ""
    implicitWidth: busy ? ring.width : badgeText.implicitWidth
    implicitHeight: Math.max(ring.height, badgeText.implicitHeight)
    Accessible.name: busy ? entry.help : badge

    ProgressRing {
        id: ring
        anchors.centerIn: parent
        visible: accessory.busy
        size: 14
        lineWidth: 2.2
        fraction: accessory.entry.fraction !== undefined ? accessory.entry.fraction : -1
    }
    Text {
        id: badgeText
        anchors.centerIn: parent
        visible: !accessory.busy && accessory.badge.length > 0
        text: accessory.badge
        font.pixelSize: Theme.caption
        color: Theme.secondary
    }
    HoverHandler { id: hover }
    ToolTip.visible: busy && hover.hovered
    ToolTip.text: busy ? entry.help : ""
}
