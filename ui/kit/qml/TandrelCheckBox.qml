import QtQuick
import Tandrel.Ui
import QtQuick.Controls.Basic as B

// A check box of 18 in a 44 touch square. Like the switch it shows `checked` as given and
// reports a tap through toggledTo().
B.AbstractButton {
    id: control

    signal toggledTo(bool checked)

    implicitWidth: Theme.minimumTouchSize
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
            width: 18
            height: 18
            radius: 2
            opacity: control.enabled ? 1 : Theme.scheme.disabledContentOpacity
            color: control.checked ? Theme.scheme.primary : "transparent"
            border.width: control.checked ? 0 : 2
            border.color: Theme.scheme.onSurfaceVariant

            AssetIcon {
                anchors.fill: parent
                icon: TandrelIcon.Selected
                visible: control.checked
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
            cornerRadius: 2
        }
    }
}
