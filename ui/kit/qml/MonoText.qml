import QtQuick
import Tandrel.Ui
import QtQuick.Layouts

// Fixed-width text for sizes, counts, codes and paths.
Text {
    Layout.fillWidth: true
    font: Theme.monoFont
    lineHeightMode: Text.FixedHeight
    lineHeight: Theme.monoLineHeight
    color: Theme.monoColor
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
}
