import QtQuick
import Quillmar
import QtQuick.Controls

// One launch agent or daemon: its label, program and start rules, the reveal button and, for the
// user's own agents, the switch (which shows the state read back, so it springs back until then).
Item {
    id: row
    required property var modelData
    required property PerformanceController controller
    implicitHeight: 36
    Accessible.role: Accessible.ListItem
    Accessible.name: row.modelData.label
    Accessible.ignored: !visible

    SymbolIcon {
        id: symbol
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        symbol: row.modelData.symbol
        color: Theme.secondary
    }
    Column {
        anchors.left: symbol.right
        anchors.leftMargin: 10
        anchors.right: trailing.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1
        Text {
            width: parent.width
            text: row.modelData.label
            elide: Text.ElideRight
            font.pixelSize: Theme.body
            color: row.modelData.disabled ? Theme.secondary : Theme.primaryText
        }
        Text {
            width: parent.width
            visible: text.length > 0
            text: row.modelData.subtitle
            elide: Text.ElideMiddle
            font.pixelSize: Theme.caption
            color: Theme.secondary
        }
    }
    Row {
        id: trailing
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        BusyIndicator { width: 16; height: 16; visible: row.modelData.busy; running: visible }
        IconButton {
            contentItem: SymbolIcon { symbol: "magnifyingglass"; color: Theme.primaryText }
            // Every row has one: the name says whose it is.
            Accessible.name: "Show " + row.modelData.label + " in Files"
            ToolTip.visible: hovered
            ToolTip.text: "Show in Files"
            onClicked: row.controller.reveal(row.modelData.plist)
        }
        ToggleSwitch {
            visible: row.modelData.hasSwitch
            checked: !row.modelData.disabled
            Accessible.name: "Start " + row.modelData.label + " automatically"
            ToolTip.visible: hovered
            ToolTip.text: row.modelData.switchTip
            onToggled: {
                const wanted = checked
                checked = Qt.binding(() => !row.modelData.disabled)
                row.controller.setAgentEnabled(row.modelData.plist, wanted)
            }
        }
    }
}
