import QtQuick
import Tandrel.Ui

// The outline of a control that has the keyboard's focus: place it in the control's background,
// `shown` bound to the control's visualFocus and `cornerRadius` to its corners. It lies `offset`
// outside the control: at 2 it touches the control's edge; further out it leaves a gap, for a
// control whose own fill or outline has the ring's colour; negative draws it inside, for a control
// that meets the window's edge or a divider.
Rectangle {
    property bool shown
    property real cornerRadius: 4
    property real offset: 2

    anchors.fill: parent
    anchors.margins: -offset
    radius: cornerRadius + offset
    color: "transparent"
    border.width: 2
    border.color: Theme.colors.accent
    visible: shown
}
