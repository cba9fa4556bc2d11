import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The line of one clean item: its box, title with a warning mark, path, age, tier and size.
RowLayout {
    id: row
    property string tickState: "off"
    property string title
    property string path
    property string warnings
    property string ago
    property int tier: 0
    property string sizeText
    property bool estimate: false
    // The width of the age column, the same on every row of the list.
    property real agoWidth: 90
    signal ticked()
    spacing: 8

    TickBox {
        tickState: row.tickState
        label: row.title
        onToggled: row.ticked()
    }
    Column {
        Layout.fillWidth: true
        spacing: 2
        Row {
            width: parent.width
            spacing: 6
            ShownText {
                objectName: "itemTitle"
                width: Math.min(implicitWidth, parent.width - (warning.visible ? 20 : 0))
                text: row.title
                elide: Text.ElideRight
                color: Theme.primaryText
            }
            SymbolIcon {
                id: warning
                visible: row.warnings.length > 0
                symbol: "exclamationmark.triangle.fill"
                font.pixelSize: Theme.callout
                color: Theme.review
                HoverHandler { id: warningHover }
                ToolTip.visible: warningHover.hovered
                ToolTip.text: row.warnings
            }
        }
        ShownText {
            visible: row.path.length > 0
            width: parent.width
            text: row.path
            elide: Text.ElideMiddle
            font.pixelSize: Theme.caption
            color: Theme.secondary
        }
    }
    Item { Layout.minimumWidth: 12 }
    ShownText {
        visible: row.ago.length > 0
        Layout.preferredWidth: row.agoWidth
        horizontalAlignment: Text.AlignRight
        text: row.ago
        font.pixelSize: Theme.caption
        color: Theme.secondary
    }
    Item {
        Layout.preferredWidth: 64
        implicitHeight: badge.implicitHeight
        TierBadge {
            id: badge
            anchors.centerIn: parent
            tier: row.tier
        }
    }
    SizeText {
        Layout.preferredWidth: 80
        horizontalAlignment: Text.AlignRight
        bytesText: row.sizeText
        estimate: row.estimate
    }
}
