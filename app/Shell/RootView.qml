import QtQuick
import Quillmar
import QtQuick.Layouts

// The main window's content: the sidebar that chooses the section, and the chosen section's
// screen, with the access banner above it while access is missing; over it the review sheet
// while items wait for review.
Item {
    id: root
    required property ShellController shell

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            id: sidebar
            Layout.fillHeight: true
            Layout.preferredWidth: 210
            Layout.minimumWidth: 190
            color: Theme.sidebar

            Wordmark {
                id: wordmark
                x: 18
                y: 4 + 10
                size: 26
                working: root.shell.working
            }

            Flickable {
                anchors.top: wordmark.bottom
                anchors.topMargin: 14
                anchors.bottom: footer.top
                width: parent.width
                contentHeight: groups.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                Column {
                    id: groups
                    width: parent.width
                    spacing: 10
                    // Delegates reach the shell and their group by id, a scope qmllint of Qt 6.4
                    // cannot follow.
                    // qmllint disable unqualified
                    Repeater {
                        model: root.shell.sidebarGroups
                        delegate: Column {
                            id: group
                            required property var modelData
                            width: groups.width
                            ShownText {
                                visible: group.modelData.title.length > 0
                                leftPadding: 18
                                bottomPadding: 4
                                text: group.modelData.title
                                font.pixelSize: Theme.caption
                                font.weight: Font.DemiBold
                                color: Theme.secondary
                            }
                            Repeater {
                                model: group.modelData.rows
                                delegate: Rectangle {
                                    id: row
                                    required property var modelData
                                    readonly property bool chosen: AppModel.section === modelData.title
                                    x: 8
                                    width: group.width - 16
                                    height: 30
                                    radius: 6
                                    color: chosen ? Theme.faded(Theme.accent, 0.18) : hover.hovered ? Theme.faded(Theme.secondary, 0.1) : "transparent"
                                    activeFocusOnTab: true
                                    border.width: activeFocus ? 2 : 0
                                    border.color: Theme.accent
                                    Accessible.role: Accessible.ListItem
                                    Accessible.name: modelData.title
                                    Accessible.description: root.shell.accessories[modelData.title] ? (root.shell.accessories[modelData.title].busy ? root.shell.accessories[modelData.title].help : root.shell.accessories[modelData.title].badge) : ""
                                    Accessible.selectable: true
                                    Accessible.selected: chosen
                                    Accessible.focusable: true
                                    Accessible.onPressAction: row.choose()
                                    Keys.onSpacePressed: row.choose()
                                    Keys.onReturnPressed: row.choose()
                                    function choose() { AppModel.section = row.modelData.title }

                                    RowLayout {
                                        anchors.fill: parent
                                        anchors.leftMargin: 10
                                        anchors.rightMargin: 10
                                        spacing: 6
                                        SymbolIcon {
                                            Layout.preferredWidth: 20
                                            symbol: row.modelData.symbol
                                            font.pixelSize: Theme.px(17)
                                            color: row.chosen ? Theme.accent : Theme.secondary
                                        }
                                        ShownText {
                                            Layout.fillWidth: true
                                            text: row.modelData.title
                                            elide: Text.ElideRight
                                            font.pixelSize: Theme.body
                                            font.weight: row.chosen ? Font.DemiBold : Font.Normal
                                            color: Theme.primaryText
                                        }
                                        SidebarAccessory {
                                            Layout.leftMargin: 4
                                            entry: root.shell.accessories[row.modelData.title]
                                        }
                                    }
                                    HoverHandler { id: hover }
                                    TapHandler { onTapped: row.choose() }
                                }
                            }
                        }
                    }
                    // qmllint enable unqualified
                }
            }

            DiskFooter {
                id: footer
                anchors.bottom: parent.bottom
                width: parent.width
                freeText: root.shell.diskFreeText
                totalText: root.shell.diskTotalText
                usedFraction: root.shell.diskUsedFraction
                low: root.shell.diskLow
            }
        }

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: Theme.separator
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            FullDiskAccessBanner {
                visible: root.shell.bannerVisible
                Layout.fillWidth: true
                onCheckAgain: root.shell.checkAgain()
            }
            // Each section's screen is built afresh when the section is chosen.
            Loader {
                id: screen
                Layout.fillWidth: true
                Layout.fillHeight: true
                function reload() {
                    screen.source = ""
                    screen.setSource(root.shell.screenUrl, root.shell.screenProperties)
                }
                Component.onCompleted: {
                    // The kit's dialogs sit over the screen, not over the sidebar.
                    Theme.contentArea = screen
                    reload()
                }
                Connections {
                    target: root.shell
                    function onSectionChanged() { screen.reload() }
                }
            }
        }
    }

    ReviewSheet {}
}
