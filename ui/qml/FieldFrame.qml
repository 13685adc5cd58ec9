import QtQuick
import Tandrel.Ui

// The outline of a text field with its label set into the top edge.
Rectangle {
    id: frame

    property string label
    property bool focused

    color: "transparent"
    radius: 4
    border.width: focused ? 2 : 1
    border.color: focused ? Theme.scheme.primary : Theme.scheme.outline

    Rectangle {
        visible: frame.label.length > 0
        x: 12
        y: -height / 2
        width: caption.implicitWidth + 8
        height: caption.implicitHeight
        color: Theme.scheme.surface

        TandrelText {
            id: caption
            x: 4
            width: implicitWidth
            role: TextRole.BODY_SMALL
            color: frame.focused ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
            text: frame.label
            wrapMode: Text.NoWrap
        }
    }
}
