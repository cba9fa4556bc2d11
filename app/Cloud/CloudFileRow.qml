import QtQuick
import Quillmar
import QtQuick.Layouts

// One downloaded file: tick, kind symbol, name over provider and folder, age and size.
Item {
    id: row
    required property string path
    required property string name
    required property string detail
    required property string symbol
    required property string ago
    required property string sizeText
    required property bool ticked
    required property CloudController controller
    signal menuAsked(string path, real x, real y)
    height: 42
    Accessible.role: Accessible.CheckBox
    Accessible.name: name + ", " + sizeText
    Accessible.checkable: true
    Accessible.checked: ticked
    Accessible.onPressAction: row.controller.toggle(row.path)

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 10
        TickBox {
            tickState: row.ticked ? "on" : "off"
            onToggled: row.controller.toggle(row.path)
        }
        SymbolIcon {
            Layout.preferredWidth: 18
            symbol: row.symbol
            color: Theme.secondary
        }
        Column {
            Layout.fillWidth: true
            spacing: 1
            Text {
                width: parent.width
                text: row.name
                elide: Text.ElideRight
                color: Theme.primaryText
            }
            Text {
                width: parent.width
                text: row.detail
                elide: Text.ElideMiddle
                font.pixelSize: Theme.caption
                color: Theme.secondary
            }
        }
        Text {
            Layout.preferredWidth: 90
            horizontalAlignment: Text.AlignRight
            text: row.ago
            font.pixelSize: Theme.caption
            color: Theme.secondary
        }
        SizeText {
            Layout.preferredWidth: 80
            horizontalAlignment: Text.AlignRight
            bytesText: row.sizeText
        }
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: point => row.menuAsked(row.path, point.position.x, point.position.y)
    }
}
