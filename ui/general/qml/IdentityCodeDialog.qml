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
        // Compared character by character: one line, its size scaled down to the width where the
        // dialog is narrow.
        TextMetrics {
            id: fullSize
            font.family: Theme.monoFont.family
            font.pixelSize: Theme.font(TextRole.HEADLINE_SMALL).pixelSize
            text: code.text
        }
        Text {
            id: code
            objectName: "identityCode"
            Layout.fillWidth: true
            font.family: Theme.monoFont.family
            font.pixelSize: Math.max(8, Math.min(fullSize.font.pixelSize,
                Math.floor(fullSize.font.pixelSize * width / Math.max(1, fullSize.advanceWidth))))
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
