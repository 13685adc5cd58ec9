import QtQuick
import QtTest
import QtMultimedia
import Tandrel.Ui

TestCase {
    id: testCase
    name: "QrScannerScreen"
    width: 390
    height: 700
    visible: true
    when: windowShown

    QtObject {
        id: fakeScanner

        property string heading: "QR kodunu tara"
        property string message: "Diğer cihazdaki Tandrel QR kodunu kameraya göster."
        property bool settingsVisible: false
        property bool cameraShown: true
        property bool previewShown: false
        property string cancelTitle: "Vazgeç"
        property string chooseTitle: "QR görseli seç"
        property string settingsTitle: "Kamera ayarlarını aç"
        property var calls: []

        function cancelScan() { fakeScanner.calls = fakeScanner.calls.concat(["cancelScan"]) }
        function chooseImage() { fakeScanner.calls = fakeScanner.calls.concat(["chooseImage"]) }
        function openCameraSettings() { fakeScanner.calls = fakeScanner.calls.concat(["openCameraSettings"]) }
    }

    Component {
        id: screenComponent
        QrScannerScreen {
            anchors.fill: parent
            scanner: fakeScanner
            cancelFrame: Qt.rect(286, 4, 80, 44)
            headingFrame: Qt.rect(24, 62, 342, 34)
            cameraFrame: Qt.rect(24, 116, 342, 254)
            messageFrame: Qt.rect(24, 384, 342, 74)
            settingsFrame: Qt.rect(24, 584, 342, 44)
            chooseFrame: Qt.rect(24, 636, 342, 44)
        }
    }

    function init() {
        fakeScanner.calls = []
        fakeScanner.settingsVisible = false
        fakeScanner.cameraShown = true
        fakeScanner.previewShown = false
    }

    function test_theCameraFrameShowsOnlyWithACamera() {
        const screen = createTemporaryObject(screenComponent, testCase)
        const camera = findChild(screen, "camera")
        verify(camera.visible)
        // The picture fills the frame once the camera runs, cropped rather than boxed.
        const picture = findChild(screen, "cameraPicture")
        verify(!picture.visible)
        compare(picture.fillMode, VideoOutput.PreserveAspectCrop)
        fakeScanner.previewShown = true
        verify(picture.visible)
        compare(picture.width, camera.width)
        compare(picture.height, camera.height)
        verify(picture.videoSink !== null)
        fakeScanner.cameraShown = false
        verify(!camera.visible)
        verify(findChild(screen, "chooseButton").visible)
    }

    // The scanner's buttons are clickables as a desktop has them: the label lightens under the
    // pointer, the pointing hand, a Tab stop with a ring, and Space doing what a click does; a
    // disabled one shows neither hover nor hand.
    function test_buttonsShowThePointerAndTakeTheKeyboard() {
        const screen = createTemporaryObject(screenComponent, testCase)
        for (const name of ["cancelButton", "chooseButton"]) {
            const button = findChild(screen, name)
            const ring = findChild(button, "focusRing")
            compare(findChild(button, "pointer").cursorShape, Qt.PointingHandCursor)
            mouseMove(button)
            tryVerify(() => button.contentItem.opacity < 1, 1000, name + " shows no hover")
            mouseMove(screen, 1, 1)
            verify(!ring.visible)
            button.forceActiveFocus(Qt.TabFocusReason)
            verify(ring.visible, name + " shows no focus")
            keyClick(Qt.Key_Space)
        }
        compare(fakeScanner.calls, ["cancelScan", "chooseImage"])
        const cancel = findChild(screen, "cancelButton")
        cancel.enabled = false
        mouseMove(cancel)
        mouseMove(cancel, 10, 10)
        verify(!findChild(cancel, "pointer").hovered, "the hand shows over a disabled button")
        compare(cancel.contentItem.opacity, 1)
    }

    function test_buttonsCallTheScannerAndTheSettingsButtonShowsOnlyWhenAsked() {
        const screen = createTemporaryObject(screenComponent, testCase)
        const settings = findChild(screen, "settingsButton")
        verify(!settings.visible)
        compare(findChild(screen, "message").text, fakeScanner.message)
        mouseClick(findChild(screen, "chooseButton"))
        mouseClick(findChild(screen, "cancelButton"))
        fakeScanner.settingsVisible = true
        verify(settings.visible)
        mouseClick(settings)
        compare(fakeScanner.calls, ["chooseImage", "cancelScan", "openCameraSettings"])
        compare(findChild(screen, "camera").height, 254)
    }
}
