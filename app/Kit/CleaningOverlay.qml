import QtQuick
import Quillmar

// One black window of screen-cleaning mode: the countdown and how to leave. Every key and click
// lands here and does nothing, except Esc held for three seconds.
Window {
    id: overlay
    // Covering its screen once shown; the size here only matters before that.
    width: 640
    height: 400
    color: "black"

    Item {
        id: sink
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Escape && !event.isAutoRepeat)
                ScreenCleaner.escDown()
            event.accepted = true
        }
        Keys.onReleased: (event) => {
            if (event.key === Qt.Key_Escape && !event.isAutoRepeat)
                ScreenCleaner.escUp()
            event.accepted = true
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => { wheel.accepted = true }
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 10
        ShownText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: ScreenCleaner.countdown
            color: Qt.rgba(1, 1, 1, 0.35)
            // Sized by the desktop's text size directly: the overlay stands on its own, without the
            // app model the theme reads.
            font.pixelSize: Math.round(44 * SystemText.scale)
            font.weight: Font.ExtraLight
        }
        ShownText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: ScreenCleaner.hint
            color: Qt.rgba(1, 1, 1, 0.35)
            font.pixelSize: Math.round(13 * SystemText.scale)
        }
    }
}
