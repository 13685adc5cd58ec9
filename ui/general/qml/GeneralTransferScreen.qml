pragma ComponentBehavior: Bound

import QtQuick
import Tandrel.Ui

// The device-to-device screen. Everything shown comes from `app`; every control is one call on
// it. The screen applies the theme itself and fills its parent.
TandrelTheme {
    id: screen

    property GeneralTransferApp app

    anchors.fill: parent

    // The frame exists while there is an app to show.
    Repeater {
        model: screen.app ? 1 : 0

        delegate: GeneralTransferFrame {
            anchors.fill: parent
            app: screen.app
        }
    }
}
