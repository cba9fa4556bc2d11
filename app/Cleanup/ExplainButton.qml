import QtQuick
import Quillmar
import QtQuick.Controls

// The on-device explanation of the inspected item: the answer box once an answer came, else the
// button (hidden where the system has no on-device model).
Column {
    id: explain
    property string itemId
    spacing: 8

    ExplainController {
        id: explainer
        itemId: explain.itemId
    }

    Rectangle {
        objectName: "explainAnswer"
        visible: explainer.hasAnswer
        width: explain.width
        height: answerColumn.implicitHeight + 20
        radius: 8
        color: Theme.faded(Theme.accent, 0.07)
        Column {
            id: answerColumn
            x: 10
            y: 10
            width: parent.width - 20
            spacing: 6
            Row {
                spacing: 4
                SymbolIcon {
                    symbol: "sparkles"
                    font.pixelSize: Theme.callout
                    color: Theme.secondary
                }
                ShownText {
                    text: "Apple Intelligence"
                    font.pixelSize: Theme.caption
                    font.weight: Font.DemiBold
                    color: Theme.secondary
                }
            }
            TextEdit {
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                text: explainer.answer
                font.pixelSize: Theme.callout
                color: Theme.primaryText
            }
        }
    }
    PushButton {
        objectName: "explainButton"
        // Drawn by the row below; the text names the button on the accessibility bus.
        text: explainer.buttonText
        visible: explainer.supported && !explainer.hasAnswer
        enabled: !explainer.working
        onClicked: explainer.ask()
        contentItem: Row {
            spacing: 6
            BusyIndicator {
                visible: explainer.working
                running: explainer.working
                width: 14
                height: 14
            }
            SymbolIcon {
                visible: !explainer.working
                symbol: "sparkles"
                font.pixelSize: Theme.headline
                color: Theme.primaryText
            }
            ShownText {
                text: explainer.buttonText
                color: Theme.primaryText
            }
        }
    }
}
