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

    // A dialog of the screen shown now: dialogs are no visual children, so they are looked for
    // among the objects of the general screen's frame or of the computer screen.
    function dialogShown(view, name) {
        for (const holder of ["generalFrame", "computerScreen"]) {
            const screen = findChild(view, holder)
            const dialog = screen === null ? null : findChild(screen, name)
            if (dialog !== null && dialog.visible)
                return true
        }
        return false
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
        compare(back !== null && back.visible, row.legacy)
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

    // What a user leaves behind in one mode is gone when that mode's screen is shown again, and
    // nothing of the other mode's screen stays over it.
    function test_aModeShownAgainStartsOnItsFirstTabWithItsDialogsClosed() {
        const view = createTemporaryObject(rootComponent, testCase)
        Shell.general.selectTab(2)
        Shell.general.choose(3)
        tryVerify(() => dialogShown(view, "textDialog"))

        Shell.legacy = true
        tryVerify(() => shown(view, "computerScreen"))
        verify(!dialogShown(view, "textDialog"), "the general screen's dialog went with it")
        const computer = findChild(view, "computerScreen")
        waitForRendering(computer)
        mouseClick(findChild(computer, "historyTab"))
        mouseClick(findChild(computer, "helpButton"))
        tryVerify(() => dialogShown(view, "helpDialog"))
        verify(findChild(computer, "historyScreen").visible)

        Shell.legacy = false
        tryVerify(() => shown(view, "generalScreen"))
        verify(!dialogShown(view, "helpDialog"), "the computer screen's dialog went with it")
        compare(Shell.general.tab, 0)
        verify(findChild(findChild(view, "generalScreen"), "homeTab").visible)
        verify(!dialogShown(view, "textDialog"))

        Shell.legacy = true
        tryVerify(() => shown(view, "computerScreen"))
        const again = findChild(view, "computerScreen")
        verify(again !== computer, "made anew")
        verify(findChild(again, "connectionScreen").visible)
        verify(!findChild(again, "historyScreen").visible)
        verify(!dialogShown(view, "helpDialog"))
    }

    function test_outsidePairingLiesAboveEveryOtherDialog_data() {
        return [
            { tag: "general entry dialog", legacy: false, open: () => Shell.general.enterAddress(), other: "addressDialog" },
            { tag: "general text entry", legacy: false, open: () => Shell.general.choose(3), other: "textDialog" },
            { tag: "computer help", legacy: true, open: null, other: "helpDialog" },
        ]
    }

    function test_outsidePairingLiesAboveEveryOtherDialog(row) {
        const view = createTemporaryObject(rootComponent, testCase)
        Shell.legacy = row.legacy
        if (row.open)
            row.open()
        else
            mouseClick(findChild(view, "helpButton"))
        tryVerify(() => dialogShown(view, row.other))
        const link = "tandrel://pair?v=1&h=192.168.1.20&p=47000&s=" + "A".repeat(43) + "&n=Masa%C3%BCst%C3%BC"
        Shell.route(link)
        const confirm = findChild(findChild(view, "outsidePairingDialog").contentItem, "confirmButton")
        tryVerify(() => confirm.visible)
        mouseClick(confirm)
        compare(Shell.handed, [link])
        verify(dialogShown(view, row.other), "the other dialog stays under it")
    }

    // The shell's dialogs in the app's window, down to its minimum size, over either mode: the
    // card and its buttons lie wholly inside the window and below the scrolling body.
    Component {
        id: windowComponent
        Window {
            property alias view: sizedView
            visible: true
            RootView {
                id: sizedView
                anchors.fill: parent
                root: Shell
            }
        }
    }

    function inWindow(window, item) {
        const box = item.mapToItem(null, 0, 0)
        return box.x >= 0 && box.y >= 0 && box.x + item.width <= window.width + 0.5
            && box.y + item.height <= window.height + 0.5
    }

    function test_dialogsKeepTheirButtonsInTheWindow_data() {
        const link = "tandrel://connect?v=2&h=192.168.1.20&p=47000&n=%C4%B0pek%E2%80%99in%20%C3%A7al%C4%B1%C5%9Fma%20ma%C4%9Fas%C4%B1"
        const pair = "tandrel://pair?v=1&h=192.168.1.20&p=47000&s=" + "A".repeat(43)
            + "&n=%C3%87al%C4%B1%C5%9Fma%20odas%C4%B1ndaki%20bilgisayar%C4%B1m%20%C3%BC%C3%A7%C3%BCnc%C3%BC%20kat"
        const dialogs = [
            { name: "QR", dialog: "connectionQrDialog", open: () => Shell.showLink(link) },
            { name: "outside pairing", dialog: "outsidePairingDialog", open: () => Shell.route(pair) },
        ]
        const rows = []
        for (const size of [[360, 560], [390, 560], [759, 560], [760, 560]]) {
            for (const legacy of [false, true]) {
                for (const d of dialogs) {
                    rows.push({ tag: d.name + (legacy ? " over the computer mode" : "") + " at " + size[0] + "x" + size[1],
                                width: size[0], height: size[1], legacy: legacy, dialog: d.dialog, open: d.open })
                }
            }
        }
        return rows
    }

    function test_dialogsKeepTheirButtonsInTheWindow(data) {
        const window = createTemporaryObject(windowComponent, testCase, { width: data.width, height: data.height })
        Shell.legacy = data.legacy
        data.open()
        const dialog = findChild(window.view, data.dialog)
        tryVerify(() => dialog.opened, 2000, data.dialog + " is not open")
        if (data.dialog === "connectionQrDialog")
            tryCompare(Shell.qrDialog, "hasImage", true)
        waitForRendering(dialog.contentItem)
        verify(inWindow(window, findChild(dialog.contentItem, "dialogCard")), "the dialog fits the window")
        const body = findChild(dialog.contentItem, "dialogBody")
        for (const name of ["dismissButton", "confirmButton"]) {
            const button = findChild(dialog.contentItem, name)
            verify(button.visible, name)
            verify(inWindow(window, button), name + " is out of the window")
            verify(button.mapToItem(body, 0, 0).y >= body.height, name + " scrolls with the body")
        }
    }
}
