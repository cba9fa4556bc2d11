import QtQuick
import Quillmar

// The large accent-tinted card at the top of a screen, with the mark as a faint watermark.
Item {
    id: hero
    default property alias content: body.data
    implicitHeight: body.childrenRect.height + 56
    implicitWidth: body.childrenRect.width + 56

    Rectangle {
        anchors.fill: parent
        radius: 22
        color: Theme.card
        clip: true
        Rectangle {
            anchors.fill: parent
            radius: 22
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Theme.faded(Theme.accent, 0.2) }
                GradientStop { position: 1; color: Theme.faded(Theme.accent, 0.03) }
            }
        }
        QuillmarMark {
            x: parent.width - width + 60
            y: parent.height - height + 80
            size: 280
            // Its parts do not overlap, so the faint opacity needs no layer; a layer under the
            // scrolled, clipped page left stale copies of the mark outside the page when drawn
            // without a graphics card.
            opacity: 0.07
        }
    }
    Item {
        id: body
        anchors.fill: parent
        anchors.margins: 28
    }
    Rectangle {
        anchors.fill: parent
        radius: 22
        color: "transparent"
        border.width: 0.75
        border.color: Theme.faded(Theme.accent, 0.25)
    }
}
