pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Tandrel.Ui

// Another device asks to send: what, how much and where it goes. A tap outside rejects. The
// dialog stays until the request leaves the state.
TandrelDialog {
    id: dialog

    required property GeneralTransferApp app

    objectName: "consentDialog"
    title: app.consent.title ?? ""
    dismissText: "Reddet"
    confirmText: "Kabul et"
    onConfirmed: app.accept()
    onDismissed: app.reject()

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 10

        TandrelText {
            objectName: "consentSummary"
            role: TextRole.BODY_MEDIUM
            text: dialog.app.consent.summary ?? ""
        }
        Column {
            Layout.fillWidth: true
            visible: nameRepeater.count > 0
            spacing: 10

            Repeater {
                id: nameRepeater

                model: dialog.app.consent.names ?? []

                delegate: TandrelText {
                    required property string modelData

                    objectName: "offeredName"
                    width: parent ? parent.width : 0
                    role: TextRole.BODY_SMALL
                    text: modelData
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
        }
        TandrelText {
            objectName: "consentMore"
            visible: dialog.app.consent.showMore ?? false
            role: TextRole.BODY_SMALL
            text: dialog.app.consent.more ?? ""
        }
        TandrelText {
            role: TextRole.LABEL_MEDIUM
            text: "Kayıt konumu"
        }
        MonoText {
            objectName: "consentDestination"
            text: dialog.app.consent.destination ?? ""
            maximumLineCount: 4
            elide: Text.ElideRight
        }
    }
}
