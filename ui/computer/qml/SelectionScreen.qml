import QtQuick
import Tandrel.Ui
import QtQuick.Layouts

// A computer is paired: photo-library access, the choice of photos and videos, and the start.
ComputerScreenLayout {
    id: screen

    required property TransferApp app
    readonly property selectionView view: app.selection

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6

        TandrelText {
            role: TextRole.HEADLINE_SMALL
            text: "Ne aktaralım?"
        }
        TandrelText {
            role: TextRole.BODY_LARGE
            color: Theme.colors.secondary
            text: "Galerini seç. Yenilerini aktaralım."
        }
    }
    // The computer's icon beside its name, both centred on one line.
    Item {
        Layout.fillWidth: true
        implicitHeight: Math.max(computerIcon.height, computerName.implicitHeight)

        AssetIcon {
            id: computerIcon
            anchors.verticalCenter: parent.verticalCenter
            icon: TandrelIcon.ComputerSmall
        }
        TandrelText {
            id: computerName
            objectName: "computerName"
            anchors.left: computerIcon.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            role: TextRole.BODY_SMALL
            color: Theme.colors.secondary
            text: screen.view.computerName
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
    InfoHint {
        objectName: "errorHint"
        error: true
        text: screen.view.error
        visible: text.length > 0
    }

    // The library block: one of four.
    ColumnLayout {
        objectName: "loadingBlock"
        Layout.fillWidth: true
        visible: screen.view.library === LibraryBlock.LOADING
        spacing: 12

        TandrelText {
            text: "Galeri hazırlanıyor…"
        }
        ComputerProgressBar {
            implicitHeight: 4
        }
    }
    ColumnLayout {
        objectName: "emptyBlock"
        Layout.fillWidth: true
        visible: screen.view.library === LibraryBlock.EMPTY
        spacing: 12

        InfoHint {
            text: screen.view.emptyText
        }
        QuietButton {
            objectName: "changeAccessButton"
            text: "Erişimi değiştir"
            visible: screen.view.limited
            onClicked: screen.app.openSettings()
        }
        QuietButton {
            objectName: "refreshButton"
            text: "Galeriyi yenile"
            onClicked: screen.app.refreshLibrary()
        }
    }
    ColumnLayout {
        objectName: "mediaBlock"
        Layout.fillWidth: true
        visible: screen.view.library === LibraryBlock.MEDIA
        spacing: 12

        MediaRow {
            objectName: "photosRow"
            title: "Fotoğraflar"
            count: screen.view.photos
            icon: TandrelIcon.Photo
            selected: screen.view.includePhotos
            onChange: selected => screen.app.selectPhotos(selected)
        }
        MediaRow {
            objectName: "videosRow"
            title: "Videolar"
            count: screen.view.videos
            icon: TandrelIcon.Video
            selected: screen.view.includeVideos
            onChange: selected => screen.app.selectVideos(selected)
        }
        AutomaticSkipNotice {}
        TandrelText {
            objectName: "limitedNote"
            visible: screen.view.limited
            role: TextRole.BODY_SMALL
            color: Theme.colors.secondary
            text: "Yalnızca izin verdiğin öğeler listeleniyor."
        }
    }
    ColumnLayout {
        objectName: "accessBlock"
        Layout.fillWidth: true
        visible: screen.view.library === LibraryBlock.ACCESS
        spacing: 12

        TandrelCard {
            TandrelText {
                weight: Font.Medium
                text: "Fotoğraf ve video erişimi"
            }
            TandrelText {
                role: TextRole.BODY_SMALL
                color: Theme.colors.secondary
                text: "Göndermek istediğin fotoğraf ve videoları listelemek için izin ver."
            }
        }
        TandrelButton {
            objectName: "accessButton"
            text: screen.view.accessButtonLabel
            onClicked: screen.app.askForAccess()
        }
    }

    actions: [
        RowLayout {
            Layout.fillWidth: true

            TandrelText {
                objectName: "countText"
                Layout.alignment: Qt.AlignVCenter
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                role: TextRole.LABEL_LARGE
                text: screen.view.countText
            }
            TandrelText {
                Layout.fillWidth: false
                Layout.alignment: Qt.AlignVCenter
                wrapMode: Text.NoWrap
                role: TextRole.BODY_SMALL
                color: Theme.colors.accent
                text: "Orijinal kalite"
            }
        },
        TandrelButton {
            objectName: "startButton"
            text: "Aktarımı başlat"
            enabled: screen.view.canStart
            onClicked: screen.app.sendNew()
        }
    ]
}
