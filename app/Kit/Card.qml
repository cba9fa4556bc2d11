import QtQuick
import Quillmar

// The rounded container of every screen: content padded by 16, as tall as its content unless
// `fillHeight` is set.
Rectangle {
    id: card
    property bool fillHeight: false
    default property alias content: body.data
    implicitHeight: body.childrenRect.height + 32
    radius: 12
    color: Theme.card
    border.width: 0.5
    border.color: Theme.faded(Theme.separator, 0.5)

    Item {
        id: body
        anchors.fill: parent
        anchors.margins: 16
    }
}
