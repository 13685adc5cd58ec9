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
    // The body scrolls beyond this height; the title and the buttons stay in view.
    property real bodyMaximumHeight: Infinity
    default property alias body: bodyColumn.data
    // Further buttons, read before the dismiss button.
    property alias leadingButtons: leading.data
    property alias confirmName: confirmButton.objectName
    property alias dismissName: dismissButton.objectName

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

    // A dialog that goes with its screen while open must not leave the window's overlay modal.
    Component.onDestruction: dialog.close()

    background: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.32)
    }

    MouseArea {
        objectName: "dialogScrim"
        anchors.fill: parent
        onPressed: dialog.dismissed()

        Rectangle {
            id: card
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
                    Layout.maximumHeight: dialog.bodyMaximumHeight
                    contentWidth: width
                    contentHeight: bodyColumn.implicitHeight
                    interactive: contentHeight > height
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    // In the card's margin beside the body, not over its text.
                    B.ScrollBar.vertical: TandrelScrollBar {
                        parent: card
                        x: column.x + column.width + 8
                        y: column.y + bodyView.y
                        height: bodyView.height
                    }

                    FocusInView {
                        view: bodyView
                    }
                    ColumnLayout {
                        id: bodyColumn
                        width: bodyView.width
                        spacing: 8
                    }
                }
                // Read from the start, dismiss comes before confirm, at the end edge; where they
                // do not fit on one line they stand one under the other in that order.
                GridLayout {
                    id: buttons

                    readonly property bool stacked: UiKit.buttonsStacked(column.width, [
                        leading.implicitWidth,
                        dismissButton.visible ? dismissButton.implicitWidth : 0,
                        confirmButton.visible ? confirmButton.implicitWidth : 0], columnSpacing)

                    objectName: "dialogButtons"
                    Layout.alignment: Qt.AlignRight
                    Layout.minimumHeight: implicitHeight
                    columns: stacked ? 1 : 3
                    columnSpacing: 8
                    rowSpacing: 0
                    visible: dialog.dismissText.length > 0 || dialog.confirmText.length > 0

                    RowLayout {
                        id: leading
                        Layout.alignment: Qt.AlignRight
                        spacing: 8
                    }
                    TextButton {
                        id: dismissButton
                        objectName: "dismissButton"
                        Layout.alignment: Qt.AlignRight
                        text: dialog.dismissText
                        visible: text.length > 0
                        onClicked: dialog.dismissed()
                    }
                    TextButton {
                        id: confirmButton
                        objectName: "confirmButton"
                        Layout.alignment: Qt.AlignRight
                        text: dialog.confirmText
                        visible: text.length > 0
                        enabled: dialog.confirmEnabled
                        onClicked: dialog.confirmed()
                    }
                }
            }
        }
    }
}
