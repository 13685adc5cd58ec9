import QtQuick
import Tandrel.Ui

// The outline of a text field with its label set into the top edge. The outline starts
// `labelInset` below the field's top, so the whole label stays inside the field's bounds and a
// field that clips its text (the text area) does not cut the label in half.
Item {
    id: frame

    property string label
    property bool focused
    property real labelInset

    Rectangle {
        objectName: "fieldOutline"
        y: frame.labelInset
        width: frame.width
        height: frame.height - frame.labelInset
        color: "transparent"
        radius: 4
        border.width: frame.focused ? 2 : 1
        border.color: frame.focused ? Theme.scheme.primary : Theme.scheme.outline
    }

    Rectangle {
        objectName: "fieldLabel"
        visible: frame.label.length > 0
        x: 12
        y: frame.labelInset - height / 2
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
