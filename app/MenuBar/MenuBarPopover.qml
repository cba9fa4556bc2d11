import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The tray popover, 320 wide: uptime, the disk, live figures, the Safe total of the last scan and
// the ways into the app. It samples the system while `active` (while it is on screen).
Item {
    id: popover
    property bool active: true
    implicitWidth: 320
    implicitHeight: column.implicitHeight + 32

    MenuBarController {
        id: controller
        active: popover.active
    }

    function tone(name: string): color {
        return name === "review" ? Theme.review : name === "careful" ? Theme.careful : Theme.safe
    }

    component Stat: Column {
        id: stat
        property string label
        property string value
        property color valueColor: Theme.primaryText
        Layout.fillWidth: true
        Layout.preferredWidth: 10
        spacing: 1
        Accessible.role: Accessible.StaticText
        Accessible.name: stat.label + ": " + stat.value
        Text { text: stat.label; font.pixelSize: Theme.caption; color: Theme.secondary }
        Text { text: stat.value; font.pixelSize: Theme.body; font.family: "DejaVu Sans Mono"; color: stat.valueColor }
    }

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: 288
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            Wordmark { size: 20; working: AppModel.scanning }
            Item { Layout.fillWidth: true }
            ShownText {
                visible: controller.uptime.length > 0
                text: controller.uptime
                font.pixelSize: Theme.caption
                color: Theme.secondary
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                Text { text: "Disk"; font.pixelSize: Theme.body; color: Theme.secondary }
                Item { Layout.fillWidth: true }
                Text {
                    text: controller.diskFree
                    font.pixelSize: Theme.body
                    font.family: "DejaVu Sans Mono"
                    color: controller.diskLow ? Theme.careful : Theme.primaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Disk: " + controller.diskFree
                }
            }
            StackedBar {
                Layout.fillWidth: true
                barHeight: 8
                segments: [{ fraction: controller.diskUsedFraction, color: controller.diskLow ? Theme.careful : Theme.accent }]
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 12
            rowSpacing: 8
            Stat { label: "CPU"; value: controller.cpu }
            Stat { label: "Memory"; value: controller.memory; valueColor: popover.tone(controller.memoryTone) }
            Stat { label: "Down"; value: controller.down }
            Stat { label: "Up"; value: controller.up }
            Stat { visible: controller.hasBattery; label: "Battery"; value: controller.battery }
            Stat { visible: controller.hasBattery; label: "Cycles"; value: controller.cycles }
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.separator }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                Text { text: "Reclaimable now"; font.pixelSize: Theme.body; color: Theme.secondary }
                Item { Layout.fillWidth: true }
                Text {
                    text: controller.reclaimable
                    font.pixelSize: Theme.body
                    font.family: "DejaVu Sans Mono"
                    color: controller.canClean ? Theme.safe : Theme.secondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Reclaimable now: " + controller.reclaimable
                }
            }
            RowLayout {
                spacing: 8
                PushButton {
                    text: controller.canClean ? "Clean Safe items…" : "Scan"
                    highlighted: true
                    onClicked: controller.openMain(controller.canClean)
                }
                PushButton {
                    text: "Open Quillmar"
                    onClicked: controller.openMain(false)
                }
            }
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.separator }

        RowLayout {
            Layout.fillWidth: true
            PushButton {
                flat: true
                text: "Screen cleaning mode"
                onClicked: controller.startScreenCleaning()
            }
            Item { Layout.fillWidth: true }
            PushButton {
                flat: true
                text: "Quit"
                onClicked: controller.quit()
                Shortcut {
                    sequence: "Ctrl+Q"
                    onActivated: controller.quit()
                }
            }
        }

        ShownText {
            visible: controller.message.length > 0
            Layout.fillWidth: true
            text: controller.message
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.caption
            color: Theme.review
        }
    }
}
