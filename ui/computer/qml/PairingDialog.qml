import QtQuick
import Tandrel.Ui
import QtQuick.Layouts

// Takes a pairing link by hand. The field shows a bullet for each character and at most three
// lines; `link` is the text as typed, and every opening starts with an empty field. The caller
// decides whether the link may be confirmed (`confirmEnabled`) and what confirming does.
TandrelDialog {
    id: dialog

    readonly property alias link: input.text

    title: "Bilgisayarla eşleştir"
    confirmText: "Eşleştir"
    dismissText: "Vazgeç"

    onAboutToShow: input.clear()
    onOpened: input.forceActiveFocus()

    TandrelText {
        role: TextRole.BODY_MEDIUM
        text: "Bilgisayardaki alıcının oluşturduğu eşleme bağlantısını yapıştır."
    }
    Item {
        Layout.fillWidth: true
        Layout.topMargin: 4
        implicitHeight: Math.max(56, scroller.height + 32)

        FieldFrame {
            anchors.fill: parent
            label: "Eşleme bağlantısı"
            focused: input.activeFocus
        }
        FontMetrics {
            id: metrics
            font: input.font
        }
        Flickable {
            id: scroller
            x: 16
            y: 16
            width: parent.width - 32
            height: Math.max(metrics.height, Math.min(input.contentHeight, 3 * metrics.height))
            contentWidth: width
            contentHeight: input.contentHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            function keepVisible(cursor: rect) {
                if (contentY > cursor.y)
                    contentY = cursor.y
                else if (contentY + height < cursor.y + cursor.height)
                    contentY = cursor.y + cursor.height - height
            }

            TextInput {
                id: input
                objectName: "linkField"
                width: scroller.width
                echoMode: TextInput.Password
                passwordCharacter: "\u2022"
                wrapMode: TextInput.WrapAnywhere
                inputMethodHints: Qt.ImhUrlCharactersOnly
                font: Theme.font(TextRole.BODY_LARGE)
                color: Theme.scheme.onSurface
                selectionColor: Theme.colors.accentLight
                selectedTextColor: Theme.scheme.onSurface
                selectByMouse: true
                onCursorRectangleChanged: scroller.keepVisible(cursorRectangle)
            }
        }
    }
}
