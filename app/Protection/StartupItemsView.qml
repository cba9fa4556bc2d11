import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The Startup items tab: everything that starts by itself, by kind, with a filter for the items
// worth a look, a re-check including login items, and the detail of the chosen item.
Item {
    id: tab
    required property StartupItemsController protection
    readonly property var facts: protection.startup

    function roleColor(role: string): color {
        return role === "careful" ? Theme.careful : role === "review" ? Theme.review
             : role === "safe" ? Theme.safe : Theme.secondary
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 10
            Item { Layout.fillWidth: true }
            ToggleSwitch {
                objectName: "onlyUnusualSwitch"
                text: "Only items worth a look"
                checked: tab.facts.onlyUnusual
                ToolTip.visible: hovered
                ToolTip.text: "Only items worth a look"
                Accessible.name: text
                onToggled: {
                    const wanted = checked
                    checked = Qt.binding(() => tab.facts.onlyUnusual)
                    tab.protection.setOnlyUnusual(wanted)
                }
            }
            PushButton {
                objectName: "checkAgainButton"
                text: "Check again"
                enabled: !tab.facts.auditing
                icon.width: 0
                ToolTip.visible: hovered
                ToolTip.text: "Checks again, including login items (macOS may ask to let Quillmar read them from System Events)"
                onClicked: tab.protection.checkAgain()
            }
        }

        SplitView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            orientation: Qt.Horizontal

            Item {
                SplitView.minimumWidth: 380
                SplitView.fillWidth: true

                ScanningState {
                    anchors.fill: parent
                    visible: tab.facts.state === "waiting"
                    title: "Checking what starts by itself…"
                    filesText: "0"
                }
                EmptyState {
                    anchors.fill: parent
                    visible: tab.facts.state === "empty"
                    symbol: "checkmark.circle"
                    title: "Nothing to show"
                    message: tab.facts.emptyMessage
                }
                ListView {
                    id: list
                    objectName: "startupList"
                    anchors.fill: parent
                    visible: tab.facts.state === "list"
                    clip: true
                    model: tab.facts.rows
                    keyNavigationEnabled: true
                    activeFocusOnTab: true
                    highlightFollowsCurrentItem: false
                    // Return or space chooses the row the keyboard is on.
                    function chooseCurrent() {
                        const row = tab.facts.rows[list.currentIndex]
                        if (row && !row.header) tab.protection.selectStartup(row.id)
                    }
                    Keys.onReturnPressed: list.chooseCurrent()
                    Keys.onSpacePressed: list.chooseCurrent()
                    ScrollBar.vertical: ScrollBar {}
                    // Delegates reach the view's ids, which qmllint cannot follow into them.
                    // qmllint disable unqualified
                    delegate: Item {
                        id: line
                        required property var modelData
                        required property int index
                        // Titled and clickable like a button, so the row can be chosen by its title.
                        readonly property string text: modelData.header ? "" : modelData.title
                        signal clicked()
                        onClicked: if (!modelData.header) tab.protection.selectStartup(modelData.id)
                        width: list.width
                        height: modelData.header ? 34 : 46
                        Accessible.role: modelData.header ? Accessible.Heading : Accessible.ListItem
                        Accessible.name: modelData.title
                        Accessible.description: modelData.header ? "" : modelData.badge
                        Accessible.selected: !modelData.header && modelData.selected
                        Accessible.onPressAction: line.clicked()

                        RowLayout {
                            visible: line.modelData.header
                            anchors.fill: parent
                            anchors.leftMargin: 16
                            anchors.topMargin: 10
                            spacing: 6
                            SymbolIcon { symbol: line.modelData.header ? line.modelData.symbol : ""; color: Theme.secondary; font.pixelSize: Theme.headline }
                            ShownText {
                                Layout.fillWidth: true
                                text: line.modelData.title
                                font.pixelSize: Theme.callout
                                font.weight: Font.DemiBold
                                color: Theme.secondary
                            }
                        }
                        Rectangle {
                            visible: !line.modelData.header
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            anchors.rightMargin: 8
                            radius: 6
                            color: !line.modelData.header && line.modelData.selected ? Theme.faded(Theme.accent, 0.16) : "transparent"
                            border.width: list.activeFocus && list.currentIndex === line.index ? 1 : 0
                            border.color: Theme.accent
                            RowLayout {
                                anchors.fill: parent
                                anchors.leftMargin: 10
                                anchors.rightMargin: 10
                                spacing: 10
                                Rectangle {
                                    implicitWidth: 7
                                    implicitHeight: 7
                                    radius: 3.5
                                    color: line.modelData.header ? "transparent" : tab.roleColor(line.modelData.verdictColor)
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    RowLayout {
                                        spacing: 6
                                        ShownText {
                                            Layout.maximumWidth: list.width - 200
                                            text: line.modelData.title
                                            elide: Text.ElideRight
                                            color: Theme.primaryText
                                        }
                                        ShownText {
                                            visible: !line.modelData.header && line.modelData.off
                                            text: "off"
                                            font.pixelSize: Theme.caption2
                                            color: Theme.secondary
                                        }
                                    }
                                    ShownText {
                                        Layout.fillWidth: true
                                        text: line.modelData.header ? "" : line.modelData.line
                                        font.pixelSize: Theme.caption
                                        elide: Text.ElideRight
                                        color: line.modelData.header ? Theme.secondary : tab.roleColor(line.modelData.lineColor)
                                    }
                                }
                                VerdictBadge {
                                    visible: !line.modelData.header && line.modelData.badge.length > 0
                                    label: line.modelData.header ? "" : line.modelData.badge
                                    tint: line.modelData.header ? Theme.secondary : tab.roleColor(line.modelData.verdictColor)
                                }
                            }
                            TapHandler { onTapped: line.clicked() }
                        }
                    }
                }
            }

            Item {
                SplitView.minimumWidth: 300
                SplitView.preferredWidth: 360
                SplitView.maximumWidth: 460

                EmptyState {
                    anchors.fill: parent
                    visible: !tab.facts.hasDetail
                    symbol: "info.circle"
                    title: "Select an item"
                    message: "See what it runs, who signed it, and why it was flagged."
                }
                StartupDetail {
                    anchors.fill: parent
                    visible: tab.facts.hasDetail
                    protection: tab.protection
                    detail: tab.facts.hasDetail ? tab.facts.detail : ({})
                }
            }
        }
    }
}
