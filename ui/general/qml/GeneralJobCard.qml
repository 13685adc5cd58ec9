pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Tandrel.Ui

// One transfer job: heading, status, progress while data moves, amount, the buttons of a running
// job, and the outcome of an ended one with a row per item. The values are a row of a job model.
TandrelCard {
    id: card

    required property GeneralTransferApp app
    required property string key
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
    required property var items

    objectName: "job:" + key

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
    BatchedRows {
        id: shownRows

        total: card.items ? card.items.length : 0
        active: card.visible
    }
    Column {
        Layout.fillWidth: true
        visible: itemRepeater.count > 0
        spacing: 8

        Repeater {
            id: itemRepeater

            // Thousands of rows are made a batch per turn, so that the window keeps drawing and
            // answering meanwhile; a hidden card (another tab's) makes them once it is shown.
            model: shownRows.rows

            delegate: RowLayout {
                id: itemRow

                required property int index
                // A changed `items` updates the rows in place.
                readonly property var modelData: card.items[index] ?? ({})

                objectName: "item:" + modelData.entryId
                width: parent ? parent.width : 0
                spacing: 4

                TandrelText {
                    Layout.alignment: Qt.AlignVCenter
                    role: TextRole.BODY_SMALL
                    text: itemRow.modelData.path
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                // A row's buttons exist only where they apply: a job of thousands of items is
                // built in a fraction of the time a hidden button in every row would take.
                Repeater {
                    model: itemRow.modelData.showOpen ? 1 : 0

                    delegate: TextButton {
                        objectName: "open"
                        text: "Göster"
                        onClicked: card.app.openItem(card.key, itemRow.modelData.entryId)
                    }
                }
                Repeater {
                    model: itemRow.modelData.showGallery ? 1 : 0

                    delegate: TextButton {
                        objectName: "gallery"
                        enabled: itemRow.modelData.galleryEnabled
                        text: itemRow.modelData.galleryLabel
                        onClicked: card.app.saveToGallery(card.key, itemRow.modelData.entryId)
                    }
                }
                TandrelText {
                    objectName: "itemStatus"
                    visible: itemRow.modelData.showStatus
                    Layout.fillWidth: false
                    Layout.maximumWidth: 240
                    Layout.alignment: Qt.AlignVCenter
                    role: TextRole.BODY_SMALL
                    color: itemRow.modelData.statusColor
                    text: itemRow.modelData.statusText
                }
            }
        }
    }
}
