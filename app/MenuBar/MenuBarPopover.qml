import QtQuick
import Quillmar
import QtQuick.Controls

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
    Text {
        text: controller.reclaimableText
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: Theme.primaryText
    }
    Text {
        text: controller.diskText
        font.pixelSize: 12
        color: Theme.secondary
    }
    Row {
        spacing: 8
        Button {
            text: "Open Quillmar"
            onClicked: controller.openMainWindow()
        }
        Button {
            text: "Scan"
            highlighted: true
            onClicked: controller.scan()
        }
    }
}
