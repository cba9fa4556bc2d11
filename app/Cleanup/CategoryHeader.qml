import QtQuick
import Quillmar
import QtQuick.Layouts

// The header of one category in the item list: its box, symbol, name, count and size.
RowLayout {
    id: header
    property string tickState: "off"
    property string symbol
    property string title
    property string countText
    property string sizeText
    signal ticked()
    spacing: 8

    TickBox {
        tickState: header.tickState
        label: header.title
        onToggled: header.ticked()
    }
    SymbolIcon {
        symbol: header.symbol
        color: Theme.accent
    }
    ShownText {
        text: header.title
        font.pixelSize: Theme.headline
        font.weight: Font.DemiBold
        color: Theme.primaryText
    }
    ShownText {
        text: header.countText
        font.pixelSize: Theme.body
        color: Theme.secondary
    }
    Item { Layout.fillWidth: true }
    SizeText {
        bytesText: header.sizeText
        font.pixelSize: Theme.headline
        font.weight: Font.DemiBold
    }
}
