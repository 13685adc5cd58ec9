import QtQuick
import Tandrel.Ui
import QtQuick.Layouts
import QtQuick.Controls.Basic as B
import QtQuick.Templates as T

// A modal alert: a title, the body given as children, and a confirm and a dismiss text button.
// confirmed() comes from the confirm button; dismissed() from the dismiss button, a tap outside
// the card or Escape. The caller decides when the dialog closes.
B.Popup {
    id: dialog

    property string title
    property string confirmText
    property bool confirmEnabled: true
    property string dismissText
    default property alias body: bodyColumn.data

    signal confirmed()
    signal dismissed()

    // The popup covers the whole window and takes the presses around its card itself: the
    // toolkit's overlay reports every press, inside the card too, and a modal popup's background
    // gets none, so a full-size content area is what can tell a tap outside.
    parent: T.Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    dim: false
    closePolicy: B.Popup.NoAutoClose

    focus: true

    background: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.32)
    }

    MouseArea {
        objectName: "dialogScrim"
        anchors.fill: parent
        onPressed: dialog.dismissed()

        Rectangle {
            objectName: "dialogCard"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 560)
            // Never taller than the window: a long body scrolls between the title and the buttons.
            height: Math.min(column.implicitHeight + 48, parent.height - 48)
            radius: 28
            color: Theme.scheme.surface

            // A press on the card is no tap outside.
            MouseArea {
                anchors.fill: parent
            }

            ColumnLayout {
                id: column
                x: 24
                y: 24
                width: parent.width - 48
                height: parent.height - 48
                spacing: 16
                focus: true
                Keys.onEscapePressed: dialog.dismissed()

                TandrelText {
                    objectName: "dialogTitle"
                    Layout.minimumHeight: implicitHeight
                    role: TextRole.HEADLINE_SMALL
                    text: dialog.title
                    visible: text.length > 0
                }
                Flickable {
                    id: bodyView
                    objectName: "dialogBody"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredHeight: bodyColumn.implicitHeight
                    contentWidth: width
                    contentHeight: bodyColumn.implicitHeight
                    interactive: contentHeight > height
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true

                    ColumnLayout {
                        id: bodyColumn
                        width: bodyView.width
                        spacing: 8
                    }
                }
                // The buttons wrap on a narrow screen; read from the start, dismiss comes before
                // confirm. A dialog with its own buttons in the body hides the row.
                Flow {
                    Layout.fillWidth: true
                    Layout.minimumHeight: implicitHeight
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
    }
}
