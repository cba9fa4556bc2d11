import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The Protection screen: five tabs over the overview, the start-up items, the scan results, the
// privacy traces and the quarantine; the model's error text as an alert, and the confirmations
// of quarantining, switching off and deleting.
Item {
    id: view

    ProtectionController { id: controller }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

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

    // The dialogs follow the controller: it decides when they show, any dismissal tells it.
    function follow() {
        if (controller.alertVisible && !alert.visible) alert.open()
        else if (!controller.alertVisible && alert.visible) alert.close()
        if (controller.confirmation.visible && !confirmation.visible) confirmation.open()
        else if (!controller.confirmation.visible && confirmation.visible) confirmation.close()
    }
    Connections {
        target: controller
        function onAlertChanged() { view.follow() }
        function onConfirmationChanged() { view.follow() }
    }
    Component.onCompleted: follow()

    Component { id: overviewTab; ProtectionOverview { protection: controller } }
    Component { id: startupTab; StartupItemsView { protection: controller } }
    Component { id: resultsTab; ScanResultsView { protection: controller } }
    Component { id: privacyTab; PrivacyView { protection: controller } }
    Component { id: quarantineTab; QuarantineView { protection: controller } }

    Dialog {
        id: alert
        objectName: "protectionAlert"
        title: "Quillmar"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(420, view.width - 40)
        closePolicy: Popup.CloseOnEscape
        Label {
            width: parent.width
            wrapMode: Text.WordWrap
            text: controller.alertText
        }
        footer: DialogButtonBox {
            Button {
                text: "OK"
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onClosed: controller.closeAlert()
    }

    Dialog {
        id: confirmation
        objectName: "protectionConfirmation"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(460, view.width - 40)
        title: controller.confirmation.visible ? controller.confirmation.title : ""
        closePolicy: Popup.CloseOnEscape
        Label {
            width: parent.width
            wrapMode: Text.WordWrap
            text: controller.confirmation.visible ? controller.confirmation.message : ""
        }
        footer: DialogButtonBox {
            Button {
                objectName: "confirmCancel"
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "confirmAction"
                text: controller.confirmation.visible ? controller.confirmation.action : ""
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                palette.buttonText: controller.confirmation.destructive ? Theme.careful : Theme.primaryText
            }
        }
        onAccepted: controller.confirm()
        onRejected: controller.dismissConfirmation()
    }
}
