import QtQuick
import Quillmar
import QtQuick.Layouts

// The Clutter screen: the three panes behind one tab control, each showing its scan's progress,
// its introduction, its empty result or its findings with the trash bar. Every text comes from
// the controller; results and ticks live in the clutter model, so they outlive the screen.
Item {
    id: view

    ClutterController { id: clutter }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight
            ScreenHeader {
                id: header
                anchors.fill: parent
                title: "Clutter"
            }
            // The panes' tabs sit in the middle of the bar, as a toolbar's centre item.
            SegmentedTabs {
                objectName: "clutterTabs"
                anchors.centerIn: parent
                segmentWidth: 132
                items: clutter.tabItems
                selection: clutter.tab
                onSelected: value => clutter.tab = value
            }
        }

        ProgressPane {
            visible: clutter.paneState === "scanning"
            Layout.fillWidth: true
            Layout.fillHeight: true
            title: clutter.progressTitle
            counts: clutter.progressCounts
            path: clutter.progressPath
            onCancelled: clutter.cancel()
        }
        EmptyState {
            objectName: "introState"
            visible: clutter.paneState === "intro"
            Layout.fillWidth: true
            Layout.fillHeight: true
            symbol: clutter.introSymbol
            title: clutter.introTitle
            message: clutter.introMessage
            actionTitle: "Scan"
            hasAction: true
            onActionTriggered: clutter.scan()

            // The extra folder for the duplicate search, under the introduction.
            ExtraFolderPicker {
                visible: clutter.tab === "Duplicates"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 40
                controller: clutter
            }
        }
        EmptyState {
            objectName: "nothingState"
            visible: clutter.paneState === "nothing"
            Layout.fillWidth: true
            Layout.fillHeight: true
            symbol: "checkmark.circle"
            title: clutter.nothingTitle
            message: clutter.nothingMessage
            actionTitle: "Scan again"
            hasAction: true
            onActionTriggered: clutter.scan()
        }
        LargeFilesPane {
            visible: clutter.paneState === "results" && clutter.tab === "Large & old"
            Layout.fillWidth: true
            Layout.fillHeight: true
            controller: clutter
        }
        DuplicatesPane {
            visible: clutter.paneState === "results" && clutter.tab === "Duplicates"
            Layout.fillWidth: true
            Layout.fillHeight: true
            controller: clutter
        }
        SimilarPane {
            visible: clutter.paneState === "results" && clutter.tab === "Similar photos"
            Layout.fillWidth: true
            Layout.fillHeight: true
            controller: clutter
        }
        TrashBar {
            visible: clutter.paneState === "results"
            Layout.fillWidth: true
            countText: clutter.trashCount
            freesText: clutter.trashFrees
            note: clutter.trashNote
            canReview: clutter.trashEnabled
            onReview: clutter.reviewAndTrash()
        }
    }
}
