pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Tandrel.Ui

// One item result of an ended job, a row of its card below the card's head (GeneralJobCard).
// The values are an item row of the page's rows (JobRowsModel).
CardSegment {
    id: item

    required property GeneralTransferApp app
    required property string key
    required property bool last
    required property string entryId
    required property string path
    required property bool showOpen
    required property bool showGallery
    required property string galleryLabel
    required property bool galleryEnabled
    required property bool showStatus
    required property string statusText
    required property color statusColor

    objectName: "item:" + entryId
    opens: false
    closes: last

    RowLayout {
        Layout.fillWidth: true
        spacing: 4

        TandrelText {
            objectName: "itemPath"
            Layout.alignment: Qt.AlignVCenter
            role: TextRole.BODY_SMALL
            text: item.path
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        // A row's buttons exist only where they apply: the rows in view are made as the list
        // scrolls, and a hidden button in every row would slow each one.
        Repeater {
            model: item.showOpen ? 1 : 0

            delegate: TextButton {
                objectName: "open"
                text: "Göster"
                onClicked: item.app.openItem(item.key, item.entryId)
            }
        }
        Repeater {
            model: item.showGallery ? 1 : 0

            delegate: TextButton {
                objectName: "gallery"
                enabled: item.galleryEnabled
                text: item.galleryLabel
                onClicked: item.app.saveToGallery(item.key, item.entryId)
            }
        }
        TandrelText {
            objectName: "itemStatus"
            visible: item.showStatus
            Layout.fillWidth: false
            // Half the row at most, so that a long reason never hides which item it is about.
            Layout.maximumWidth: Math.min(240, item.width / 2)
            Layout.alignment: Qt.AlignVCenter
            role: TextRole.BODY_SMALL
            color: item.statusColor
            text: item.statusText
        }
    }
}
