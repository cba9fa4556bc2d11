import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The detail of one start-up item: kind, title, verdict, flags, explanation lines, then the
// signature, what it runs, when, when it changed and its settings file, with reveal buttons and
// "Switch off…" where the item can be switched off.
ScrollView {
    id: pane
    required property StartupItemsController protection
    property var detail: ({})
    contentWidth: availableWidth
    clip: true

    function roleColor(role: string): color {
        return role === "careful" ? Theme.careful : role === "review" ? Theme.review
             : role === "safe" ? Theme.safe : Theme.secondary
    }

    ColumnLayout {
        x: 18
        y: 18
        width: pane.availableWidth - 36
        spacing: 14

        RowLayout {
            spacing: 6
            SymbolIcon { symbol: pane.detail.symbol ?? ""; font.pixelSize: Theme.callout; color: Theme.secondary }
            ShownText { text: pane.detail.kind ?? ""; font.pixelSize: Theme.caption; color: Theme.secondary }
        }
        // Often a file name: one line that loses its middle rather than a name broken in two;
        // the whole of it is the tooltip.
        ShownText {
            objectName: "detailTitle"
            Layout.fillWidth: true
            text: pane.detail.title ?? ""
            elide: Text.ElideMiddle
            font.pixelSize: Theme.px(18)
            font.weight: Font.DemiBold
            color: Theme.primaryText
            HoverHandler { id: titleHover }
            ToolTip.visible: titleHover.hovered && truncated
            ToolTip.text: text
        }
        RowLayout {
            spacing: 8
            VerdictBadge { label: pane.detail.verdict ?? ""; tint: pane.roleColor(pane.detail.verdictColor ?? "") }
            ShownText { visible: pane.detail.off ?? false; text: "Switched off"; font.pixelSize: Theme.caption; color: Theme.secondary }
        }
        ColumnLayout {
            visible: (pane.detail.flags ?? []).length > 0
            spacing: 6
            Repeater {
                model: pane.detail.flags ?? []
                // Delegates reach the view's ids, which qmllint cannot follow into them.
                // qmllint disable unqualified
                delegate: RowLayout {
                    id: flagRow
                    required property string modelData
                    spacing: 6
                    SymbolIcon { symbol: "exclamationmark.circle"; color: pane.roleColor(pane.detail.flagColor ?? "") }
                    ShownText { text: flagRow.modelData; font.pixelSize: Theme.body; color: pane.roleColor(pane.detail.flagColor ?? "") }
                }
            }
        }
        Repeater {
            model: pane.detail.details ?? []
            delegate: TextEdit {
                id: detailLine
                required property string modelData
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                text: modelData
                font.pixelSize: Theme.body
                color: Theme.primaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.faded(Theme.separator, 0.6) }
        Repeater {
            model: pane.detail.fields ?? []
            delegate: ColumnLayout {
                id: field
                required property var modelData
                Layout.fillWidth: true
                spacing: 3
                // A path (the program, the settings file) stays on one line and loses its middle,
                // never broken inside a name; the whole path is its tooltip and its name on the
                // accessibility bus.
                readonly property bool isPath: field.modelData.value.startsWith("/") || field.modelData.value.startsWith("~/")
                ShownText { text: field.modelData.title; font.pixelSize: Theme.caption; font.weight: Font.DemiBold; color: Theme.secondary }
                ShownText {
                    visible: field.isPath
                    Layout.fillWidth: true
                    text: field.modelData.value
                    elide: Text.ElideMiddle
                    font.pixelSize: Theme.body
                    color: field.modelData.title === "SETTINGS FILE" ? Theme.secondary : Theme.primaryText
                    Accessible.name: field.modelData.title + ": " + text
                    HoverHandler { id: pathHover }
                    ToolTip.visible: pathHover.hovered && truncated
                    ToolTip.text: text
                }
                TextEdit {
                    visible: !field.isPath
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    text: field.modelData.value
                    font.pixelSize: Theme.body
                    color: field.modelData.title === "SETTINGS FILE" ? Theme.secondary : Theme.primaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: field.modelData.title + ": " + text
                }
                TextEdit {
                    visible: field.modelData.extra.length > 0
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    text: field.modelData.extra
                    font.pixelSize: Theme.caption
                    font.family: field.modelData.mono ? "DejaVu Sans Mono" : ""
                    color: Theme.secondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            PushButton {
                visible: pane.detail.canRevealFile ?? false
                text: "Show in Files"
                onClicked: pane.protection.revealSettingsFile()
            }
            PushButton {
                visible: pane.detail.canRevealProgram ?? false
                text: "Reveal program"
                onClicked: pane.protection.revealProgram()
            }
        }
        PushButton {
            objectName: "switchOffButton"
            visible: pane.detail.canDisable ?? false
            text: "Switch off…"
            destructive: true
            ToolTip.visible: hovered
            ToolTip.text: pane.detail.disableHelp ?? ""
            onClicked: pane.protection.askDisable()
        }
        ShownText {
            visible: pane.detail.browserExtension ?? false
            Layout.fillWidth: true
            text: "Remove extensions from the browser's Extensions page so its settings stay consistent."
            font.pixelSize: Theme.caption
            wrapMode: Text.WordWrap
            color: Theme.secondary
        }
        PushButton {
            visible: pane.detail.loginItem ?? false
            text: "Open Login Items settings"
            onClicked: pane.protection.openLoginItemsSettings()
        }
        Item { implicitHeight: 8 }
    }
}
