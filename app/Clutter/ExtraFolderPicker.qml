import QtQuick
import Quillmar
import QtQuick.Controls

// One extra folder for the duplicate search: "+ folder" with a button that clears it, and "Add
// folder…", which asks for a folder. Neither starts a search.
Row {
    id: picker
    required property ClutterController controller
    spacing: 6

    ShownText {
        visible: picker.controller.extraRootText.length > 0
        anchors.verticalCenter: parent.verticalCenter
        text: picker.controller.extraRootText
        font.pixelSize: Theme.caption
        color: Theme.secondary
    }
    IconButton {
        visible: picker.controller.extraRootText.length > 0
        anchors.verticalCenter: parent.verticalCenter
        contentItem: SymbolIcon { symbol: "xmark.circle.fill"; color: Theme.secondary }
        Accessible.name: "Remove extra folder"
        ToolTip.visible: hovered
        ToolTip.text: "Remove extra folder"
        onClicked: picker.controller.clearFolder()
    }
    PushButton {
        objectName: "addFolderButton"
        anchors.verticalCenter: parent.verticalCenter
        text: "Add folder\u2026"
        flat: true
        onClicked: picker.controller.addFolder()
    }
}
