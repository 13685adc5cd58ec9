import QtQuick
import Tandrel.Ui

// The outline of a control that has the keyboard's focus, drawn just outside it: place it in the
// control's background, `shown` bound to the control's visualFocus and `cornerRadius` to its
// corners.
Rectangle {
    property bool shown
    property real cornerRadius: 4

    anchors.fill: parent
    anchors.margins: -2
    radius: cornerRadius + 2
    color: "transparent"
    border.width: 2
    border.color: Theme.colors.accent
    visible: shown
}
