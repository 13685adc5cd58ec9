import QtQuick
import QtQuick.Controls.Basic as B
import QtTest
import Tandrel.Ui

TestCase {
    id: testCase
    name: "Controls"
    width: 400
    height: 600
    visible: true
    when: windowShown

    Component {
        id: switchComponent
        TandrelSwitch {}
    }
    Component {
        id: checkBoxComponent
        TandrelCheckBox {}
    }
    Component {
        id: buttonComponent
        TandrelButton { text: "Gönder" }
    }
    Component {
        id: outlinedComponent
        TandrelButton { text: "Vazgeç"; outlined: true }
    }
    Component {
        id: quietComponent
        QuietButton { text: "Yenile" }
    }
    Component {
        id: textButtonComponent
        TextButton { text: "Kaldır" }
    }
    Component {
        id: clickAreaComponent
        Rectangle {
            property alias area: area
            width: 200
            height: 60
            ClickArea {
                id: area
                anchors.fill: parent
            }
        }
    }
    Component {
        id: progressComponent
        TandrelProgressBar { width: 200 }
    }
    Component {
        id: dividerComponent
        Item {
            width: 300
            height: 20
            TandrelDivider {}
        }
    }
    Component {
        id: textComponent
        TandrelText { text: "Yalnızca yeni olanlar" }
    }
    Component {
        id: monoComponent
        MonoText { text: "1,5 MB" }
    }
    Component {
        id: themeComponent
        TandrelTheme {
            width: 200
            height: 100
            B.Label { objectName: "inner"; text: "İç" }
        }
    }
    Component {
        id: skipNoticeOverTap
        Rectangle {
            property int taps: 0
            width: 360
            height: 120
            MouseArea {
                anchors.fill: parent
                onClicked: parent.taps++
            }
            AutomaticSkipNotice {}
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    function spy(target, signalName) {
        return createTemporaryObject(spyComponent, testCase, {target: target, signalName: signalName})
    }

    // A switch or check box shows `checked` as given and only reports the tap.
    function test_toggleReportsTheOppositeAndKeepsItsState_data() {
        return [
            {tag: "switch off", component: switchComponent, checked: false, enabled: true},
            {tag: "switch on", component: switchComponent, checked: true, enabled: true},
            {tag: "switch disabled", component: switchComponent, checked: false, enabled: false},
            {tag: "check box off", component: checkBoxComponent, checked: false, enabled: true},
            {tag: "check box on", component: checkBoxComponent, checked: true, enabled: true},
            {tag: "check box disabled", component: checkBoxComponent, checked: true, enabled: false},
        ]
    }

    function test_toggleReportsTheOppositeAndKeepsItsState(row) {
        const toggle = createTemporaryObject(row.component, testCase, {checked: row.checked, enabled: row.enabled})
        const toggled = spy(toggle, "toggledTo")
        verify(toggle.width >= Theme.minimumTouchSize && toggle.height >= Theme.minimumTouchSize)
        mouseClick(toggle)
        compare(toggle.checked, row.checked)
        if (!row.enabled) {
            compare(toggled.count, 0)
            return
        }
        compare(toggled.count, 1)
        compare(toggled.signalArguments[0][0], !row.checked)
        toggle.forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(toggled.count, 2)
        compare(toggle.checked, row.checked)
    }

    function test_buttonsCallOnlyWhileEnabled_data() {
        return [
            {tag: "filled", component: buttonComponent, fullWidth: true},
            {tag: "outlined", component: outlinedComponent, fullWidth: true},
            {tag: "quiet", component: quietComponent, fullWidth: true},
            {tag: "text", component: textButtonComponent, fullWidth: false},
        ]
    }

    function test_buttonsCallOnlyWhileEnabled(row) {
        const button = createTemporaryObject(row.component, testCase)
        const clicked = spy(button, "clicked")
        verify(button.height >= Theme.minimumTouchSize)
        compare(button.width === testCase.width, row.fullWidth)
        mouseClick(button)
        compare(clicked.count, 1)
        button.enabled = false
        mouseClick(button)
        compare(clicked.count, 1)
    }

    function test_aLongLabelWrapsAndMakesTheButtonTaller_data() {
        return [
            {tag: "filled", component: buttonComponent},
            {tag: "quiet", component: quietComponent},
        ]
    }

    function test_aLongLabelWrapsAndMakesTheButtonTaller(row) {
        const holder = createTemporaryObject(dividerComponent, testCase, {width: 140})
        const button = createTemporaryObject(row.component, holder)
        const oneLine = button.height
        compare(oneLine, Theme.minimumTouchSize)
        button.text = "Seçilenleri şimdi bu cihaza gönder"
        verify(button.contentItem.lineCount > 1)
        verify(button.height > oneLine)
    }

    function test_disabledButtonForms_data() {
        return [
            {tag: "filled", component: buttonComponent, fill: Theme.colors.accentLight, border: 0,
                label: Theme.colors.secondary},
            {tag: "outlined", component: outlinedComponent, fill: Qt.rgba(0, 0, 0, 0), border: 1,
                label: Theme.disabledContent},
        ]
    }

    function test_disabledButtonForms(row) {
        const button = createTemporaryObject(row.component, testCase, {enabled: false})
        // Colours compared as shown: eight bits a channel.
        compare(String(button.background.color), String(row.fill))
        compare(button.background.border.width, row.border)
        compare(String(button.background.border.color), String(Theme.colors.border))
        compare(String(button.contentItem.color), String(row.label))
    }

    function test_progressBarFillsItsShareOrRuns() {
        const bar = createTemporaryObject(progressComponent, testCase, {value: 0.4})
        const fill = findChild(bar, "progressFill")
        const runner = findChild(bar, "progressRunner")
        compare(bar.height, 4)
        compare(fill.width, 80)
        verify(fill.visible && !runner.visible)
        bar.value = 1.5
        compare(fill.width, 200)
        bar.indeterminate = true
        verify(!fill.visible && runner.visible)
    }

    function test_dividerIsOneLineAcrossItsParent() {
        const holder = createTemporaryObject(dividerComponent, testCase)
        const divider = holder.children[0]
        compare(divider.width, 300)
        compare(divider.height, 1)
    }

    function test_textTakesItsRoleAndAWeightReplacesTheRolesWeight() {
        const plain = createTemporaryObject(textComponent, testCase, {role: TextRole.BODY_MEDIUM})
        const medium = createTemporaryObject(textComponent, testCase, {role: TextRole.BODY_MEDIUM, weight: Font.Medium})
        compare(plain.font.pixelSize, Theme.font(TextRole.BODY_MEDIUM).pixelSize)
        compare(plain.font.weight, Theme.font(TextRole.BODY_MEDIUM).weight)
        compare(medium.font.pixelSize, plain.font.pixelSize)
        compare(medium.font.weight, Font.Medium)
        compare(plain.height, Theme.lineHeight(TextRole.BODY_MEDIUM))
    }

    function test_monoTextUsesTheMonoFont() {
        const mono = createTemporaryObject(monoComponent, testCase)
        compare(mono.font.family, Theme.monoFont.family)
        verify(mono.font.family !== Theme.defaultFont.family)
        compare(mono.color, Theme.monoColor)
    }

    function test_themeGivesItsContentTheAppsFontAndBackground() {
        const theme = createTemporaryObject(themeComponent, testCase)
        const inner = findChild(theme, "inner")
        compare(inner.font.family, Theme.defaultFont.family)
        compare(theme.background.color, Theme.scheme.background)
        compare(inner.palette.windowText, Theme.scheme.onBackground)
    }

    // It shows a switch but is no control: a tap goes to whatever lies beneath.
    function test_skipNoticeTakesNoInput() {
        const holder = createTemporaryObject(skipNoticeOverTap, testCase)
        const notice = holder.children[1]
        verify(notice.height > 0)
        mouseClick(notice, 20, notice.height / 2)
        mouseClick(notice, notice.width / 2, notice.height / 2)
        compare(holder.taps, 2)
        const texts = []
        for (const item of findAllTexts(notice))
            texts.push(item.text)
        compare(texts, ["Yalnızca yeni olanlar", "Aktarılan dosyalar otomatik atlanır."])
    }

    function findAllTexts(item) {
        let found = []
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (child.text !== undefined && child.font !== undefined)
                found.push(child)
            found = found.concat(findAllTexts(child))
        }
        return found
    }

    // What a desktop user expects of anything clickable: a tint under the pointer, a deeper one
    // while pressed, the pointing hand, a ring with the keyboard's focus, and Space clicking. The
    // ring of a filled button stands clear of its container, which has the ring's colour.
    function test_everyClickableShowsHoverPressFocusAndTheHand_data() {
        return [
            {tag: "filled", component: buttonComponent, ringClear: true},
            {tag: "outlined", component: outlinedComponent},
            {tag: "quiet", component: quietComponent},
            {tag: "text", component: textButtonComponent},
            {tag: "switch", component: switchComponent},
            {tag: "check box", component: checkBoxComponent},
            {tag: "click area", component: clickAreaComponent, inner: true},
        ]
    }

    function test_everyClickableShowsHoverPressFocusAndTheHand(row) {
        const made = createTemporaryObject(row.component, testCase)
        const control = row.inner ? made.area : made
        const tint = findChild(control, "pressTint")
        const ring = findChild(control, "focusRing")
        verify(tint && ring, "no tint or focus ring")
        compare(findChild(control, "pointer").cursorShape, Qt.PointingHandCursor)
        compare(tint.opacity, 0)
        mouseMove(control)
        tryVerify(() => tint.opacity > 0, 1000, "no hover")
        const hovered = tint.opacity
        mousePress(control)
        verify(tint.opacity > hovered, "no press")
        mouseRelease(control)
        mouseMove(testCase, testCase.width - 1, testCase.height - 1)
        testCase.forceActiveFocus()
        verify(!ring.visible)
        control.forceActiveFocus(Qt.TabFocusReason)
        verify(ring.visible, "no focus ring")
        if (row.ringClear)
            verify(ring.mapToItem(control, 0, 0).x + ring.border.width < 0, "the ring touches the container")
        const clicked = spy(control, "clicked")
        keyClick(Qt.Key_Space)
        compare(clicked.count, 1)
    }

    // A disabled control is no clickable: the pointer over it draws no tint and no hand.
    function test_aDisabledClickableShowsNoHoverAndNoHand_data() {
        return test_everyClickableShowsHoverPressFocusAndTheHand_data()
    }

    function test_aDisabledClickableShowsNoHoverAndNoHand(row) {
        const made = createTemporaryObject(row.component, testCase)
        const control = row.inner ? made.area : made
        control.enabled = false
        const tint = findChild(control, "pressTint")
        const pointer = findChild(control, "pointer")
        mouseMove(control)
        mouseMove(control, control.width / 2 + 1, control.height / 2)
        waitForRendering(control)
        verify(!pointer.hovered, "the hand shows")
        compare(tint.opacity, 0)
        // While the pointer rests on it, the control turned on shows its hover again.
        control.enabled = true
        mouseMove(control, control.width / 2 + 2, control.height / 2)
        tryVerify(() => pointer.hovered && tint.opacity > 0, 1000, "no hover once enabled")
        control.enabled = false
        compare(tint.opacity, 0)
        mouseMove(testCase, testCase.width - 1, testCase.height - 1)
    }

    // A disabled button reads as one through its own colours, drawn as they are: the filled
    // container and the outline keep their exact colours on screen, and the label changes.
    function test_aDisabledButtonDrawsItsColoursUnfaded_data() {
        return [
            {tag: "filled", component: buttonComponent, x: 4, y: 22, drawn: Theme.colors.accentLight},
            {tag: "outlined", component: outlinedComponent, x: 200, y: 0, drawn: Theme.colors.border},
        ]
    }

    function test_aDisabledButtonDrawsItsColoursUnfaded(row) {
        const button = createTemporaryObject(row.component, testCase)
        const enabledLabel = String(button.contentItem.color)
        button.enabled = false
        verify(String(button.contentItem.color) !== enabledLabel, "the label looks enabled")
        waitForRendering(button)
        const image = grabImage(button)
        compare(String(image.pixel(row.x, row.y)), String(row.drawn))
    }
}
