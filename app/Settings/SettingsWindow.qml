import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The settings window: the project settings, the menu bar's warning and the command line. Every
// change is stored at once; there is nothing to save or cancel.
Window {
    id: window
    title: "Settings"
    width: 520
    height: 420
    minimumWidth: 520
    maximumWidth: 520
    minimumHeight: 420
    maximumHeight: 420
    color: Theme.background

    SettingsController { id: settings }

    component Heading: Text {
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: Theme.secondary
    }

    Column {
        x: 20
        y: 10
        width: window.width - 40
        spacing: 6

        Heading { text: "Projects" }
        Card {
            width: parent.width
            Column {
                width: parent.width
                spacing: 6
                RowLayout {
                    width: parent.width
                    ShownText {
                        Layout.fillWidth: true
                        text: settings.dormantLabel
                        wrapMode: Text.WordWrap
                        color: Theme.primaryText
                    }
                    SpinBox {
                        objectName: "dormantStepper"
                        Accessible.name: settings.dormantLabel
                        from: 7
                        to: 365
                        stepSize: 7
                        implicitHeight: 30
                        value: settings.dormantDays
                        onValueModified: settings.dormantDays = value
                    }
                }
                Column {
                    width: parent.width
                    spacing: 4
                    ShownText {
                        text: "Extra folders to search for projects, one per line"
                        color: Theme.primaryText
                    }
                    // A framed field, so it is seen as one before anything is typed into it.
                    ScrollView {
                        id: extraRootsField
                        width: parent.width
                        height: 70
                        background: Rectangle {
                            radius: 6
                            color: Theme.background
                            border.width: extraRootsEditor.activeFocus ? 2 : 1
                            border.color: extraRootsEditor.activeFocus ? Theme.accent : Theme.separator
                        }
                        TextArea {
                            id: extraRootsEditor
                            objectName: "extraRootsEditor"
                            text: settings.extraRoots
                            font.family: "DejaVu Sans Mono"
                            font.pixelSize: 12
                            background: null
                            Accessible.name: "Extra folders to search for projects"
                            onTextChanged: if (activeFocus) settings.extraRoots = text
                        }
                    }
                    ShownText {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: "Quillmar already searches every visible folder in your home folder, plus T3 Code, Codex, Cursor and Claude worktrees."
                        font.pixelSize: 11
                        color: Theme.secondary
                    }
                }
            }
        }

        Heading { text: "Menu bar" }
        Card {
            width: parent.width
            RowLayout {
                width: parent.width
                ShownText {
                    Layout.fillWidth: true
                    text: settings.lowDiskLabel
                    wrapMode: Text.WordWrap
                    color: Theme.primaryText
                }
                SpinBox {
                    objectName: "lowDiskStepper"
                    Accessible.name: settings.lowDiskLabel
                    from: 5
                    to: 200
                    stepSize: 5
                    implicitHeight: 30
                    value: settings.lowDiskGB
                    onValueModified: settings.lowDiskGB = value
                }
            }
        }

        Heading { text: "Command line" }
        Card {
            width: parent.width
            Column {
                width: parent.width
                spacing: 4
                ShownText {
                    text: "The same engine runs from Terminal:"
                    font.pixelSize: 12
                    color: Theme.primaryText
                }
                TextEdit {
                    objectName: "commandLine"
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Command line"
                    Accessible.description: text
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    wrapMode: Text.WrapAnywhere
                    text: settings.commandLine
                    font.family: "DejaVu Sans Mono"
                    font.pixelSize: 12
                    color: Theme.primaryText
                }
            }
        }
    }
}
