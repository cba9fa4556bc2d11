import QtQuick

// The made-up feature's screen: one line a screen reader can find.
Item {
    Text {
        anchors.centerIn: parent
        text: "The almanac is open"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
