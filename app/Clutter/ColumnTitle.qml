import QtQuick
import Quillmar

// A sortable column title of the large-file table, with an arrow on the sorting column.
Item {
    id: column
    required property ClutterController controller
    property string title
    property string key
    property bool alignRight: false
    readonly property bool sorting: controller.sortColumn === key
    implicitHeight: 26
    Accessible.role: Accessible.ColumnHeader
    Accessible.name: column.title
    Accessible.onPressAction: column.controller.sortBy(column.key)

    Row {
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: column.alignRight ? parent.right : undefined
        spacing: 4
        Text {
            text: column.title
            font.pixelSize: Theme.callout
            font.weight: column.sorting ? Font.DemiBold : Font.Normal
            color: Theme.secondary
        }
        Text {
            visible: column.sorting
            text: column.controller.sortAscending ? "\u25b2" : "\u25bc"
            font.pixelSize: Theme.px(8)
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.secondary
        }
    }
    TapHandler { onTapped: column.controller.sortBy(column.key) }
}
