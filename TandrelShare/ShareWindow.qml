import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The share extension's window: it lays out and binds; every rule lives in the controller.
Window {
    id: window

    required property var controller

    width: 420
    height: 340
    minimumWidth: 320
    minimumHeight: 300
    visible: true
    color: "white"
    title: controller.title

    // Only the two buttons end the share: closing the window is the cancel button.
    onClosing: close => {
        close.accepted = false;
        controller.cancelDraft();
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: 28
        spacing: 20

        Label {
            objectName: "tandrel.share.title"
            text: window.controller.title
            font.family: "Inter"
            font.weight: Font.DemiBold
            font.pixelSize: 22
            color: Qt.rgba(0.1, 0.1, 0.1, 1)
        }

        Label {
            objectName: "tandrel.share.status"
            Layout.fillWidth: true
            text: window.controller.status
            wrapMode: Text.Wrap
            font.family: "Inter"
            font.pixelSize: 14
            color: Qt.rgba(0.33, 0.33, 0.33, 1)
        }

        BusyIndicator {
            objectName: "tandrel.share.spinner"
            Layout.alignment: Qt.AlignHCenter
            running: window.controller.spinning
            visible: running
            palette.dark: "#059669"
        }

        Button {
            id: save

            objectName: "tandrel.share.save"
            Layout.fillWidth: true
            Layout.minimumHeight: 48
            text: window.controller.saveText
            enabled: window.controller.saveEnabled
            onClicked: window.controller.saveDraft()

            contentItem: Text {
                text: save.text
                font.family: "Inter"
                font.pixelSize: 16
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 8
                color: "#059669"
                opacity: save.enabled ? (save.down ? 0.8 : 1) : 0.4
            }
        }

        Button {
            objectName: "tandrel.share.cancel"
            Layout.fillWidth: true
            Layout.minimumHeight: 44
            flat: true
            text: window.controller.cancelText
            enabled: window.controller.cancelEnabled
            palette.buttonText: Qt.rgba(0.33, 0.33, 0.33, 1)
            onClicked: window.controller.cancelDraft()
        }
    }
}
