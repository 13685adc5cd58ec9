import QtQuick
import Tandrel.Ui
import QtQuick.Layouts

// The send's bar, 6 high: the accent over its light track, moving while the share is unknown, and
// the track alone while paused.
Rectangle {
    id: bar

    property int mode: ProgressBarMode.INDETERMINATE
    property real value: 0

    Layout.fillWidth: true
    implicitHeight: 6
    radius: 3
    clip: true
    color: Theme.colors.accentLight

    Rectangle {
        objectName: "indicator"
        visible: bar.mode === ProgressBarMode.DETERMINATE
        width: bar.width * bar.value
        height: bar.height
        radius: 3
        color: Theme.colors.accent
    }
    Rectangle {
        id: runner
        visible: bar.mode === ProgressBarMode.INDETERMINATE
        width: bar.width * 0.4
        height: bar.height
        radius: 3
        color: Theme.colors.accent

        NumberAnimation on x {
            running: runner.visible
            from: -runner.width
            to: bar.width
            duration: 1400
            loops: Animation.Infinite
        }
    }
}
