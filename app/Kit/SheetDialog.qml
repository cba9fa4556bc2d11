import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmar

// The kit's dialog, drawn as the review sheet is: a rounded card with the question as a
// headline, the message under it, a divider, and the buttons at the trailing end of the footer
// (put the kit's PushButtons in it, the default one `prominent`, one that removes or stops
// something `destructive`). It sits in the middle of the screen area, never over the sidebar,
// and dims the window behind it. Esc answers no: `rejected` follows, as it does for `reject()`.
// Its title is its name on the accessibility bus.
Popup {
    id: sheet
    property string title
    property string message
    default property alias buttons: buttonRow.data
    signal accepted()
    signal rejected()
    function accept() {
        close()
        accepted()
    }
    function reject() {
        close()
        rejected()
    }
    onAboutToShow: place()

    readonly property Item area: Theme.contentArea
    function place() {
        const target = sheet.parent
        if (!target) return
        let origin = Qt.point(0, 0)
        let width = target.width
        let height = target.height
        if (sheet.area) {
            origin = sheet.area.mapToItem(target, 0, 0)
            width = sheet.area.width
            height = sheet.area.height
        }
        sheet.x = Math.round(origin.x + Math.max(0, (width - sheet.width) / 2))
        sheet.y = Math.round(origin.y + Math.max(0, (height - sheet.height) / 2))
    }
    onWidthChanged: if (opened) place()
    onHeightChanged: if (opened) place()
    Connections {
        target: sheet.area
        enabled: sheet.visible
        function onWidthChanged() { sheet.place() }
        function onHeightChanged() { sheet.place() }
    }

    parent: Overlay.overlay
    width: Math.min(Theme.px(440), (area ? area.width : 480) - 40)
    modal: true
    focus: true
    padding: 0
    // Esc goes through reject(), so the owner hears the answer; closing it from outside (the
    // owner's own state changing) says nothing back.
    closePolicy: Popup.NoAutoClose

    background: Rectangle {
        radius: 12
        color: Theme.card
        border.color: Theme.separator
    }

    // The one child, so the sheet is as tall as it needs.
    ColumnLayout {
        width: sheet.availableWidth
        spacing: 0
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.title
        Shortcut {
            sequence: "Esc"
            enabled: sheet.opened
            onActivated: sheet.reject()
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 24
            spacing: 8
            ShownText {
                objectName: "dialogTitle"
                Layout.fillWidth: true
                text: sheet.title
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.px(22)
                font.weight: Font.Light
                color: Theme.primaryText
            }
            ShownText {
                objectName: "dialogMessage"
                Layout.fillWidth: true
                visible: text.length > 0
                text: sheet.message
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.body
                color: Theme.secondary
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.separator }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 10
            Item { Layout.fillWidth: true }
            Row {
                id: buttonRow
                spacing: 10
                layoutDirection: Qt.RightToLeft
            }
        }
    }
}
