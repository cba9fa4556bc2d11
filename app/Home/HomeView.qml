import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The Home dashboard: the hero with what the app is doing or found, the disk split by tier, the
// six module cards and the last-clean note. Every text comes from the controller.
Item {
    id: view

    HomeController { id: home }

    function toneColor(tone: string): color {
        return tone === "safe" ? Theme.safe : tone === "review" ? Theme.review
             : tone === "careful" ? Theme.careful : tone === "free" ? Theme.free : Theme.used
    }

    ScreenHeader {
        id: header
        width: parent.width
        title: "Home"
        ToolbarButton {
            objectName: "homeScanButton"
            text: "Scan"
            symbol: "arrow.clockwise"
            enabled: !home.scanning
            ToolTip.visible: hovered
            ToolTip.text: "Scan again (Ctrl+R)"
            onClicked: home.scan()
        }
    }

    Flickable {
        id: page
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.implicitHeight + 64
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            readonly property real columnWidth: Math.min(page.width - 64, 916)
            x: (page.width - columnWidth) / 2
            y: 32
            width: columnWidth
            spacing: 28

            HeroCard {
                width: column.width
                RowLayout {
                    width: parent.width
                    spacing: 28
                    QuillmarMark {
                        size: 96
                        working: home.scanning
                        tile: true
                    }
                    Column {
                        Layout.fillWidth: true
                        spacing: 8
                        ShownText {
                            objectName: "homeKicker"
                            text: home.kicker.toUpperCase()
                            font.pixelSize: Theme.body
                            font.weight: Font.DemiBold
                            font.letterSpacing: 0.6
                            color: Theme.accent
                        }
                        // Scanning: the files read and how far the scan is.
                        Column {
                            visible: home.heroState === "scanning"
                            width: parent.width
                            spacing: 8
                            Row {
                                spacing: 10
                                ShownText {
                                    id: scanCount
                                    text: home.scanFilesText
                                    font.pixelSize: Theme.px(52)
                                    font.weight: Font.Light
                                    color: Theme.primaryText
                                }
                                ShownText {
                                    anchors.baseline: scanCount.baseline
                                    text: "files"
                                    font.pixelSize: Theme.px(22)
                                    color: Theme.secondary
                                }
                            }
                            ShownText {
                                text: "Only reading. Nothing changes until you review it."
                                color: Theme.secondary
                            }
                            RowLayout {
                                width: parent.width
                                spacing: 10
                                ProgressBar {
                                    Layout.fillWidth: true
                                    Layout.maximumWidth: 420
                                    from: 0
                                    to: 1
                                    indeterminate: home.scanFraction < 0
                                    value: Math.max(home.scanFraction, 0)
                                }
                                ShownText {
                                    visible: home.estimateText.length > 0
                                    text: home.estimateText
                                    font.pixelSize: Theme.callout
                                    color: Theme.secondary
                                }
                                Item { Layout.fillWidth: true }
                            }
                        }
                        // A report: the Safe total and what it means.
                        Column {
                            visible: home.heroState === "report"
                            width: parent.width
                            spacing: 8
                            ShownText {
                                objectName: "homeSafeTotal"
                                text: home.safeText
                                font.pixelSize: Theme.px(60)
                                font.weight: Font.Light
                                color: Theme.safe
                            }
                            ShownText {
                                visible: home.takesYouText.length > 0
                                width: parent.width
                                wrapMode: Text.WordWrap
                                text: home.takesYouText
                                font.pixelSize: Theme.px(15)
                                font.weight: Font.Medium
                                color: Theme.primaryText
                            }
                            ShownText {
                                width: Math.min(parent.width, 600)
                                wrapMode: Text.WordWrap
                                text: home.detailsText
                                color: Theme.secondary
                            }
                            ShownText {
                                objectName: "careNote"
                                visible: home.careNoteText.length > 0
                                width: Math.min(parent.width, 600)
                                wrapMode: Text.WordWrap
                                text: home.careNoteText
                                color: Theme.careful
                            }
                            Row {
                                topPadding: 6
                                spacing: 10
                                ActionButton {
                                    objectName: "cleanSafeButton"
                                    text: "Clean Safe items"
                                    prominent: true
                                    width: Math.max(implicitWidth, 140)
                                    enabled: home.canCleanSafe
                                    onClicked: home.cleanSafe()
                                }
                                ActionButton {
                                    text: "Review everything"
                                    onClicked: home.reviewEverything()
                                }
                            }
                        }
                        // A scan that found nothing to clean says so instead of a zero.
                        Column {
                            visible: home.heroState === "nothing"
                            width: parent.width
                            spacing: 8
                            ShownText {
                                objectName: "homeNothingFound"
                                width: parent.width
                                wrapMode: Text.WordWrap
                                text: "Nothing to clean up."
                                font.pixelSize: Theme.px(36)
                                font.weight: Font.Light
                                color: Theme.primaryText
                            }
                            ShownText {
                                width: Math.min(parent.width, 600)
                                wrapMode: Text.WordWrap
                                text: home.detailsText
                                color: Theme.secondary
                            }
                        }
                        // Before the first scan: the greeting and the first step.
                        Column {
                            visible: home.heroState === "welcome"
                            width: parent.width
                            spacing: 8
                            ShownText {
                                width: parent.width
                                wrapMode: Text.WordWrap
                                text: "Let's see what your disk is holding."
                                font.pixelSize: Theme.px(36)
                                font.weight: Font.Light
                                color: Theme.primaryText
                            }
                            ShownText {
                                width: Math.min(parent.width, 560)
                                wrapMode: Text.WordWrap
                                text: home.welcomeText
                                color: Theme.secondary
                            }
                            Row {
                                topPadding: 6
                                spacing: 10
                                ActionButton {
                                    objectName: "runCareButton"
                                    text: "Run Care"
                                    prominent: true
                                    width: Math.max(implicitWidth, 120)
                                    onClicked: home.care()
                                }
                                ActionButton {
                                    text: "Scan storage only"
                                    onClicked: home.scan()
                                }
                            }
                        }
                    }
                }
            }

            // Delegates reach the controller and the view by id, a scope qmllint of Qt 6.4 cannot follow.
            // qmllint disable unqualified
            // The home volume, its used part split by tier.
            Column {
                width: column.width
                spacing: 10
                RowLayout {
                    width: parent.width
                    ShownText {
                        text: home.volumeName
                        font.pixelSize: Theme.headline
                        font.weight: Font.DemiBold
                        color: Theme.primaryText
                    }
                    Item { Layout.fillWidth: true }
                    ShownText {
                        text: home.diskFigures
                        color: Theme.secondary
                    }
                }
                StackedBar {
                    width: parent.width
                    barHeight: 18
                    readonly property var parts: home.diskSegments
                    segments: parts.map(segment => ({ fraction: segment.fraction, color: view.toneColor(segment.tone) }))
                }
                Row {
                    spacing: 18
                    Repeater {
                        model: home.legend
                        delegate: Legend {
                            required property var modelData
                            dotColor: view.toneColor(modelData.tone)
                            label: modelData.label
                            value: modelData.value
                        }
                    }
                }
            }

            // The six module cards, three to a row at full width.
            Flow {
                id: grid
                readonly property int columns: Math.max(1, Math.floor((column.width + 14) / (256 + 14)))
                readonly property real cardWidth: (column.width - (columns - 1) * 14) / columns
                width: column.width
                spacing: 14
                Repeater {
                    model: home.modules
                    delegate: Card {
                        id: moduleCard
                        required property var modelData
                        objectName: "module-" + modelData.section
                        width: grid.cardWidth
                        border.width: activeFocus ? 2 : 0.5
                        border.color: activeFocus ? Theme.accent : Theme.faded(Theme.separator, 0.5)
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.title
                        Accessible.description: (modelData.hasValue ? modelData.value + ", " : "") + modelData.detail
                        Accessible.focusable: true
                        Accessible.onPressAction: home.open(moduleCard.modelData.section)
                        Keys.onSpacePressed: home.open(moduleCard.modelData.section)
                        Keys.onReturnPressed: home.open(moduleCard.modelData.section)
                        scale: cardHover.hovered ? 1.01 : 1.0
                        Behavior on scale { enabled: !Theme.reduceMotion; SpringAnimation { spring: 5; damping: 0.85 } }
                        Column {
                            width: parent.width
                            spacing: 8
                            height: home.reservesValueRow ? Math.max(implicitHeight, 92) : implicitHeight
                            RowLayout {
                                width: parent.width
                                SymbolChip {
                                    symbol: moduleCard.modelData.symbol
                                    tint: moduleCard.modelData.alert ? Theme.careful : Theme.accent
                                    size: 28
                                }
                                ShownText {
                                    text: moduleCard.modelData.title
                                    font.pixelSize: Theme.headline
                                    font.weight: Font.DemiBold
                                    color: Theme.primaryText
                                }
                                Item { Layout.fillWidth: true }
                                SymbolIcon {
                                    symbol: "chevron.right"
                                    font.pixelSize: Theme.callout
                                    color: Theme.secondary
                                }
                            }
                            ShownText {
                                visible: moduleCard.modelData.hasValue
                                text: moduleCard.modelData.value
                                font.pixelSize: Theme.px(26)
                                color: Theme.primaryText
                            }
                            ShownText {
                                width: parent.width
                                text: moduleCard.modelData.detail
                                wrapMode: Text.WordWrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font.pixelSize: Theme.callout
                                color: moduleCard.modelData.alert ? Theme.careful : Theme.secondary
                            }
                        }
                        HoverHandler { id: cardHover }
                        TapHandler { onTapped: home.open(moduleCard.modelData.section) }
                    }
                }
            }

            // qmllint enable unqualified

            Row {
                visible: home.lastCleanText.length > 0
                spacing: 6
                SymbolIcon {
                    symbol: "checkmark.circle"
                    color: Theme.safe
                }
                ShownText {
                    text: home.lastCleanText
                    color: Theme.safe
                }
            }
        }
    }
}
