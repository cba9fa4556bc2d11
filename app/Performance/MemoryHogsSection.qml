import QtQuick
import Quillmar
import QtQuick.Controls

// "Using the most memory": one row per app with its share of memory and, where allowed, Quit
// with a menu holding Force Quit…; stopping an app without a window asks first.
SectionCard {
    id: section
    required property PerformanceController controller
    title: "Using the most memory"
    symbol: "memorychip"
    subtitle: "Helpers are counted with their app"
    accessory: section.controller.showAllText.length > 0 ? showAllButton : null

    // The accessory and the delegates reach the controller by id, a scope qmllint of Qt 6.4 cannot follow.
    // qmllint disable unqualified
    Component {
        id: showAllButton
        PushButton {
            flat: true
            text: section.controller.showAllText
            font.pixelSize: Theme.body
            onClicked: section.controller.toggleShowAll()
        }
    }
    // qmllint enable unqualified

    // The rows sit in an area as tall as the rows the list keeps room for (six, or ten when all
    // are shown): samples every two seconds bring more or fewer apps, and the card must not grow
    // or shrink with them, or everything below it moves under the pointer.
    readonly property int rowHeight: Math.max(40, Theme.px(40))
    Item {
        objectName: "hogRows"
        width: section.width - 32
        height: section.controller.hogRowsReserved * (section.rowHeight + 1)
        Column {
            width: parent.width
            // Only until the first per-app figures arrive: the indicator spins, and so redraws, only then.
            Row {
                visible: section.controller.measuring
                spacing: 8
                BusyIndicator { width: 18; height: 18; running: section.controller.measuring && section.visible }
                ShownText {
                    text: "Measuring…"
                    color: Theme.secondary
                    font.pixelSize: Theme.body
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            ShownText {
                visible: text.length > 0
                text: section.controller.noHogsText
                color: Theme.secondary
                font.pixelSize: Theme.body
            }

            // By count, not by list: every sample brings new figures, which the rows take in place.
            Repeater {
                model: section.controller.hogs.length
                // qmllint disable unqualified
                delegate: Column {
                    id: row
                    required property int index
                    // A blank row for the moment a shorter list has come and the rows are not rebuilt yet.
                    readonly property var modelData: section.controller.hogs[index]
                        ?? ({ key: "", name: "", subtitle: "", size: "", share: 0, canQuit: false, last: true })
                    width: section.width - 32
                    Accessible.role: Accessible.ListItem
                    Accessible.name: row.modelData.name + ", " + row.modelData.size

                    Item {
                        width: parent.width
                        height: section.rowHeight
                        SymbolIcon {
                            id: icon
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20
                            symbol: "gearshape"
                            color: Theme.secondary
                            font.pixelSize: Theme.px(18)
                        }
                        Column {
                            anchors.left: icon.right
                            anchors.leftMargin: 10
                            anchors.right: bar.left
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 1
                            Text {
                                width: parent.width
                                text: row.modelData.name
                                elide: Text.ElideRight
                                font.pixelSize: Theme.body
                                color: Theme.primaryText
                            }
                            Text {
                                width: parent.width
                                text: row.modelData.subtitle
                                elide: Text.ElideRight
                                font.pixelSize: Theme.caption
                                color: Theme.secondary
                            }
                        }
                        StackedBar {
                            id: bar
                            anchors.right: size.left
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            width: 120
                            segments: [{ fraction: row.modelData.share, color: Theme.faded(Theme.accent, 0.8) }]
                        }
                        SizeText {
                            id: size
                            anchors.right: quitBox.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            width: 80
                            horizontalAlignment: Text.AlignRight
                            bytesText: row.modelData.size
                            font.pixelSize: Theme.body
                        }
                        // Quit with its menu (Quit, Force Quit…) beside it; empty but as wide where the
                        // entry cannot be quit, so sizes and bars stay aligned.
                        Row {
                            id: quitBox
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: 96
                            layoutDirection: Qt.RightToLeft
                            spacing: 0
                            PushButton {
                                id: more
                                visible: row.modelData.canQuit
                                width: 26
                                flat: true
                                text: "▾"
                                Accessible.name: "More ways to quit " + row.modelData.name
                                onClicked: quitMenu.openFor(more, 0, more.height)
                            }
                            PushButton {
                                id: quit
                                visible: row.modelData.canQuit
                                flat: true
                                text: "Quit"
                                Accessible.name: "Quit " + row.modelData.name
                                onClicked: section.controller.quitHog(row.modelData.key)
                                onPressAndHold: quitMenu.openFor(quit, 0, quit.height)
                                Keys.onMenuPressed: quitMenu.openFor(quit, 0, quit.height)
                                TapHandler {
                                    acceptedButtons: Qt.RightButton
                                    onTapped: (point) => quitMenu.openFor(quit, point.position.x, point.position.y)
                                }
                                // The row shows whichever app is at its place in the latest sample; the
                                // menu keeps the app it was opened on, so its entries never act on an
                                // app that moved into the row meanwhile.
                                ContextMenu {
                                    id: quitMenu
                                    property string key
                                    property string name
                                    function openFor(item: Item, x: real, y: real) {
                                        key = row.modelData.key
                                        name = row.modelData.name
                                        openAt(item, x, y)
                                    }
                                    MenuEntry {
                                        text: "Quit " + quitMenu.name
                                        onTriggered: section.controller.quitHog(quitMenu.key)
                                    }
                                    MenuEntry {
                                        text: "Force Quit " + quitMenu.name + "…"
                                        onTriggered: section.controller.forceQuitHog(quitMenu.key)
                                    }
                                }
                            }
                        }
                    }
                    Rectangle {
                        visible: !row.modelData.last
                        width: parent.width
                        height: 1
                        color: Theme.faded(Theme.separator, 0.6)
                    }
                }
                // qmllint enable unqualified
            }
        }
    }

    // Names the app it acts on; its buttons act on that app only, whatever the rows show now.
    SheetDialog {
        id: confirm
        objectName: "hogConfirmation"
        readonly property bool wanted: section.controller.confirmingHog
        onWantedChanged: wanted ? open() : close()
        title: section.controller.hogConfirmTitle
        message: section.controller.hogConfirmMessage
        PushButton {
            text: "Force Quit"
            destructive: true
            onClicked: section.controller.confirmHogForceQuit(section.controller.hogConfirmKey)
        }
        PushButton {
            visible: section.controller.hogConfirmOffersQuit
            text: "Quit"
            onClicked: section.controller.confirmHogQuit(section.controller.hogConfirmKey)
        }
        PushButton {
            text: "Cancel"
            focus: true
            onClicked: confirm.reject()
        }
        onRejected: section.controller.dismissHogConfirm()
    }
}
