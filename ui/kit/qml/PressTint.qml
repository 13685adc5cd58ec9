import QtQuick
import QtQuick.Templates as T

// The tint of a clickable element: faint while the pointer is over `control`, deeper while it is
// pressed, none while it is disabled. Lay it in the control's background under the focus ring; the
// control gives its colour, shape and place.
Rectangle {
    required property T.AbstractButton control
    property real hoveredOpacity: 0.08
    property real pressedOpacity: 0.12

    objectName: "pressTint"
    opacity: control.down ? pressedOpacity : (control.enabled && control.hovered ? hoveredOpacity : 0)
}
