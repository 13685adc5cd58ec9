pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Tandrel.Ui

// The send/receive tab: receiving, nearby devices, the ways to reach a device, the content
// choices and the selection with its send button. The running and last ended transfers' cards
// follow it as rows of the page's list.
ColumnLayout {
    id: home

    required property GeneralTransferApp app
    readonly property var view: app.home

    spacing: 18

    TandrelText {
        role: TextRole.HEADLINE_SMALL
        text: "Yakındaki cihazlar"
    }
    TandrelText {
        role: TextRole.BODY_MEDIUM
        color: Theme.colors.secondary
        text: "Diğer cihazda da Tandrel’u aç. Dosya göndermek için aynı yerel ağa bağlanın."
    }
    TandrelCard {
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                TandrelText {
                    role: TextRole.TITLE_MEDIUM
                    text: home.app.screen.name
                }
                TandrelText {
                    objectName: "receivingSubtitle"
                    role: TextRole.BODY_SMALL
                    color: Theme.colors.secondary
                    text: home.view.receivingSubtitle
                }
            }
            TandrelSwitch {
                objectName: "receivingSwitch"
                checked: home.view.receiving
                enabled: home.view.switchEnabled
                onToggledTo: checked => home.app.setReceiving(checked)
            }
        }
    }
    InfoHint {
        objectName: "discoveryHint"
        visible: home.view.showDiscoveryHint
        error: true
        text: home.view.discoveryHint
    }
    TandrelCard {
        objectName: "noDevices"
        visible: home.view.showNoDevices

        TandrelText {
            role: TextRole.TITLE_MEDIUM
            text: "Henüz cihaz bulunamadı"
        }
        TandrelText {
            role: TextRole.BODY_SMALL
            color: Theme.colors.secondary
            text: "Diğer cihazın açık ve aynı ağda olduğundan emin ol."
        }
    }
    Column {
        Layout.fillWidth: true
        visible: deviceRepeater.count > 0
        spacing: 18

        Repeater {
            id: deviceRepeater

            model: home.app.devices

            delegate: Rectangle {
                id: deviceRow

                required property string key
                required property string name
                required property string availability
                required property string label
                required property bool selected
                required property bool clickable

                objectName: "device:" + key
                width: parent ? parent.width : 0
                implicitHeight: deviceContent.implicitHeight + 32
                radius: 4
                color: selected ? Theme.colors.accentLight : Theme.colors.surface
                border.width: 1
                border.color: selected ? Theme.colors.accent : Theme.colors.border

                RowLayout {
                    id: deviceContent
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 8

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2

                        TandrelText {
                            role: TextRole.TITLE_MEDIUM
                            text: deviceRow.name
                        }
                        TandrelText {
                            role: TextRole.BODY_SMALL
                            color: Theme.colors.secondary
                            text: deviceRow.availability
                        }
                    }
                    TandrelText {
                        Layout.fillWidth: false
                        role: TextRole.LABEL_MEDIUM
                        color: Theme.colors.accent
                        text: deviceRow.label
                    }
                }
                // The ring stands clear of the row, whose outline is the ring's colour when
                // selected.
                ClickArea {
                    anchors.fill: parent
                    radius: deviceRow.radius
                    ringOffset: 4
                    enabled: deviceRow.clickable
                    Accessible.name: deviceRow.name
                    onClicked: home.app.selectDevice(deviceRow.key)
                }
            }
        }
    }
    Flow {
        Layout.fillWidth: true
        spacing: 8

        TextButton {
            objectName: "refresh"
            text: "Yenile"
            onClicked: home.app.refresh()
        }
        TextButton {
            objectName: "enterAddress"
            text: "Adres gir"
            onClicked: home.app.enterAddress()
        }
        TextButton {
            objectName: "scanQr"
            text: "QR okut"
            onClicked: home.app.scanQr()
        }
        TextButton {
            objectName: "showQr"
            text: "QR göster"
            enabled: home.view.showQrEnabled
            onClicked: home.app.showQr(false)
        }
    }
    TandrelText {
        role: TextRole.TITLE_MEDIUM
        text: "Göndermek istediğin içerik"
    }
    Flow {
        Layout.fillWidth: true
        spacing: 8

        Repeater {
            model: home.app.contentChoices

            delegate: TandrelButton {
                required property var modelData

                objectName: "choice" + modelData.choice
                width: implicitWidth
                outlined: true
                text: modelData.label
                enabled: home.view.choicesEnabled
                onClicked: home.app.choose(modelData.choice)
            }
        }
    }
    TandrelProgressBar {
        objectName: "selectionBusy"
        visible: home.view.showBusy
        indeterminate: true
    }
    InfoHint {
        objectName: "unavailableHint"
        visible: home.view.showUnavailable
        error: true
        text: home.view.unavailableHint
    }
    Column {
        Layout.fillWidth: true
        visible: unavailableRepeater.count > 0
        spacing: 18

        Repeater {
            id: unavailableRepeater

            model: home.view.unavailableNames

            delegate: TandrelText {
                required property string modelData

                width: parent ? parent.width : 0
                role: TextRole.BODY_SMALL
                text: modelData
            }
        }
    }
    Flow {
        Layout.fillWidth: true
        visible: home.view.showUnavailable

        TextButton {
            objectName: "continueAvailable"
            text: "Yalnızca erişilebilenlerle devam et"
            enabled: home.view.continueEnabled
            onClicked: home.app.continueAvailable()
        }
        TextButton {
            objectName: "clearSelection"
            text: "Seçimi temizle"
            onClicked: home.app.clearSelection()
        }
    }
    TandrelCard {
        objectName: "selectionCard"
        visible: home.view.showSelection

        TandrelText {
            objectName: "selectionTitle"
            role: TextRole.TITLE_MEDIUM
            text: home.view.selectionTitle
        }
        Column {
            Layout.fillWidth: true
            visible: selectionRepeater.count > 0
            spacing: 8

            Repeater {
                id: selectionRepeater

                model: home.app.selections

                delegate: RowLayout {
                    id: selectionRow

                    required property string key
                    required property string names

                    width: parent ? parent.width : 0
                    spacing: 8

                    TandrelText {
                        role: TextRole.BODY_MEDIUM
                        text: selectionRow.names
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    TextButton {
                        objectName: "remove:" + selectionRow.key
                        text: "Kaldır"
                        onClicked: home.app.removeSelection(selectionRow.key)
                    }
                }
            }
        }
        MonoText {
            objectName: "sizeLine"
            text: home.view.sizeLine
        }
        TandrelText {
            visible: home.view.showReceiver
            role: TextRole.BODY_MEDIUM
            text: home.view.receiverLine
        }
        TandrelButton {
            objectName: "send"
            text: home.view.sendLabel
            enabled: home.view.sendEnabled
            onClicked: home.app.send()
        }
    }
    InfoHint {
        objectName: "legacyReceiving"
        visible: home.view.showLegacyReceiving
        text: "Bir cihazdan dosya alınıyor. Diğer işler sırada bekleyecek."
    }
}
