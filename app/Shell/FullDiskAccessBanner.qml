import QtQuick
import Quillmar
import QtQuick.Layouts

// Shown above the screen while the app cannot read protected data.
Rectangle {
    id: banner
    signal openSettings()
    signal checkAgain()
    implicitHeight: row.implicitHeight + 20
    color: Theme.faded(Theme.review, 0.08)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 12
        SymbolIcon {
            symbol: "lock.shield"
            font.pixelSize: Theme.px(22)
            color: Theme.review
        }
        Column {
            Layout.fillWidth: true
            spacing: 2
            ShownText {
                text: "Full Disk Access is off"
                font.pixelSize: Theme.body
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
            ShownText {
                width: parent.width
                wrapMode: Text.WordWrap
                text: "Without it, Mail, Safari, Trash and some app data can't be measured. Add Quillmar in System Settings, then come back."
                font.pixelSize: Theme.caption
                color: Theme.secondary
            }
        }
        PushButton {
            text: "Open Settings"
            onClicked: banner.openSettings()
        }
        PushButton {
            text: "Check again"
            flat: true
            onClicked: banner.checkAgain()
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.separator
    }
}
