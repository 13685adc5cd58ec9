import QtQuick
import Tandrel.Ui
import QtQuick.Layouts
import QtQuick.Controls.Basic as B

// An outlined multi-line text field with a label in its outline. Its outline grows with its text
// from `minimumHeight` up to `maximumLines` visible lines (0: no limit); the label stands above
// the outline's top edge, inside the area.
B.TextArea {
    id: area

    property string label
    property real minimumHeight: 56
    property int maximumLines: 0
    readonly property real lineSpacing: fontMetrics.height
    // The area clips its text, so the label's upper half must lie inside it too.
    readonly property real labelInset: label.length > 0 ? Theme.lineHeight(TextRole.BODY_SMALL) / 2 : 0

    Layout.fillWidth: true
    width: parent ? parent.width : implicitWidth
    implicitHeight: {
        const natural = contentHeight + topPadding + bottomPadding
        const capped = maximumLines > 0 ? Math.min(natural, maximumLines * lineSpacing + topPadding + bottomPadding)
                                        : natural
        return Math.max(minimumHeight + labelInset, capped)
    }
    clip: true
    topPadding: 16 + labelInset
    bottomPadding: 16
    leftPadding: 16
    rightPadding: 16
    wrapMode: TextEdit.Wrap
    font: Theme.font(TextRole.BODY_LARGE)
    color: Theme.scheme.onSurface
    selectionColor: Theme.colors.accentLight
    selectedTextColor: Theme.scheme.onSurface
    placeholderTextColor: Theme.scheme.onSurfaceVariant

    FontMetrics {
        id: fontMetrics
        font: area.font
    }

    background: FieldFrame {
        label: area.label
        labelInset: area.labelInset
        focused: area.activeFocus
    }
}
