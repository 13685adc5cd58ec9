import QtQuick
import QtTest
import Tandrel.Ui
import Tandrel.ShellTest

// The window's root in both modes, the connection QR dialog and the outside-pairing dialog, with
// the real screens and dialog presenters.
TestCase {
    id: testCase
    name: "Shell"
    width: 480
    height: 860
    visible: true
    when: windowShown

    Component {
        id: rootComponent
        RootView {
            anchors.fill: parent
            root: Shell
        }
    }

    function init() {
        Shell.reset()
    }

    function shown(view, name) {
        const item = findChild(view, name)
        return item !== null && item.visible
    }

    function test_modes_data() {
        return [
            { tag: "general", legacy: false, back: true, general: true },
            { tag: "computer", legacy: true, back: true, general: false },
            { tag: "computer while sending", legacy: true, back: false, general: false },
        ]
    }

    function test_modes(row) {
        const view = createTemporaryObject(rootComponent, testCase)
        Shell.legacy = row.legacy
        Shell.backEnabled = row.back
        compare(shown(view, "generalScreen"), row.general)
        compare(shown(view, "computerScreen"), !row.general)
        const back = findChild(view, "backToGeneral")
        compare(back.visible, row.legacy)
        if (row.legacy) {
            compare(back.enabled, row.back)
            mouseClick(back)
            compare(Shell.leaves, row.back ? 1 : 0)
        }
    }

    function test_qrDialogPreparesShowsAndCloses() {
        const view = createTemporaryObject(rootComponent, testCase)
        Shell.showLink("tandrel://connect?h=10.0.0.2&p=4000&n=Ay%C5%9Fe")
        tryCompare(Shell.qrDialog, "hasImage", true)
        const image = findChild(view, "connectionQrImage")
        tryVerify(() => image.visible && image.width > 0)
        verify(!findChild(view, "connectionQrMessage").visible)
        const close = findChild(findChild(view, "connectionQrDialog").contentItem, "dismissButton")
        tryVerify(() => close.visible)
        mouseClick(close)
        compare(Shell.dismisses, 1)
        Shell.hideLink()
        tryVerify(() => !image.visible)
    }

    // A desktop has no camera: the link itself can be selected and copied.
    function test_qrDialogShowsTheLinkAsTextToCopy() {
        const view = createTemporaryObject(rootComponent, testCase)
        const link = "tandrel://connect?v=2&h=10.0.0.2&p=4000&n=Ay%C5%9Fe"
        Shell.showLink(link)
        tryCompare(Shell.qrDialog, "hasImage", true)
        const text = findChild(view, "connectionLinkText")
        tryVerify(() => text !== null && text.visible && text.width > 0)
        compare(text.text, link)
        verify(text.selectByMouse && text.readOnly)
        text.selectAll()
        compare(text.selectedText, link)
        const copy = findChild(findChild(view, "connectionQrDialog").contentItem, "confirmButton")
        tryVerify(() => copy.visible)
        compare(copy.text, "Bağlantıyı kopyala")
        mouseClick(copy)
        compare(Shell.copied, [link])
        compare(copy.text, "Kopyalandı")
    }

    function test_qrDialogSaysWhenTheCodeCannotBeMade() {
        const view = createTemporaryObject(rootComponent, testCase)
        Shell.showLink("   ")
        const message = findChild(view, "connectionQrMessage")
        tryCompare(message, "text", "QR kodu hazırlanamadı. Yeniden dene.")
        verify(message.visible)
    }

    function test_outsidePairingWaitsForTheUsersYes() {
        const view = createTemporaryObject(rootComponent, testCase)
        const link = "tandrel://pair?v=1&h=192.168.1.20&p=47000&s=" + "A".repeat(43) + "&n=Masa%C3%BCst%C3%BC"
        Shell.route(link)
        const text = findChild(view, "outsidePairingText")
        tryVerify(() => text.visible)
        compare(text.text, "192.168.1.20:47000\nMasaüstü")
        compare(Shell.handed.length, 0)
        const confirm = findChild(findChild(view, "outsidePairingDialog").contentItem, "confirmButton")
        tryVerify(() => confirm.visible)
        mouseClick(confirm)
        compare(Shell.handed, [link])
        tryVerify(() => !text.visible)
    }
}
