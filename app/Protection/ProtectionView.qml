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

    // What the open confirmation asks; its fields are the controller's.
    readonly property var asking: controller.confirmation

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
        function onConfirmationChanged() { view.follow() }
    }
    Component.onCompleted: follow()

    // The tabs' views reach the controller by its id, which qmllint cannot follow into them.
    // qmllint disable unqualified
    Component { id: overviewTab; ProtectionOverview { protection: controller } }
    Component { id: startupTab; StartupItemsView { protection: controller } }
    Component { id: resultsTab; ScanResultsView { protection: controller } }
    Component { id: privacyTab; PrivacyView { protection: controller } }
    Component { id: quarantineTab; QuarantineView { protection: controller } }
    // qmllint enable unqualified

    Dialog {
        id: alert
        objectName: "protectionAlert"
        title: "Quillmar"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(420, view.width - 40)
        closePolicy: Popup.CloseOnEscape
        ShownText {
            width: parent.width
            wrapMode: Text.WordWrap
            color: Theme.primaryText
            text: controller.alertText
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            padding: 12
            spacing: 8
            PushButton {
                text: "OK"
                highlighted: true
                onClicked: alert.close()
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
        title: view.asking.visible ? view.asking.title : ""
        closePolicy: Popup.CloseOnEscape
        ShownText {
            width: parent.width
            wrapMode: Text.WordWrap
            color: Theme.primaryText
            text: view.asking.visible ? view.asking.message : ""
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            padding: 12
            spacing: 8
            PushButton {
                objectName: "confirmAction"
                text: view.asking.visible ? view.asking.action : ""
                palette.buttonText: view.asking.destructive ? Theme.careful : Theme.primaryText
                onClicked: confirmation.accept()
            }
            PushButton {
                objectName: "confirmCancel"
                text: "Cancel"
                focus: true
                onClicked: confirmation.reject()
            }
        }
        onAccepted: controller.confirm()
        onRejected: controller.dismissConfirmation()
    }
}
