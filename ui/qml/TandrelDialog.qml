import QtQuick
import Tandrel.Ui
import QtQuick.Layouts
import QtQuick.Controls.Basic as B
import QtQuick.Templates as T

// A modal alert: a title, the body given as children, and a confirm and a dismiss text button.
// confirmed() comes from the confirm button; dismissed() from the dismiss button, a tap outside
// or Escape. The caller decides when the dialog closes.
B.Popup {
    id: dialog

    property string title
    property string confirmText
    property bool confirmEnabled: true
    property string dismissText
    default property alias body: bodyColumn.data

    signal confirmed()
    signal dismissed()

    // Not modal: a modal popup swallows the taps outside it before anything can see them. The dim
    // layer blocks the screen below instead and turns a tap outside into dismissed(); of several open
    // dialogs only the top one hears it.
    modal: false
    dim: true
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 48, 560) : 320
    padding: 24
    closePolicy: B.Popup.NoAutoClose

    focus: true

    T.Overlay.modeless: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.32)

        MouseArea {
            anchors.fill: parent
            onPressed: {
                if (dialog.opened)
                    dialog.dismissed()
            }
        }
    }

    background: Rectangle {
        radius: 28
        color: Theme.scheme.surface
    }

    contentItem: ColumnLayout {
        spacing: 16
        focus: true
        Keys.onEscapePressed: dialog.dismissed()

        TandrelText {
            objectName: "dialogTitle"
            role: TextRole.HEADLINE_SMALL
            text: dialog.title
            visible: text.length > 0
        }
        ColumnLayout {
            id: bodyColumn
            Layout.fillWidth: true
            spacing: 8
        }
        // The buttons wrap on a narrow screen; read from the start, dismiss comes before confirm.
        Flow {
            Layout.fillWidth: true
            layoutDirection: Qt.RightToLeft
            spacing: 8
            visible: dialog.dismissText.length > 0 || dialog.confirmText.length > 0

            TextButton {
                objectName: "confirmButton"
                text: dialog.confirmText
                visible: text.length > 0
                enabled: dialog.confirmEnabled
                onClicked: dialog.confirmed()
            }
            TextButton {
                objectName: "dismissButton"
                text: dialog.dismissText
                visible: text.length > 0
                onClicked: dialog.dismissed()
            }
        }
    }
}
