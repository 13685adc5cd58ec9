pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Tandrel.Ui

// The window's whole content: the general screen, or the computer screens under the way back,
// and over either the connection QR dialog and the confirmation of a pairing link from outside.
// Every rule is the root presenter's. Only the current mode's screen exists, made anew each time
// its mode comes back, so that it starts on its first tab with its own dialogs closed.
Item {
    id: view

    required property var root

    Repeater {
        model: view.root.legacy ? 0 : 1

        delegate: GeneralTransferScreen {
            objectName: "generalScreen"
            app: view.root.general
        }
    }

    Repeater {
        model: view.root.legacy ? 1 : 0

        delegate: Rectangle {
            anchors.fill: parent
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
    }

    ConnectionQrDialog {
        presenter: view.root.qrDialog
    }

    // Above every dialog of either screen: a link from outside waits for an answer the user must
    // be able to give.
    OutsidePairingDialog {
        z: 10
        prompt: view.root.outsidePairing
    }
}
