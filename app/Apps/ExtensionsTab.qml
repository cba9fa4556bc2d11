import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The Extensions tab: the add-ons by kind, each with its place, age and size; the user's own can
// be moved to the Trash through the review sheet, those for all users only revealed.
Item {
    id: tab

    ExtensionsController {
        id: extensions
    }
    Component.onCompleted: extensions.shown()

    ScanningState {
        anchors.fill: parent
        visible: extensions.state === "waiting"
        title: "Listing plug-ins\u2026"
        filesText: "0 files read"
    }
    EmptyState {
        anchors.fill: parent
        visible: extensions.state === "empty"
        symbol: "puzzlepiece.extension"
        title: "No add-ons installed"
        message: "No preference panes, file previewer plug-ins, internet plug-ins, services, Spotlight importers or input methods were found."
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        visible: extensions.state === "list"
        contentWidth: availableWidth

        Column {
            width: scroll.availableWidth - 40
            x: 20
            bottomPadding: 16
            spacing: 4

            // Delegates reach the controller by its id, a scope qmllint of Qt 6.4 cannot follow.
            // qmllint disable unqualified
            Repeater {
                model: extensions.sections
                delegate: Column {
                    id: section
                    required property var modelData
                    width: parent.width
                    spacing: 4
                    Text {
                        topPadding: 14
                        bottomPadding: 4
                        text: section.modelData.kind
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: Theme.secondary
                    }
                    Repeater {
                        model: section.modelData.rows
                        delegate: RowLayout {
                            id: row
                            required property var modelData
                            width: section.width
                            spacing: 10
                            Accessible.role: Accessible.ListItem
                            Accessible.name: modelData.accessibleName
                            Image {
                                Layout.preferredWidth: 20
                                Layout.preferredHeight: 20
                                sourceSize.width: 40
                                sourceSize.height: 40
                                asynchronous: true
                                source: "image://appicon" + encodeURI(row.modelData.path)
                            }
                            Column {
                                Layout.fillWidth: true
                                spacing: 1
                                Text {
                                    width: parent.width
                                    text: row.modelData.name
                                    elide: Text.ElideRight
                                    color: Theme.primaryText
                                }
                                Text {
                                    width: parent.width
                                    text: row.modelData.prettyPath
                                    elide: Text.ElideMiddle
                                    font.pixelSize: 11
                                    color: Theme.secondary
                                }
                            }
                            Text {
                                visible: row.modelData.allUsers
                                text: "All users"
                                font.pixelSize: 11
                                color: Theme.secondary
                            }
                            Text {
                                text: row.modelData.agoText
                                font.pixelSize: 11
                                color: Theme.secondary
                            }
                            SizeText {
                                Layout.preferredWidth: 70
                                horizontalAlignment: Text.AlignRight
                                bytesText: row.modelData.sizeText
                            }
                            PushButton {
                                text: "Reveal"
                                flat: true
                                Accessible.name: text
                                onClicked: extensions.reveal(row.modelData.path)
                            }
                            // Hover reaches a disabled button only through what holds it.
                            Item {
                                implicitWidth: removeButton.implicitWidth
                                implicitHeight: removeButton.implicitHeight
                                HoverHandler { id: removeHover }
                                ToolTip.visible: row.modelData.allUsers && removeHover.hovered
                                ToolTip.text: "Installed for all users. Removing it needs an administrator's password, in your file manager."
                                PushButton {
                                    id: removeButton
                                    anchors.fill: parent
                                    text: "Remove\u2026"
                                    enabled: !row.modelData.allUsers
                                    Accessible.name: text
                                    Accessible.description: row.modelData.allUsers
                                        ? "Installed for all users. Removing it needs an administrator's password, in your file manager." : ""
                                    onClicked: extensions.remove(row.modelData.path)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
