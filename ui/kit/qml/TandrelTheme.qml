import QtQuick
import Tandrel.Ui
import QtQuick.Controls.Basic as B

// Draws its content in the app's light scheme and type scale; controls inside inherit the font
// and palette. There is no dark variant.
B.Control {
    font: Theme.defaultFont
    palette.window: Theme.scheme.background
    palette.windowText: Theme.scheme.onBackground
    palette.base: Theme.scheme.surface
    palette.text: Theme.scheme.onSurface
    palette.button: Theme.scheme.surface
    palette.buttonText: Theme.scheme.primary
    palette.highlight: Theme.scheme.primary
    palette.highlightedText: Theme.scheme.onPrimary
    palette.mid: Theme.scheme.outline

    background: Rectangle {
        color: Theme.scheme.background
    }
}
