import QtQuick
import Quillmar
import QtQuick.Layouts

// The Applications screen: the title with the section's summary, the four tabs with their
// badges, the Refresh button, and the selected tab below. The tab is this view's only state, so
// every visit starts on the Uninstaller.
Item {
    id: view
    property string tab: "Uninstaller"

    AppsScreenController {
        id: screen
    }
    Component.onCompleted: screen.shown()

    // Only a change of the hook's request acts, never the value it already held.
    Connections {
        target: DebugBus
        function onTabChanged() { view.tab = screen.debugTab(DebugBus.tab, view.tab) }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            Layout.leftMargin: 20
            spacing: 10
            Column {
                Layout.fillWidth: true
                ShownText {
                    objectName: "screenTitle"
                    Accessible.role: Accessible.Heading
                    text: "Applications"
                    font.pixelSize: Theme.px(20)
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                }
                ShownText {
                    objectName: "screenSubtitle"
                    width: parent.width
                    text: screen.subtitle
                    elide: Text.ElideRight
                    font.pixelSize: Theme.callout
                    color: Theme.secondary
                }
            }
            ToolbarButton {
                objectName: "refreshButton"
                text: "Refresh"
                symbol: "arrow.clockwise"
                enabled: !screen.loading
                onClicked: screen.refresh()
            }
        }
        SegmentedTabs {
            id: tabs
            objectName: "appsTabs"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 10
            segmentWidth: 118
            items: screen.tabs
            selection: view.tab
            onSelected: value => view.tab = value
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.separator
        }
        Loader {
            objectName: "tabContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: view.tab === "Leftovers" ? leftovers
                             : view.tab === "Updates" ? updates
                             : view.tab === "Extensions" ? extensions : uninstaller
        }
    }

    Component {
        id: uninstaller
        UninstallerTab {}
    }
    Component {
        id: leftovers
        OrphansTab {}
    }
    Component {
        id: updates
        UpdatesTab {}
    }
    Component {
        id: extensions
        ExtensionsTab {}
    }
}
