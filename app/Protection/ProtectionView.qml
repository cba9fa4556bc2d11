import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The Protection screen: five tabs over the overview, the start-up items, the scan results, the
// privacy traces and the quarantine, each with a controller of its own that lives as long as the
// screen and knows whether its tab is shown; the model's error text as an alert, and the
// confirmations of quarantining, switching off and deleting, which the shown tab asks.
Item {
    id: view

    ProtectionScreenController { id: controller }
    ProtectionOverviewController { id: overviewController }
    StartupItemsController { id: startupController; active: controller.tab === "Startup items" }
    ScanResultsController { id: resultsController; active: controller.tab === "Scan results" }
    PrivacyController { id: privacyController; active: controller.tab === "Privacy" }
    QuarantineController { id: quarantineController; active: controller.tab === "Quarantine" }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The screen's title, in the same header as every other screen.
        ScreenHeader {
            Layout.fillWidth: true
            title: "Protection"
        }
        SegmentedTabs {
            objectName: "protectionTabs"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            items: controller.tabs
            selection: controller.tab
            segmentWidth: 128
            onSelected: value => controller.selectTab(value)
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.faded(Theme.separator, 0.6)
        }
        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: controller.tab === "Startup items" ? startupTab
                           : controller.tab === "Scan results" ? resultsTab
                           : controller.tab === "Privacy" ? privacyTab
                           : controller.tab === "Quarantine" ? quarantineTab : overviewTab
        }
    }

    // The shown tab's controller, when that tab asks before it acts; what it asks, with the
    // fields its controller gives.
    readonly property var asker: controller.tab === "Startup items" ? startupController
                               : controller.tab === "Scan results" ? resultsController
                               : controller.tab === "Quarantine" ? quarantineController : null
    readonly property var asking: view.asker ? view.asker.confirmation : ({ visible: false })
    onAskingChanged: view.follow()

    // The dialogs follow the controller: it decides when they show, any dismissal tells it.
    function follow() {
        if (controller.alertVisible && !alert.visible) alert.open()
        else if (!controller.alertVisible && alert.visible) alert.close()
        if (view.asking.visible && !confirmation.visible) confirmation.open()
        else if (!view.asking.visible && confirmation.visible) confirmation.close()
    }
    Connections {
        target: controller
        function onAlertChanged() { view.follow() }
    }
    Component.onCompleted: follow()

    // The tabs' views reach the controller by its id, which qmllint cannot follow into them.
    // qmllint disable unqualified
    Component { id: overviewTab; ProtectionOverview { protection: overviewController; screen: controller } }
    Component { id: startupTab; StartupItemsView { protection: startupController } }
    Component { id: resultsTab; ScanResultsView { protection: resultsController } }
    Component { id: privacyTab; PrivacyView { protection: privacyController } }
    Component { id: quarantineTab; QuarantineView { protection: quarantineController } }
    // qmllint enable unqualified

    SheetDialog {
        id: alert
        objectName: "protectionAlert"
        title: "Quillmar"
        message: controller.alertText
        PushButton {
            text: "OK"
            prominent: true
            onClicked: alert.close()
        }
        onClosed: controller.closeAlert()
    }

    // Names the item it acts on (the title says which), as every confirmation does.
    SheetDialog {
        id: confirmation
        objectName: "protectionConfirmation"
        title: view.asking.visible ? view.asking.title : ""
        message: view.asking.visible ? view.asking.message : ""
        PushButton {
            objectName: "confirmAction"
            text: view.asking.visible ? view.asking.action : ""
            destructive: view.asking.destructive === true
            prominent: true
            onClicked: confirmation.accept()
        }
        PushButton {
            objectName: "confirmCancel"
            text: "Cancel"
            focus: true
            onClicked: confirmation.reject()
        }
        onAccepted: if (view.asker) view.asker.confirm()
        onRejected: if (view.asker) view.asker.dismissConfirmation()
    }
}
