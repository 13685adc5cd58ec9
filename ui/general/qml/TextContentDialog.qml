import QtQuick
import QtQuick.Layouts
import Tandrel.Ui

// Types a text or link into the selection. Each opening starts empty; confirming hands the text
// on exactly as typed and closes the dialog.
TandrelDialog {
    id: dialog

    required property GeneralTransferApp app
    property bool link: false

    objectName: "textDialog"
    title: "Metin / Bağlantı"
    dismissText: "Vazgeç"
    confirmText: "Seçilenlere ekle"
    confirmEnabled: app.textEntryEnabled(textArea.text)
    onConfirmed: app.addText(textArea.text, link)
    // Every opening starts empty.
    onAboutToShow: {
        textArea.text = ""
        link = false
    }
    onDismissed: app.closeTextDialog()

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12

        TandrelTextArea {
            id: textArea
            objectName: "textField"
            label: "İçerik"
            minimumHeight: 140
            focus: true
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 4

            TandrelCheckBox {
                objectName: "linkBox"
                checked: dialog.link
                onToggledTo: checked => dialog.link = checked
            }
            TandrelText {
                Layout.alignment: Qt.AlignVCenter
                role: TextRole.BODY_MEDIUM
                text: "Bağlantı olarak gönder"
            }
        }
    }
}
