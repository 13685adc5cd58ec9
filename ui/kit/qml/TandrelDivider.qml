import QtQuick
import Tandrel.Ui
import QtQuick.Layouts

// A 1-pixel line across the full width.
Rectangle {
    Layout.fillWidth: true
    width: parent ? parent.width : implicitWidth
    implicitHeight: 1
    color: Theme.colors.border
}
