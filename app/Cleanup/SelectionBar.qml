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
        // Gives way before the buttons do: the size line (which may say what goes to the Trash)
        // is cut at its end in the smallest window.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.minimumWidth: 60
            Layout.maximumWidth: Math.max(selectedCount.implicitWidth, selectedSize.implicitWidth)
            spacing: 1
            ShownText {
                id: selectedCount
                objectName: "selectedCount"
                Layout.fillWidth: true
                text: bar.controller?.selectedCountText ?? ""
                elide: Text.ElideRight
                font.pixelSize: Theme.body
                font.weight: Font.Medium
                color: Theme.primaryText
            }
            ShownText {
                id: selectedSize
                objectName: "selectedSize"
                Layout.fillWidth: true
                text: bar.controller?.selectedSizeText ?? ""
                elide: Text.ElideRight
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
