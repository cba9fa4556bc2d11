import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The Privacy tab: what the browsers and the system keep, by browser, ticked for the
// review-and-clean sheet.
Item {
    id: tab
    required property PrivacyController protection
    readonly property var facts: protection.privacy

    ScanningState {
        anchors.fill: parent
        visible: tab.facts.state === "loading"
        title: "Measuring browser data…"
        filesText: "0"
    }
    EmptyState {
        anchors.fill: parent
        visible: tab.facts.state === "intro"
        symbol: "hand.raised"
        title: "Browser history, cookies and caches"
        message: "See what Chrome, Brave, Arc, Edge, Firefox and Safari keep, per profile, and clear what you choose. Bookmarks and passwords are never touched."
        actionTitle: "Check"
        hasAction: true
        onActionTriggered: tab.protection.checkPrivacy()
    }
    EmptyState {
        anchors.fill: parent
        visible: tab.facts.state === "empty"
        symbol: "checkmark.circle"
        title: "Nothing to clear"
        message: "No browser data found."
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: tab.facts.state === "list" || tab.facts.state === "empty"

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            Layout.rightMargin: 16
            Item { Layout.fillWidth: true }
            PushButton {
                objectName: "checkAgainPrivacy"
                text: "Check again"
                onClicked: tab.protection.checkPrivacy()
            }
        }

        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: tab.facts.state === "list"
            clip: true
            model: tab.facts.sections
            activeFocusOnTab: true
            ScrollBar.vertical: ScrollBar {}
            // Delegates reach the view's ids, which qmllint cannot follow into them.
            // qmllint disable unqualified
            delegate: ColumnLayout {
                id: section
                required property var modelData
                width: list.width
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 12
                    Layout.bottomMargin: 4
                    Accessible.role: Accessible.Heading
                    Accessible.name: section.modelData.title
                    ShownText { text: section.modelData.title; font.pixelSize: Theme.headline; font.weight: Font.DemiBold; color: Theme.primaryText }
                    ShownText {
                        visible: section.modelData.running
                        text: "Open now — quit it before clearing"
                        font.pixelSize: Theme.caption
                        color: Theme.review
                    }
                    Item { Layout.fillWidth: true }
                    SizeText { bytesText: section.modelData.size }
                }
                Repeater {
                    model: section.modelData.rows
                    delegate: RowLayout {
                        id: row
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        Layout.topMargin: 2
                        Layout.bottomMargin: 2
                        spacing: 8
                        Accessible.role: Accessible.ListItem
                        Accessible.name: modelData.title + ", " + modelData.size
                        TickBox {
                            tickState: row.modelData.ticked ? "on" : "off"
                            label: "Select " + row.modelData.title
                            onToggled: tab.protection.togglePrivacy(row.modelData.id)
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            ShownText { Layout.fillWidth: true; text: row.modelData.title; elide: Text.ElideRight; color: Theme.primaryText }
                            ShownText {
                                Layout.fillWidth: true
                                text: row.modelData.explanation
                                font.pixelSize: Theme.caption
                                maximumLineCount: 2
                                wrapMode: Text.WordWrap
                                elide: Text.ElideRight
                                color: Theme.secondary
                            }
                        }
                        TierBadge { tier: row.modelData.tier }
                        SizeText { Layout.preferredWidth: 80; horizontalAlignment: Text.AlignRight; bytesText: row.modelData.size }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            visible: tab.facts.state === "list"
            implicitHeight: bar.implicitHeight + 20
            color: Theme.sidebar
            RowLayout {
                id: bar
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                ShownText { objectName: "privacySelection"; text: tab.facts.selectionText; color: Theme.secondary }
                PushButton { text: "Select caches"; flat: true; onClicked: tab.protection.selectCaches() }
                Item { Layout.fillWidth: true }
                // The screen's default action, in the same prominent button as on every screen.
                ActionButton {
                    objectName: "privacyReview"
                    Layout.minimumWidth: 110
                    // "&" marks a shortcut letter in a button's text; "&&" shows the sign itself.
                    text: "Review && Clean"
                    prominent: true
                    enabled: tab.facts.canReview
                    onClicked: tab.protection.reviewPrivacy()
                }
            }
        }
    }
}
