import QtQuick
import QtQuick.Layouts
import Tandrel.Ui

// A received text or link: scrolls within 380, offers copying and, for a whole link, opening it.
// Its buttons read "Bağlantıyı aç", "Kapat", then the copy button, and stay in view below the
// scrolling text. A tap outside closes it through the controller; the dialog stays until the
// preview leaves the state.
TandrelDialog {
    id: dialog

    required property GeneralTransferApp app

    objectName: "previewDialog"
    title: app.preview.title
    bodyMaximumHeight: 380
    confirmText: app.preview.copyLabel
    confirmName: "copyPreview"
    dismissText: "Kapat"
    dismissName: "closePreview"
    onConfirmed: app.copyPreview()
    onDismissed: app.dismissPreview()
    leadingButtons: TextButton {
        objectName: "openLink"
        visible: dialog.app.preview.showOpenLink
        text: "Bağlantıyı aç"
        onClicked: dialog.app.openPreviewLink()
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12

        TandrelText {
            objectName: "previewValue"
            role: TextRole.BODY_MEDIUM
            text: dialog.app.preview.value
        }
        TandrelText {
            objectName: "truncatedHint"
            visible: dialog.app.preview.showTruncatedHint
            role: TextRole.BODY_SMALL
            text: "Metnin ilk bölümü gösteriliyor. Tamamına alınan dosyadan erişebilirsin."
        }
    }
}
