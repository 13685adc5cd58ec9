import QtQuick
import Tandrel.Ui
import QtQuick.Layouts

// A send being prepared, running, pausing or paused.
ComputerScreenLayout {
    id: screen

    required property TransferApp app
    readonly property progressView view: app.progress

    TandrelText {
        objectName: "title"
        role: TextRole.HEADLINE_SMALL
        text: screen.view.title
    }
    DeviceCard {
        objectName: "computerCard"
        visible: screen.view.showComputer
        name: screen.view.computerName
        detail: screen.view.connectionLine
    }
    TandrelCard {
        RowLayout {
            Layout.fillWidth: true

            TandrelText {
                objectName: "statusLabel"
                Layout.alignment: Qt.AlignVCenter
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                role: TextRole.TITLE_LARGE
                color: Theme.colors.accent
                text: screen.view.statusLabel
            }
            TandrelText {
                objectName: "countText"
                Layout.fillWidth: false
                Layout.alignment: Qt.AlignVCenter
                wrapMode: Text.NoWrap
                visible: text.length > 0
                role: TextRole.BODY_SMALL
                color: Theme.colors.secondary
                text: screen.view.countText
            }
        }
        ComputerProgressBar {
            objectName: "bar"
            mode: screen.view.barMode
            value: screen.view.barValue
        }
        RowLayout {
            Layout.fillWidth: true

            TandrelText {
                objectName: "sentText"
                Layout.alignment: Qt.AlignVCenter
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                role: TextRole.BODY_SMALL
                color: Theme.colors.secondary
                text: screen.view.sentText
            }
            TandrelText {
                objectName: "speedText"
                Layout.fillWidth: false
                Layout.alignment: Qt.AlignVCenter
                wrapMode: Text.NoWrap
                visible: text.length > 0
                role: TextRole.BODY_SMALL
                color: Theme.colors.secondary
                text: screen.view.speedText
            }
        }
        TandrelDivider {}
        MonoText {
            objectName: "fileName"
            visible: text.length > 0
            text: screen.view.fileName
            maximumLineCount: 2
            elide: Text.ElideRight
            wrapMode: Text.WrapAnywhere
        }
        TandrelText {
            objectName: "footnote"
            role: TextRole.BODY_SMALL
            color: Theme.colors.secondary
            text: screen.view.footnote
        }
    }
    InfoHint {
        objectName: "errorHint"
        error: true
        text: screen.view.error
        visible: text.length > 0
    }
    InfoHint {
        text: screen.view.hint
    }

    actions: [
        TandrelButton {
            objectName: "resumeButton"
            visible: screen.view.paused
            text: screen.view.primaryLabel
            onClicked: screen.app.sendNew()
        },
        QuietButton {
            objectName: "backButton"
            visible: screen.view.paused
            text: "Seçime dön"
            onClicked: screen.app.finish()
        },
        TandrelButton {
            objectName: "pauseButton"
            visible: !screen.view.paused
            outlined: true
            text: screen.view.primaryLabel
            enabled: screen.view.primaryEnabled
            onClicked: screen.app.pause()
        },
        TandrelText {
            visible: !screen.view.paused
            role: TextRole.BODY_SMALL
            color: Theme.colors.secondary
            text: "En hızlı aktarım için Tandrel’u açık tut."
        }
    ]
}
