import QtQuick
import QtTest
import Tandrel.Ui

TestCase {
    id: testCase
    name: "Dialog"
    width: 400
    height: 600
    visible: true
    when: windowShown

    Component {
        id: dialogComponent
        TandrelDialog {
            title: "Gelen aktarım"
            confirmText: "Kabul et"
            dismissText: "Reddet"

            TandrelText {
                objectName: "body"
                text: "İş bilgisayarı 3 dosya göndermek istiyor."
            }
        }
    }
    Component {
        id: longDialogComponent
        TandrelDialog {
            title: "Metin"
            confirmText: "Ekle"
            dismissText: "Vazgeç"

            TandrelText {
                text: Array(60).fill("Uzun bir metin satırı.").join("\n")
            }
            TextButton {
                objectName: "bodyButton"
                text: "Kopyala"
            }
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    function openDialog(properties) {
        const dialog = createTemporaryObject(dialogComponent, testCase, properties || {})
        verify(dialog !== null, "TandrelDialog did not load")
        dialog.open()
        tryVerify(() => dialog.opened)
        waitForRendering(dialog.contentItem)
        return dialog
    }

    function spy(target, signalName) {
        return createTemporaryObject(spyComponent, testCase, {target: target, signalName: signalName})
    }

    function test_titleBodyAndButtonsInReadingOrder() {
        const dialog = openDialog()
        const title = findChild(dialog.contentItem, "dialogTitle")
        const body = findChild(dialog.contentItem, "body")
        const dismiss = findChild(dialog.contentItem, "dismissButton")
        const confirm = findChild(dialog.contentItem, "confirmButton")
        compare(title.text, "Gelen aktarım")
        compare(dismiss.text, "Reddet")
        compare(confirm.text, "Kabul et")

        const titleBox = title.mapToItem(null, 0, 0)
        const bodyBox = body.mapToItem(null, 0, 0)
        const dismissBox = dismiss.mapToItem(null, 0, 0)
        const confirmBox = confirm.mapToItem(null, 0, 0)
        verify(titleBox.y + title.height <= bodyBox.y)
        verify(bodyBox.y + body.height <= dismissBox.y)
        // Dismiss first, confirm last, both at the end edge of the dialog.
        compare(dismissBox.y, confirmBox.y)
        verify(dismissBox.x + dismiss.width <= confirmBox.x)
        const card = findChild(dialog.contentItem, "dialogCard")
        const cardBox = card.mapToItem(null, 0, 0)
        compare(confirmBox.x + confirm.width, cardBox.x + card.width - 24)
        // The card stands in the middle of the window, with its body fully shown.
        compare(cardBox.x, 24)
        compare(cardBox.x + card.width, testCase.width - 24)
        verify(cardBox.y > 0 && cardBox.y + card.height < testCase.height)
        fuzzyCompare(cardBox.y + card.height / 2, testCase.height / 2, 1)
        verify(bodyBox.x + body.width <= cardBox.x + card.width - 24)
    }

    // Every way out is only a request: the dialog stays open until its owner closes it.
    function test_eachWayOutIsARequest_data() {
        return [
            {tag: "confirm button", confirms: 1, dismisses: 0},
            {tag: "dismiss button", confirms: 0, dismisses: 1},
            {tag: "tap outside", confirms: 0, dismisses: 1},
            {tag: "escape", confirms: 0, dismisses: 1},
            {tag: "tap on the body", confirms: 0, dismisses: 0},
        ]
    }

    function test_eachWayOutIsARequest(row) {
        const dialog = openDialog()
        const confirmed = spy(dialog, "confirmed")
        const dismissed = spy(dialog, "dismissed")
        switch (row.tag) {
        case "confirm button":
            mouseClick(findChild(dialog.contentItem, "confirmButton"))
            break
        case "dismiss button":
            mouseClick(findChild(dialog.contentItem, "dismissButton"))
            break
        case "tap outside":
            mouseClick(testCase, 4, 4)
            break
        case "escape":
            keyClick(Qt.Key_Escape)
            break
        case "tap on the body":
            mouseClick(findChild(dialog.contentItem, "body"))
            break
        }
        compare(confirmed.count, row.confirms)
        compare(dismissed.count, row.dismisses)
        verify(dialog.opened)
        dialog.close()
        tryVerify(() => !dialog.visible)
    }

    // A body taller than the window scrolls; the title and both buttons stay in the window.
    function test_aLongBodyScrollsBetweenTitleAndButtons() {
        const dialog = openDialog()
        const body = findChild(dialog.contentItem, "body")
        body.text = Array(80).fill("Uzun bir metin satırı.").join("\n")
        waitForRendering(dialog.contentItem)
        const card = findChild(dialog.contentItem, "dialogCard")
        const view = findChild(dialog.contentItem, "dialogBody")
        const cardBox = card.mapToItem(null, 0, 0)
        compare(cardBox.y, 24)
        compare(card.height, testCase.height - 48)
        for (const name of ["dialogTitle", "dismissButton", "confirmButton"]) {
            const item = findChild(dialog.contentItem, name)
            const box = item.mapToItem(null, 0, 0)
            verify(box.y >= cardBox.y && box.y + item.height <= cardBox.y + card.height, name)
        }
        verify(view.interactive)
        verify(view.contentHeight > view.height)
        view.contentY = view.contentHeight - view.height
        waitForRendering(dialog.contentItem)
        const confirmed = spy(dialog, "confirmed")
        mouseClick(findChild(dialog.contentItem, "confirmButton"))
        compare(confirmed.count, 1)
    }

    // Tab to a control at the end of a long body scrolls the body until the control shows.
    function test_keyboardFocusBelowTheFoldScrollsTheBody() {
        const dialog = createTemporaryObject(longDialogComponent, testCase)
        dialog.open()
        tryVerify(() => dialog.opened)
        waitForRendering(dialog.contentItem)
        const view = findChild(dialog.contentItem, "dialogBody")
        const button = findChild(dialog.contentItem, "bodyButton")
        verify(button.mapToItem(view, 0, 0).y > view.height, "the button starts below the fold")
        for (let i = 0; i < 5 && testCase.Window.activeFocusItem !== button; ++i)
            keyClick(Qt.Key_Tab)
        compare(testCase.Window.activeFocusItem, button)
        const top = button.mapToItem(view, 0, 0).y
        verify(top >= 0 && top + button.height <= view.height, "the focused button is out of sight")
    }

    function test_aDisabledConfirmAndAMissingDismissDoNothing() {
        const dialog = openDialog({confirmEnabled: false, dismissText: ""})
        const confirmed = spy(dialog, "confirmed")
        const confirm = findChild(dialog.contentItem, "confirmButton")
        verify(!confirm.enabled)
        mouseClick(confirm)
        compare(confirmed.count, 0)
        verify(!findChild(dialog.contentItem, "dismissButton").visible)
    }
}
