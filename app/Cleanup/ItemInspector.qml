import QtQuick
import Quillmar
import QtQuick.Controls

// The inspector column for the highlighted item: what it is, its tier and why, its warnings, how
// to get it back, what cleaning does, its last change and its place, the explanation button and
// "Clean only this…". `info` is the controller's description of the item.
Flickable {
    id: inspector
    property ItemsController controller
    readonly property var info: controller ? controller.inspector : ({})
    contentHeight: blocks.implicitHeight + 36
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    component FieldLabel: Text {
        font.pixelSize: Theme.caption
        font.weight: Font.DemiBold
        font.capitalization: Font.AllUppercase
        color: Theme.secondary
    }

    Column {
        id: blocks
        x: 18
        y: 18
        width: inspector.width - 36
        spacing: 16

        Column {
            width: parent.width
            spacing: 6
            Row {
                spacing: 4
                SymbolIcon {
                    symbol: inspector.info.categorySymbol ?? ""
                    font.pixelSize: Theme.callout
                    color: Theme.secondary
                }
                ShownText {
                    text: inspector.info.category ?? ""
                    font.pixelSize: Theme.caption
                    color: Theme.secondary
                }
            }
            TextEdit {
                objectName: "inspectorTitle"
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                text: inspector.info.title ?? ""
                font.pixelSize: Theme.px(17)
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
            SizeText {
                bytesText: inspector.info.sizeText ?? ""
                estimate: inspector.info.estimate ?? false
                font.pixelSize: Theme.px(28)
                font.weight: Font.Light
            }
        }
        Row {
            width: parent.width
            spacing: 8
            TierBadge {
                id: tierBadge
                tier: inspector.info.tier ?? 0
            }
            ShownText {
                width: parent.width - tierBadge.width - 8
                wrapMode: Text.WordWrap
                text: inspector.info.tierMeaning ?? ""
                font.pixelSize: Theme.callout
                color: Theme.secondary
            }
        }
        ShownText {
            width: parent.width
            wrapMode: Text.WordWrap
            text: inspector.info.explanation ?? ""
            color: Theme.primaryText
        }
        // Delegates reach the view by id, a scope qmllint of Qt 6.4 cannot follow.
        // qmllint disable unqualified
        Repeater {
            model: inspector.info.warnings ?? []
            delegate: Row {
                id: warningLine
                required property string modelData
                width: blocks.width
                spacing: 4
                SymbolIcon {
                    symbol: "exclamationmark.triangle.fill"
                    font.pixelSize: Theme.callout
                    color: Theme.review
                }
                ShownText {
                    width: parent.width - 20
                    wrapMode: Text.WordWrap
                    text: warningLine.modelData
                    font.pixelSize: Theme.callout
                    color: Theme.review
                }
            }
        }
        // qmllint enable unqualified
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.separator
        }
        Column {
            visible: inspector.info.hasRebuild ?? false
            width: parent.width
            spacing: 4
            FieldLabel { text: "Get it back" }
            Rectangle {
                width: parent.width
                height: rebuildRow.implicitHeight + 16
                radius: 6
                color: Theme.faded(Theme.secondary, 0.1)
                Row {
                    id: rebuildRow
                    x: 8
                    y: 8
                    width: parent.width - 16
                    spacing: 8
                    TextEdit {
                        objectName: "rebuildCommand"
                        width: parent.width - copyButton.width - 8
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.WrapAnywhere
                        text: inspector.info.rebuild ?? ""
                        font.family: "DejaVu Sans Mono"
                        font.pixelSize: Theme.callout
                        color: Theme.primaryText
                    }
                    IconButton {
                        id: copyButton
                        objectName: "copyRebuild"
                        width: 24
                        height: 24
                        padding: 2
                        contentItem: SymbolIcon {
                            symbol: "doc.on.doc"
                            font.pixelSize: Theme.headline
                            color: Theme.secondary
                        }
                        ToolTip.visible: hovered
                        ToolTip.text: "Copy"
                        Accessible.name: "Copy"
                        onClicked: inspector.controller.copyRebuild(inspector.info.id)
                    }
                }
            }
        }
        Column {
            width: parent.width
            spacing: 4
            FieldLabel { text: "What happens" }
            ShownText {
                objectName: "whatHappens"
                width: parent.width
                wrapMode: Text.WordWrap
                text: inspector.info.whatHappens ?? ""
                font.pixelSize: Theme.callout
                color: Theme.primaryText
            }
        }
        Column {
            visible: inspector.info.hasLastChange ?? false
            width: parent.width
            spacing: 4
            FieldLabel { text: "Last change" }
            ShownText {
                text: inspector.info.lastChange ?? ""
                font.pixelSize: Theme.callout
                color: Theme.primaryText
            }
        }
        Column {
            visible: inspector.info.hasPath ?? false
            width: parent.width
            spacing: 4
            FieldLabel { text: "Location" }
            TextEdit {
                width: parent.width
                readOnly: true
                selectByMouse: true
                // Long paths break after a "/" where they can, inside a name only when it is
                // too long for a line of its own.
                wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                text: inspector.info.location ?? ""
                font.pixelSize: Theme.callout
                color: Theme.secondary
            }
            ShownText {
                id: revealLink
                objectName: "revealLink"
                text: "Show in Files"
                font.pixelSize: Theme.callout
                font.underline: activeFocus
                color: Theme.accent
                activeFocusOnTab: true
                Accessible.role: Accessible.Link
                Accessible.name: text
                Accessible.focusable: true
                Accessible.onPressAction: revealLink.reveal()
                Keys.onSpacePressed: revealLink.reveal()
                Keys.onReturnPressed: revealLink.reveal()
                function reveal() { inspector.controller.reveal(inspector.info.id) }
                TapHandler { onTapped: revealLink.reveal() }
            }
        }
        ExplainButton {
            width: parent.width
            itemId: inspector.info.id ?? ""
        }
        ActionButton {
            objectName: "cleanOnlyThis"
            text: "Clean only this\u2026"
            onClicked: inspector.controller.cleanOnly(inspector.info.id)
        }
    }
}
