import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    title: "Quillmar"
    width: 1180
    height: 760
    minimumWidth: 980
    minimumHeight: 640
    visible: true
}
