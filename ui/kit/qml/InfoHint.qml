import QtQuick
import Tandrel.Ui
import QtQuick.Layouts

// A hint box: blue with the info icon, or in its error form red and without an icon.
Rectangle {
    id: hint

    property string text
    property bool error: false

    Layout.fillWidth: true
    width: parent ? parent.width : implicitWidth
    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 24
    radius: 4
    color: error ? Theme.colors.errorHintFill : Theme.colors.info
    border.width: 1
    border.color: error ? Theme.colors.errorHintOutline : Theme.colors.infoBorder

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        AssetIcon {
            objectName: "infoIcon"
            icon: TandrelIcon.Info
            visible: !hint.error
            Layout.alignment: Qt.AlignTop
        }
        TandrelText {
            objectName: "hintText"
            Layout.alignment: Qt.AlignTop
            role: TextRole.BODY_SMALL
            color: hint.error ? Theme.colors.errorHintText : Theme.colors.infoText
            text: hint.text
        }
    }
}
