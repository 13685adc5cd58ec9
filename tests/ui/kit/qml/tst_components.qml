import QtQuick
import QtQuick.Layouts
import QtTest
import Tandrel.Ui
import Tandrel.UiTest

TestCase {
    id: testCase
    name: "Components"
    width: 400
    height: 600
    visible: true
    when: windowShown

    Component {
        id: sendButton
        TandrelButton {
            text: Presenter.label
            enabled: Presenter.canSend
            onClicked: Presenter.send()
        }
    }
    Component {
        id: photoRow
        MediaRow {
            title: "Fotoğraflar"
            count: Presenter.photos
            icon: TandrelIcon.Photo
            selected: Presenter.includePhotos
            onChange: selected => Presenter.selectPhotos(selected)
        }
    }
    Component {
        id: videoRow
        MediaRow {
            title: "Videolar"
            count: 12345
            icon: TandrelIcon.Video
        }
    }
    Component {
        id: notice
        DiscoveryNotice {
            status: Presenter.discoveryStatus
            onAction: Presenter.openSettings()
        }
    }
    Component {
        id: hint
        InfoHint {
            text: Presenter.error
            error: Presenter.error.length > 0
        }
    }
    Component {
        id: card
        TandrelCard {
            width: 300
            Rectangle { objectName: "first"; implicitHeight: 10; Layout.fillWidth: true }
            Rectangle { objectName: "second"; implicitHeight: 10; Layout.fillWidth: true }
        }
    }
    Component {
        id: stat
        SummaryStat { width: 200; value: UiKit.formatCount(1204); label: "gönderildi" }
    }
    Component {
        id: icon
        AssetIcon { icon: TandrelIcon.Monitor }
    }
    Component {
        id: deviceCard
        DeviceCard { width: 300; name: "Masaüstü"; detail: "192.168.1.20" }
    }
    Component {
        id: gallery
        KitGallery {}
    }

    function init() {
        Presenter.reset()
    }

    function test_buttonFollowsThePresenter() {
        const button = createTemporaryObject(sendButton, testCase)
        verify(button)
        compare(button.text, "Gönder")
        verify(!button.enabled)
        mouseClick(button)
        compare(Presenter.sends, 0, "a disabled button never calls")

        Presenter.publish("Bir cihaz seç", true, 0, true, 0, "")
        compare(button.text, "Bir cihaz seç")
        verify(button.enabled)
        mouseClick(button)
        compare(Presenter.sends, 1)
        verify(button.height >= Theme.minimumTouchSize)
    }

    function test_mediaRowReportsTheOppositeAndWaitsForTheState() {
        Presenter.publish("", false, 12345, true, 0, "")
        const row = createTemporaryObject(photoRow, testCase, {width: 360})
        verify(row)
        compare(findChild(row, "countLine").text, "12.345 fotoğraf")
        verify(row.height >= 74)

        mouseClick(row, 10, row.height / 2)
        compare(Presenter.photoChanges, 1)
        compare(Presenter.lastPhotoChoice, false)
        verify(row.selected, "the row keeps its look until the state changes")
        mouseClick(findChild(row, "selectionBox"))
        compare(Presenter.photoChanges, 2)

        Presenter.publish("", false, 0, false, 0, "")
        verify(!row.selected)
        compare(findChild(row, "countLine").text, "0 fotoğraf")
        mouseClick(row)
        compare(Presenter.lastPhotoChoice, true)
    }

    function test_videoRowCountsVideos() {
        const row = createTemporaryObject(videoRow, testCase, {width: 360})
        compare(findChild(row, "countLine").text, "12.345 video")
    }

    function test_discoveryNoticeFollowsTheStatus() {
        const item = createTemporaryObject(notice, testCase, {width: 360})
        verify(item)
        verify(!item.visible)
        compare(item.implicitHeight, 0)

        Presenter.publish("", false, 0, true, DiscoveryStatus.PERMISSION_DENIED, "")
        verify(item.visible)
        compare(item.message, "Yakındaki cihazları bulmak için yerel ağ izni gerekli.")
        const action = findChild(item, "noticeAction")
        verify(action.visible)
        compare(action.text, "Yerel ağ izni")
        mouseClick(action)
        compare(Presenter.settingsOpened, 1)

        Presenter.publish("", false, 0, true, DiscoveryStatus.NETWORK_UNAVAILABLE, "")
        compare(item.message, "Yerel ağ bulunamadı. Wi-Fi veya kablolu ağ bağlantını kontrol et.")
        verify(!action.visible)

        Presenter.publish("", false, 0, true, DiscoveryStatus.SEARCHING, "")
        verify(!item.visible)
    }

    function test_hintSwitchesToItsErrorForm() {
        Presenter.publish("", false, 0, true, 0, "Onay süresi doldu.")
        const box = createTemporaryObject(hint, testCase, {width: 300})
        compare(findChild(box, "hintText").text, "Onay süresi doldu.")
        compare(box.color, Theme.colors.errorHintFill)
        compare(box.border.color, Theme.colors.errorHintOutline)
        verify(!findChild(box, "infoIcon").visible)
    }

    function test_cardSpacesItsChildren() {
        const item = createTemporaryObject(card, testCase)
        waitForRendering(item)
        const first = findChild(item, "first")
        const second = findChild(item, "second")
        compare(second.y - (first.y + first.height), 8)
        const corner = first.mapToItem(item, 0, 0)
        compare(corner.x, 12)
        compare(corner.y, 12)
        compare(item.height, 10 + 8 + 10 + 24)
    }

    function test_summaryStatShowsItsValue() {
        const item = createTemporaryObject(stat, testCase)
        verify(item)
        compare(item.value, "1.204")
        compare(item.spacing, 2)
    }

    function test_iconTakesItsDeclaredSize() {
        const item = createTemporaryObject(icon, testCase)
        compare(item.width, 64)
        compare(item.height, 64)
    }

    function test_deviceCardIsAtLeast82Tall() {
        const item = createTemporaryObject(deviceCard, testCase)
        compare(item.height, 82)
    }

    function test_deviceCardCutsItsNameAtTwoLinesAndWrapsItsDetail() {
        const longText = "Işıl’ın çalışma odasındaki masaüstü bilgisayarı, pencerenin yanındaki köşede duran"
        const item = createTemporaryObject(deviceCard, testCase, {name: longText, detail: longText})
        waitForRendering(item)
        const name = findChild(item, "deviceName")
        const detail = findChild(item, "deviceDetail")
        compare(name.lineCount, 2)
        verify(name.truncated)
        verify(detail.lineCount > 2)
        verify(!detail.truncated)
        verify(item.height > 82)
    }

    function test_hintShowsItsIconBeforeTheText() {
        Presenter.publish("", false, 0, true, 0, "")
        const box = createTemporaryObject(hint, testCase, {width: 300, text: "Aynı ağdaki cihazlar burada görünür."})
        const icon = findChild(box, "infoIcon")
        const text = findChild(box, "hintText")
        verify(icon.visible)
        compare(icon.width, 16)
        verify(icon.x + icon.width <= text.x)
        compare(icon.y, text.y)
        compare(box.color, Theme.colors.info)
    }

    // Loading every component together shows no binding loop, type error or missing property.
    function test_galleryLoadsWithoutWarnings() {
        failOnWarning(/.*/)
        const item = createTemporaryObject(gallery, testCase)
        verify(item)
        waitForRendering(item)
        for (const dialog of [item.dialog, item.textDialog]) {
            dialog.open()
            tryVerify(() => dialog.opened)
            waitForRendering(item)
            dialog.close()
            tryVerify(() => !dialog.visible)
        }
    }
}
