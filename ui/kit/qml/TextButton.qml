import QtQuick
import Tandrel.Ui
import QtQuick.Controls.Basic as B

// A low-emphasis button of its natural width: no container, label in the accent colour.
B.Button {
    id: control

    readonly property color labelColor: enabled ? Theme.scheme.primary
                                                : Theme.disabledContent

    implicitWidth: Math.max(Theme.minimumTouchSize, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(Theme.minimumTouchSize, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 12
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10

    contentItem: TandrelText {
        role: TextRole.LABEL_LARGE
        text: control.text
        color: control.labelColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    // Hover feedback on every platform, not only where Qt guesses a mouse.
    hoverEnabled: true

    PointingHand {}

    background: Item {
        PressTint {
            control: control
            anchors.fill: parent
            radius: height / 2
            color: control.labelColor
        }
        FocusRing {
            objectName: "focusRing"
            shown: control.visualFocus
            cornerRadius: height / 2
        }
    }
}
