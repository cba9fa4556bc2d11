import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// One line of the duplicates list: a set's title line (tick, kind, name, copies, the clone badge
// and what it frees) or one copy (the keep radio, "Keep" or "Remove", its path and age).
Item {
    id: line
    required property string kind
    required property string hash
    required property string path
    required property string title
    required property string symbol
    required property string detail
    required property bool shares
    required property string frees
    required property bool included
    required property bool kept
    required property ClutterController controller
    signal menuAsked(string hash, string path, real x, real y)

    readonly property bool isSet: kind === "set"
    height: isSet ? 38 : 28
    Accessible.role: isSet ? Accessible.CheckBox : Accessible.RadioButton
    Accessible.name: isSet ? title + ", " + detail + ", " + frees : (kept ? "Keep " : "Remove ") + title
    Accessible.checkable: true
    Accessible.checked: isSet ? included : kept
    Accessible.onPressAction: isSet ? line.controller.toggleIncluded(line.hash) : line.controller.keepCopy(line.hash, line.path)

    RowLayout {
        visible: line.isSet
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 6
        spacing: 8
        TickBox {
            tickState: line.included ? "on" : "off"
            onToggled: line.controller.toggleIncluded(line.hash)
        }
        SymbolIcon { symbol: line.isSet ? line.symbol : ""; color: Theme.secondary }
        Text {
            Layout.maximumWidth: implicitWidth
            Layout.fillWidth: true
            text: line.title
            elide: Text.ElideRight
            font.weight: Font.Medium
            color: Theme.primaryText
        }
        Text {
            text: line.detail
            font.pixelSize: Theme.caption
            color: Theme.secondary
        }
        Rectangle {
            visible: line.shares
            implicitWidth: badge.implicitWidth + 12
            implicitHeight: badge.implicitHeight + 4
            radius: height / 2
            color: Theme.faded(Theme.secondary, 0.14)
            Text {
                id: badge
                anchors.centerIn: parent
                text: "Clones share storage"
                font.pixelSize: Theme.caption2
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
            HoverHandler { id: badgeHover }
            ToolTip.visible: badgeHover.hovered
            ToolTip.text: "Some copies are clones (reflinks) that share storage. Removing them frees only the bytes they don't share."
        }
        Item { Layout.fillWidth: true }
        Text {
            text: line.frees
            color: Theme.secondary
        }
    }

    RowLayout {
        visible: !line.isSet
        anchors.fill: parent
        anchors.leftMargin: 16 + 26
        anchors.rightMargin: 16
        spacing: 8
        SymbolIcon {
            symbol: line.kept ? "largecircle.fill.circle" : "circle"
            color: line.kept ? Theme.accent : Theme.secondary
            HoverHandler { id: radioHover }
            ToolTip.visible: radioHover.hovered
            ToolTip.text: "Keep this copy"
            TapHandler { onTapped: line.controller.keepCopy(line.hash, line.path) }
        }
        Text {
            Layout.preferredWidth: 52
            text: line.kept ? "Keep" : "Remove"
            font.pixelSize: Theme.caption
            font.weight: Font.DemiBold
            color: line.kept ? Theme.accent : (line.included ? Theme.review : Theme.secondary)
        }
        Text {
            Layout.fillWidth: true
            text: line.title
            elide: Text.ElideMiddle
            font.pixelSize: Theme.body
            color: Theme.primaryText
        }
        Text {
            text: line.detail
            font.pixelSize: Theme.caption
            color: Theme.secondary
        }
    }
    TapHandler {
        enabled: !line.isSet
        acceptedButtons: Qt.RightButton
        onTapped: point => line.menuAsked(line.hash, line.path, point.position.x, point.position.y)
    }
}
