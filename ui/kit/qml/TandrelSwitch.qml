import QtQuick
import Tandrel.Ui
import QtQuick.Controls.Basic as B

// An on/off switch. It never flips itself (not checkable): a tap emits toggledTo() with the new
// position, and the switch shows `checked` as the caller binds it.
B.AbstractButton {
    id: control

    signal toggledTo(bool checked)

    implicitWidth: Math.max(Theme.minimumTouchSize, 52)
    implicitHeight: Theme.minimumTouchSize
    focusPolicy: Qt.StrongFocus

    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked

    onClicked: control.toggledTo(!control.checked)

    // Hover feedback on every platform, not only where Qt guesses a mouse.
    hoverEnabled: true

    PointingHand {}

    contentItem: Item {
        Rectangle {
            anchors.centerIn: parent
            width: 52
            height: 32
            radius: 16
            opacity: control.enabled ? 1 : Theme.scheme.disabledContentOpacity
            color: control.checked ? Theme.scheme.primary : Theme.scheme.surfaceVariant
            border.width: control.checked ? 0 : 2
            border.color: Theme.scheme.outline

            Rectangle {
                readonly property real diameter: control.checked ? 24 : 16
                width: diameter
                height: diameter
                radius: diameter / 2
                anchors.verticalCenter: parent.verticalCenter
                x: control.checked ? parent.width - width - 4 : 8
                color: control.checked ? Theme.scheme.onPrimary : Theme.scheme.onSurfaceVariant
            }
        }
    }
    // A faint disc behind the box while the pointer is over it or presses it; the ring with the
    // keyboard's focus.
    background: Item {
        PressTint {
            control: control
            anchors.centerIn: parent
            width: Theme.minimumTouchSize
            height: Theme.minimumTouchSize
            radius: width / 2
            color: Theme.scheme.primary
        }
        FocusRing {
            objectName: "focusRing"
            shown: control.visualFocus
            cornerRadius: 16
        }
    }
}
