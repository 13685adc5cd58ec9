import QtQuick
import QtTest
import Tandrel.Ui

TestCase {
    id: testCase
    name: "Fields"
    width: 400
    height: 600
    visible: true
    when: windowShown

    Component {
        id: areaComponent
        TandrelTextArea { label: "İçerik"; minimumHeight: 96 }
    }
    Component {
        id: fieldComponent
        TandrelTextField { label: "Cihaz adı"; text: "Tandrel" }
    }

    // The field sits at the window's top edge, where a label drawn above the field's bounds
    // would be cut off by the window, and by the text area's own clipping.
    function checkLabelInside(field) {
        waitForRendering(field)
        const label = findChild(field, "fieldLabel")
        verify(label.visible)
        const box = label.mapToItem(field, 0, 0)
        verify(box.y >= 0, "label starts above the field: " + box.y)
        verify(box.y + label.height <= field.height)
        verify(box.x >= 0 && box.x + label.width <= field.width)
        verify(label.mapToItem(null, 0, 0).y >= 0, "label starts above the window")
        // The label stands on the outline's top edge.
        const outline = findChild(field, "fieldOutline")
        compare(outline.y, box.y + label.height / 2)
    }

    function test_labelIsFullyInside_data() {
        return [
            {tag: "text area", component: areaComponent, text: ""},
            {tag: "text area with text", component: areaComponent, text: "Bir\nİki\nÜç"},
            {tag: "text field", component: fieldComponent, text: "Tandrel"},
        ]
    }

    function test_labelIsFullyInside(row) {
        const field = createTemporaryObject(row.component, testCase, {text: row.text})
        checkLabelInside(field)
        compare(findChild(field, "fieldLabel").children[0].text, field.label)
    }

    function test_textAreaGrowsWithItsTextUpToItsLineCap_data() {
        return [
            {tag: "capped at three lines", maximumLines: 3, grows: false},
            {tag: "without a cap", maximumLines: 0, grows: true},
        ]
    }

    function test_textAreaGrowsWithItsTextUpToItsLineCap(row) {
        const area = createTemporaryObject(areaComponent, testCase,
                                           {maximumLines: row.maximumLines, minimumHeight: 56})
        const outline = findChild(area, "fieldOutline")
        compare(outline.height, 56)
        const empty = area.height

        area.text = "1\n2\n3"
        const threeLines = area.height
        verify(threeLines > empty)
        area.text = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10"
        if (row.grows) {
            verify(area.height > threeLines)
        } else {
            compare(area.height, threeLines)
        }
        checkLabelInside(area)
    }

    function test_fieldWithoutLabelHasNoGap() {
        const field = createTemporaryObject(fieldComponent, testCase, {label: ""})
        verify(!findChild(field, "fieldLabel").visible)
        compare(findChild(field, "fieldOutline").y, 0)
        compare(field.height, 56)
    }
}
