import QtQuick
import Tandrel.Ui
import QtQuick.Layouts

// A media kind to include in a send. The whole row is one check box: a tap anywhere emits
// change() with the opposite of `selected`; the row shows a new state only when given one.
Rectangle {
    id: row

    property string title
    property int count
    property int icon: TandrelIcon.Photo
    property bool selected

    signal change(bool selected)

    Layout.fillWidth: true
    width: parent ? parent.width : implicitWidth
    implicitWidth: content.implicitWidth + 28
    implicitHeight: Math.max(74, content.implicitHeight + 28)
    radius: 4
    color: Theme.colors.white
    border.width: 1
    border.color: Theme.colors.border

    Accessible.role: Accessible.CheckBox
    Accessible.name: title
    Accessible.checkable: true
    Accessible.checked: selected

    ClickArea {
        objectName: "rowTap"
        anchors.fill: parent
        radius: row.radius
        Accessible.ignored: true
        onClicked: row.change(!row.selected)
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12

        AssetIcon {
            icon: row.icon
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2

            TandrelText {
                role: TextRole.BODY_MEDIUM
                weight: Font.Medium
                text: row.title
            }
            TandrelText {
                objectName: "countLine"
                role: TextRole.BODY_SMALL
                color: Theme.colors.secondary
                text: UiKit.mediaCountLine(row.count, row.icon)
            }
        }
        Rectangle {
            objectName: "selectionBox"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 18
            implicitHeight: 18
            radius: 4
            color: row.selected ? Theme.colors.accent : Theme.colors.white
            border.width: row.selected ? 0 : 1
            border.color: Theme.colors.border

            AssetIcon {
                anchors.fill: parent
                icon: TandrelIcon.Selected
                visible: row.selected
            }
        }
    }
}
