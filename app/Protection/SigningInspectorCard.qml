import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The signing inspector: drop an app or program on it, or choose one, to see who signed it and
// whether it was notarized.
Rectangle {
    id: card
    required property ProtectionOverviewController protection
    readonly property var facts: protection.signing
    implicitHeight: row.implicitHeight + 32
    radius: 12
    color: drop.containsDrag ? Theme.faded(Theme.accent, 0.08) : "transparent"
    Accessible.role: Accessible.Grouping
    Accessible.name: "Check a signature"

    // The dashed edge.
    Canvas {
        id: edge
        anchors.fill: parent
        readonly property bool targeted: drop.containsDrag
        onTargetedChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const line = targeted ? 1.5 : 1
            ctx.lineWidth = line
            ctx.strokeStyle = targeted ? Theme.accent : Theme.faded(Theme.secondary, 0.35)
            ctx.setLineDash([5 / line, 4 / line])
            ctx.beginPath()
            ctx.roundedRect(line / 2, line / 2, width - line, height - line, 12, 12)
            ctx.stroke()
        }
    }

    DropArea {
        id: drop
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: event => {
            if (!event.hasUrls) return
            event.accept(Qt.CopyAction)
            card.protection.dropUrls(event.urls)
        }
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14
        SymbolChip {
            symbol: "signature"
            tint: Theme.accent
            size: 30
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            BusyIndicator {
                visible: card.facts.checking
                running: visible
                implicitWidth: 20
                implicitHeight: 20
            }
            RowLayout {
                visible: !card.facts.checking && card.facts.hasResult
                spacing: 6
                ShownText {
                    objectName: "signingName"
                    Layout.maximumWidth: 400
                    text: card.facts.hasResult ? card.facts.name : ""
                    font.weight: Font.Medium
                    elide: Text.ElideMiddle
                    color: Theme.primaryText
                }
                SymbolIcon {
                    symbol: card.facts.trusted ? "checkmark.seal.fill" : "exclamationmark.triangle.fill"
                    color: card.facts.trusted ? Theme.safe : Theme.review
                }
            }
            TextEdit {
                objectName: "signingSummary"
                visible: !card.facts.checking && card.facts.hasResult
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                text: card.facts.hasResult ? card.facts.summary : ""
                font.pixelSize: Theme.caption
                color: Theme.secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            ShownText {
                visible: !card.facts.checking && !card.facts.hasResult
                text: "Check a signature"
                font.weight: Font.Medium
                color: Theme.primaryText
            }
            ShownText {
                visible: !card.facts.checking && !card.facts.hasResult
                Layout.fillWidth: true
                text: "Drop an app or program here to see who signed it and whether Apple notarized it."
                font.pixelSize: Theme.caption
                wrapMode: Text.WordWrap
                color: Theme.secondary
            }
        }
        PushButton {
            objectName: "chooseButton"
            text: "Choose…"
            enabled: !card.facts.checking
            onClicked: card.protection.chooseSigning()
        }
    }
}
