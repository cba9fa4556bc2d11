import QtQuick
import Quillmar

// One symbol of the app's symbol table, drawn from the icon font.
Text {
    property string symbol
    font.family: Symbols.fontFamily
    font.pixelSize: Theme.px(16)
    text: symbol.length > 0 ? Symbols.glyph(symbol) : ""
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
    Accessible.ignored: true
}
