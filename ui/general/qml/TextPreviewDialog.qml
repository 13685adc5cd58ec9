import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic as B
import Tandrel.Ui

// A received text or link: scrolls within 380, offers copying and, for a whole link, opening it.
// Its buttons read "Bağlantıyı aç", "Kapat", then the copy button. A tap outside closes it through
// the controller; the dialog stays until the preview leaves the state.
TandrelDialog {
    id: dialog

    required property GeneralTransferApp app

    objectName: "previewDialog"
    title: app.preview.title
    onDismissed: app.dismissPreview()

    Flickable {
        id: previewScroll

        objectName: "previewScroll"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(380, previewColumn.implicitHeight)
        contentWidth: width
        contentHeight: previewColumn.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        B.ScrollBar.vertical: B.ScrollBar {}

        ColumnLayout {
            id: previewColumn
            width: previewScroll.width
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
    Flow {
        Layout.fillWidth: true
        Layout.topMargin: 8
        layoutDirection: Qt.RightToLeft
        spacing: 8

        TextButton {
            objectName: "copyPreview"
            text: dialog.app.preview.copyLabel
            onClicked: dialog.app.copyPreview()
        }
        TextButton {
            objectName: "closePreview"
            text: "Kapat"
            onClicked: dialog.app.dismissPreview()
        }
        TextButton {
            objectName: "openLink"
            visible: dialog.app.preview.showOpenLink
            text: "Bağlantıyı aç"
            onClicked: dialog.app.openPreviewLink()
        }
    }
}
