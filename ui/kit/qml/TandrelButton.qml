import QtQuick
import Tandrel.Ui
import QtQuick.Layouts
import QtQuick.Controls.Basic as B

// The main button: filled in the accent colour, or outlined. Full width, at least 44 tall. A
// disabled one reads as disabled through its own colours, drawn unfaded: the filled form's light
// container and grey label, the outlined form's faint label inside its unchanged outline.
B.Button {
    id: control

    property bool outlined: false
    readonly property color labelColor: outlined
        ? (enabled ? Theme.colors.text : Theme.disabledContent)
        : (enabled ? Theme.scheme.onPrimary : Theme.colors.secondary)

    Layout.fillWidth: true
    width: parent ? parent.width : implicitWidth
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(Theme.minimumTouchSize, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 16
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10

    // Hover feedback on every platform, not only where Qt guesses a mouse.
    hoverEnabled: true

    PointingHand {}

    contentItem: TandrelText {
        role: TextRole.LABEL_LARGE
        text: control.text
        color: control.labelColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: 4
        color: control.outlined ? "transparent" : (control.enabled ? Theme.scheme.primary : Theme.colors.accentLight)
        border.width: control.outlined ? 1 : 0
        border.color: Theme.colors.border

        PressTint {
            control: control
            anchors.fill: parent
            radius: parent.radius
            color: control.labelColor
        }
        // Clear of a filled container, which has the ring's colour.
        FocusRing {
            objectName: "focusRing"
            shown: control.visualFocus
            offset: control.outlined ? 2 : 4
        }
    }
}
