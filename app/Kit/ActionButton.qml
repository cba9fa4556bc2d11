import QtQuick
import Quillmar

// A button at the large size. The default action of a screen or sheet is `prominent`: filled
// with the accent and lettered in white; the others are outlined, so the default stands out.
// Named by its shown title on the accessibility bus, and pressable there, as every text button is.
PushButton {
    id: button
    property bool prominent: false
    Accessible.name: text.replace(/&&/g, "&")
    highlighted: prominent
    leftPadding: 16
    rightPadding: 16
    topPadding: 7
    bottomPadding: 7
    font.weight: prominent ? Font.DemiBold : Font.Normal

    contentItem: Text {
        // "&&" writes one "&" in a button title.
        text: button.text.replace(/&&/g, "&")
        font: button.font
        color: button.prominent ? "white" : Theme.primaryText
        opacity: button.enabled ? 1 : 0.55
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: 80
        implicitHeight: 34
        radius: 7
        color: button.prominent
               ? (!button.enabled ? Theme.faded(Theme.accent, 0.45)
                  : button.down ? Qt.darker(Theme.accent, 1.18)
                  : button.hovered ? Qt.lighter(Theme.accent, 1.06) : Theme.accent)
               : (button.down ? Theme.faded(Theme.secondary, 0.22)
                  : button.hovered ? Theme.faded(Theme.secondary, 0.1) : Theme.card)
        border.width: button.visualFocus ? 2 : button.prominent ? 0 : 1
        border.color: button.visualFocus ? Qt.darker(Theme.accent, 1.3) : Theme.separator
    }
}
