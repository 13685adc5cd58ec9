import QtQuick
import QtQuick.Layouts
import Tandrel.Ui

// Chooses a device by its connect link or its address and port. Each opening starts empty;
// confirming hands the text on untrimmed and closes the dialog.
TandrelDialog {
    id: dialog

    required property GeneralTransferApp app

    objectName: "addressDialog"
    title: "Adresle cihaz seç"
    dismissText: "Vazgeç"
    confirmText: "Cihazı seç"
    confirmEnabled: app.addressEntryEnabled(addressArea.text)
    onConfirmed: app.connectTo(addressArea.text)
    // Every opening starts empty.
    onAboutToShow: addressArea.text = ""
    onDismissed: app.closeAddressDialog()

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 8

        TandrelText {
            role: TextRole.BODY_SMALL
            text: "Diğer cihazın QR bağlantısını yapıştır veya adres ve portunu yaz."
        }
        TandrelTextArea {
            id: addressArea
            objectName: "addressField"
            label: "Adres:port veya Tandrel bağlantısı"
            maximumLines: 3
            focus: true
        }
    }
}
