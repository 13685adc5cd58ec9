import QtQuick
import QtQuick.Layouts
import Tandrel.Ui

// One slice of a card that a list draws as several rows: a TandrelCard whose outline is open at
// the top unless `opens` and at the bottom unless `closes`, so that the slices of one card, laid
// edge to edge, draw the card. Its children stand top to bottom, `spacing` apart, 12 in from each
// side and from each edge it closes; an open bottom leaves `spacing` to the next slice. `gap`
// is room above the card, outside it.
Item {
    id: segment

    property bool opens: true
    property bool closes: true
    property real gap: 0
    property real spacing: 8
    default property alias content: column.data

    Layout.fillWidth: true
    width: parent ? parent.width : implicitWidth
    implicitWidth: column.implicitWidth + 24
    implicitHeight: gap + (opens ? 12 : 0) + column.implicitHeight + (closes ? 12 : spacing)

    // The outline's open edges lie outside the slice, which cuts them off.
    Item {
        y: segment.gap
        width: parent.width
        height: parent.height - segment.gap
        clip: !segment.opens || !segment.closes

        Rectangle {
            readonly property real beyond: 8

            y: segment.opens ? 0 : -beyond
            width: parent.width
            height: parent.height + (segment.opens ? 0 : beyond) + (segment.closes ? 0 : beyond)
            radius: 4
            color: Theme.colors.surface
            border.width: 1
            border.color: Theme.colors.border
        }
    }
    ColumnLayout {
        id: column
        x: 12
        y: segment.gap + (segment.opens ? 12 : 0)
        width: parent.width - 24
        spacing: segment.spacing
    }
}
