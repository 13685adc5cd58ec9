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

    modal: true
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 48, 560) : 320
    padding: 24
    closePolicy: B.Popup.NoAutoClose

    focus: true

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.32)
    }

    // The overlay reports every press while the dialog is open, also those on the dialog itself;
    // a press that the dialog's own area saw by the end of the event is not one outside.
    property bool pressedInside: false

    function dismissUnlessInside() {
        if (dialog.opened && !dialog.pressedInside)
            dialog.dismissed()
        dialog.pressedInside = false
    }

    Connections {
        target: dialog.T.Overlay.overlay
        function onPressed() {
            Qt.callLater(dialog.dismissUnlessInside)
        }
    }

    background: Rectangle {
        radius: 28
        color: Theme.scheme.surface
    }

    contentItem: Item {
        implicitWidth: column.implicitWidth
        implicitHeight: column.implicitHeight
        focus: true
        Keys.onEscapePressed: dialog.dismissed()

        ColumnLayout {
            id: column
            anchors.fill: parent
            spacing: 16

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

        // Sees each press on the dialog, padding included, and lets it through to the controls.
        MouseArea {
            anchors.fill: parent
            anchors.margins: -dialog.padding
            z: 1
            onPressed: mouse => {
                dialog.pressedInside = true
                mouse.accepted = false
            }
        }
    }
}
