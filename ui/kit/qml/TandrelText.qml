import QtQuick
import Tandrel.Ui
import QtQuick.Layouts

// A text in one role of the type scale. `weight` (100 to 900) replaces the role's weight.
Text {
    property int role: TextRole.BODY_LARGE
    property int weight: 0

    Layout.fillWidth: true
    font: Theme.font(role, weight)
    lineHeightMode: Text.FixedHeight
    lineHeight: Theme.lineHeight(role)
    color: Theme.scheme.onSurface
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
}
