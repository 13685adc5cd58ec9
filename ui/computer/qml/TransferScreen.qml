import QtQuick
import Tandrel.Ui
import QtQuick.Layouts

// The computer mode: a header, the discovery notice, the screen that the tab and the send's
// phase choose, and the tab bar, in a frame at most 480 wide; over it the help, pairing-link and
// scanned-computer dialogs. Its tab and dialogs start afresh each time it is made.
TandrelTheme {
    id: screen

    property TransferApp app

    anchors.fill: parent

    TransferRoot {
        id: root
        app: screen.app
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.white
    }

    component TabCell: Item {
        id: cell

        property int icon
        property string label
        property bool selected

        signal activated()

        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.fillHeight: true
        Accessible.role: Accessible.PageTab
        Accessible.name: label
        Accessible.selected: selected

        // Its ring inside the cell: the tab bar meets the divider above and the window's edge
        // below.
        ClickArea {
            anchors.fill: parent
            ringOffset: -2
            Accessible.ignored: true
            onClicked: cell.activated()
        }
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 4

            AssetIcon {
                Layout.alignment: Qt.AlignHCenter
                icon: cell.icon
            }
            TandrelText {
                Layout.fillWidth: false
                Layout.alignment: Qt.AlignHCenter
                role: TextRole.LABEL_MEDIUM
                color: cell.selected ? Theme.colors.accent : Theme.colors.secondary
                text: cell.label
            }
        }
    }

    ColumnLayout {
        id: frame
        objectName: "frame"
        width: Math.min(parent.width, 480)
        height: parent.height
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 50
            Layout.fillHeight: false
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            spacing: 8

            AssetIcon {
                Layout.alignment: Qt.AlignVCenter
                icon: TandrelIcon.Transfer
            }
            TandrelText {
                Layout.alignment: Qt.AlignVCenter
                role: TextRole.TITLE_MEDIUM
                text: "Tandrel"
            }
            TextButton {
                id: helpButton
                objectName: "helpButton"
                Layout.alignment: Qt.AlignVCenter
                text: "Yardım"
                contentItem: TandrelText {
                    role: TextRole.BODY_SMALL
                    color: Theme.colors.secondary
                    text: helpButton.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: root.openHelp()
            }
        }
        TandrelDivider {}
        DiscoveryNotice {
            objectName: "discoveryNotice"
            status: screen.app ? screen.app.discovery : DiscoveryStatus.STOPPED
            onAction: screen.app.openSettings()
        }
        // One screen at a time, chosen by the tab and the send's phase; a screen shown anew starts
        // scrolled to the top.
        Item {
            id: content
            objectName: "content"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: screen.app !== null

            ConnectionScreen {
                objectName: "connectionScreen"
                anchors.fill: parent
                visible: root.screen === ComputerScreen.CONNECTION
                app: screen.app
                onEnterLink: root.openPairing()
            }
            SelectionScreen {
                objectName: "selectionScreen"
                anchors.fill: parent
                visible: root.screen === ComputerScreen.SELECTION
                app: screen.app
            }
            ProgressScreen {
                objectName: "progressScreen"
                anchors.fill: parent
                visible: root.screen === ComputerScreen.PROGRESS
                app: screen.app
            }
            CompleteScreen {
                objectName: "completeScreen"
                anchors.fill: parent
                visible: root.screen === ComputerScreen.COMPLETE
                app: screen.app
            }
            ComputerHistoryScreen {
                objectName: "historyScreen"
                anchors.fill: parent
                visible: root.screen === ComputerScreen.HISTORY
                app: screen.app
                onBack: root.selectTab(AppTab.TRANSFER)
            }
            ComputerSettingsScreen {
                objectName: "settingsScreen"
                anchors.fill: parent
                visible: root.screen === ComputerScreen.SETTINGS
                app: screen.app
                onPairByLink: root.openPairing()
            }
        }
        TandrelDivider {}
        RowLayout {
            objectName: "tabBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            Layout.fillHeight: false
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            spacing: 0

            TabCell {
                objectName: "transferTab"
                selected: root.tab === AppTab.TRANSFER
                onActivated: root.selectTab(AppTab.TRANSFER)
                icon: TandrelIcon.Transfer
                label: "Tandrel"
            }
            TabCell {
                objectName: "historyTab"
                selected: root.tab === AppTab.HISTORY
                onActivated: root.selectTab(AppTab.HISTORY)
                icon: TandrelIcon.History
                label: "Geçmiş"
            }
            TabCell {
                objectName: "settingsTab"
                selected: root.tab === AppTab.SETTINGS
                onActivated: root.selectTab(AppTab.SETTINGS)
                icon: TandrelIcon.Settings
                label: "Ayarlar"
            }
        }
    }

    TandrelDialog {
        objectName: "helpDialog"
        z: 1
        visible: root.helpOpen
        title: "Tandrel nasıl çalışır?"
        confirmText: "Anladım"
        onConfirmed: root.closeHelp()
        onDismissed: root.closeHelp()

        TandrelText {
            role: TextRole.BODY_MEDIUM
            text: "Bilgisayarında Tandrel’u aç. Aynı Wi-Fi ağına bağlanıp QR kodunu tara ve bilgisayarını onayla. Fotoğraf ve videolarını seçip aktarımı başlat. Bağlantı kesilirse aynı bilgisayara yeniden bağlanarak kaldığın yerden devam edebilirsin."
        }
    }
    PairingDialog {
        id: pairingDialog
        objectName: "pairingDialog"
        z: 2
        visible: root.pairingOpen
        confirmEnabled: root.canPair(link)
        onConfirmed: root.pair(link)
        onDismissed: root.closePairing()
    }
    TandrelDialog {
        objectName: "candidateDialog"
        z: 3
        visible: screen.app !== null && screen.app.candidateShown
        title: "Bu bilgisayarla eşleştirilsin mi?"
        confirmText: "Eşleştir"
        dismissText: "Vazgeç"
        onConfirmed: screen.app.confirmQrPairing()
        onDismissed: screen.app.cancelQrPairing()

        TandrelText {
            objectName: "candidateText"
            role: TextRole.BODY_MEDIUM
            text: screen.app ? screen.app.candidateText : ""
        }
    }
}
