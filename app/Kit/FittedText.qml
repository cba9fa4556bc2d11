import QtQuick
import QtQuick.Controls

// One line of text that, when there is no room for all of it, is cut with "…" and shows the
// whole text as its tooltip. Read out by the accessibility bus, whole.
ShownText {
    id: label
    elide: Text.ElideRight
    maximumLineCount: 1
    ToolTip.visible: label.truncated && hover.hovered
    ToolTip.text: label.text
    ToolTip.delay: 400
    HoverHandler { id: hover }
}
