import QtQuick
import QtQuick.Layouts
import Tandrel.Ui

// The window's whole content: the general screen, or the computer screens under the way back,
// and over either the connection QR dialog and the confirmation of a pairing link from outside.
// Every rule is the root presenter's.
Item {
    id: view

    required property var root

    GeneralTransferScreen {
        objectName: "generalScreen"
        app: view.root.general
        visible: !view.root.legacy
    }

    Rectangle {
        anchors.fill: parent
        visible: view.root.legacy
        color: Theme.scheme.background

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            TextButton {
                objectName: "backToGeneral"
                Layout.alignment: Qt.AlignLeft
                text: view.root.backText
                enabled: view.root.backEnabled
                onClicked: view.root.leaveLegacy()
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                TransferScreen {
                    objectName: "computerScreen"
                    app: view.root.computer
                }
            }
        }
    }

    ConnectionQrDialog {
        presenter: view.root.qrDialog
    }

    OutsidePairingDialog {
        prompt: view.root.outsidePairing
    }
}
