import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The storage map: a treemap of one folder, zoomed folder by folder, with the breadcrumb above
// it and the node under the pointer described below it.
Item {
    id: view

    MapController { id: map }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // What to map.
        ScreenHeader {
            Layout.fillWidth: true
            title: "Map"
            ToolbarButton {
                id: mapMenuButton
                objectName: "mapMenuButton"
                text: "Map"
                symbol: "scope"
                onClicked: mapMenu.open()
                // Opens under the button, its right edge on the button's: the button sits at the
                // window's right edge, so a menu hanging to the right would be cut off there.
                Menu {
                    id: mapMenu
                    objectName: "mapMenu"
                    x: mapMenuButton.width - width
                    y: mapMenuButton.height
                    margins: 8
                    MenuEntry { text: "Home folder"; onTriggered: map.mapHome() }
                    MenuEntry { text: "Whole disk"; onTriggered: map.mapWholeDisk() }
                    MenuEntry { text: "Choose folder…"; onTriggered: map.chooseFolder() }
                }
            }
            ToolbarButton {
                objectName: "rescanButton"
                text: "Rescan"
                symbol: "arrow.clockwise"
                enabled: map.canRescan
                onClicked: map.rescan()
            }
        }

        ScanningState {
            visible: map.appearance === "mapping"
            Layout.fillWidth: true
            Layout.fillHeight: true
            title: map.mappingTitle
            filesText: map.filesText
        }

        EmptyState {
            visible: map.appearance === "empty"
            Layout.fillWidth: true
            Layout.fillHeight: true
            symbol: "square.grid.3x3.square"
            title: "See where the space went"
            message: "A map of every folder by size. Reclaimable folders are tinted by tier once you've scanned."
            actionTitle: "Map home folder"
            hasAction: true
            onActionTriggered: map.mapHome()
        }

        // The breadcrumb of the folder in focus.
        RowLayout {
            visible: map.appearance === "map"
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 4
            // Delegates reach the controller by id, a scope qmllint of Qt 6.4 cannot follow.
            // qmllint disable unqualified
            Repeater {
                model: map.crumbs
                delegate: Row {
                    id: crumb
                    required property var modelData
                    required property int index
                    spacing: 4
                    SymbolIcon {
                        visible: crumb.index > 0
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "chevron.compact.right"
                        color: Theme.secondary
                    }
                    ShownText {
                        objectName: "crumb" + crumb.index
                        anchors.verticalCenter: parent.verticalCenter
                        text: crumb.modelData.title
                        font.pixelSize: Theme.body
                        font.weight: crumb.modelData.last ? Font.DemiBold : Font.Normal
                        font.underline: activeFocus
                        color: Theme.primaryText
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.focusable: true
                        Accessible.onPressAction: map.openCrumb(crumb.index)
                        Keys.onSpacePressed: map.openCrumb(crumb.index)
                        Keys.onReturnPressed: map.openCrumb(crumb.index)
                        TapHandler { onTapped: map.openCrumb(crumb.index) }
                    }
                }
            }
            // qmllint enable unqualified
            Item { Layout.fillWidth: true }
            ShownText {
                text: map.focusedSizeText
                color: Theme.secondary
            }
        }
        Rectangle { visible: map.appearance === "map"; Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.separator }

        TreemapItem {
            id: treemap
            objectName: "treemap"
            visible: map.appearance === "map"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 8
            map: map
            onMenuRequested: (x, y) => {
                nodeMenu.revealTitle = map.revealTitle()
                nodeMenu.openAt(treemap, x, y)
            }
            // A folder whose space lies in files too small to draw apart leaves no tile: say so.
            ShownText {
                objectName: "treemapHint"
                visible: !treemap.hasTiles && treemap.width > 0 && treemap.height > 0
                anchors.centerIn: parent
                width: Math.min(parent.width - 40, 420)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Nothing here is large enough to draw: this folder's space lies in files too small to show one by one."
                color: Theme.secondary
            }
            ContextMenu {
                id: nodeMenu
                objectName: "tileMenu"
                property string revealTitle
                MenuEntry { text: nodeMenu.revealTitle; onTriggered: map.revealHovered() }
                MenuEntry { text: "Copy path"; onTriggered: map.copyHoveredPath() }
            }
        }

        Rectangle { visible: map.appearance === "map"; Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.separator }

        // What lies under the pointer, and the tiers' colours.
        RowLayout {
            visible: map.appearance === "map"
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 14
            SymbolIcon {
                visible: map.hasHover
                symbol: map.hoverSymbol
                color: Theme.secondary
            }
            ShownText {
                objectName: "hoverName"
                visible: map.hasHover
                Layout.maximumWidth: 360
                text: map.hoverName
                elide: Text.ElideMiddle
                font.pixelSize: Theme.callout
                font.weight: Font.Medium
                color: Theme.primaryText
            }
            SizeText {
                visible: map.hasHover
                bytesText: map.hoverSize
            }
            ShownText {
                visible: map.hasHover && map.hoverFiles.length > 0
                text: map.hoverFiles
                font.pixelSize: Theme.callout
                color: Theme.secondary
            }
            TierBadge {
                visible: map.hasHover && map.hoverTier >= 0
                tier: Math.max(map.hoverTier, 0)
            }
            ShownText {
                visible: !map.hasHover
                text: "Click a folder to zoom in. Right-click to show it in Files."
                font.pixelSize: Theme.callout
                color: Theme.secondary
            }
            Item { Layout.fillWidth: true }
            Legend { dotColor: Theme.safe; label: "Safe"; value: "" }
            Legend { dotColor: Theme.review; label: "Review"; value: "" }
            Legend { dotColor: Theme.careful; label: "Careful"; value: "" }
        }
    }
}
