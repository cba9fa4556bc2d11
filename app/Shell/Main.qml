import QtQuick
import Quillmar
import QtQuick.Controls

// The main window "Quillmar" with the File and Go menus, the settings window and the quit
// confirmation while a clean runs.
ApplicationWindow {
    id: window
    objectName: "main"
    title: "Quillmar"
    width: 1180
    height: 760
    minimumWidth: 980
    minimumHeight: 640
    visible: true
    color: Theme.background
    // Prominent buttons and selections wear the accent.
    palette.dark: Theme.accent
    palette.highlight: Theme.accent

    ShellController { id: shell }

    onVisibleChanged: if (visible) shell.windowShown()
    Component.onCompleted: shell.windowShown()

    menuBar: MenuBar {
        // The menus open, and their entries run, when pressed through the accessibility bus too.
        delegate: MenuBarItem {
            id: menuTitle
            Accessible.name: text.replace("&", "")
            Accessible.onPressAction: menuTitle.triggered()
        }
        Menu {
            title: "&File"
            delegate: MenuEntry {}
            Action {
                text: "Scan"
                shortcut: "Ctrl+R"
                onTriggered: AppModel.startScan()
            }
            Action {
                text: "Run Care"
                shortcut: "Ctrl+Shift+R"
                onTriggered: AppModel.startCare()
            }
            MenuSeparator {}
            Action {
                text: "Settings…"
                shortcut: "Ctrl+,"
                onTriggered: settings.show()
            }
            MenuSeparator {}
            Action {
                text: "Quit"
                shortcut: "Ctrl+Q"
                onTriggered: if (shell.requestQuit()) quitConfirmation.open()
            }
        }
        Menu {
            id: goMenu
            title: "&Go"
            delegate: MenuEntry {}
            // One item per section, in section order: Ctrl+1 to Ctrl+9, then Ctrl+0; sections
            // beyond the tenth have no shortcut.
            Instantiator {
                model: shell.sectionTitles
                delegate: Action {
                    required property string modelData
                    required property int index
                    text: modelData
                    shortcut: index < 10 ? "Ctrl+" + (index < 9 ? index + 1 : 0) : ""
                    onTriggered: AppModel.section = modelData
                }
                onObjectAdded: (index, object) => goMenu.insertAction(index, object)
                onObjectRemoved: (index, object) => goMenu.removeAction(object)
            }
        }
    }

    RootView {
        anchors.fill: parent
        shell: shell
    }

    SettingsWindow { id: settings }

    SheetDialog {
        id: quitConfirmation
        objectName: "quitConfirmation"
        title: "Quillmar is still cleaning"
        message: "Quitting now stops removals partway through. Items already removed stay removed."
        PushButton {
            text: "Keep Cleaning"
            prominent: true
            focus: true
            onClicked: quitConfirmation.reject()
            Keys.onReturnPressed: quitConfirmation.reject()
        }
        PushButton {
            text: "Quit Anyway"
            destructive: true
            onClicked: quitConfirmation.accept()
        }
        onAccepted: shell.quitAnyway()
    }
}
