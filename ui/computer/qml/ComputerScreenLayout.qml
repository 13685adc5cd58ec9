import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic as B
import Tandrel.Ui

// The frame of every computer-mode screen: a scrolling body and, under it, a fixed action area
// that stays fully visible. The body's scroll position lives as long as the screen does.
Item {
    id: frame

    default property alias body: bodyColumn.data
    property alias actions: actionColumn.data
    // Draws nothing at all, not even the action area.
    property bool empty: false
    readonly property alias flickable: flick

    onVisibleChanged: {
        if (visible)
            flick.contentY = 0
    }

    ColumnLayout {
        anchors.fill: parent
        visible: !frame.empty
        spacing: 0

        Flickable {
            id: flick
            objectName: "screenBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: bodyColumn.implicitHeight + 48
            boundsBehavior: Flickable.StopAtBounds
            B.ScrollBar.vertical: TandrelScrollBar {}

            FocusInView {
                view: flick
            }
            ColumnLayout {
                id: bodyColumn
                x: 24
                y: 24
                width: flick.width - 48
                spacing: 12
            }
        }
        ColumnLayout {
            id: actionColumn
            objectName: "screenActions"
            Layout.fillWidth: true
            Layout.fillHeight: false
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 24
            spacing: 12
        }
    }
}
