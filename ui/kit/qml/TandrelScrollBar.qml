import QtQuick
import QtQuick.Controls.Basic as B

// A vertical scroll bar that stays in view whenever its view holds more than it shows, so that a
// body cut at the window's edge reads as one that scrolls, and is gone at once otherwise (no fading
// bar over a body that has just been laid out).
B.ScrollBar {
    objectName: "scrollBar"
    policy: size < 1 ? B.ScrollBar.AlwaysOn : B.ScrollBar.AlwaysOff
}
