import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The settings window: the project settings, the menu bar's warning and the command line. Every
// change is stored at once; there is nothing to save or cancel.
Window {
    id: window
    title: "Settings"
    // 520 by 420 at the usual text size; a larger one makes it as tall as its content needs.
    // The limits stay fixed: changing them on a shown window is not taken by every platform.
    width: 520
    height: Math.max(420, Math.ceil(content.implicitHeight) + 24)
    minimumWidth: 520
    maximumWidth: 520
    minimumHeight: 420
    color: Theme.background

    SettingsController { id: settings }

    // Esc closes the window, as it closes every other window of the desktop.
    Shortcut {
        sequence: "Esc"
        onActivated: window.close()
    }

    // A stepper that also takes a typed number: the arrows and Page keys step, typing a number
    // and pressing Return (or leaving the field) stores it, kept within the range; anything that
    // is not a number in the range is refused as it is typed.
    component NumberStepper: SpinBox {
        id: stepper
        editable: true
        implicitHeight: Math.max(30, Theme.px(30))
        validator: IntValidator {
            bottom: stepper.from
            top: stepper.to
        }
    }

    component Heading: Text {
        font.pixelSize: Theme.callout
        font.weight: Font.DemiBold
        color: Theme.secondary
    }

    Column {
        id: content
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
                    NumberStepper {
                        objectName: "dormantStepper"
                        Accessible.name: settings.dormantLabel
                        from: 7
                        to: 365
                        stepSize: 7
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
                            font.pixelSize: Theme.callout
                            background: null
                            Accessible.name: "Extra folders to search for projects"
                            onTextChanged: if (activeFocus) settings.extraRoots = text
                        }
                    }
                    ShownText {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: "Quillmar already searches every visible folder in your home folder, plus T3 Code, Codex, Cursor and Claude worktrees."
                        font.pixelSize: Theme.caption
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
                NumberStepper {
                    objectName: "lowDiskStepper"
                    Accessible.name: settings.lowDiskLabel
                    from: 5
                    to: 200
                    stepSize: 5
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
                    font.pixelSize: Theme.callout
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
                    font.pixelSize: Theme.callout
                    color: Theme.primaryText
                }
            }
        }
    }
}
