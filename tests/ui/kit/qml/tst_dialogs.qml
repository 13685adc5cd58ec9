import QtQuick
import QtTest
import Tandrel.Ui

// A dialog's buttons answer for themselves; only a press outside the dialog dismisses it.
TestCase {
    id: testCase
    name: "Dialogs"
    width: 400
    height: 600
    visible: true
    when: windowShown

    Component {
        id: dialogComponent
        TandrelDialog {
            property int confirms: 0
            property int dismisses: 0
            title: "Başlık"
            confirmText: "Tamam"
            dismissText: "Vazgeç"
            onConfirmed: confirms += 1
            onDismissed: dismisses += 1
            TandrelText {
                objectName: "body"
                text: "Gövde"
            }
        }
    }

    function openDialog() {
        const dialog = createTemporaryObject(dialogComponent, testCase)
        dialog.open()
        tryCompare(dialog, "opened", true)
        return dialog
    }

    function test_pressesInsideAndOutside_data() {
        return [
            { tag: "confirm button", target: "confirmButton", confirms: 1, dismisses: 0 },
            { tag: "dismiss button", target: "dismissButton", confirms: 0, dismisses: 1 },
            { tag: "dialog body", target: "body", confirms: 0, dismisses: 0 },
            { tag: "outside", target: "", confirms: 0, dismisses: 1 },
        ]
    }

    function test_pressesInsideAndOutside(row) {
        const dialog = openDialog()
        if (row.target === "") {
            mouseClick(testCase, 5, 5)
        } else {
            const item = findChild(dialog.contentItem, row.target)
            verify(item !== null, row.target)
            mouseClick(item)
        }
        compare(dialog.confirms, row.confirms)
        compare(dialog.dismisses, row.dismisses)
    }
}
