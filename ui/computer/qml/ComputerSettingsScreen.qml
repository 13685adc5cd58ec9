import QtQuick
import Tandrel.Ui

// Photo-library access, the paired computer, pairing anew and the system settings.
ComputerScreenLayout {
    id: screen

    required property TransferApp app
    readonly property computerSettingsView view: app.settings

    signal pairByLink()

    TandrelText {
        role: TextRole.HEADLINE_SMALL
        text: "Ayarlar"
    }
    TandrelCard {
        TandrelText {
            weight: Font.Medium
            text: "Fotoğraf ve video erişimi"
        }
        TandrelText {
            objectName: "accessText"
            role: TextRole.BODY_SMALL
            color: Theme.colors.secondary
            text: screen.view.accessText
        }
    }
    DeviceCard {
        objectName: "computerCard"
        visible: screen.view.showComputer
        name: screen.view.computerName
        detail: "Eşleştirilmiş bilgisayar"
    }
    QuietButton {
        objectName: "refreshButton"
        text: "Galeriyi yenile"
        enabled: screen.view.refreshEnabled
        onClicked: screen.app.refreshLibrary()
    }
    QuietButton {
        objectName: "pairLinkButton"
        text: "Başka bilgisayarla eşleştir"
        enabled: screen.view.pairingEnabled
        onClicked: screen.pairByLink()
    }
    QuietButton {
        objectName: "scanButton"
        text: "QR ile eşleştir"
        enabled: screen.view.pairingEnabled
        onClicked: screen.app.scanQr()
    }
    TandrelText {
        role: TextRole.BODY_SMALL
        color: Theme.colors.secondary
        text: "Dosyaların cihazların arasında şifreli aktarılır."
    }

    actions: [
        TandrelButton {
            objectName: "openSettingsButton"
            outlined: true
            text: "iOS ayarlarını aç"
            onClicked: screen.app.openSettings()
        }
    ]
}
