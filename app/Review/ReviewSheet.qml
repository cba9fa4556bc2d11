import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The review-and-clean sheet over the main window: the plan with the Careful tick, the running
// clean with Stop, and the outcomes. Shown while the central model holds items for review.
Popup {
    id: sheet
    objectName: "reviewSheet"
    width: 640
    height: 560
    anchors.centerIn: Overlay.overlay
    modal: true
    padding: 0
    // Escape and Return go through the controller: while cleaning, Escape stops instead.
    closePolicy: Popup.NoAutoClose
    visible: controller.presented

    ReviewSheetController { id: controller }

    background: Rectangle {
        radius: 12
        color: Theme.card
        border.color: Theme.separator
    }

    Shortcut {
        sequence: "Escape"
        enabled: controller.presented
        onActivated: controller.cancel()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: controller.presented
        onActivated: controller.confirm()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header
        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 24
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                ShownText {
                    objectName: "reviewHeadline"
                    Layout.fillWidth: true
                    text: controller.headline
                    font.pixelSize: controller.face === "plan" ? Theme.px(26) : Theme.px(30)
                    font.weight: Font.Light
                    color: Theme.primaryText
                    elide: Text.ElideRight
                }
                ShownText {
                    visible: controller.face === "running"
                    text: controller.percentText
                    font.pixelSize: Theme.px(20)
                    color: Theme.secondary
                }
            }
            ProgressBar {
                objectName: "reviewProgress"
                visible: controller.face === "running"
                Layout.fillWidth: true
                from: 0
                to: 1
                // Eases toward the fraction but never shows more than the percentage beside it.
                value: Math.min(shownProgress.value, controller.progress)
                SettlingValue {
                    id: shownProgress
                    target: controller.progress
                }
            }
            ShownText {
                objectName: "reviewDetail"
                Layout.fillWidth: true
                text: controller.detailLine
                wrapMode: Text.WordWrap
                font.pixelSize: controller.face === "running" ? Theme.callout : Theme.body
                color: Theme.secondary
            }
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.separator }

        // The plan before Clean, then what runs and what finished.
        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 2
            topMargin: 8
            bottomMargin: 8
            model: controller.rows
            // Delegates reach the list by id, a scope qmllint of Qt 6.4 cannot follow.
            // qmllint disable unqualified
            delegate: RowLayout {
                id: row
                required property var modelData
                readonly property bool isPlan: modelData.kind === "plan"
                readonly property bool isResult: modelData.kind === "result"
                x: 20
                width: list.width - 40
                height: Math.max(34, info.implicitHeight + 10)
                spacing: 10

                Item {
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    Layout.alignment: row.isResult ? Qt.AlignTop : Qt.AlignVCenter
                    SymbolIcon {
                        anchors.centerIn: parent
                        visible: row.isPlan || row.isResult
                        symbol: row.isPlan ? row.modelData.symbol
                                : row.isResult ? (row.modelData.ok ? "checkmark.circle.fill" : "xmark.circle.fill") : ""
                        color: row.isPlan ? Theme.secondary : row.modelData.ok ? Theme.safe : Theme.careful
                        ToolTip.visible: row.isPlan && tipArea.hovered
                        ToolTip.text: row.isPlan ? row.modelData.action : ""
                        HoverHandler { id: tipArea }
                    }
                    ProgressRing {
                        objectName: "inFlightSpinner"
                        anchors.centerIn: parent
                        visible: !row.isPlan && !row.isResult
                        size: 16
                    }
                }
                ColumnLayout {
                    id: info
                    Layout.fillWidth: true
                    Layout.alignment: row.isResult ? Qt.AlignTop : Qt.AlignVCenter
                    spacing: row.isResult ? 2 : 1
                    ShownText {
                        Layout.fillWidth: true
                        text: row.modelData.title
                        elide: Text.ElideRight
                        font.pixelSize: Theme.body
                        color: Theme.primaryText
                    }
                    ShownText {
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: row.isResult ? row.modelData.message : row.modelData.caption
                        elide: row.isResult ? Text.ElideNone : Text.ElideMiddle
                        wrapMode: row.isResult ? Text.WordWrap : Text.NoWrap
                        maximumLineCount: row.isResult ? 3 : 1
                        font.pixelSize: Theme.caption
                        color: !row.isPlan && !row.isResult ? Theme.accent : Theme.secondary
                    }
                    // What a folder to be emptied holds (the Trash: its count and largest items).
                    ShownText {
                        objectName: "reviewContents"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: row.isPlan && row.modelData.contents !== undefined ? row.modelData.contents : ""
                        wrapMode: Text.WordWrap
                        maximumLineCount: 7
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        color: Theme.secondary
                    }
                }
                TierBadge {
                    visible: row.isPlan
                    tier: row.isPlan ? row.modelData.tier : 0
                }
                SizeText {
                    Layout.preferredWidth: 80
                    Layout.alignment: row.isResult ? Qt.AlignTop : Qt.AlignVCenter
                    horizontalAlignment: Text.AlignRight
                    bytesText: row.modelData.sizeText
                    estimate: !row.isResult && row.modelData.estimate === true
                    color: row.isPlan ? Theme.primaryText : Theme.secondary
                    font.pixelSize: Theme.callout
                }
            }
            // qmllint enable unqualified
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.separator }

        // Footer
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 10

            CheckBox {
                objectName: "reviewCarefulBox"
                visible: controller.showsCarefulBox
                text: controller.carefulLabel
                font.pixelSize: Theme.callout
                checked: controller.confirmedCareful
                onToggled: controller.confirmedCareful = checked
                // The plain control offers these actions over the accessibility bus but ignores them.
                Accessible.name: text
                Accessible.onPressAction: controller.confirmedCareful = !checked
                Accessible.onToggleAction: controller.confirmedCareful = !checked
            }
            ShownText {
                visible: controller.face === "running"
                Layout.fillWidth: true
                text: "Stopping lets the items in progress finish, so nothing is left half-removed."
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.caption
                color: Theme.secondary
            }
            Item { Layout.fillWidth: controller.face !== "running" }
            ActionButton {
                objectName: "reviewCancel"
                visible: controller.face === "plan"
                text: "Cancel"
                onClicked: controller.close()
            }
            ActionButton {
                objectName: "reviewClean"
                visible: controller.face === "plan"
                text: controller.cleanTitle
                prominent: true
                enabled: controller.cleanEnabled
                onClicked: controller.clean()
            }
            ActionButton {
                objectName: "reviewStop"
                visible: controller.face === "running"
                text: controller.stopTitle
                enabled: controller.stopEnabled
                onClicked: controller.stop()
            }
            ActionButton {
                objectName: "reviewDone"
                visible: controller.face === "finished"
                text: "Done"
                prominent: true
                onClicked: controller.close()
            }
        }
    }
}
