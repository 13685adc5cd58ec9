pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Tandrel.Ui

// The history tab: every ended transfer, then the rows imported from the computer mode.
ColumnLayout {
    id: history

    required property GeneralTransferApp app

    spacing: 18

    TandrelText {
        role: TextRole.HEADLINE_SMALL
        text: "Geçmiş"
    }
    InfoHint {
        objectName: "emptyHistory"
        visible: history.app.history.showEmptyHint
        text: "Aktarımların burada görünecek."
    }
    Column {
        Layout.fillWidth: true
        visible: jobRepeater.count > 0
        spacing: 18

        Repeater {
            id: jobRepeater

            model: history.app.historyJobs

            delegate: GeneralJobCard {
                app: history.app
            }
        }
    }
    Column {
        Layout.fillWidth: true
        visible: legacyRepeater.count > 0
        spacing: 18

        Repeater {
            id: legacyRepeater

            model: history.app.legacyRows

            delegate: TandrelCard {
                id: legacyCard

                required property string key
                required property string title
                required property string detail

                objectName: "legacy:" + key

                TandrelText {
                    role: TextRole.TITLE_MEDIUM
                    text: legacyCard.title
                }
                TandrelText {
                    role: TextRole.BODY_SMALL
                    text: legacyCard.detail
                }
            }
        }
    }
}
