import QtQuick
import QtQuick.Controls
import Quillmar

// The app's text button, in one of the kit's three styles: plain (outlined), `prominent` (filled
// with the accent and lettered in white: the one default action of a screen, card or dialog) and
// `destructive` (outlined and lettered in the careful colour: an action that removes, deletes or
// stops something, and the button that asks about one). `flat` drops the outline of a plain
// button for the small actions in a card's header.
//
// Named by its text on the accessibility bus. A press through the bus clicks it, as a pointer
// click does: the plain control offers the action but ignores it. Qt 6.4 tells the bus nothing
// of a disabled control: its description says it, and a press then does nothing, as a click
// does nothing.
//
// `help` is a sentence on what the button does: it shows as the tooltip, and the bus reads it as
// the description, after "Unavailable." while the button is disabled.
Button {
    id: control
    property string help: ""
    property bool prominent: highlighted
    property bool destructive: false
    readonly property bool filled: prominent && !destructive && !flat
    Accessible.name: text.replace(/&&/g, "&")
    Accessible.description: control.enabled ? control.help
                                             : control.help.length > 0 ? "Unavailable. " + control.help : "Unavailable"
    ToolTip.visible: control.hovered && control.help.length > 0
    ToolTip.text: control.help
    Accessible.onPressAction: if (control.enabled) control.clicked()

    // The lettering: white on the accent, the careful colour for a destructive action.
    palette.buttonText: control.filled ? Theme.card : control.destructive ? Theme.careful
                      : control.flat ? Theme.accent : Theme.primaryText
    leftPadding: 12
    rightPadding: 12
    topPadding: 5
    bottomPadding: 5
    font.weight: control.filled ? Font.DemiBold : Font.Normal

    contentItem: Text {
        // "&&" writes one "&" in a button title.
        text: control.text.replace(/&&/g, "&")
        font: control.font
        color: control.palette.buttonText
        opacity: control.enabled ? 1 : 0.5
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: control.flat ? 0 : 64
        implicitHeight: Math.max(28, Theme.px(28))
        radius: 7
        color: control.filled
               ? (!control.enabled ? Theme.faded(Theme.accent, 0.45)
                  : control.down ? Qt.darker(Theme.accent, 1.18)
                  : control.hovered ? Qt.lighter(Theme.accent, 1.06) : Theme.accent)
               : (control.down ? Theme.faded(Theme.secondary, 0.22)
                  : control.hovered ? Theme.faded(Theme.secondary, 0.1)
                  : control.flat ? "transparent" : Theme.card)
        border.width: control.visualFocus ? 2 : control.filled || control.flat ? 0 : 1
        border.color: control.visualFocus ? Qt.darker(Theme.accent, 1.3) : Theme.separator
    }

    // Hidden (or inside something hidden), it is not on the accessibility bus either.
    Accessible.ignored: !visible
}
