import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The strip under the item list: how many of the screen's items are ticked and their size,
// "Select Safe", "Clear" and "Review & Clean" (also Ctrl+Return; "&&" shows one "&").
Rectangle {
    id: bar
    property ItemsController controller
    implicitHeight: row.implicitHeight + 20
    color: Theme.sidebar

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.separator
    }
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 12
        Column {
            spacing: 1
            ShownText {
                objectName: "selectedCount"
                text: bar.controller?.selectedCountText ?? ""
                font.pixelSize: Theme.body
                font.weight: Font.Medium
                color: Theme.primaryText
            }
            ShownText {
                objectName: "selectedSize"
                text: bar.controller?.selectedSizeText ?? ""
                font.pixelSize: Theme.caption
                color: Theme.secondary
            }
        }
        PushButton {
            objectName: "selectSafe"
            leftPadding: 8
            rightPadding: 8
            // As wide as the title, not the style's 100 px, so the bar fits the smallest window.
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            text: "Select Safe"
            flat: true
            onClicked: bar.controller.selectSafe()
        }
        PushButton {
            objectName: "clearTicks"
            leftPadding: 8
            rightPadding: 8
            // As wide as the title, not the style's 100 px, so the bar fits the smallest window.
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            text: "Clear"
            flat: true
            enabled: bar.controller?.hasTicked ?? false
            onClicked: bar.controller.clear()
        }
        Item { Layout.fillWidth: true }
        ActionButton {
            objectName: "reviewAndClean"
            Layout.minimumWidth: 110
            prominent: true
            action: Action {
                text: "Review && Clean"
                shortcut: "Ctrl+Return"
                enabled: bar.controller?.hasTicked ?? false
                onTriggered: bar.controller.reviewAndClean()
            }
        }
    }
}
