import QtQuick
import Tandrel.Ui
import QtQuick.Layouts
import QtQuick.Controls.Basic as B
import QtQuick.Templates as T

// An alert over the window: a title, the body given as children, and a confirm and a dismiss text button.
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

    // Not modal: the dimmer below the dialog takes every press outside it (a modal popup's
    // overlay would report presses on the dialog's own buttons as well).
    modal: false
    dim: false
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 48, 560) : 320
    padding: 24
    closePolicy: B.Popup.NoAutoClose

    focus: true

    // In the overlay only while the dialog is shown: any child keeps the overlay taking input.
    readonly property Item dimmer: Rectangle {
        parent: dialog.visible ? dialog.T.Overlay.overlay : null
        anchors.fill: parent
        z: -1
        color: Qt.rgba(0, 0, 0, 0.32)

        MouseArea {
            anchors.fill: parent
            onPressed: dialog.dismissed()
        }
    }

    background: Rectangle {
        radius: 28
        color: Theme.scheme.surface

        // A press on the dialog's own surface stays in the dialog.
        MouseArea {
            anchors.fill: parent
        }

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
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8

            TextButton {
                objectName: "dismissButton"
                text: dialog.dismissText
                visible: text.length > 0
                onClicked: dialog.dismissed()
            }
            TextButton {
                objectName: "confirmButton"
                text: dialog.confirmText
                visible: text.length > 0
                enabled: dialog.confirmEnabled
                onClicked: dialog.confirmed()
            }
        }
    }
}
