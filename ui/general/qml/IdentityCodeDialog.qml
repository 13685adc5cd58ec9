import QtQuick
import QtQuick.Layouts
import Tandrel.Ui

// Both devices show one short code; the user says whether they match. A tap outside answers no.
// The dialog stays until the prompt leaves the state.
TandrelDialog {
    id: dialog

    required property GeneralTransferApp app

    objectName: "identityDialog"
    title: "Kodları karşılaştır"
    dismissText: "Kodlar farklı / İptal"
    confirmText: "Kodlar aynı ve eşleştir"
    onConfirmed: app.confirmIdentity(true)
    onDismissed: app.confirmIdentity(false)

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 16

        TandrelText {
            objectName: "identityMessage"
            role: TextRole.BODY_MEDIUM
            text: dialog.app.identity.message ?? ""
        }
        // Compared character by character: one line, smaller where the dialog is narrow.
        Text {
            objectName: "identityCode"
            Layout.fillWidth: true
            font.family: Theme.monoFont.family
            font.pixelSize: Theme.font(TextRole.HEADLINE_SMALL).pixelSize
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 8
            color: Theme.colors.accent
            wrapMode: Text.NoWrap
            textFormat: Text.PlainText
            text: dialog.app.identity.code ?? ""
        }
        TandrelText {
            role: TextRole.BODY_SMALL
            text: "İki cihazda da onay verdiğinde eşleme tamamlanır. Dosyalar için ayrıca alıcı onayı istenir."
        }
    }
}
