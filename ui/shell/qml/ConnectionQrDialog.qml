import QtQuick
import QtQuick.Layouts
import Tandrel.Ui

// This device's connection QR code over either mode, and its link as text to select or copy for
// a device without a camera. Shown while the presenter says so; the presenter gives the image,
// or the text that stands in its place.
TandrelDialog {
    id: qrDialog

    required property var presenter

    objectName: "connectionQrDialog"
    title: presenter.title
    // Copying sits with "Kapat", in sight at any window height; the dialog stays open.
    confirmText: presenter.copyText
    dismissText: presenter.closeText
    visible: presenter.shown
    onConfirmed: presenter.copyLink()
    onDismissed: presenter.dismiss()

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12

        Item {
            // Smaller in a short window, so that the link below it still shows without scrolling.
            readonly property real side: Math.max(160, Math.min(248, qrDialog.height - 400))

            Layout.alignment: Qt.AlignHCenter
            implicitWidth: side
            implicitHeight: side
            visible: qrDialog.presenter.hasImage

            PixelImage {
                objectName: "connectionQrImage"
                anchors.fill: parent
                anchors.margins: 12
                image: qrDialog.presenter.image
                Accessible.role: Accessible.Graphic
                Accessible.name: qrDialog.presenter.imageDescription
            }
        }
        TandrelText {
            objectName: "connectionQrMessage"
            Layout.fillWidth: true
            text: qrDialog.presenter.message
            visible: !qrDialog.presenter.hasImage
            wrapMode: Text.Wrap
        }
        TandrelText {
            Layout.fillWidth: true
            text: qrDialog.presenter.hint
            wrapMode: Text.Wrap
        }
        TandrelText {
            Layout.fillWidth: true
            text: qrDialog.presenter.linkHint
            wrapMode: Text.Wrap
        }
        TextEdit {
            objectName: "connectionLinkText"
            Layout.fillWidth: true
            text: qrDialog.presenter.link
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            persistentSelection: true
            wrapMode: TextEdit.WrapAnywhere
            font: Theme.monoFont
            color: Theme.monoColor
            selectionColor: Theme.colors.accentLight
            selectedTextColor: Theme.scheme.onSurface
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
