import QtQuick

// The pointing hand of a clickable element: lay it in the control. It is off with the control, so
// a disabled one shows no hand.
HoverHandler {
    objectName: "pointer"
    enabled: parent.enabled
    cursorShape: Qt.PointingHandCursor
}
