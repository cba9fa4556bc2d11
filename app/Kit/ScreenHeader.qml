import QtQuick
import Quillmar
import QtQuick.Layouts

// The top bar of a screen, the same on every screen: the title, an optional subtitle, and the
// screen's tools at the trailing end, over a separator line.
Item {
    id: header
    property string title
    property string subtitle
    default property alias tools: toolRow.data
    implicitHeight: Math.max(60, titles.implicitHeight + 20)

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 12
        spacing: 10
        Column {
            id: titles
            Layout.fillWidth: true
            ShownText {
                objectName: "screenTitle"
                Accessible.role: Accessible.Heading
                width: parent.width
                text: header.title
                elide: Text.ElideRight
                font.pixelSize: Theme.px(20)
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
            ShownText {
                objectName: "screenSubtitle"
                visible: text.length > 0
                width: parent.width
                text: header.subtitle
                elide: Text.ElideRight
                font.pixelSize: Theme.callout
                color: Theme.secondary
            }
        }
        RowLayout {
            id: toolRow
            spacing: 10
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.separator
    }
}
