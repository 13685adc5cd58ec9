import QtQuick
import Tandrel.Ui
import QtQuick.Layouts
import QtQuick.Controls.Basic as B

// An outlined one-line text field with a label in its outline, inside the field's bounds.
B.TextField {
    id: field

    property string label
    readonly property real labelInset: label.length > 0 ? Theme.lineHeight(TextRole.BODY_SMALL) / 2 : 0

    Layout.fillWidth: true
    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(56 + labelInset, contentHeight + topPadding + bottomPadding)
    topPadding: 16 + labelInset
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
        labelInset: field.labelInset
        focused: field.activeFocus
    }
}
