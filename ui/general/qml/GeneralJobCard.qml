pragma ComponentBehavior: Bound

import QtQuick
import Tandrel.Ui

// The head of one transfer job's card, its first row in the page's list: heading, status,
// progress while data moves, amount, the buttons of a running job, and the outcome of an ended
// one. Its item rows follow as rows of their own (GeneralJobItem). The values are a head row of
// the page's rows (JobRowsModel).
CardSegment {
    id: card

    required property GeneralTransferApp app
    required property string key
    required property bool last
    required property string heading
    required property string status
    required property color statusColor
    required property bool showProgress
    required property bool indeterminate
    required property real fraction
    required property string amount
    required property bool showActions
    required property bool showPrimary
    required property string primaryLabel
    required property bool showRejection
    required property string rejection
    required property bool showFailure
    required property string failure
    required property bool showSummary
    required property string summary

    objectName: "job:" + key
    gap: 18
    closes: last

    TandrelText {
        role: TextRole.TITLE_MEDIUM
        text: card.heading
    }
    TandrelText {
        objectName: "jobStatus"
        role: TextRole.BODY_MEDIUM
        color: card.statusColor
        text: card.status
    }
    TandrelProgressBar {
        objectName: "jobProgress"
        visible: card.showProgress
        indeterminate: card.indeterminate
        value: card.fraction
    }
    MonoText {
        objectName: "jobAmount"
        text: card.amount
    }
    Row {
        visible: card.showActions
        spacing: 8

        TextButton {
            objectName: "jobPrimary"
            visible: card.showPrimary
            text: card.primaryLabel
            onClicked: card.app.jobPrimary(card.key)
        }
        TextButton {
            objectName: "jobCancel"
            text: "İptal"
            onClicked: card.app.cancel(card.key)
        }
    }
    TandrelText {
        visible: card.showRejection
        role: TextRole.BODY_SMALL
        text: card.rejection
    }
    TandrelText {
        visible: card.showFailure
        role: TextRole.BODY_SMALL
        color: Theme.colors.error
        text: card.failure
    }
    TandrelText {
        objectName: "jobSummary"
        visible: card.showSummary
        role: TextRole.BODY_SMALL
        text: card.summary
    }
}
