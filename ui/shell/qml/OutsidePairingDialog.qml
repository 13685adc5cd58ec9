import QtQuick
import QtQuick.Layouts
import Tandrel.Ui

// A pairing link that came from outside the app waits here for the user's yes.
TandrelDialog {
    id: pairingDialog

    required property var prompt

    objectName: "outsidePairingDialog"
    title: prompt.title
    confirmText: prompt.confirmText
    dismissText: prompt.dismissText
    visible: prompt.shown
    onConfirmed: prompt.confirm()
    onDismissed: prompt.dismiss()

    TandrelText {
        objectName: "outsidePairingText"
        Layout.fillWidth: true
        text: pairingDialog.prompt.text
        wrapMode: Text.Wrap
    }
}
