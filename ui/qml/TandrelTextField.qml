import QtQuick
import Tandrel.Ui
import QtQuick.Layouts
import QtQuick.Controls.Basic as B

// An outlined one-line text field with a label in its outline.
B.TextField {
    id: field

    property string label

    Layout.fillWidth: true
    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(56, contentHeight + topPadding + bottomPadding)
    topPadding: 16
    bottomPadding: 16
    leftPadding: 16
    rightPadding: 16
    font: Theme.font(TextRole.BODY_LARGE)
    color: Theme.scheme.onSurface
    selectionColor: Theme.colors.accentLight
    selectedTextColor: Theme.scheme.onSurface
    placeholderTextColor: Theme.scheme.onSurfaceVariant
    verticalAlignment: TextInput.AlignVCenter

    background: FieldFrame {
        label: field.label
        focused: field.activeFocus
    }
}
