import QtQuick
import Quillmar
import QtQuick.Controls

// "Starts automatically": the login items, the user's own launch agents with their switches,
// and, folded away, what is installed for every user.
SectionCard {
    id: section
    required property PerformanceController controller
    title: "Starts automatically"
    symbol: "power"
    subtitle: section.controller.startupSubtitle
    // The accessory and the delegates reach the controller by id, a scope qmllint of Qt 6.4 cannot follow.
    // qmllint disable unqualified
    accessory: Component {
        PushButton {
            flat: true
            text: "Login Items Settings…"
            font.pixelSize: Theme.body
            ToolTip.visible: hovered
            ToolTip.text: "Background items that apps register with the desktop can only be switched off in its own settings."
            onClicked: section.controller.openLoginItemsSettings()
        }
    }
    // qmllint enable unqualified

    component Heading: Text {
        font.pixelSize: Theme.caption
        font.weight: Font.DemiBold
        font.capitalization: Font.AllUppercase
        color: Theme.secondary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    component Divider: Rectangle {
        width: parent.width
        height: 1
        color: Theme.faded(Theme.separator, 0.6)
    }

    // qmllint disable unqualified
    Column {
        width: parent.width
        spacing: 10

        Heading { text: "Login items" }
        ShownText {
            visible: text.length > 0
            width: parent.width
            text: section.controller.loginStatus
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.body
            color: Theme.secondary
        }
        Repeater {
            model: section.controller.loginItems
            delegate: Row {
                id: login
                required property var modelData
                spacing: 10
                width: section.width - 32
                Accessible.role: Accessible.ListItem
                Accessible.name: login.modelData.name
                Accessible.ignored: !visible
                // The entry's file (rows may share a name), or why it could not be read.
                Accessible.description: login.modelData.line
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    symbol: "person.crop.circle.badge.checkmark"
                    color: Theme.secondary
                }
                Column {
                    width: parent.width - 18 - removeButton.width - 60
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 1
                    Text {
                        width: parent.width
                        text: login.modelData.name
                        elide: Text.ElideRight
                        font.pixelSize: Theme.body
                        color: Theme.primaryText
                    }
                    Text {
                        width: parent.width
                        visible: text.length > 0
                        text: login.modelData.line
                        // A file's path loses its middle; a note is read whole.
                        elide: login.modelData.canRemove ? Text.ElideMiddle : Text.ElideNone
                        wrapMode: login.modelData.canRemove ? Text.NoWrap : Text.WordWrap
                        font.pixelSize: Theme.caption
                        color: Theme.secondary
                    }
                }
                BusyIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    visible: login.modelData.busy
                    running: visible
                }
                PushButton {
                    id: removeButton
                    flat: true
                    text: "Remove"
                    enabled: login.modelData.canRemove
                    help: login.modelData.removeHelp
                    Accessible.name: "Remove " + login.modelData.name
                    onClicked: section.controller.removeLoginItem(login.modelData.id)
                }
            }
        }
        Divider {}
        Heading { text: "Your start-up items" }
        ShownText {
            visible: section.controller.yourAgents.length === 0
            text: "None."
            font.pixelSize: Theme.body
            color: Theme.secondary
        }
        Repeater {
            model: section.controller.yourAgents
            delegate: LaunchRow { controller: section.controller; width: section.width - 32 }
        }
        Divider {}
        PushButton {
            id: disclosure
            flat: true
            text: (section.controller.showSystem ? "▾ " : "▸ ") + section.controller.othersHeading.toUpperCase()
            font.pixelSize: Theme.caption
            Accessible.name: section.controller.othersHeading
            onClicked: section.controller.showSystem = !section.controller.showSystem
        }
        Column {
            visible: section.controller.showSystem
            width: parent.width
            spacing: 8
            topPadding: 6
            ShownText {
                width: parent.width
                text: "Installed for every user. Changing them needs an administrator; review anything unusual in Protection."
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.caption
                color: Theme.secondary
            }
            Repeater {
                model: section.controller.otherAgents
                delegate: LaunchRow { controller: section.controller; width: section.width - 32 }
            }
        }
    }
    // qmllint enable unqualified
}
