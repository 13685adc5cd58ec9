import QtQuick
import QtTest
import Tandrel.Ui
import Tandrel.GeneralTest

TestCase {
    id: testCase
    name: "GeneralScreen"
    width: 1000
    height: 1400
    visible: true
    when: windowShown

    Component {
        id: screenComponent
        Item {
            property alias screen: screen
            width: 760
            height: 1400
            GeneralTransferScreen {
                id: screen
                app: Fixture.app
            }
        }
    }

    property Item holder

    function init() {
        Fixture.reset()
        holder = createTemporaryObject(screenComponent, testCase)
        verify(holder)
        settle()
    }

    // Applies a canned state and lets the layouts catch up before anything is clicked.
    function load(state) {
        Fixture.load(state)
        settle()
    }

    function settle() {
        // Runs posted events once (a closed dialog is deleted later) and the layouts.
        wait(0)
        verify(Fixture.settle(holder))
    }

    function find(name) {
        const item = findChild(holder, name)
        verify(item, "no item " + name)
        return item
    }

    // Dialogs are no visual children: they are found among the frame's objects.
    function popupNamed(popupName) {
        const popup = findChild(find("generalFrame"), popupName)
        verify(popup, "no dialog " + popupName)
        return popup
    }

    function dialog(popupName) {
        const popup = popupNamed(popupName)
        tryVerify(() => popup.opened, 2000, popupName + " is not open")
        return popup
    }

    function closed(popupName) {
        tryVerify(() => !popupNamed(popupName).visible, 2000, popupName + " is still open")
    }

    function inDialog(popup, name) {
        const item = findChild(popup.contentItem, name)
        verify(item, "no item " + name + " in " + popup.objectName)
        return item
    }

    function tap(item) {
        verify(item.visible, item.objectName + " is hidden")
        verify(item.enabled, item.objectName + " is disabled")
        mouseClick(item)
        settle()
    }

    function expectCalls(calls) {
        compare(Fixture.calls, calls)
        Fixture.clearCalls()
    }

    function test_layoutAtTheBreakpoint_data() {
        return [
            { tag: "759 narrow", width: 759, wide: false, inset: 16 },
            { tag: "760 wide", width: 760, wide: true, inset: 28 },
        ]
    }

    function test_layoutAtTheBreakpoint(data) {
        load("longName")
        holder.width = data.width
        settle()
        compare(find("sideBar").visible, data.wide)
        compare(find("sideName").visible, data.wide)
        compare(find("bottomBar").visible, !data.wide)
        compare(find("content").inset, data.inset)
        compare(find("homeTab").mapToItem(find("content"), 0, 0).x, data.inset)
        const sideName = find("sideName")
        if (data.wide) {
            verify(sideName.truncated, "a long name ends in an ellipsis")
            compare(sideName.lineCount, 2)
        }
    }

    function test_selectedTabSurvivesTheSwitch() {
        load("history")
        holder.width = 760
        settle()
        tap(find("sideTab1"))
        compare(Fixture.app.tab, 1)
        verify(find("emptyHistory") !== null)
        holder.width = 759
        settle()
        compare(Fixture.app.tab, 1)
        compare(find("bottomTab1").contentItem.color, Theme.colors.accent)
        compare(find("bottomTab0").contentItem.color, Theme.colors.secondary)
        tap(find("bottomTab2"))
        compare(Fixture.app.tab, 2)
        expectCalls([])
    }

    // The page is a list whose start moves as it learns its rows' heights: offsets count from
    // that start.
    function test_scrollOffsetIsSharedAndBounded() {
        holder.height = 600
        load("jobs")
        const content = find("content")
        const offset = () => content.contentY - content.originY
        const bottom = () => Math.max(0, content.contentHeight - content.height)
        verify(bottom() > 200)
        content.contentY = content.originY + 200
        Fixture.app.selectTab(1)
        settle()
        tryCompare(content, "contentY", content.originY + Math.min(200, bottom()), 2000, "a tab switch keeps the offset")
        Fixture.app.selectTab(0)
        settle()
        content.positionViewAtEnd()
        settle()
        verify(offset() > 200)
        load("starting")
        tryVerify(() => offset() >= 0 && offset() <= bottom(), 2000, "a shorter page pulls the offset back")
    }

    function test_headerStatus_data() {
        return [
            { tag: "starting", state: "starting", text: "Başlatılıyor", accent: false },
            { tag: "receiving", state: "devices", text: "Almaya açık", accent: true },
            { tag: "closed", state: "stopped", text: "Almaya kapalı", accent: false },
        ]
    }

    function test_headerStatus(data) {
        load(data.state)
        const status = find("headerStatus")
        compare(status.text, data.text)
        compare(status.color, data.accent ? Theme.colors.accent : Theme.colors.secondary)
    }

    function test_hintsCloseOneCallEach() {
        load("hints")
        verify(find("errorHint").y < find("noticeHint").y, "the error comes first")
        tap(find("closeError"))
        expectCalls(["dismissError()"])
        tap(find("closeNotice"))
        expectCalls(["dismissNotice()"])
    }

    function test_transferTabControls() {
        load("selection")
        const ipek = "mdns:" + "a".repeat(32)
        const tv = "mdns:" + "c".repeat(32)
        tap(find("refresh"))
        expectCalls(["refresh()"])
        tap(find("scanQr"))
        expectCalls(["scanQr()"])
        tap(find("showQr"))
        expectCalls(["showQr(false)"])
        tap(find("receivingSwitch"))
        expectCalls(["receiving(false)"])
        tap(find("choice0"))
        tap(find("choice1"))
        tap(find("choice2"))
        expectCalls(["chooseContent(0)", "chooseContent(1)", "chooseContent(2)"])
        mouseClick(find("device:" + ipek))
        expectCalls(["selectDevice(" + ipek + ")"])
        mouseClick(find("device:" + tv))
        expectCalls(["selectDevice(" + tv + ")"])
        tap(find("remove:sel-folder"))
        expectCalls(["removeSelection(sel-folder)"])
        compare(find("selectionTitle").text, "Seçilenler · 5 öğe")
        tap(find("send"))
        expectCalls(["send()"])
    }

    // The device rows and both bars' tabs are clickables as a desktop has them: a tint under the
    // pointer, the pointing hand, a Tab stop with a ring, and a key doing what a click does. The
    // ring of a row stands clear of the row's outline, which is the ring's colour when selected;
    // a bottom tab's ring stays inside the tab, between the divider and the window's edge.
    function test_deviceRowsAndTabsShowThePointerAndTakeTheKeyboard_data() {
        const ipek = "mdns:" + "a".repeat(32)
        return [
            { tag: "selected device row", width: 760, name: "device:" + ipek, key: Qt.Key_Return,
              calls: ["selectDevice(" + ipek + ")"], tab: 0, ring: "clear" },
            { tag: "side tab", width: 760, name: "sideTab2", key: Qt.Key_Return, calls: [], tab: 2, ring: "around" },
            { tag: "bottom tab", width: 759, name: "bottomTab1", key: Qt.Key_Space, calls: [], tab: 1, ring: "inside" },
        ]
    }

    function test_deviceRowsAndTabsShowThePointerAndTakeTheKeyboard(data) {
        load("selection")
        holder.width = data.width
        settle()
        const row = find(data.name)
        const tint = findChild(row, "pressTint")
        const ring = findChild(row, "focusRing")
        const control = tint.parent.parent
        compare(findChild(row, "pointer").cursorShape, Qt.PointingHandCursor)
        mouseMove(row)
        tryVerify(() => tint.opacity > 0, 1000, "no hover")
        mouseMove(holder, 1, 1)
        verify(!ring.visible)
        control.forceActiveFocus(Qt.TabFocusReason)
        verify(ring.visible, "no focus")
        const box = ring.mapToItem(row, 0, 0)
        if (data.ring === "clear")
            verify(box.x + ring.border.width < 0 && box.y + ring.border.width < 0, "the ring touches the row")
        if (data.ring === "inside") {
            verify(box.x >= 0 && box.y >= 0, "the ring leaves the tab")
            verify(box.y + ring.height <= row.height && box.x + ring.width <= row.width, "the ring leaves the tab")
        }
        keyClick(data.key)
        settle()
        expectCalls(data.calls)
        compare(Fixture.app.tab, data.tab)
    }

    // Read from the start, the side bar's tabs come before the content; in the narrow layout the
    // bottom bar, which lies under the content, comes after it.
    function test_tabOrderFollowsTheLayout_data() {
        return [
            { tag: "760 wide", width: 760, forward: ["sideTab0", "sideTab1", "sideTab2", "receivingSwitch"],
              back: "sideTab2" },
            { tag: "759 narrow", width: 759, forward: ["receivingSwitch"], back: "bottomTab2" },
        ]
    }

    function test_tabOrderFollowsTheLayout(data) {
        load("selection")
        holder.width = data.width
        settle()
        // The nearest item with a name holds the focused control.
        const owner = item => {
            while (item && !item.objectName)
                item = item.parent
            return item ? item.objectName : ""
        }
        testCase.forceActiveFocus()
        const reached = []
        for (let i = 0; i < data.forward.length; ++i) {
            keyClick(Qt.Key_Tab)
            reached.push(owner(testCase.Window.activeFocusItem))
        }
        compare(reached, data.forward)
        find("receivingSwitch").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab, Qt.ShiftModifier)
        compare(owner(testCase.Window.activeFocusItem), data.back)
    }

    function test_disabledControlsCallNothing() {
        load("permission")
        const showQr = find("showQr")
        verify(!showQr.enabled)
        mouseClick(showQr)
        compare(find("discoveryHint").text, "Yakındaki cihazları bulmak için yerel ağ izni gerekli.")
        verify(!find("noDevices").visible)
        load("busy")
        verify(find("selectionBusy").visible)
        for (let i = 0; i < 4; ++i)
            verify(!find("choice" + i).enabled)
        mouseClick(find("choice0"))
        mouseClick(find("send"))
        load("starting")
        verify(!find("receivingSwitch").enabled)
        mouseClick(find("receivingSwitch"))
        expectCalls([])
    }

    function test_unavailableButtons() {
        load("unavailable")
        compare(find("unavailableHint").text, "12 öğeye erişilemiyor. Göndermeden önce seçimini kontrol et.")
        verify(!find("send").enabled)
        tap(find("continueAvailable"))
        tap(find("clearSelection"))
        expectCalls(["continueAvailable()", "clearSelection()"])
    }

    // The page's list rows that hold an item of a job card, as made now.
    function liveItemRows() {
        const rows = find("content").contentItem.children
        const made = []
        for (let i = 0; i < rows.length; ++i) {
            if (rows[i].kind === "item" && rows[i].visible)
                made.push(rows[i])
        }
        return made
    }

    // The rows in sight are results one after another, in the job's order, top to bottom.
    function verifyRowsInOrder(rows) {
        const content = find("content")
        const shown = rows.filter(row => {
            const y = row.mapToItem(content, 0, 0).y
            return y + row.height > 0 && y < content.height
        })
        verify(shown.length > 3, "only " + shown.length + " item rows in sight")
        shown.sort((a, b) => a.y - b.y)
        for (let i = 1; i < shown.length; ++i)
            compare(Number(shown[i].entryId.slice(1)), Number(shown[i - 1].entryId.slice(1)) + 1)
        return shown
    }

    // An ended job of 10,000 items makes delegates only for the rows in and near the view, on the
    // home tab as in the history; scrolled to the end, its last row shows its last result.
    function test_aCardOfTenThousandItemsMakesOnlyTheRowsInView_data() {
        return [
            { tag: "home", tab: 0 },
            { tag: "history", tab: 1 },
        ]
    }

    function test_aCardOfTenThousandItemsMakesOnlyTheRowsInView(data) {
        holder.height = 600
        load("manyItems")
        Fixture.app.selectTab(data.tab)
        settle()
        const content = find("content")
        compare(Fixture.app.pageRows.count, data.tab === 0 ? 10004 : 10003)
        // From the card's first item on, the view shows nothing but items.
        content.positionViewAtIndex(Fixture.app.pageRows.count - 10001, ListView.Beginning)
        settle()
        verify(liveItemRows().length < 80, liveItemRows().length + " item rows made")
        verifyRowsInOrder(liveItemRows())

        content.positionViewAtEnd()
        settle()
        const made = liveItemRows()
        verify(made.length < 80, made.length + " item rows made at the end")
        const shown = verifyRowsInOrder(made)
        const last = shown[shown.length - 1]
        compare(last.entryId, "e9999")
        compare(last.path, "belge-9999.txt")
        compare(last.last, true)
        compare(findChild(last, "itemStatus").text, "Dosyanın bütünlüğü doğrulanamadı.")
        verify(last.mapToItem(content, 0, 0).y + last.height <= content.height, "the last row is out of sight")
        compare(findChild(shown[shown.length - 2], "open").text, "Göster")
        content.positionViewAtBeginning()
        settle()
        verify(find("homeTab") !== null)
        verify(liveItemRows().length < 80)
    }

    function test_aFailedItemKeepsItsNameBesideItsReason_data() {
        return [
            { tag: "360", width: 360 },
            { tag: "390", width: 390 },
            { tag: "760", width: 760 },
        ]
    }

    // The reason is the longest text a row carries; the name beside it still shows whole.
    function test_aFailedItemKeepsItsNameBesideItsReason(data) {
        holder.width = data.width
        load("changedItem")
        const row = find("item:e1")
        const path = findChild(row, "itemPath")
        const status = findChild(row, "itemStatus")
        compare(path.text, "Değişen/büyük.bin")
        compare(status.text, "Kaynak değişmiş. İçeriği yeniden seçerek yeni bir aktarım başlat.")
        verify(!path.truncated, "the failed item's name is cut at " + data.width)
        verify(!status.truncated)
        verify(path.mapToItem(row, 0, 0).x + path.width <= status.mapToItem(row, 0, 0).x)
        verify(status.mapToItem(row, 0, 0).x + status.width <= row.width)
        verify(status.mapToItem(row, 0, 0).y + status.height <= row.height, "the reason runs out of its row")
    }

    function test_jobCards() {
        load("jobs")
        verify(find("legacyReceiving").visible)
        const cards = ["job:job-send", "job:job-paused"]
        const send = find("job:job-send")
        compare(findChild(send, "jobAmount").text, "1,5 MB / 3,0 MB · 1/2 öğe")
        verify(findChild(send, "jobProgress").visible)
        tap(findChild(send, "jobPrimary"))
        expectCalls(["pause(job-send)"])
        tap(findChild(send, "jobCancel"))
        expectCalls(["cancel(job-send)"])
        const paused = find("job:job-paused")
        compare(findChild(paused, "jobPrimary").text, "Devam et")
        verify(!findChild(paused, "jobProgress").visible)
        tap(findChild(paused, "jobPrimary"))
        expectCalls(["resume(job-paused)"])

        // The ended receive is the one ended card; the later failed job is only in the history.
        compare(findChild(holder, "job:job-failed"), null)
        const photo = findChild(holder, "item:e0")
        tap(findChild(photo, "open"))
        tap(findChild(photo, "gallery"))
        const calls = Fixture.calls
        compare(calls.length, 2)
        verify(calls[0].startsWith("openItem(receive:") && calls[0].endsWith(",e0)"), calls[0])
        verify(calls[1].startsWith("saveMediaToGallery(receive:") && calls[1].endsWith(",e0)"), calls[1])
        Fixture.clearCalls()
        compare(findChild(findChild(holder, "item:e1"), "gallery"), null)
        Fixture.setGallery(false)
        settle()
        compare(findChild(findChild(holder, "item:e0"), "gallery"), null)
    }

    function test_jobCardKeepsItsDelegateOnProgress() {
        load("jobs")
        const before = find("job:job-send")
        load("jobs")
        compare(find("job:job-send"), before)
    }

    function test_historyTab() {
        load("history")
        Fixture.app.selectTab(1)
        settle()
        verify(!find("emptyHistory").visible)
        verify(findChild(find("historyTab"), "job:job-send") === null, "running jobs stay on the first tab")
        verify(find("job:job-sent") !== null)
        verify(find("job:job-rejected") !== null)
        verify(find("legacy:legacy-1").mapToItem(holder, 0, 0).y > find("job:job-rejected").mapToItem(holder, 0, 0).y)
        load("devices")
        verify(find("emptyHistory").visible)
    }

    function test_settingsTab() {
        load("settings")
        Fixture.app.selectTab(2)
        settle()
        const field = find("nameField")
        compare(field.text, "Çalışma Masası")
        verify(!find("saveName").enabled)
        field.forceActiveFocus()
        field.cursorPosition = field.text.length
        keyClick(Qt.Key_Space)
        verify(find("saveName").enabled)
        tap(find("saveName"))
        expectCalls(["saveName(Çalışma Masası )"])
        compare(find("location").text, "Dosyalar · Tandrel · Alınanlar")
        verify(!find("changeDestination").visible)
        tap(find("openDestination"))
        tap(find("forget:" + "01".repeat(32)))
        tap(find("legacyQr"))
        compare(find("legacyQr").text, "Eski sürümle eşleştir")
        tap(find("makerSite"))
        const calls = Fixture.calls
        compare(calls.slice(0, 3), ["openDestination()", "forget(01010101)", "showQr(true)"])
        verify(calls[3].startsWith("openUrl(http"), calls[3])
        Fixture.clearCalls()
        Fixture.setLegacyQr(false)
        settle()
        verify(!find("legacyQr").visible)
        load("starting")
        verify(find("noPeers").visible)
    }

    function test_promptDialogsStayAndAnOutsideTapAnswersNo_data() {
        return [
            { tag: "identity", state: "identity", popup: "identityDialog",
              confirm: "confirmIdentity(verify-1,true)", dismiss: "confirmIdentity(verify-1,false)" },
            { tag: "consent", state: "consent", popup: "consentDialog",
              confirm: "accept(receive:1)", dismiss: "reject(receive:1)" },
        ]
    }

    function test_promptDialogsStayAndAnOutsideTapAnswersNo(data) {
        load(data.state)
        const popup = dialog(data.popup)
        verify(inDialog(popup, "dismissButton").x < inDialog(popup, "confirmButton").x, "dismiss comes first")
        tap(inDialog(popup, "confirmButton"))
        expectCalls([data.confirm])
        verify(popup.opened, "the dialog waits for the state")
        tap(inDialog(popup, "dismissButton"))
        expectCalls([data.dismiss])
        mouseClick(holder, 4, holder.height - 4)
        expectCalls([data.dismiss])
        verify(popup.opened)
        load("devices")
        closed(data.popup)
    }

    function test_consentDialogLines() {
        load("consent")
        const popup = dialog("consentDialog")
        compare(popup.title, "İpek’in telefonu gönderiyor")
        compare(inDialog(popup, "consentSummary").text, "8 öğe · 12,4 MB")
        compare(inDialog(popup, "consentMore").text, "+3 öğe")
        compare(inDialog(popup, "consentDestination").text, "Dosyalar · Tandrel · Alınanlar")
    }

    function test_bothPromptsShowConsentOnTop() {
        load("both")
        const identity = dialog("identityDialog")
        const consent = dialog("consentDialog")
        verify(consent.z > identity.z)
        compare(inDialog(identity, "identityMessage").text, "İpek’in telefonu cihazında da aynı kod görünmeli.")
        compare(inDialog(identity, "identityCode").text, "ABCD-EFGH-IJKL-MNOP")
        compare(inDialog(identity, "identityCode").color, Theme.colors.accent)
    }

    function test_previewDialog_data() {
        return [
            { tag: "text", state: "preview", open: false, hint: false, copy: "Kopyala" },
            { tag: "link", state: "previewLink", open: true, hint: false, copy: "Kopyala" },
            { tag: "cut link", state: "previewTruncated", open: false, hint: true, copy: "Önizlemeyi kopyala" },
        ]
    }

    function test_previewDialog(data) {
        load(data.state)
        const popup = dialog("previewDialog")
        compare(inDialog(popup, "openLink").visible, data.open)
        compare(inDialog(popup, "truncatedHint").visible, data.hint)
        compare(inDialog(popup, "copyPreview").text, data.copy)
        verify(inDialog(popup, "closePreview").x < inDialog(popup, "copyPreview").x, "close comes before copy")
        tap(inDialog(popup, "copyPreview"))
        tap(inDialog(popup, "closePreview"))
        if (data.open)
            tap(inDialog(popup, "openLink"))
        mouseClick(holder, 4, holder.height - 4)
        const expected = ["copyPreview()", "dismissPreview()"]
        if (data.open)
            expected.push("openPreviewLink()")
        expected.push("dismissPreview()")
        expectCalls(expected)
        verify(popup.opened)
    }

    function test_longPreviewScrollsAndKeepsItsButtons() {
        load("previewLong")
        const popup = dialog("previewDialog")
        const scroll = inDialog(popup, "dialogBody")
        compare(scroll.height, 380)
        verify(scroll.contentHeight > scroll.height)
        const close = inDialog(popup, "closePreview")
        verify(close.mapToItem(null, 0, close.height).y <= testCase.height, "the buttons stay on screen")
        tap(close)
        expectCalls(["dismissPreview()"])
    }

    function test_textDialog() {
        load("devices")
        tap(find("choice3"))
        expectCalls([])
        let popup = dialog("textDialog")
        const confirm = inDialog(popup, "confirmButton")
        verify(!confirm.enabled)
        const field = inDialog(popup, "textField")
        field.text = "   "
        verify(confirm.enabled, "blanks are a text")
        tap(inDialog(popup, "linkBox"))
        verify(inDialog(popup, "linkBox").checked)
        tap(confirm)
        expectCalls(["addText(   ,true)"])
        closed("textDialog")

        tap(find("choice3"))
        popup = dialog("textDialog")
        compare(inDialog(popup, "textField").text, "")
        verify(!inDialog(popup, "linkBox").checked)
        tap(inDialog(popup, "dismissButton"))
        closed("textDialog")
        tap(find("choice3"))
        popup = dialog("textDialog")
        mouseClick(holder, 4, holder.height - 4)
        closed("textDialog")
        expectCalls([])
    }

    function test_addressDialog() {
        load("devices")
        tap(find("enterAddress"))
        expectCalls([])
        const popup = dialog("addressDialog")
        const confirm = inDialog(popup, "confirmButton")
        const field = inDialog(popup, "addressField")
        verify(!confirm.enabled)
        field.text = "  \n "
        verify(!confirm.enabled, "blanks are no address")
        const oneLine = field.height
        field.text = "tandrel://connect?" + "name=uzun-bir-ad&".repeat(40)
        settle()
        verify(field.height > oneLine)
        verify(field.height <= 3 * field.lineSpacing + field.topPadding + field.bottomPadding + 1,
               "at most three lines show")
        field.text = " 192.0.2.1:4242"
        verify(confirm.enabled)
        tap(confirm)
        expectCalls(["connect( 192.0.2.1:4242)"])
        closed("addressDialog")
    }

    // The app's own window, down to its minimum size: a dialog lies over the whole window.
    Component {
        id: windowComponent
        Window {
            property alias screen: sizedScreen
            visible: true
            GeneralTransferScreen {
                id: sizedScreen
                app: Fixture.app
            }
        }
    }

    function sizedDialog(window, popupName) {
        const popup = findChild(findChild(window.screen, "generalFrame"), popupName)
        verify(popup, "no dialog " + popupName)
        tryVerify(() => popup.opened, 2000, popupName + " is not open")
        waitForRendering(popup.contentItem)
        return popup
    }

    // Wholly inside the window, where a user can reach it.
    function inWindow(window, item) {
        const box = item.mapToItem(null, 0, 0)
        return box.x >= 0 && box.y >= 0 && box.x + item.width <= window.width + 0.5
            && box.y + item.height <= window.height + 0.5
    }

    function windowSizes() {
        return [
            { tag: "360x560", width: 360, height: 560, stacked: true },
            { tag: "390x560", width: 390, height: 560, stacked: true },
            { tag: "759x560", width: 759, height: 560, stacked: false },
            { tag: "760x560", width: 760, height: 560, stacked: false },
        ]
    }

    function test_dialogsKeepTheirButtonsInTheWindow_data() {
        const rows = []
        const dialogs = [
            { name: "identity", state: "identity", popup: "identityDialog", open: null,
              buttons: ["dismissButton", "confirmButton"] },
            { name: "consent", state: "consent", popup: "consentDialog", open: null,
              buttons: ["dismissButton", "confirmButton"] },
            { name: "consent over identity", state: "both", popup: "consentDialog", open: null,
              buttons: ["dismissButton", "confirmButton"] },
            { name: "identity under consent", state: "both", popup: "identityDialog", open: null,
              buttons: ["dismissButton", "confirmButton"] },
            { name: "long preview", state: "previewLong", popup: "previewDialog", open: null,
              buttons: ["closePreview", "copyPreview"] },
            { name: "link preview", state: "previewLink", popup: "previewDialog", open: null,
              buttons: ["openLink", "closePreview", "copyPreview"] },
            { name: "text entry", state: "devices", popup: "textDialog", open: () => Fixture.app.choose(3),
              buttons: ["dismissButton", "confirmButton"] },
            { name: "address entry", state: "devices", popup: "addressDialog", open: () => Fixture.app.enterAddress(),
              buttons: ["dismissButton", "confirmButton"] },
        ]
        for (const size of windowSizes()) {
            for (const d of dialogs)
                rows.push(Object.assign({ tag: d.name + " at " + size.tag, size: size }, d))
        }
        return rows
    }

    function test_dialogsKeepTheirButtonsInTheWindow(data) {
        const window = createTemporaryObject(windowComponent, testCase,
                                             { width: data.size.width, height: data.size.height })
        load(data.state)
        if (data.open)
            data.open()
        const popup = sizedDialog(window, data.popup)
        const card = findChild(popup.contentItem, "dialogCard")
        verify(inWindow(window, card), "the dialog fits the window")
        for (const name of data.buttons) {
            const button = inDialog(popup, name)
            verify(button.visible, name)
            verify(inWindow(window, button), name + " is out of the window")
            const body = inDialog(popup, "dialogBody")
            const top = button.mapToItem(body, 0, 0).y
            verify(top >= body.height, name + " scrolls with the body")
        }
    }

    // Tab to a control below the fold scrolls the content until the control and its ring show;
    // Shift+Tab back up does the same at the top.
    function test_keyboardFocusBelowTheFoldScrollsIntoView_data() {
        return windowSizes().slice(0, 2)
    }

    function test_keyboardFocusBelowTheFoldScrollsIntoView(data) {
        const window = createTemporaryObject(windowComponent, testCase, { width: data.width, height: data.height })
        load("selection")
        waitForRendering(window.contentItem)
        const content = findChild(window.screen, "content")
        const send = findChild(window.screen, "send")
        const receiving = findChild(window.screen, "receivingSwitch")
        const inSight = item => {
            const top = item.mapToItem(content, 0, 0).y
            return top >= 0 && top + item.height <= content.height
        }
        verify(!inSight(send), "the send button starts below the fold")
        window.requestActivate()
        tryVerify(() => window.active)
        receiving.forceActiveFocus(Qt.TabFocusReason)
        for (let i = 0; i < 30 && window.activeFocusItem !== send; ++i)
            keyClick(Qt.Key_Tab)
        compare(window.activeFocusItem, send)
        verify(inSight(send), "the focused send button is out of sight")
        verify(content.contentY > 0)
        for (let i = 0; i < 30 && window.activeFocusItem !== receiving; ++i)
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
        compare(window.activeFocusItem, receiving)
        verify(inSight(receiving), "the focused switch is out of sight")
    }

    function test_identityCodeStaysOnOneLineAndButtonsStackDismissFirst_data() {
        return windowSizes()
    }

    function test_identityCodeStaysOnOneLineAndButtonsStackDismissFirst(data) {
        const window = createTemporaryObject(windowComponent, testCase, { width: data.width, height: data.height })
        load("identity")
        const popup = sizedDialog(window, "identityDialog")
        const code = inDialog(popup, "identityCode")
        compare(code.text, "ABCD-EFGH-IJKL-MNOP")
        compare(code.lineCount, 1)
        verify(code.contentWidth <= code.width + 0.5, "the code fits its line")
        const dismiss = inDialog(popup, "dismissButton").mapToItem(null, 0, 0)
        const confirm = inDialog(popup, "confirmButton").mapToItem(null, 0, 0)
        if (data.stacked) {
            verify(dismiss.y < confirm.y, "dismiss stands above confirm")
        } else {
            compare(dismiss.y, confirm.y)
            verify(dismiss.x < confirm.x, "dismiss comes first")
        }
    }
}
