import QtQuick
import Tandrel.Ui
import QtQuick.Layouts
import QtQuick.Controls.Basic as B

// A linear progress bar: `value` from 0 to 1, or a moving bar while `indeterminate`.
B.ProgressBar {
    id: bar

    Layout.fillWidth: true
    width: parent ? parent.width : implicitWidth
    from: 0
    to: 1
    implicitHeight: 4

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 4
        radius: 2
        color: Theme.scheme.surfaceVariant
    }

    contentItem: Item {
        clip: true

        Rectangle {
            objectName: "progressFill"
            visible: !bar.indeterminate
            width: bar.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: Theme.scheme.primary
        }
        Rectangle {
            objectName: "progressRunner"
            visible: bar.indeterminate
            width: bar.availableWidth * 0.4
            height: parent.height
            radius: 2
            color: Theme.scheme.primary

            NumberAnimation on x {
                running: bar.indeterminate && bar.visible
                from: -bar.availableWidth * 0.4
                to: bar.width
                duration: 1400
                loops: Animation.Infinite
            }
        }
    }
}
