import QtQuick
import Tandrel.Ui
import QtQuick.Layouts
import QtQuick.Controls.Basic as B

// An outlined multi-line text field with a label in its outline. It grows with its text from
// `minimumHeight` up to `maximumLines` visible lines (0: no limit).
B.TextArea {
    id: area

    property string label
    property real minimumHeight: 56
    property int maximumLines: 0
    readonly property real lineSpacing: fontMetrics.height

    Layout.fillWidth: true
    width: parent ? parent.width : implicitWidth
    implicitHeight: {
        const natural = contentHeight + topPadding + bottomPadding
        const capped = maximumLines > 0 ? Math.min(natural, maximumLines * lineSpacing + topPadding + bottomPadding)
                                        : natural
        return Math.max(minimumHeight, capped)
    }
    clip: true
    topPadding: 16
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
        focused: area.activeFocus
    }
}
