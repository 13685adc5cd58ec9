pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Tandrel.Ui

// The settings tab: the device's name, the receive location, paired devices, the way into the
// older computer mode and the about block.
ColumnLayout {
    id: settings

    required property GeneralTransferApp app
    readonly property var view: app.settings

    spacing: 18

    TandrelText {
        role: TextRole.HEADLINE_SMALL
        text: "Ayarlar"
    }
    TandrelTextField {
        objectName: "nameField"
        label: "Cihaz adı"
        text: settings.app.editedName
        onTextEdited: settings.app.editName(text)
    }
    TandrelButton {
        objectName: "saveName"
        text: "Adı kaydet"
        enabled: settings.view.saveEnabled
        onClicked: settings.app.saveName()
    }
    TandrelCard {
        TandrelText {
            role: TextRole.TITLE_MEDIUM
            text: "Kayıt konumu"
        }
        MonoText {
            objectName: "location"
            text: settings.view.location
        }
        Row {
            TextButton {
                objectName: "changeDestination"
                visible: settings.view.showChange
                enabled: settings.view.changeEnabled
                text: "Değiştir"
                onClicked: settings.app.chooseDestination()
            }
            TextButton {
                objectName: "openDestination"
                text: "Klasörü aç"
                onClicked: settings.app.openDestination()
            }
        }
    }
    TandrelText {
        role: TextRole.TITLE_MEDIUM
        text: "Eşleşmiş cihazlar"
    }
    TandrelText {
        objectName: "noPeers"
        visible: settings.view.showNoPeers
        role: TextRole.BODY_SMALL
        text: "Henüz eşleşmiş cihaz yok."
    }
    Column {
        Layout.fillWidth: true
        visible: peerRepeater.count > 0
        spacing: 18

        Repeater {
            id: peerRepeater

            model: settings.app.peers

            delegate: TandrelCard {
                id: peerCard

                required property string key
                required property string name

                TandrelText {
                    role: TextRole.TITLE_MEDIUM
                    text: peerCard.name
                }
                TextButton {
                    objectName: "forget:" + peerCard.key
                    text: "Eşlemeyi kaldır"
                    onClicked: settings.app.forget(peerCard.key)
                }
            }
        }
    }
    TextButton {
        objectName: "legacyQr"
        visible: settings.view.showLegacy
        enabled: settings.view.legacyEnabled
        text: settings.view.legacyLabel
        onClicked: settings.app.showQr(true)
    }
    TandrelDivider {}
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4

        TandrelText {
            role: TextRole.TITLE_MEDIUM
            text: "Tandrel"
        }
        TandrelText {
            role: TextRole.BODY_MEDIUM
            text: settings.app.makerName
        }
        TextButton {
            objectName: "makerSite"
            text: settings.app.makerSiteCaption
            onClicked: settings.app.openMakerSite()
        }
    }
}
