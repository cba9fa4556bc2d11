import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The activity history: what the cleaner freed in all, this month and per day or week, what
// could not be removed, the space per kind and every removal by day, searchable.
Item {
    id: view

    ActivityController { id: activity }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ScreenHeader {
            Layout.fillWidth: true
            title: "Activity"
            TextField {
                objectName: "historySearch"
                Layout.preferredWidth: 220
                placeholderText: "Search history"
                text: activity.search
                onTextEdited: activity.search = text
            }
        }

        EmptyState {
            visible: activity.empty
            Layout.fillWidth: true
            Layout.fillHeight: true
            symbol: "clock.arrow.circlepath"
            title: "Nothing cleaned yet"
            message: "Everything Quillmar removes is recorded here, with what it freed and anything that failed."
        }

        Flickable {
            id: page
            visible: !activity.empty
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: column.implicitHeight + 56
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Column {
                id: column
                readonly property real columnWidth: Math.min(page.width - 56, 924)
                x: (page.width - columnWidth) / 2
                y: 28
                width: columnWidth
                spacing: 20

                HeroCard {
                    width: column.width
                    RowLayout {
                        width: parent.width
                        spacing: 28
                        QuillmarMark { size: 72; tile: true }
                        Column {
                            Layout.fillWidth: true
                            spacing: 6
                            ShownText {
                                text: "FREED WITH QUILLMAR"
                                font.pixelSize: Theme.body
                                font.weight: Font.DemiBold
                                font.letterSpacing: 0.6
                                color: Theme.accent
                            }
                            ShownText {
                                objectName: "freedAll"
                                text: activity.freedAllText
                                font.pixelSize: Theme.px(48)
                                font.weight: Font.Light
                                color: Theme.primaryText
                            }
                            ShownText {
                                text: activity.summaryText
                                color: Theme.secondary
                            }
                        }
                        Column {
                            spacing: 12
                            Column {
                                visible: activity.trashedAllText.length > 0
                                spacing: 2
                                ShownText { anchors.right: parent.right; text: "Moved to the Trash"; font.pixelSize: 11; color: Theme.secondary }
                                ShownText {
                                    objectName: "trashedAll"
                                    anchors.right: parent.right
                                    text: activity.trashedAllText
                                    font.pixelSize: 15
                                    font.weight: Font.Medium
                                    color: Theme.primaryText
                                }
                            }
                            Column {
                                spacing: 2
                                ShownText { anchors.right: parent.right; text: "This month"; font.pixelSize: Theme.caption; color: Theme.secondary }
                                ShownText { anchors.right: parent.right; text: activity.monthText; font.pixelSize: Theme.px(15); font.weight: Font.Medium; color: Theme.primaryText }
                            }
                            Column {
                                visible: activity.biggestSource.length > 0
                                spacing: 2
                                ShownText { anchors.right: parent.right; text: "Biggest source"; font.pixelSize: Theme.caption; color: Theme.secondary }
                                ShownText { anchors.right: parent.right; text: activity.biggestSource; font.pixelSize: Theme.px(15); font.weight: Font.Medium; color: Theme.primaryText }
                            }
                        }
                    }
                }

                // Delegates and accessories reach the controller by id, a scope qmllint of Qt 6.4 cannot follow.
                // qmllint disable unqualified
                SectionCard {
                    width: column.width
                    title: "Space freed"
                    symbol: "chart.bar.fill"
                    subtitle: activity.chartSubtitle
                    accessory: Component {
                        SegmentedTabs {
                            compact: true
                            segmentWidth: 70
                            items: [{ value: false, title: "Days" }, { value: true, title: "Weeks" }]
                            selection: activity.byWeek
                            onSelected: value => activity.byWeek = value
                        }
                    }
                    ActivityChart {
                        objectName: "activityChart"
                        width: parent.width
                        height: 160
                        bars: activity.bars
                        ticks: activity.ticks
                    }
                }

                SectionCard {
                    visible: activity.hasFailures
                    width: column.width
                    title: "Couldn't be removed"
                    symbol: "exclamationmark.triangle"
                    subtitle: activity.failuresSubtitle
                    accessory: Component {
                        PushButton {
                            visible: activity.failuresButton.length > 0
                            flat: true
                            text: activity.failuresButton
                            onClicked: activity.toggleFailures()
                        }
                    }
                    Repeater {
                        model: activity.failures
                        delegate: Column {
                            id: failure
                            required property var modelData
                            required property int index
                            width: column.width - 32
                            topPadding: 7
                            bottomPadding: 7
                            spacing: 2
                            ShownText {
                                width: parent.width
                                text: failure.modelData.title
                                elide: Text.ElideMiddle
                                color: Theme.primaryText
                            }
                            TextEdit {
                                width: parent.width
                                readOnly: true
                                selectByMouse: true
                                wrapMode: Text.WordWrap
                                text: failure.modelData.message
                                font.pixelSize: Theme.caption
                                color: Theme.secondary
                            }
                            Rectangle {
                                visible: failure.index < activity.failures.length - 1
                                width: parent.width
                                height: 1
                                color: Theme.faded(Theme.separator, 0.6)
                            }
                        }
                    }
                }

                Row {
                    width: column.width
                    spacing: 14
                    readonly property real half: (column.width - 14) / 2

                    SectionCard {
                        visible: activity.categories.length > 0
                        width: parent.half
                        title: "By kind"
                        symbol: "square.stack.3d.up"
                        Column {
                            width: parent.width
                            spacing: 12
                            Repeater {
                                model: activity.categories
                                delegate: Column {
                                    id: kind
                                    required property var modelData
                                    width: parent.width
                                    spacing: 5
                                    RowLayout {
                                        width: parent.width
                                        spacing: 8
                                        SymbolIcon {
                                            Layout.preferredWidth: 18
                                            symbol: kind.modelData.symbol
                                            color: Theme.accent
                                        }
                                        ShownText {
                                            Layout.fillWidth: true
                                            text: kind.modelData.name
                                            elide: Text.ElideRight
                                            font.pixelSize: Theme.callout
                                            color: Theme.primaryText
                                        }
                                        ShownText { text: kind.modelData.bytes; font.pixelSize: Theme.callout; color: Theme.primaryText }
                                        ShownText {
                                            Layout.preferredWidth: 34
                                            horizontalAlignment: Text.AlignRight
                                            text: kind.modelData.share
                                            font.pixelSize: Theme.caption
                                            color: Theme.secondary
                                        }
                                    }
                                    Meter {
                                        x: 26
                                        width: parent.width - 26
                                        fraction: kind.modelData.fraction
                                        barHeight: 5
                                    }
                                }
                            }
                        }
                    }

                    SectionCard {
                        width: activity.categories.length > 0 ? parent.half : column.width
                        title: "Recent"
                        symbol: "clock.arrow.circlepath"
                        accessory: Component {
                            PushButton {
                                visible: activity.recentButton.length > 0
                                flat: true
                                text: activity.recentButton
                                onClicked: activity.toggleRecent()
                            }
                        }
                        Column {
                            id: recent
                            width: parent.width
                            spacing: 12
                            Repeater {
                                model: activity.recentGroups
                                delegate: Column {
                                    id: day
                                    required property var modelData
                                    width: recent.width
                                    ShownText {
                                        bottomPadding: 4
                                        text: day.modelData.heading
                                        font.pixelSize: Theme.caption
                                        font.weight: Font.DemiBold
                                        color: Theme.secondary
                                    }
                                    Repeater {
                                        model: day.modelData.rows
                                        delegate: Column {
                                            id: entry
                                            required property var modelData
                                            required property int index
                                            width: day.width
                                            RowLayout {
                                                width: parent.width
                                                height: Math.max(26, entryText.implicitHeight + 10)
                                                spacing: 10
                                                Accessible.role: Accessible.ListItem
                                                Accessible.name: entry.modelData.title + ", " + entry.modelData.size
                                                Accessible.description: entry.modelData.help
                                                SymbolIcon {
                                                    Layout.preferredWidth: 16
                                                    symbol: entry.modelData.symbol
                                                    font.pixelSize: Theme.callout
                                                    color: Theme.secondary
                                                }
                                                // The title, and where the item lay, as the item lists show it:
                                                // two removals of the same kind differ by their project.
                                                Column {
                                                    id: entryText
                                                    Layout.fillWidth: true
                                                    spacing: 1
                                                    ToolTip.visible: rowHover.hovered
                                                    ToolTip.text: entry.modelData.help
                                                    HoverHandler { id: rowHover }
                                                    ShownText {
                                                        width: parent.width
                                                        text: entry.modelData.title
                                                        elide: Text.ElideMiddle
                                                        font.pixelSize: Theme.callout
                                                        color: Theme.primaryText
                                                    }
                                                    ShownText {
                                                        visible: text.length > 0
                                                        width: parent.width
                                                        text: entry.modelData.place
                                                        elide: Text.ElideMiddle
                                                        font.pixelSize: Theme.caption
                                                        color: Theme.secondary
                                                    }
                                                }
                                                ShownText { text: entry.modelData.size; font.pixelSize: Theme.callout; color: Theme.secondary }
                                            }
                                            Rectangle {
                                                visible: entry.index < day.modelData.rows.length - 1
                                                x: 26
                                                width: parent.width - 26
                                                height: 1
                                                color: Theme.faded(Theme.separator, 0.6)
                                            }
                                        }
                                    }
                                }
                            }
                            ShownText {
                                visible: activity.recentGroups.length === 0
                                text: "No matches."
                                color: Theme.secondary
                            }
                        }
                    }
                }
            }
        }
        // qmllint enable unqualified
    }
}
