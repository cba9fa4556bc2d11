import QtQuick
import Quillmar

// The kit's button at the large size, for the main actions of a screen or sheet: the default
// one `prominent`, the others plain, so the default stands out.
PushButton {
    leftPadding: 16
    rightPadding: 16
    topPadding: 7
    bottomPadding: 7
    background.implicitWidth: 80
    background.implicitHeight: Math.max(34, Theme.px(34))
}
