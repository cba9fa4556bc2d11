import QtQuick
import Quillmar
import QtQuick.Layouts

// The line of a group of two or more items: a disclosure arrow, its box, name, item count, tier
// dots and size. A click outside the box opens or closes the group.
RowLayout {
    id: group
    property bool expanded: false
    property string tickState: "off"
    property string title
    property string countText
    property var dots: []
    property string sizeText
    signal ticked()
    spacing: 8

    SymbolIcon {
        symbol: "chevron.right"
        font.pixelSize: Theme.headline
        color: Theme.secondary
        rotation: group.expanded ? 90 : 0
    }
    TickBox {
        tickState: group.tickState
        label: group.title
        onToggled: group.ticked()
    }
    ShownText {
        objectName: "groupTitle"
        Layout.fillWidth: true
        Layout.maximumWidth: implicitWidth
        text: group.title
        elide: Text.ElideRight
        font.weight: Font.Medium
        color: Theme.primaryText
    }
    ShownText {
        text: group.countText
        font.pixelSize: Theme.caption
        color: Theme.secondary
    }
    Item { Layout.fillWidth: true }
    TierStrip { dots: group.dots }
    SizeText {
        Layout.preferredWidth: 80
        horizontalAlignment: Text.AlignRight
        bytesText: group.sizeText
    }
}
