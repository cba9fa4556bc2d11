import QtQuick
import Quillmar
import QtQuick.Layouts

// The header row of a protection card: a tinted symbol chip, the title, and a chevron on cards
// that open a tab.
RowLayout {
    id: header
    property string symbol
    property string title
    property color tint: Theme.accent
    property bool chevron: false
    spacing: 10

    SymbolChip {
        symbol: header.symbol
        tint: header.tint
        size: 26
    }
    ShownText {
        Layout.fillWidth: true
        text: header.title
        font.pixelSize: Theme.headline
        font.weight: Font.DemiBold
        elide: Text.ElideRight
        color: Theme.primaryText
    }
    SymbolIcon {
        visible: header.chevron
        symbol: "chevron.right"
        font.pixelSize: Theme.callout
        color: Theme.faded(Theme.secondary, 0.7)
    }
}
