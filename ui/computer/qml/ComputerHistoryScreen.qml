import QtQuick
import Tandrel.Ui
import QtQuick.Layouts

// The last finished send to a computer.
ComputerScreenLayout {
    id: screen

    required property TransferApp app
    readonly property computerHistoryView view: app.history

    signal back()

    TandrelText {
        role: TextRole.HEADLINE_SMALL
        text: "Son aktarım"
    }
    TandrelText {
        objectName: "emptyText"
        visible: !screen.view.hasRecord
        color: Theme.colors.secondary
        text: "Henüz kayıtlı bir aktarım yok."
    }
    TandrelText {
        objectName: "finishedAt"
        visible: screen.view.hasRecord
        role: TextRole.BODY_SMALL
        color: Theme.colors.secondary
        text: screen.view.finishedAt
    }
    DeviceCard {
        objectName: "computerCard"
        visible: screen.view.hasRecord
        name: screen.view.computerName
        detail: screen.view.computerDetail
    }
    RowLayout {
        Layout.fillWidth: true
        visible: screen.view.hasRecord
        spacing: 8

        SummaryStat {
            objectName: "bytesStat"
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            value: screen.view.bytesValue
            label: "GÖNDERİLEN"
        }
        SummaryStat {
            objectName: "failedStat"
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            value: screen.view.failedValue
            label: "BAŞARISIZ"
        }
    }

    actions: [
        TandrelButton {
            objectName: "backButton"
            outlined: true
            text: "Aktarıma dön"
            onClicked: screen.back()
        }
    ]
}
