import QtQuick
import QtMultimedia
import Tandrel.Ui

// The full-screen QR scanner over the app's window: a title, the camera's black frame with its
// picture filling it (no frame on a device without a camera), the latest hint and three buttons. `scanner` is the scan's controller, whose texts and actions it shows;
// the frames come from its host, which lays the screen out on every change of the window's size.
Rectangle {
    id: screen

    property var scanner
    property rect cancelFrame
    property rect headingFrame
    property rect cameraFrame
    property rect messageFrame
    property rect settingsFrame
    property rect chooseFrame
    readonly property color tint: "#059669"

    color: "white"

    // Nothing under the scanner takes a tap or a key while it is shown.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel => wheel.accepted = true
    }

    Rectangle {
        objectName: "camera"
        visible: screen.scanner.cameraShown
        x: screen.cameraFrame.x
        y: screen.cameraFrame.y
        width: screen.cameraFrame.width
        height: screen.cameraFrame.height
        color: "black"
        radius: 6
        clip: true

        // The scan's host hands this sink to the camera.
        VideoOutput {
            objectName: "cameraPicture"
            anchors.fill: parent
            fillMode: VideoOutput.PreserveAspectCrop
            visible: screen.scanner.previewShown
        }
    }
    Text {
        objectName: "heading"
        x: screen.headingFrame.x
        y: screen.headingFrame.y
        width: screen.headingFrame.width
        height: screen.headingFrame.height
        font.family: Theme.defaultFont.family
        font.pixelSize: 22
        font.bold: true
        color: "black"
        verticalAlignment: Text.AlignVCenter
        text: screen.scanner.heading
    }
    Text {
        objectName: "message"
        x: screen.messageFrame.x
        y: screen.messageFrame.y
        width: screen.messageFrame.width
        height: screen.messageFrame.height
        font.family: Theme.defaultFont.family
        font.pixelSize: 15
        color: "#555555"
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        text: screen.scanner.message
    }
    QrScannerButton {
        objectName: "cancelButton"
        x: screen.cancelFrame.x
        y: screen.cancelFrame.y
        width: screen.cancelFrame.width
        height: screen.cancelFrame.height
        text: screen.scanner.cancelTitle
        labelColor: screen.tint
        onClicked: screen.scanner.cancelScan()
    }
    QrScannerButton {
        objectName: "chooseButton"
        x: screen.chooseFrame.x
        y: screen.chooseFrame.y
        width: screen.chooseFrame.width
        height: screen.chooseFrame.height
        text: screen.scanner.chooseTitle
        labelColor: "white"
        fill: screen.tint
        onClicked: screen.scanner.chooseImage()
    }
    QrScannerButton {
        objectName: "settingsButton"
        x: screen.settingsFrame.x
        y: screen.settingsFrame.y
        width: screen.settingsFrame.width
        height: screen.settingsFrame.height
        visible: screen.scanner.settingsVisible
        text: screen.scanner.settingsTitle
        labelColor: screen.tint
        onClicked: screen.scanner.openCameraSettings()
    }
}
