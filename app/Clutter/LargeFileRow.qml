import QtQuick
import Quillmar
import QtQuick.Layouts

// One row of the large-file table: tick, kind symbol, name over folder, kind, age and size.
Rectangle {
    id: row
    required property int index
    required property string path
    required property string name
    required property string folder
    required property string kind
    required property string symbol
    required property string ago
    required property string sizeText
    required property bool ticked
    required property bool selected
    required property ClutterController controller
    signal menuAsked(string path, real x, real y)
    signal picked(int index)

    height: 42
    color: selected ? Theme.faded(Theme.accent, 0.16) : (index % 2 ? Theme.faded(Theme.secondary, 0.04) : "transparent")
    Accessible.role: Accessible.Row
    Accessible.name: name + ", " + sizeText
    Accessible.selected: selected
    Accessible.onPressAction: row.controller.toggleLarge(row.path)

    // Below the box: a click selects, a right click asks for the menu, a double click previews.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton) {
                row.menuAsked(row.path, mouse.x, mouse.y)
                return
            }
            row.controller.selectRow(row.path, (mouse.modifiers & (Qt.ControlModifier | Qt.ShiftModifier)) !== 0)
            row.picked(row.index)
        }
        onDoubleClicked: row.controller.quickLook(row.path)
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 8
        Item {
            Layout.preferredWidth: 24
            implicitHeight: box.implicitHeight
            TickBox {
                id: box
                anchors.centerIn: parent
                tickState: row.ticked ? "on" : "off"
                onToggled: row.controller.toggleLarge(row.path)
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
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
                    text: row.folder
                    elide: Text.ElideMiddle
                    font.pixelSize: Theme.caption
                    color: Theme.secondary
                }
            }
        }
        Text {
            Layout.preferredWidth: 110
            Layout.maximumWidth: 110
            text: row.kind
            elide: Text.ElideRight
            color: Theme.secondary
        }
        Text {
            Layout.preferredWidth: 110
            Layout.maximumWidth: 110
            text: row.ago
            elide: Text.ElideRight
            color: Theme.secondary
        }
        SizeText {
            Layout.preferredWidth: 90
            Layout.maximumWidth: 90
            horizontalAlignment: Text.AlignRight
            bytesText: row.sizeText
        }
    }
}
