import QtQuick
import QtTest
import Tandrel.Ui
import Tandrel.ComputerTest

TestCase {
    id: testCase
    name: "TransferScreen"
    width: 480
    height: 900
    visible: true
    when: windowShown

    property var screen: null

    Component {
        id: screenComponent
        TransferScreen {
            app: Computer.app
        }
    }
    Item {
        id: narrow
        width: 400
        height: 520
    }
    Item {
        id: wide
        width: 800
        height: 700
    }

    function init() {
        Computer.reset()
        screen = createTemporaryObject(screenComponent, testCase)
        verify(screen)
    }

    // The screen that fills the content area: the one shown of the six.
    function shownScreen(root) {
        const area = findChild(root, "content")
        const shown = []
        for (let i = 0; i < area.children.length; ++i) {
            if (area.children[i].visible)
                shown.push(area.children[i])
        }
        compare(shown.length, 1)
        return shown[0]
    }

    // A snapshot, then the frame that lays it out, so that taps land where its controls now are.
    function showState(name, shownIn) {
        Computer.show(name)
        waitForRendering(shownIn === undefined ? screen : shownIn)
    }

    function content() {
        return shownScreen(screen)
    }

    function control(name) {
        const item = findChild(content(), name)
        verify(item, name)
        return item
    }

    function dialogControl(dialogName, name) {
        const dialog = findChild(screen, dialogName)
        return findChild(dialog.contentItem, name)
    }

    function test_screenChoice_data() {
        return [
            { tag: "no computer", state: "connection", screen: "connectionScreen" },
            { tag: "paired", state: "selection", screen: "selectionScreen" },
            { tag: "preparing", state: "preparing", screen: "progressScreen" },
            { tag: "sending", state: "sending", screen: "progressScreen" },
            { tag: "pausing", state: "pausing", screen: "progressScreen" },
            { tag: "paused", state: "paused", screen: "progressScreen" },
            { tag: "complete", state: "complete", screen: "completeScreen" },
        ]
    }

    function test_screenChoice(data) {
        showState(data.state)
        compare(content().objectName, data.screen)
    }

    function test_eachControlIsOneCall_data() {
        return [
            { tag: "scan", state: "connection", control: "scanButton", calls: ["scanQr"] },
            { tag: "start", state: "selection", control: "startButton", calls: ["sendNew"] },
            { tag: "photos row", state: "selection", control: "photosRow", calls: ["selectPhotos false"] },
            { tag: "videos row", state: "selection", control: "videosRow", calls: ["selectVideos false"] },
            { tag: "ask for access", state: "selection-access", control: "accessButton", calls: ["requestAccess"] },
            { tag: "refused access", state: "selection-denied", control: "accessButton", calls: ["openSettings"] },
            { tag: "change access", state: "selection-limited-empty", control: "changeAccessButton",
              calls: ["openSettings"] },
            { tag: "refresh empty library", state: "selection-limited-empty", control: "refreshButton",
              calls: ["refreshLibrary"] },
            { tag: "pause", state: "sending", control: "pauseButton", calls: ["pause"] },
            { tag: "resume", state: "paused", control: "resumeButton", calls: ["sendNew"] },
            { tag: "retry", state: "paused-error", control: "resumeButton", calls: ["sendNew"] },
            { tag: "back to selection", state: "paused", control: "backButton", calls: ["finish"] },
            { tag: "done", state: "complete", control: "doneButton", calls: ["finish"] },
            { tag: "back after failures", state: "complete-failed", control: "doneButton", calls: ["finish"] },
        ]
    }

    function test_eachControlIsOneCall(data) {
        showState(data.state)
        const item = control(data.control)
        verify(item.visible && item.enabled, data.control)
        mouseClick(item)
        compare(Computer.calls(), data.calls)
    }

    // A media row and a tab cell are clickables as a desktop has them: a tint under the pointer,
    // the pointing hand, a Tab stop with a ring, and Space doing what a click does. A tab cell's
    // ring stays inside the cell, between the divider and the window's edge.
    function test_mediaRowsAndTabCellsShowThePointerAndTakeTheKeyboard() {
        showState("selection")
        for (const item of [control("photosRow"), findChild(screen, "historyTab")]) {
            const tint = findChild(item, "pressTint")
            const ring = findChild(item, "focusRing")
            compare(findChild(item, "pointer").cursorShape, Qt.PointingHandCursor)
            mouseMove(item)
            tryVerify(() => tint.opacity > 0, 1000, item.objectName + " shows no hover")
            mouseMove(testCase, 1, 1)
            verify(!ring.visible)
            tint.parent.parent.forceActiveFocus(Qt.TabFocusReason)
            verify(ring.visible, item.objectName + " shows no focus")
            const box = ring.mapToItem(item, 0, 0)
            if (item.objectName === "historyTab")
                verify(box.y >= 0 && box.y + ring.height <= item.height, "the ring leaves the cell")
            keyClick(Qt.Key_Space)
        }
        compare(Computer.calls(), ["selectPhotos false"])
        verify(findChild(screen, "historyScreen").visible)
    }

    function test_gatedButtonsTakeNoTap_data() {
        return [
            { tag: "scan while pairing", state: "connection-pairing", control: "scanButton", enabled: false },
            { tag: "link while pairing", state: "connection-pairing", control: "enterLinkButton", enabled: false },
            { tag: "scan when idle", state: "connection", control: "scanButton", enabled: true },
            { tag: "pause while pausing", state: "pausing", control: "pauseButton", enabled: false },
            { tag: "pause while preparing", state: "preparing", control: "pauseButton", enabled: true },
            { tag: "start while loading", state: "selection-loading", control: "startButton", enabled: false },
            { tag: "start without access", state: "selection-access", control: "startButton", enabled: false },
            { tag: "start when startable", state: "selection", control: "startButton", enabled: true },
        ]
    }

    function test_gatedButtonsTakeNoTap(data) {
        showState(data.state)
        const item = control(data.control)
        compare(item.enabled, data.enabled)
        if (!data.enabled) {
            mouseClick(item)
            compare(Computer.calls(), [])
        }
    }

    function test_pausedScreenTexts() {
        showState("paused-error")
        compare(control("resumeButton").text, "Yeniden dene")
        verify(control("errorHint").visible)
        verify(!control("pauseButton").visible)
        showState("pausing")
        compare(control("pauseButton").text, "Duraklatılıyor…")
        verify(!control("errorHint").visible)
    }

    function test_completeWithoutCountsDrawsNothing() {
        showState("complete-without-counts")
        compare(content().objectName, "completeScreen")
        verify(content().empty)
        verify(!control("doneButton").visible)
    }

    function test_tabsStayThroughPhasesAndHistoryLeadsBack() {
        mouseClick(findChild(screen, "historyTab"))
        compare(content().objectName, "historyScreen")
        showState("complete")
        compare(content().objectName, "historyScreen")
        verify(control("computerCard").visible)
        mouseClick(control("backButton"))
        compare(content().objectName, "completeScreen")
        compare(Computer.calls(), [])
    }

    function test_settingsButtonsFollowBusyAndCallOnce() {
        showState("sending")
        mouseClick(findChild(screen, "settingsTab"))
        compare(content().objectName, "settingsScreen")
        verify(!control("refreshButton").enabled)
        verify(!control("pairLinkButton").enabled)
        verify(!control("scanButton").enabled)
        verify(control("openSettingsButton").enabled)

        showState("selection")
        mouseClick(control("refreshButton"))
        mouseClick(control("scanButton"))
        mouseClick(control("openSettingsButton"))
        compare(Computer.calls(), ["refreshLibrary", "scanQr", "openSettings"])
        mouseClick(control("pairLinkButton"))
        tryVerify(() => findChild(screen, "pairingDialog").opened)
    }

    function test_pairingLinkIsMaskedTrimmedAndForgotten() {
        mouseClick(control("enterLinkButton"))
        const dialog = findChild(screen, "pairingDialog")
        tryVerify(() => dialog.opened)
        const field = dialogControl("pairingDialog", "linkField")
        const confirm = dialogControl("pairingDialog", "confirmButton")
        verify(!confirm.enabled)
        field.insert(0, "  \t ")
        verify(!confirm.enabled)
        field.insert(field.length - 1, "tandrel://pair?v=1&h=10.0.0.2&k=abc")
        verify(confirm.enabled)
        compare(field.displayText, "\u2022".repeat(field.length))
        verify(field.displayText.indexOf("tandrel") < 0)
        mouseClick(confirm)
        compare(Computer.calls(), ["pair tandrel://pair?v=1&h=10.0.0.2&k=abc"])
        tryVerify(() => !dialog.visible)

        mouseClick(control("enterLinkButton"))
        tryVerify(() => dialog.opened)
        compare(field.text, "")
        field.insert(0, "tandrel://x")
        mouseClick(dialogControl("pairingDialog", "dismissButton"))
        tryVerify(() => !dialog.visible)
        compare(Computer.calls(), ["pair tandrel://pair?v=1&h=10.0.0.2&k=abc"])
    }

    function test_helpDialogClosesWithoutAnyCall() {
        mouseClick(findChild(screen, "helpButton"))
        const dialog = findChild(screen, "helpDialog")
        tryVerify(() => dialog.opened)
        verify(!dialogControl("helpDialog", "dismissButton").visible)
        mouseClick(dialogControl("helpDialog", "confirmButton"))
        tryVerify(() => !dialog.visible)
        compare(Computer.calls(), [])
    }

    function test_scannedComputerIsConfirmedOrCancelled() {
        mouseClick(findChild(screen, "helpButton"))
        showState("candidate")
        const dialog = findChild(screen, "candidateDialog")
        tryVerify(() => dialog.opened)
        // Placed over the help dialog that was already open.
        verify(dialog.z > findChild(screen, "helpDialog").z)
        compare(dialogControl("candidateDialog", "candidateText").text, "Çalışma Masası\n192.168.1.24")
        mouseClick(dialogControl("candidateDialog", "confirmButton"))
        mouseClick(dialogControl("candidateDialog", "dismissButton"))
        // A press on the dialog is no press outside it: nothing more comes once the events settle.
        Computer.settle()
        compare(Computer.calls(), ["confirmQrPairing", "cancelQrPairing"])
    }

    function test_tapOutsideTheScannedComputerCancels() {
        showState("candidate")
        const dialog = findChild(screen, "candidateDialog")
        tryVerify(() => dialog.opened)
        mouseClick(screen, 5, 5)
        Computer.settle()
        compare(Computer.calls(), ["cancelQrPairing"])
    }

    function test_discoveryNotice_data() {
        return [
            { tag: "searching", status: DiscoveryStatus.SEARCHING, shown: false, action: false },
            { tag: "permission denied", status: DiscoveryStatus.PERMISSION_DENIED, shown: true, action: true },
            { tag: "no network", status: DiscoveryStatus.NETWORK_UNAVAILABLE, shown: true, action: false },
            { tag: "failed", status: DiscoveryStatus.FAILED, shown: true, action: false },
        ]
    }

    function test_discoveryNotice(data) {
        Computer.showDiscovery(data.status)
        const notice = findChild(screen, "discoveryNotice")
        compare(notice.visible, data.shown)
        compare(notice.height > 0, data.shown)
        const action = findChild(notice, "noticeAction")
        compare(action.visible, data.action)
        if (data.action) {
            mouseClick(action)
            compare(Computer.calls(), ["openSettings"])
        }
    }

    function test_scrollIsKeptAcrossSnapshotsAndResetWithTheScreen() {
        screen.visible = false
        const small = createTemporaryObject(screenComponent, narrow)
        showState("sending", small)
        const body = findChild(shownScreen(small), "screenBody")
        verify(body.contentHeight > body.height)
        body.contentY = 40
        showState("verifying", small)
        compare(findChild(shownScreen(small), "screenBody"), body)
        compare(body.contentY, 40)
        mouseClick(findChild(small, "historyTab"))
        mouseClick(findChild(small, "transferTab"))
        compare(findChild(shownScreen(small), "screenBody").contentY, 0)
    }

    function test_frameIsAtMost480WideAndCentred() {
        const roomy = createTemporaryObject(screenComponent, wide)
        const frame = findChild(roomy, "frame")
        compare(roomy.width, 800)
        compare(frame.width, 480)
        compare(frame.x, 160)
    }

    // The computer screens as the app's window holds them, down to its minimum size: under the
    // way back to the general screen.
    Component {
        id: windowComponent
        Window {
            property alias screen: sizedScreen
            visible: true
            Item {
                anchors.fill: parent
                anchors.topMargin: 44
                TransferScreen {
                    id: sizedScreen
                    app: Computer.app
                }
            }
        }
    }

    function inWindow(window, item) {
        const box = item.mapToItem(null, 0, 0)
        return box.x >= 0 && box.y >= 0 && box.x + item.width <= window.width + 0.5
            && box.y + item.height <= window.height + 0.5
    }

    function windowSizes() {
        return [
            { tag: "360x560", width: 360, height: 560 },
            { tag: "390x560", width: 390, height: 560 },
            { tag: "759x560", width: 759, height: 560 },
            { tag: "760x560", width: 760, height: 560 },
        ]
    }

    function test_everyPhaseShowsItsActionsAndABarWhereTheBodyScrolls_data() {
        const rows = []
        const states = ["connection", "connection-pairing", "selection", "selection-limited-empty",
                        "selection-access", "selection-denied", "selection-loading", "selection-long-name",
                        "preparing", "sending", "sending-error", "verifying", "pausing", "paused",
                        "paused-error", "complete", "complete-failed"]
        for (const size of windowSizes()) {
            for (const state of states)
                rows.push({ tag: state + " at " + size.tag, state: state, size: size })
        }
        return rows
    }

    function test_everyPhaseShowsItsActionsAndABarWhereTheBodyScrolls(data) {
        screen.visible = false
        const window = createTemporaryObject(windowComponent, testCase,
                                             { width: data.size.width, height: data.size.height })
        showState(data.state, window.screen)
        const shown = shownScreen(window.screen)
        const body = findChild(shown, "screenBody")
        const bar = findChild(body, "scrollBar")
        verify(bar, "no scroll bar")
        // A body cut at the action area fades out there until it is scrolled to its end.
        const fade = findChild(shown, "bodyFade")
        if (body.contentHeight > body.height + 0.5) {
            tryVerify(() => bar.visible && bar.contentItem.opacity > 0, 2000, "the body scrolls without a bar")
            verify(fade.visible, "the body is cut sharp")
            body.contentY = body.contentHeight - body.height
            verify(!fade.visible, "a fade over the body's end")
            body.contentY = 0
        } else {
            verify(!bar.visible, "a bar over a body that does not scroll")
            verify(!fade.visible, "a fade over a body that does not scroll")
        }
        const actions = findChild(shown, "screenActions")
        for (let i = 0; i < actions.children.length; ++i) {
            const item = actions.children[i]
            if (item.visible)
                verify(inWindow(window, item), "an action is out of the window")
        }
    }

    // Tab to a control of the body below the fold scrolls the body until the control shows.
    function test_keyboardFocusBelowTheFoldScrollsIntoView() {
        screen.visible = false
        const window = createTemporaryObject(windowComponent, testCase, { width: 360, height: 560 })
        showState("selection", window.screen)
        mouseClick(findChild(window.screen, "settingsTab"))
        waitForRendering(window.screen)
        const shown = shownScreen(window.screen)
        const body = findChild(shown, "screenBody")
        const scan = findChild(shown, "scanButton")
        const top = () => scan.mapToItem(body, 0, 0).y
        verify(top() + scan.height > body.height, "the button starts below the fold")
        window.requestActivate()
        tryVerify(() => window.active)
        findChild(shown, "pairLinkButton").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        compare(window.activeFocusItem, scan)
        verify(top() >= 0 && top() + scan.height <= body.height, "the focused button is out of sight")
    }

    function test_dialogsKeepTheirButtonsInTheWindow_data() {
        const rows = []
        for (const size of windowSizes()) {
            rows.push({ tag: "help at " + size.tag, size: size, dialog: "helpDialog", buttons: ["confirmButton"] })
            rows.push({ tag: "pairing at " + size.tag, size: size, dialog: "pairingDialog",
                        buttons: ["dismissButton", "confirmButton"] })
            rows.push({ tag: "candidate at " + size.tag, size: size, dialog: "candidateDialog",
                        buttons: ["dismissButton", "confirmButton"] })
        }
        return rows
    }

    function test_dialogsKeepTheirButtonsInTheWindow(data) {
        screen.visible = false
        const window = createTemporaryObject(windowComponent, testCase,
                                             { width: data.size.width, height: data.size.height })
        showState(data.dialog === "candidateDialog" ? "candidate" : "connection", window.screen)
        if (data.dialog === "helpDialog")
            mouseClick(findChild(window.screen, "helpButton"))
        else if (data.dialog === "pairingDialog")
            mouseClick(findChild(window.screen, "enterLinkButton"))
        const dialog = findChild(window.screen, data.dialog)
        tryVerify(() => dialog.opened, 2000, data.dialog + " is not open")
        waitForRendering(dialog.contentItem)
        verify(inWindow(window, findChild(dialog.contentItem, "dialogCard")), "the dialog fits the window")
        for (const name of data.buttons) {
            const button = findChild(dialog.contentItem, name)
            verify(button.visible, name)
            verify(inWindow(window, button), name + " is out of the window")
        }
    }
}
