import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The Performance screen: live gauges, the error line, the memory hogs, what starts at login,
// the maintenance routines, and the weekly-scan and screen-cleaning cards. Every text comes from
// the controller; this file only draws.
Item {
    id: screen
    PerformanceController { id: controller }

    function tone(name: string): color {
        return name === "safe" ? Theme.safe : name === "review" ? Theme.review
             : name === "careful" ? Theme.careful : name === "accent" ? Theme.accent : Theme.secondary
    }

    ScreenHeader {
        id: header
        width: parent.width
        title: "Performance"
        ToolbarButton {
            text: "Refresh"
            symbol: "arrow.clockwise"
            onClicked: controller.refresh()
        }
    }

    ScrollView {
        id: scroller
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        Item {
            width: scroller.availableWidth
            implicitHeight: page.implicitHeight + 56

            ColumnLayout {
                id: page
                x: Math.max(28, (parent.width - width) / 2)
                y: 28
                width: Math.min(980, parent.width - 56)
                spacing: 20

                GridLayout {
                    Layout.fillWidth: true
                    columns: 4
                    columnSpacing: 14
                    rowSpacing: 14
                    // By count, not by list: every sample brings a new list, and the tiles take
                    // its figures in place instead of being built anew.
                    Repeater {
                        model: controller.gauges.length
                        // qmllint disable unqualified
                        delegate: GaugeTile {
                            required property int index
                            readonly property var modelData: controller.gauges[index]
                            Layout.fillWidth: true
                            Layout.preferredWidth: 10
                            Layout.alignment: Qt.AlignTop
                            title: modelData.title
                            symbol: modelData.symbol
                            value: modelData.value
                            detail: modelData.detail
                            tint: screen.tone(modelData.tint)
                            visual: modelData.visual
                            history: modelData.history !== undefined ? modelData.history : []
                            fraction: modelData.fraction !== undefined ? modelData.fraction : 0
                        }
                        // qmllint enable unqualified
                    }
                }

                // A plain text: a Controls label keeps its own label role on the bus.
                ShownText {
                    visible: controller.lastError.length > 0
                    Layout.fillWidth: true
                    text: "⚠ " + controller.lastError
                    wrapMode: Text.WordWrap
                    color: Theme.review
                    font.pixelSize: Theme.body
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: controller.lastError
                }

                MemoryHogsSection {
                    Layout.fillWidth: true
                    controller: controller
                }
                StartupSection {
                    Layout.fillWidth: true
                    controller: controller
                }
                MaintenanceSection {
                    Layout.fillWidth: true
                    controller: controller
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 14
                    RoutinesCard {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.preferredWidth: 10
                        controller: controller
                    }
                    ScreenCleaningCard {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.preferredWidth: 10
                        controller: controller
                    }
                }
            }
        }
    }
}
