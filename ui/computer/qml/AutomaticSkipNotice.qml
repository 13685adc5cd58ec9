import QtQuick
import Tandrel.Ui
import QtQuick.Layouts

// Tells that files already on the computer are skipped. It shows a switch but takes no input.
Rectangle {
    Layout.fillWidth: true
    width: parent ? parent.width : implicitWidth
    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 24
    radius: 4
    color: Theme.colors.surface

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 0

        Rectangle {
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 30
            implicitHeight: 18
            radius: 8
            color: Theme.colors.accent

            Rectangle {
                anchors.right: parent.right
                anchors.rightMargin: 2
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                radius: 8
                color: Theme.colors.white
            }
        }
        Item {
            implicitWidth: 10
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 0

            TandrelText {
                role: TextRole.BODY_MEDIUM
                weight: Font.Medium
                text: "Yalnızca yeni olanlar"
            }
            TandrelText {
                role: TextRole.BODY_SMALL
                color: Theme.colors.secondary
                text: "Aktarılan dosyalar otomatik atlanır."
            }
        }
    }
}
