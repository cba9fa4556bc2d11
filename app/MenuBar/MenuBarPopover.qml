import QtQuick
import Quillmar

// The menu-bar popover's content as far as the shell provides it: the wordmark, the Safe total
// of the last scan, the disk, and the ways into the main window.
Column {
    id: popover
    padding: 16
    spacing: 12

    MenuBarController { id: controller }

    Wordmark {
        size: 22
        working: AppModel.scanning
    }
    ShownText {
        text: controller.reclaimableText
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: Theme.primaryText
    }
    ShownText {
        text: controller.diskText
        font.pixelSize: 12
        color: Theme.secondary
    }
    Row {
        spacing: 8
        PushButton {
            text: "Open Quillmar"
            onClicked: controller.openMainWindow()
        }
        PushButton {
            text: "Scan"
            highlighted: true
            onClicked: controller.scan()
        }
    }
}
