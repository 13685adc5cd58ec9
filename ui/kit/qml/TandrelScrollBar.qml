import QtQuick
import QtQuick.Controls.Basic as B
import Tandrel.Ui

// A vertical scroll bar that stays in view whenever its view holds more than it shows, so that a
// body cut at the window's edge reads as one that scrolls, and is gone at once otherwise. Its
// handle has no fading of its own: the style's fade, started when a layout briefly fit, could
// leave a bar that should show drawn invisible.
B.ScrollBar {
    id: control

    objectName: "scrollBar"
    policy: size < 1 ? B.ScrollBar.AlwaysOn : B.ScrollBar.AlwaysOff

    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: width / 2
        color: Theme.colors.secondary
        opacity: control.pressed ? 0.8 : 0.5
    }
}
