pragma ComponentBehavior: Bound

import QtQuick
import Tandrel.Ui

// The history tab's rows imported from the computer mode, below the job cards, 18 apart and 18
// below what stands above them.
Column {
    id: legacy

    required property GeneralTransferApp app

    topPadding: legacyRepeater.count > 0 ? 18 : 0
    spacing: 18

    Repeater {
        id: legacyRepeater

        model: legacy.app.legacyRows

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
