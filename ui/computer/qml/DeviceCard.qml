import QtQuick
import Tandrel.Ui
import QtQuick.Layouts

// A paired computer: its icon, its name (two lines at most) and a detail line.
Rectangle {
    id: card

    property string name
    property string detail

    Layout.fillWidth: true
    width: parent ? parent.width : implicitWidth
    implicitWidth: row.implicitWidth + 28
    implicitHeight: Math.max(82, row.implicitHeight + 28)
    radius: 4
    color: Theme.colors.surface
    border.width: 1
    border.color: Theme.colors.border

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12

        AssetIcon {
            icon: TandrelIcon.Computer
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2

            TandrelText {
                objectName: "deviceName"
                role: TextRole.BODY_MEDIUM
                weight: Font.Medium
                text: card.name
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            TandrelText {
                objectName: "deviceDetail"
                role: TextRole.BODY_SMALL
                color: Theme.colors.secondary
                text: card.detail
            }
        }
    }
}
