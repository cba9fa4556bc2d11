import QtQuick
import Quillmar

// A byte count as the model formatted it, marked "≈ " when it is an estimate.
ShownText {
    property string bytesText
    property bool estimate: false
    text: (estimate ? "≈ " : "") + bytesText
    color: Theme.primaryText
}
