import QtQuick
import QtQuick.Controls

// A right-click menu. It opens with its corner at the point that was clicked, never where the
// system last saw the pointer, and is as wide as its longest entry, so no label is cut.
Menu {
    id: menu
    width: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i)
            if (entry && entry.visible) widest = Math.max(widest, entry.implicitWidth)
        }
        return Math.max(160, widest + leftPadding + rightPadding)
    }

    // `x` and `y` in the coordinates of `item`, as a pointer handler on it reports them.
    function openAt(item: Item, x: real, y: real) {
        popup(item, x, y)
    }
}
