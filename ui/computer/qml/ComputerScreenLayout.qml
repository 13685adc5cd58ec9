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

    // While the body goes on below the action area, its last line fades into the screen's white
    // instead of being cut sharp against the buttons. It lies over the body's column only, clear
    // of the scroll bar in the margin.
    Rectangle {
        objectName: "bodyFade"
        x: flick.x + 24
        y: flick.y + flick.height - height
        width: flick.width - 48
        height: 20
        visible: !frame.empty && flick.contentHeight > flick.height && !flick.atYEnd
        gradient: Gradient {
            GradientStop {
                position: 0
                color: Qt.rgba(Theme.colors.white.r, Theme.colors.white.g, Theme.colors.white.b, 0)
            }
            GradientStop {
                position: 1
                color: Theme.colors.white
            }
        }
    }
}
