pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Tandrel.Ui

// The history tab's heading. Every ended transfer's card follows it as rows of the page's list,
// then the rows imported from the computer mode (GeneralLegacyHistory).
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
}
