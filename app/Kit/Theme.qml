pragma Singleton
import QtQuick
import Quillmar

// The app's palette and the few shared looks every view draws with.
QtObject {
    readonly property color accent: Qt.rgba(0.13, 0.66, 0.56, 1)
    readonly property color safe: Qt.rgba(0.2, 0.7, 0.55, 1)
    readonly property color review: Qt.rgba(0.93, 0.66, 0.22, 1)
    readonly property color careful: Qt.rgba(0.9, 0.4, 0.36, 1)
    readonly property color secondary: "#7c7c82"
    readonly property color used: Qt.rgba(0.486, 0.486, 0.51, 0.35)
    readonly property color free: Qt.rgba(0.486, 0.486, 0.51, 0.1)
    readonly property color primaryText: "#1d1d1f"
    readonly property color background: "#f4f4f6"
    readonly property color sidebar: "#e9e9ec"
    readonly property color card: "#ffffff"
    readonly property color separator: "#c9c9cf"
    // The brand mark's gradient ends.
    readonly property color markTop: Qt.rgba(0.22, 0.78, 0.67, 1)
    readonly property color markBottom: Qt.rgba(0.07, 0.46, 0.41, 1)
    // Type sizes, in pixels at the desktop's usual text size, grown with the text size the
    // desktop asks for (SystemText). Views take their sizes from here, never a bare number, so the
    // whole app follows the desktop's setting.
    readonly property real textScale: SystemText.scale
    readonly property int caption2: px(10)
    readonly property int caption: px(11)
    readonly property int callout: px(12)
    readonly property int body: px(13)
    readonly property int headline: px(14)
    // Any other size of the design (display figures, symbols), scaled the same way.
    function px(size: real): int {
        return Math.round(size * textScale)
    }

    // The part of the main window that shows the chosen screen (right of the sidebar), set by
    // the window: the kit's dialogs are centred in it and kept inside it.
    property Item contentArea: null

    // Animations stop where the user asked for less motion (the "reduceMotion" setting).
    readonly property bool reduceMotion: AppModel.reduceMotion

    function tierColor(tier: int): color {
        return tier === 0 ? safe : tier === 1 ? review : careful
    }
    function faded(base: color, opacity: real): color {
        return Qt.rgba(base.r, base.g, base.b, base.a * opacity)
    }
}
