import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The Updates tab: Homebrew casks with "Update all", apps that update themselves, the App Store
// where its tool is installed, and this platform's packages, each update as one row with its
// own action and, after a failed upgrade, its error. Package updates show their commands first.
Item {
    id: tab

    UpdatesController {
        id: updates
    }

    ScanningState {
        anchors.fill: parent
        visible: updates.waiting
        title: updates.waitingTitle
        filesText: "0 files read"
    }

    component SectionTitle: ShownText {
        topPadding: 14
        bottomPadding: 4
        font.pixelSize: Theme.callout
        font.weight: Font.DemiBold
        color: Theme.secondary
    }

    // An inline component sees no ids of this file: the controller comes in as a property.
    component UpdateRow: Column {
        id: row
        required property var modelData
        property UpdatesController controller
        readonly property bool isPackage: modelData.channel === "apt" || modelData.channel === "Flatpak"
                                          || modelData.channel === "Snap"
        width: parent ? parent.width : 0
        spacing: 4
        topPadding: 2
        bottomPadding: 2
        Accessible.role: Accessible.ListItem
        Accessible.name: modelData.accessibleName

        RowLayout {
            width: parent.width
            spacing: 10
            Item {
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                Image {
                    anchors.fill: parent
                    visible: row.modelData.iconPath.length > 0
                    sourceSize.width: 44
                    sourceSize.height: 44
                    asynchronous: true
                    source: visible ? "image://appicon" + encodeURI(row.modelData.iconPath) : ""
                }
                SymbolIcon {
                    anchors.centerIn: parent
                    visible: row.modelData.iconPath.length === 0
                    symbol: "shippingbox"
                    font.pixelSize: Theme.px(20)
                    color: Theme.secondary
                }
            }
            Column {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    width: parent.width
                    text: row.modelData.name
                    elide: Text.ElideRight
                    font.weight: Font.Medium
                    color: Theme.primaryText
                }
                Text {
                    text: row.modelData.versions
                    font.pixelSize: Theme.caption
                    color: Theme.secondary
                }
            }
            PushButton {
                visible: row.modelData.hasNotes
                text: "Release notes"
                flat: true
                Accessible.name: text
                onClicked: row.controller.openReleaseNotes(row.modelData.id)
            }
            BusyIndicator {
                visible: row.modelData.channel === "Homebrew" && row.modelData.upgrading
                running: visible
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
            }
            PushButton {
                visible: row.modelData.channel === "Homebrew"
                text: "Update"
                enabled: !row.modelData.upgrading
                Accessible.name: text
                onClicked: row.controller.update(row.modelData.id)
            }
            PushButton {
                visible: row.modelData.channel === "Sparkle"
                text: "Open to update"
                Accessible.name: text
                ToolTip.visible: hovered
                ToolTip.text: "The app checks for updates itself and will offer this version"
                onClicked: row.controller.open(row.modelData.id)
            }
            PushButton {
                visible: row.modelData.channel === "App Store"
                text: "Open App Store"
                Accessible.name: text
                onClicked: row.controller.open(row.modelData.id)
            }
            BusyIndicator {
                visible: row.isPackage && row.modelData.upgrading
                running: visible
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
            }
            PushButton {
                visible: row.isPackage
                text: "Update\u2026"
                enabled: !row.modelData.upgrading && !row.controller.confirming
                Accessible.name: "Update " + row.modelData.name
                onClicked: row.controller.askToUpdatePackages(row.modelData.id)
            }
        }
        TextEdit {
            objectName: "upgradeMessage"
            visible: row.modelData.message.length > 0
            width: parent.width
            text: row.modelData.message
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.family: "DejaVu Sans Mono"
            font.pixelSize: Theme.caption
            color: Theme.careful
            height: Math.min(implicitHeight, fontMetrics.lineSpacing * 4)
            clip: true
            Accessible.name: text
            FontMetrics {
                id: fontMetrics
                font.family: "DejaVu Sans Mono"
                font.pixelSize: Theme.caption
            }
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        visible: !updates.waiting
        contentWidth: availableWidth

        Column {
            width: scroll.availableWidth - 40
            x: 20
            bottomPadding: 16
            spacing: 4

            RowLayout {
                visible: updates.brewRows.length > 0
                width: parent.width
                SectionTitle {
                    objectName: "brewSection"
                    text: "Homebrew casks"
                }
                Item { Layout.fillWidth: true }
                PushButton {
                    objectName: "updateAll"
                    Layout.topMargin: 10
                    text: "Update all"
                    enabled: updates.canUpdateAll
                    Accessible.name: text
                    onClicked: updates.updateAll()
                }
            }
            // Delegates reach the controller by its id, a scope qmllint of Qt 6.4 cannot follow.
            // qmllint disable unqualified
            Repeater {
                model: updates.brewRows
                delegate: UpdateRow { controller: updates }
            }

            SectionTitle {
                visible: updates.sparkleRows.length > 0
                text: "Apps that update themselves"
            }
            Repeater {
                model: updates.sparkleRows
                delegate: UpdateRow { controller: updates }
            }

            Repeater {
                model: updates.packageSections
                delegate: Column {
                    id: packages
                    required property var modelData
                    width: parent.width
                    spacing: 4
                    RowLayout {
                        width: parent.width
                        SectionTitle {
                            objectName: "packageSection"
                            text: packages.modelData.title
                        }
                        Item { Layout.fillWidth: true }
                        PushButton {
                            visible: packages.modelData.rows.length > 1
                            Layout.topMargin: 10
                            text: "Update all\u2026"
                            enabled: packages.modelData.canUpdateAll
                            Accessible.name: "Update all " + packages.modelData.title
                            onClicked: updates.askToUpdatePackages("all:" + packages.modelData.channel)
                        }
                    }
                    Text {
                        objectName: "packageProblem"
                        visible: packages.modelData.problem.length > 0
                        width: parent.width
                        text: packages.modelData.problem
                        wrapMode: Text.Wrap
                        color: Theme.careful
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Repeater {
                        model: packages.modelData.rows
                        delegate: UpdateRow { controller: updates }
                    }
                    TextEdit {
                        visible: packages.modelData.message.length > 0
                        width: parent.width
                        text: packages.modelData.message
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.family: "DejaVu Sans Mono"
                        font.pixelSize: 11
                        color: Theme.careful
                        Accessible.name: text
                    }
                }
            }

            // The App Store's section only where its tool is installed.
            SectionTitle {
                visible: updates.storeVisible
                text: "App Store"
            }
            ShownText {
                visible: updates.storeState === "empty"
                text: "Everything is up to date."
                color: Theme.secondary
            }
            Repeater {
                model: updates.storeRows
                delegate: UpdateRow { controller: updates }
            }

            Row {
                visible: updates.upToDate
                topPadding: 14
                spacing: 6
                SymbolIcon {
                    symbol: "checkmark.circle"
                    color: Theme.safe
                }
                ShownText {
                    objectName: "upToDate"
                    text: updates.upToDateText
                    color: Theme.safe
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Text {
                objectName: "nothingChecked"
                visible: text.length > 0
                topPadding: 14
                width: parent.width
                text: updates.nothingCheckedText
                wrapMode: Text.Wrap
                color: Theme.secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    Dialog {
        id: confirm
        objectName: "packageConfirmation"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        readonly property bool wanted: updates.confirming
        onWantedChanged: wanted ? open() : close()
        title: "Update with these commands?"
        Column {
            spacing: 10
            Label {
                width: 460
                wrapMode: Text.WordWrap
                text: "Quillmar runs exactly these commands. Those marked \u201cas administrator\u201d run after you give "
                      + "your password."
            }
            TextEdit {
                width: 460
                text: updates.confirmText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.family: "DejaVu Sans Mono"
                font.pixelSize: 11
                color: Theme.primaryText
                Accessible.name: text
            }
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            padding: 12
            spacing: 8
            PushButton {
                text: "Update"
                Accessible.name: text
                onClicked: updates.confirmPackages()
            }
            PushButton {
                text: "Cancel"
                focus: true
                Accessible.name: text
                onClicked: updates.cancelPackages()
            }
        }
        onRejected: updates.cancelPackages()
    }
}
