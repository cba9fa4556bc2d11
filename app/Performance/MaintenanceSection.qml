import QtQuick
import Quillmar
import QtQuick.Controls

// "Maintenance": the one-off fixes this machine has the tools for, each with what it does, its
// last outcome or run, and Run (asking first for those that carry a warning).
SectionCard {
    id: section
    required property PerformanceController controller
    title: "Maintenance"
    symbol: "wrench.and.screwdriver"
    subtitle: "One-off fixes. Each says what it does before it runs."

    function tone(name: string): color {
        return name === "safe" ? Theme.safe : name === "careful" ? Theme.careful : Theme.secondary
    }

    Repeater {
        model: section.controller.tasks
        // qmllint disable unqualified
        delegate: Column {
            id: task
            required property var modelData
            width: section.width - 32
            Item {
                width: parent.width
                height: Math.max(48, Theme.px(48))
                Accessible.role: Accessible.ListItem
                Accessible.name: task.modelData.title + ". " + task.modelData.status + (task.modelData.needsAdmin ? " Asks for your password." : "")
                SymbolIcon {
                    id: symbol
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    symbol: task.modelData.symbol
                    color: Theme.accent
                    font.pixelSize: Theme.px(18)
                }
                Column {
                    anchors.left: symbol.right
                    anchors.leftMargin: 12
                    anchors.right: runBox.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Row {
                        spacing: 6
                        Text {
                            text: task.modelData.title
                            font.pixelSize: Theme.body
                            font.weight: Font.Medium
                            color: Theme.primaryText
                        }
                        SymbolIcon {
                            visible: task.modelData.needsAdmin
                            symbol: "lock.fill"
                            color: Theme.secondary
                            font.pixelSize: Theme.caption
                            HoverHandler { id: lockHover }
                            ToolTip.visible: lockHover.hovered
                            ToolTip.text: "Asks for your password"
                        }
                    }
                    Text {
                        width: parent.width
                        text: task.modelData.status
                        elide: Text.ElideRight
                        font.pixelSize: Theme.caption
                        color: section.tone(task.modelData.tone)
                    }
                }
                HoverHandler { id: hover }
                ToolTip.visible: hover.hovered
                ToolTip.text: task.modelData.tooltip
                Item {
                    id: runBox
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 64
                    height: 32
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        visible: task.modelData.running
                        running: visible
                    }
                    PushButton {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !task.modelData.running
                        enabled: task.modelData.runEnabled
                        text: "Run"
                        Accessible.name: "Run " + task.modelData.title
                        onClicked: section.controller.runTask(task.modelData.id)
                    }
                }
            }
            Rectangle {
                visible: !task.modelData.last
                width: parent.width
                height: 1
                color: Theme.faded(Theme.separator, 0.6)
            }
        }
        // qmllint enable unqualified
    }

    // The confirmation names the routine it runs, and Run runs the routine it names.
    SheetDialog {
        id: confirm
        objectName: "taskConfirmation"
        readonly property bool wanted: section.controller.confirmingTask
        onWantedChanged: wanted ? open() : close()
        title: section.controller.taskConfirmTitle
        message: section.controller.taskConfirmMessage
        PushButton {
            objectName: "taskConfirmRun"
            text: "Run"
            prominent: true
            Accessible.name: "Run " + section.controller.taskConfirmTitle
            onClicked: section.controller.confirmRunTask(section.controller.taskConfirmId)
        }
        PushButton {
            text: "Cancel"
            focus: true
            onClicked: confirm.reject()
        }
        onRejected: section.controller.dismissTaskConfirm()
    }
}
