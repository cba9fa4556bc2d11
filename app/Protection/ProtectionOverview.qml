import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The Overview tab: the status hero with the scan buttons or the running scan, the engine,
// start-up and quarantine cards, the signing inspector and the sandbox promise.
Item {
    id: overview
    required property ProtectionOverviewController protection
    // The screen's frame, whose tabs the cards open.
    required property ProtectionScreenController screen
    readonly property var facts: protection.overview
    readonly property var live: protection.live

    function roleColor(role: string): color {
        return role === "careful" ? Theme.careful : role === "review" ? Theme.review
             : role === "safe" ? Theme.safe : role === "accent" ? Theme.accent : Theme.secondary
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: Math.min(980, scroller.availableWidth - 56)
            x: Math.max(28, (scroller.availableWidth - width) / 2)
            y: 28
            spacing: 20

            // The hero.
            HeroCard {
                Layout.fillWidth: true
                RowLayout {
                    width: parent.width
                    spacing: 24
                    Item {
                        Layout.alignment: Qt.AlignVCenter
                        implicitWidth: 84
                        implicitHeight: 84
                        Rectangle {
                            anchors.fill: parent
                            radius: 42
                            color: Theme.faded(overview.roleColor(overview.facts.color), 0.14)
                        }
                        ProgressRing {
                            visible: overview.facts.scanning
                            anchors.centerIn: parent
                            size: 84
                            lineWidth: 4
                            fraction: overview.live.fraction
                        }
                        SymbolIcon {
                            objectName: "statusSymbol"
                            anchors.centerIn: parent
                            symbol: overview.facts.symbol
                            font.pixelSize: Theme.px(40)
                            color: overview.roleColor(overview.facts.color)
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        visible: !overview.facts.scanning
                        ShownText {
                            objectName: "kicker"
                            text: overview.facts.kicker
                            font.pixelSize: Theme.body
                            font.weight: Font.DemiBold
                            font.letterSpacing: 0.6
                            color: overview.roleColor(overview.facts.color)
                        }
                        ShownText {
                            objectName: "headline"
                            Layout.fillWidth: true
                            text: overview.facts.headline
                            font.pixelSize: Theme.px(30)
                            font.weight: Font.Light
                            wrapMode: Text.WordWrap
                            color: Theme.primaryText
                        }
                        ShownText {
                            objectName: "subline"
                            Layout.fillWidth: true
                            text: overview.facts.subline
                            maximumLineCount: 2
                            wrapMode: Text.WordWrap
                            elide: Text.ElideRight
                            color: Theme.secondary
                        }
                        Flow {
                            Layout.fillWidth: true
                            Layout.topMargin: 4
                            spacing: 10
                            PushButton {
                                objectName: "quickScanButton"
                                text: "Quick scan"
                                highlighted: true
                                implicitWidth: Math.max(110, implicitContentWidth + leftPadding + rightPadding)
                                enabled: overview.facts.engineAvailable
                                ToolTip.visible: hovered
                                ToolTip.text: "Downloads, Desktop, temporary files, and every program a startup item launches. Under a minute."
                                onClicked: overview.protection.quickScan()
                            }
                            PushButton {
                                objectName: "fullScanButton"
                                text: "Full scan"
                                enabled: overview.facts.engineAvailable
                                ToolTip.visible: hovered
                                ToolTip.text: "Your whole home folder and Applications. A few minutes."
                                onClicked: overview.protection.fullScan()
                            }
                            PushButton {
                                visible: overview.facts.installCommand !== ""
                                text: "Copy install command"
                                onClicked: overview.protection.copyInstallCommand()
                            }
                            PushButton {
                                objectName: "reviewButton"
                                visible: overview.facts.showReview
                                text: overview.facts.reviewTitle
                                onClicked: overview.screen.selectTab("Scan results")
                            }
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        visible: overview.facts.scanning
                        ShownText {
                            text: overview.facts.scanKicker
                            font.pixelSize: Theme.body
                            font.weight: Font.DemiBold
                            font.letterSpacing: 0.6
                            color: Theme.accent
                        }
                        RowLayout {
                            spacing: 8
                            ShownText {
                                objectName: "filesChecked"
                                text: overview.live.files
                                font.pixelSize: Theme.px(40)
                                font.weight: Font.Light
                                color: Theme.primaryText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text + " files checked"
                            }
                            ShownText {
                                Layout.alignment: Qt.AlignBaseline
                                text: "files checked"
                                color: Theme.secondary
                            }
                        }
                        ShownText {
                            text: overview.live.estimate
                            font.pixelSize: Theme.body
                            color: Theme.secondary
                        }
                        ShownText {
                            Layout.fillWidth: true
                            Layout.maximumWidth: 520
                            text: overview.live.folder
                            font.pixelSize: Theme.caption
                            elide: Text.ElideMiddle
                            color: Theme.faded(Theme.secondary, 0.8)
                        }
                        RowLayout {
                            Layout.topMargin: 4
                            spacing: 10
                            PushButton {
                                objectName: "stopButton"
                                text: "Stop"
                                onClicked: overview.protection.stopScan()
                            }
                            ShownText {
                                visible: overview.facts.foundSoFar.length > 0
                                text: overview.facts.foundSoFar
                                color: Theme.careful
                            }
                        }
                    }
                }
            }

            GridLayout {
                Layout.fillWidth: true
                columns: 2
                columnSpacing: 14
                rowSpacing: 14

                // Apple's rules through YARA-X.
                Card {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    ColumnLayout {
                        width: parent.width
                        spacing: 8
                        CardHeader { symbol: "applelogo"; title: "The system's malware rules"; tint: Theme.accent }
                        ShownText {
                            visible: overview.facts.yaraFound
                            text: overview.facts.xprotectLine
                            font.pixelSize: Theme.body
                            color: Theme.primaryText
                        }
                        ShownText {
                            visible: overview.facts.yaraFound
                            Layout.fillWidth: true
                            text: overview.facts.xprotectAge
                            font.pixelSize: Theme.caption
                            wrapMode: Text.WordWrap
                            color: Theme.secondary
                        }
                        ShownText {
                            visible: !overview.facts.yaraFound
                            Layout.fillWidth: true
                            textFormat: Text.StyledText
                            text: overview.facts.yaraHint
                            font.pixelSize: Theme.body
                            wrapMode: Text.WordWrap
                            color: Theme.review
                        }
                    }
                }

                // ClamAV.
                Card {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    ColumnLayout {
                        width: parent.width
                        spacing: 8
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 10
                            CardHeader { Layout.fillWidth: true; symbol: "ladybug"; title: "ClamAV"; tint: Theme.accent }
                            ToggleSwitch {
                                objectName: "useClamSwitch"
                                visible: overview.facts.clamState === "ready"
                                checked: overview.facts.useClam
                                Accessible.name: "Use in scans"
                                // Shows the stored choice, not the flip, until the controller has it.
                                onToggled: {
                                    const wanted = checked
                                    checked = Qt.binding(() => overview.facts.useClam)
                                    overview.protection.setUseClam(wanted)
                                }
                            }
                        }
                        ShownText {
                            visible: overview.facts.clamState !== "ready"
                            Layout.fillWidth: true
                            textFormat: Text.StyledText
                            text: overview.facts.clamState === "notInstalled"
                                  ? "Optional second engine. Install with <code>sudo apt install clamav</code>."
                                  : "Optional second engine. Off until you download its signatures (about 300 MB)."
                            font.pixelSize: Theme.body
                            wrapMode: Text.WordWrap
                            color: Theme.secondary
                        }
                        ShownText {
                            visible: overview.facts.clamState === "ready"
                            text: overview.facts.clamSignatures
                            font.pixelSize: Theme.body
                            color: Theme.primaryText
                        }
                        RowLayout {
                            visible: overview.facts.clamState === "ready"
                            PushButton {
                                text: "Update"
                                enabled: !overview.facts.clamUpdating
                                onClicked: overview.protection.updateClam()
                            }
                            PushButton {
                                text: "Remove"
                                flat: true
                                enabled: !overview.facts.clamUpdating
                                onClicked: overview.protection.removeClam()
                            }
                        }
                        PushButton {
                            visible: overview.facts.clamState === "notReady"
                            text: "Download signatures"
                            enabled: !overview.facts.clamUpdating
                            onClicked: overview.protection.updateClam()
                        }
                        BusyIndicator {
                            visible: overview.facts.clamUpdating
                            running: visible
                            implicitWidth: 20
                            implicitHeight: 20
                        }
                        ShownText {
                            visible: overview.facts.clamMessage.length > 0
                            Layout.fillWidth: true
                            text: overview.facts.clamMessage
                            font.pixelSize: Theme.caption
                            maximumLineCount: 2
                            wrapMode: Text.WordWrap
                            elide: Text.ElideRight
                            color: Theme.secondary
                        }
                    }
                }

                // Start-up items: the whole card opens their tab.
                Card {
                    objectName: "startupCard"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    Accessible.role: Accessible.Button
                    Accessible.name: "Startup items"
                    Accessible.onPressAction: overview.screen.selectTab("Startup items")
                    activeFocusOnTab: true
                    Keys.onSpacePressed: overview.screen.selectTab("Startup items")
                    TapHandler { onTapped: overview.screen.selectTab("Startup items") }
                    ColumnLayout {
                        width: parent.width
                        spacing: 8
                        CardHeader {
                            symbol: "power"
                            title: "Startup items"
                            tint: overview.roleColor(overview.facts.startupChip)
                            chevron: true
                        }
                        BusyIndicator {
                            visible: overview.facts.startupBusy
                            running: visible
                            implicitWidth: 20
                            implicitHeight: 20
                        }
                        ShownText {
                            visible: !overview.facts.startupBusy
                            text: overview.facts.startupCount
                            font.pixelSize: Theme.body
                            color: Theme.primaryText
                        }
                        ShownText {
                            visible: !overview.facts.startupBusy
                            text: overview.facts.startupUnusual
                            font.pixelSize: Theme.caption
                            font.weight: overview.facts.startupColor === "secondary" ? Font.Normal : Font.DemiBold
                            color: overview.roleColor(overview.facts.startupColor)
                        }
                    }
                }

                // Quarantine: the whole card opens its tab.
                Card {
                    objectName: "quarantineCard"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    Accessible.role: Accessible.Button
                    Accessible.name: "Quarantine"
                    Accessible.onPressAction: overview.screen.selectTab("Quarantine")
                    activeFocusOnTab: true
                    Keys.onSpacePressed: overview.screen.selectTab("Quarantine")
                    TapHandler { onTapped: overview.screen.selectTab("Quarantine") }
                    ColumnLayout {
                        width: parent.width
                        spacing: 8
                        CardHeader { symbol: "lock.square"; title: "Quarantine"; tint: Theme.accent; chevron: true }
                        ShownText {
                            text: overview.facts.quarantineCount
                            font.pixelSize: Theme.body
                            color: Theme.primaryText
                        }
                        ShownText {
                            Layout.fillWidth: true
                            text: "Anything quarantined is locked and can be restored."
                            font.pixelSize: Theme.caption
                            wrapMode: Text.WordWrap
                            color: Theme.secondary
                        }
                    }
                }
            }

            SigningInspectorCard {
                Layout.fillWidth: true
                protection: overview.protection
            }

            RowLayout {
                spacing: 6
                SymbolIcon { symbol: "lock.shield"; font.pixelSize: Theme.body; color: Theme.secondary }
                ShownText {
                    text: "Scanners run sandboxed: no network, no permission to change files."
                    font.pixelSize: Theme.caption
                    color: Theme.secondary
                }
            }
            Item { implicitHeight: 8 }
        }
    }
}
