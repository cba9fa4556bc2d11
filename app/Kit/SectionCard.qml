import QtQuick
import Quillmar
import QtQuick.Layouts

// A titled card: an optional symbol chip, the title with an optional subtitle, an accessory at
// the trailing end of the header, and the content below.
Card {
    id: sectionCard
    property string title
    property string symbol
    property string subtitle
    property Component accessory: null
    default property alias body: contentColumn.data

    Column {
        width: parent.width
        spacing: 14
        RowLayout {
            width: parent.width
            spacing: 10
            SymbolChip {
                visible: sectionCard.symbol.length > 0
                symbol: sectionCard.symbol
                size: 26
            }
            Column {
                spacing: 1
                ShownText {
                    text: sectionCard.title
                    font.pixelSize: Theme.headline
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                }
                ShownText {
                    visible: sectionCard.subtitle.length > 0
                    text: sectionCard.subtitle
                    font.pixelSize: Theme.caption
                    color: Theme.secondary
                }
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
            Loader { sourceComponent: sectionCard.accessory }
        }
        Column {
            id: contentColumn
            width: parent.width
        }
    }
}
