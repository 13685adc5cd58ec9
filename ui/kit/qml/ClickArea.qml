import QtQuick
import Tandrel.Ui
import QtQuick.Controls.Basic as B

// What makes a drawn surface one clickable element as a desktop has it: a tint while the pointer
// is over it and a deeper one while pressed, the pointing hand, and a place in the Tab order with
// a visible focus ring, Space and Enter clicking as a tap does. Lay it over the surface; its
// clicked() is the surface's one action.
B.AbstractButton {
    id: control

    // The corners of the surface it lies on.
    property real radius: 4
    // How far outside the surface its focus ring lies (FocusRing.offset).
    property real ringOffset: 2

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    PointingHand {}

    background: Item {
        PressTint {
            control: control
            hoveredOpacity: 0.04
            pressedOpacity: 0.08
            anchors.fill: parent
            radius: control.radius
            color: Theme.colors.text
        }
        FocusRing {
            objectName: "focusRing"
            shown: control.visualFocus
            cornerRadius: control.radius
            offset: control.ringOffset
        }
    }
}
