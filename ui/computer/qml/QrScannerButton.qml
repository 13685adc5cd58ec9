import QtQuick
import Tandrel.Ui
import QtQuick.Controls.Basic as B

// A button of the QR scanner: its label in the scanner's tint, or white on a tinted fill.
B.AbstractButton {
    id: control

    property color labelColor
    property color fill: "transparent"

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true

    PointingHand {}

    contentItem: Text {
        font.family: Theme.defaultFont.family
        font.pixelSize: 17
        color: control.labelColor
        opacity: control.down ? 0.5 : (control.enabled && control.hovered ? 0.8 : 1)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: control.text
    }
    background: Rectangle {
        radius: 4
        color: control.fill

        FocusRing {
            objectName: "focusRing"
            shown: control.visualFocus
        }
    }
}
