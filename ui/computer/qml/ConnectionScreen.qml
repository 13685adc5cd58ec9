import QtQuick
import Tandrel.Ui
import QtQuick.Layouts

// No computer paired yet: scan its QR code or enter its pairing link.
ComputerScreenLayout {
    id: screen

    required property TransferApp app

    signal enterLink()

    TandrelText {
        role: TextRole.HEADLINE_SMALL
        text: "Bilgisayarına bağlan"
    }
    TandrelText {
        role: TextRole.BODY_LARGE
        color: Theme.colors.secondary
        text: "Fotoğraflarını ve videolarını güvenle bilgisayarına taşı."
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: illustration.implicitHeight + 32
        radius: 4
        color: Theme.colors.surface

        ColumnLayout {
            id: illustration
            anchors.fill: parent
            anchors.margins: 16
            spacing: 12

            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 28

                AssetIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    icon: TandrelIcon.Phone
                }
                AssetIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    icon: TandrelIcon.TransferLarge
                }
                AssetIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    icon: TandrelIcon.Monitor
                }
            }
            TandrelText {
                role: TextRole.BODY_SMALL
                color: Theme.colors.secondary
                horizontalAlignment: Text.AlignHCenter
                text: "iPhone → Bilgisayar"
            }
        }
    }
    InfoHint {
        objectName: "pairingHint"
        text: screen.app.connection.hint
    }
    InfoHint {
        objectName: "errorHint"
        error: true
        text: screen.app.connection.error
        visible: text.length > 0
    }

    actions: [
        TandrelButton {
            objectName: "scanButton"
            text: screen.app.connection.scanLabel
            enabled: screen.app.connection.buttonsEnabled
            onClicked: screen.app.scanQr()
        },
        QuietButton {
            objectName: "enterLinkButton"
            text: "Eşleme bağlantısı gir"
            enabled: screen.app.connection.buttonsEnabled
            onClicked: screen.enterLink()
        },
        TandrelText {
            role: TextRole.BODY_SMALL
            color: Theme.colors.secondary
            text: "Bir kez eşleştir, sonra kolayca gönder."
        }
    ]
}
