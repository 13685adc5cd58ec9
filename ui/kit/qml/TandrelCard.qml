import QtQuick
import Tandrel.Ui
import QtQuick.Layouts

// A full-width card; its children stand top to bottom, `spacing` apart, 12 in from each edge.
Rectangle {
    id: card

    property bool tinted: true
    property real spacing: 8
    default property alias content: column.data

    Layout.fillWidth: true
    width: parent ? parent.width : implicitWidth
    implicitWidth: column.implicitWidth + 24
    implicitHeight: column.implicitHeight + 24
    radius: 4
    color: tinted ? Theme.colors.surface : Theme.colors.white
    border.width: 1
    border.color: Theme.colors.border

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: card.spacing
    }
}
