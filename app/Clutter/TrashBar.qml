import QtQuick
import Quillmar
import QtQuick.Layouts

// The bottom bar of a clutter list: how many files are ticked, what they free, and the button
// that hands them to the review sheet. A note says why the button is off when it is refused.
Rectangle {
    id: bar
    property string countText
    property string freesText
    property string note
    property bool canReview: false
    property string buttonTitle: "Review & Trash"
    property int buttonWidth: 110
    default property alias extra: extraRow.data
    signal review()

    implicitHeight: row.implicitHeight + 20
    color: Theme.faded(Theme.card, 0.92)

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.separator
    }
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 14
        Column {
            spacing: 1
            ShownText {
                objectName: "trashCount"
                text: bar.countText
                font.weight: Font.Medium
                color: Theme.primaryText
            }
            ShownText {
                objectName: "trashFrees"
                text: bar.freesText
                font.pixelSize: Theme.caption
                color: Theme.secondary
            }
        }
        Row {
            id: extraRow
            spacing: 6
        }
        ShownText {
            objectName: "trashNote"
            Layout.fillWidth: true
            visible: bar.note.length > 0
            text: bar.note
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.caption
            color: Theme.careful
        }
        Item { Layout.fillWidth: true; visible: bar.note.length === 0 }
        ActionButton {
            objectName: "reviewButton"
            // "&" marks a shortcut letter in a button's text; "&&" shows the sign itself.
            text: bar.buttonTitle.replace("&", "&&")
            prominent: true
            enabled: bar.canReview
            Layout.minimumWidth: bar.buttonWidth
            onClicked: bar.review()
        }
    }
}
