import QtQuick
import QtQuick.Controls

// A toolbar button that shows a symbol; give it `Accessible.name`. A press through the
// accessibility bus clicks it, as a pointer click does.
ToolButton {
    Accessible.onPressAction: clicked()
}
