import QtQuick
import Tandrel.Ui
import QtQuick.Layouts

// A low-emphasis text button across the full width.
TextButton {
    Layout.fillWidth: true
    width: parent ? parent.width : implicitWidth
}
