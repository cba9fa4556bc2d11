import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// One app beside the table: its icon, facts and Library files, and the Uninstall and Reset
// actions, which quit the app first and then open the review sheet.
Item {
    id: pane
    property string path
    property UninstallerController tab

    AppDetailController {
        id: detail
        path: pane.path
    }
    Component.onCompleted: if (pane.tab) detail.startWhenReady(pane.tab.takePending(pane.path))
    Connections {
        target: pane.tab
        function onPendingChanged() { detail.startWhenReady(pane.tab.takePending(pane.path)) }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        ColumnLayout {
            width: scroll.availableWidth - 36
            x: 18
            y: 18
            spacing: 16

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Image {
                    Layout.preferredWidth: 56
                    Layout.preferredHeight: 56
                    sourceSize.width: 112
                    sourceSize.height: 112
                    asynchronous: true
                    source: "image://appicon" + encodeURI(pane.path)
                }
                Column {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        objectName: "detailName"
                        width: parent.width
                        text: detail.name
                        elide: Text.ElideRight
                        font.pixelSize: Theme.px(17)
                        font.weight: Font.DemiBold
                        color: Theme.primaryText
                    }
                    Text {
                        width: parent.width
                        text: detail.subtitle
                        elide: Text.ElideRight
                        color: Theme.secondary
                    }
                }
            }

            GridLayout {
                columns: 2
                columnSpacing: 14
                rowSpacing: 6
                Text { text: "App"; color: Theme.secondary }
                SizeText { bytesText: detail.appSizeText }
                Text { text: "Leftovers"; color: Theme.secondary }
                Item {
                    implicitWidth: detail.leftoversReady ? leftoversSize.implicitWidth : 16
                    implicitHeight: 16
                    SizeText {
                        id: leftoversSize
                        visible: detail.leftoversReady
                        bytesText: detail.leftoversText
                    }
                    BusyIndicator {
                        visible: !detail.leftoversReady
                        running: visible
                        width: 16
                        height: 16
                    }
                }
                Text { text: "Last used"; color: Theme.secondary }
                Text { text: detail.lastUsedText; color: Theme.primaryText }
                Text { visible: detail.bundleID.length > 0; text: "Bundle ID"; color: Theme.secondary }
                TextEdit {
                    visible: detail.bundleID.length > 0
                    Layout.fillWidth: true
                    text: detail.bundleID
                    readOnly: true
                    selectByMouse: true
                    color: Theme.primaryText
                    Accessible.name: "Bundle ID " + text
                }
                Text { visible: detail.teamID.length > 0; text: "Team"; color: Theme.secondary }
                TextEdit {
                    visible: detail.teamID.length > 0
                    text: detail.teamID
                    readOnly: true
                    selectByMouse: true
                    color: Theme.primaryText
                    Accessible.name: "Team " + text
                }
                Text { visible: detail.packageText.length > 0; text: "Package"; color: Theme.secondary }
                TextEdit {
                    visible: detail.packageText.length > 0
                    Layout.fillWidth: true
                    text: detail.packageText
                    readOnly: true
                    selectByMouse: true
                    color: Theme.primaryText
                    Accessible.name: "Package " + text
                }
                Text { visible: detail.removalText.length > 0; text: "Uninstall"; color: Theme.secondary }
                Text {
                    objectName: "removalText"
                    visible: detail.removalText.length > 0
                    Layout.fillWidth: true
                    text: detail.removalText
                    wrapMode: Text.Wrap
                    color: Theme.primaryText
                    Accessible.name: "Uninstall: " + text
                }
            }

            RowLayout {
                spacing: 8
                PushButton {
                    objectName: "uninstallButton"
                    text: "Uninstall\u2026"
                    highlighted: true
                    Layout.minimumWidth: 90
                    enabled: detail.canUninstall
                    Accessible.name: text
                    onClicked: detail.start(true)
                }
                PushButton {
                    objectName: "resetButton"
                    text: "Reset\u2026"
                    enabled: detail.canReset
                    Accessible.name: text
                    help: "Remove settings and data but keep the app"
                    onClicked: detail.start(false)
                }
                BusyIndicator {
                    visible: detail.working
                    running: visible
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                }
            }
            Text {
                objectName: "detailMessage"
                visible: detail.message.length > 0
                Layout.fillWidth: true
                text: detail.message
                wrapMode: Text.Wrap
                color: Theme.careful
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Theme.separator
            }
            Text {
                text: detail.filesHeading
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
            Text {
                visible: detail.leftoversReady && detail.leftovers.length === 0
                text: detail.nothingFoundText
                color: Theme.secondary
            }
            // Delegates reach the controller by its id, a scope qmllint of Qt 6.4 cannot follow.
            // qmllint disable unqualified
            Repeater {
                model: detail.leftovers
                delegate: RowLayout {
                    id: leftoverRow
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 8
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.accessibleName
                    Column {
                        Layout.fillWidth: true
                        spacing: 1
                        Text {
                            width: parent.width
                            text: leftoverRow.modelData.kind
                            elide: Text.ElideRight
                            color: Theme.primaryText
                        }
                        Text {
                            width: parent.width
                            text: leftoverRow.modelData.prettyPath
                            elide: Text.ElideMiddle
                            font.pixelSize: Theme.caption
                            color: Theme.secondary
                        }
                    }
                    TierBadge { tier: leftoverRow.modelData.tier }
                    SizeText {
                        Layout.preferredWidth: 70
                        horizontalAlignment: Text.AlignRight
                        bytesText: leftoverRow.modelData.sizeText
                    }
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: point => {
                            leftoverMenu.path = leftoverRow.modelData.path
                            leftoverMenu.openAt(leftoverRow, point.position.x, point.position.y)
                        }
                    }
                }
            }
            Item { Layout.preferredHeight: 18 }
        }
    }

    ContextMenu {
        id: leftoverMenu
        property string path
        MenuEntry {
            text: "Show in Files"
            onTriggered: detail.reveal(leftoverMenu.path)
        }
    }
}
