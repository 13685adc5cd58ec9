import QtQuick
import Tandrel.Ui
import QtQuick.Layouts

// The summary of a finished send. Without the send's counts it draws nothing.
ComputerScreenLayout {
    id: screen

    required property TransferApp app
    readonly property completeView view: app.complete

    empty: !view.shown

    Rectangle {
        objectName: "badge"
        visible: screen.view.badge
        implicitWidth: 48
        implicitHeight: 48
        radius: 10
        color: Theme.colors.accentLight

        AssetIcon {
            anchors.centerIn: parent
            icon: TandrelIcon.Verified
        }
    }
    TandrelText {
        objectName: "headline"
        role: TextRole.HEADLINE_SMALL
        text: screen.view.headline
    }
    TandrelText {
        objectName: "sentence"
        role: TextRole.BODY_LARGE
        color: Theme.colors.secondary
        text: screen.view.sentence
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        SummaryStat {
            objectName: "sentStat"
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            value: screen.view.sentValue
            label: "TANDRELILAN DOSYA"
        }
        SummaryStat {
            objectName: "bytesStat"
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            value: screen.view.bytesValue
            label: "GÖNDERİLEN"
        }
    }
    DeviceCard {
        objectName: "computerCard"
        visible: screen.view.showComputer
        name: screen.view.computerName
        detail: screen.view.computerDetail
    }

    actions: [
        TandrelButton {
            objectName: "doneButton"
            text: screen.view.buttonLabel
            onClicked: screen.app.finish()
        }
    ]
}
