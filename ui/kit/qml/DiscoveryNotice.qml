import QtQuick
import Tandrel.Ui
import QtQuick.Layouts

// Why the search for nearby devices does not work, with a button to the settings when that is
// the fix. Draws nothing, and takes no room, while discovery works.
Item {
    id: notice

    property int status: DiscoveryStatus.STOPPED
    readonly property string message: UiKit.discoveryNoticeMessage(status)
    readonly property string actionLabel: UiKit.discoveryNoticeAction(status)

    signal action()

    visible: message.length > 0
    Layout.fillWidth: true
    width: parent ? parent.width : implicitWidth
    implicitWidth: column.implicitWidth + 40
    implicitHeight: visible ? column.implicitHeight + 16 : 0

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 0

        InfoHint {
            text: notice.message
            error: true
        }
        TextButton {
            objectName: "noticeAction"
            text: notice.actionLabel
            visible: notice.actionLabel.length > 0
            Layout.alignment: Qt.AlignLeft
            onClicked: notice.action()
        }
    }
}
