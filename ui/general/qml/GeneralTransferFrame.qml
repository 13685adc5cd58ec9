pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic as B
import Tandrel.Ui

// The general screen's frame: header, the three tabs in a side bar (wide) or a bottom bar
// (narrow), the error and notice hints, the tab bodies and the dialogs over them.
Item {
    id: frame

    objectName: "generalFrame"

    required property GeneralTransferApp app
    readonly property bool wide: app.isWide(width)

    Component.onCompleted: app.showAnew()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 12
            Layout.bottomMargin: 12

            TandrelText {
                role: TextRole.TITLE_LARGE
                text: "Tandrel"
            }
            TandrelText {
                objectName: "headerStatus"
                Layout.fillWidth: false
                role: TextRole.BODY_SMALL
                color: frame.app.screen.statusColor
                text: frame.app.screen.status
            }
        }
        TandrelDivider {}

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Rectangle {
                objectName: "sideBar"
                visible: frame.wide
                Layout.preferredWidth: 220
                Layout.fillHeight: true
                color: Theme.colors.surface

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 8

                    Repeater {
                        model: frame.app.tabTitles

                        delegate: Rectangle {
                            id: sideItem

                            required property int index
                            required property string modelData
                            readonly property bool current: frame.app.tab === index

                            objectName: "sideTab" + index
                            Layout.fillWidth: true
                            implicitHeight: sideLabel.implicitHeight + 28
                            radius: 4
                            color: current ? Theme.colors.accentLight : Theme.colors.surface

                            TandrelText {
                                id: sideLabel
                                anchors.fill: parent
                                anchors.margins: 14
                                role: TextRole.LABEL_LARGE
                                color: sideItem.current ? Theme.colors.accent : Theme.colors.text
                                text: sideItem.modelData
                            }
                            ClickArea {
                                anchors.fill: parent
                                radius: sideItem.radius
                                Accessible.role: Accessible.PageTab
                                Accessible.name: sideItem.modelData
                                onClicked: frame.app.selectTab(sideItem.index)
                            }
                        }
                    }
                    Item {
                        Layout.fillHeight: true
                    }
                    TandrelText {
                        objectName: "sideName"
                        role: TextRole.BODY_MEDIUM
                        text: frame.app.screen.name
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    TandrelText {
                        role: TextRole.BODY_SMALL
                        color: Theme.colors.secondary
                        text: "Aynı ağda, cihazdan cihaza."
                    }
                }
            }
            Rectangle {
                visible: frame.wide
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                color: Theme.colors.border
            }

            // The page of the selected tab as one list, so that only the rows in view are made:
            // the tab's own content is its first row, each job card's head and item rows the
            // rows after it, the imported history the last. A tab switch keeps the first row's
            // delegate and with it the offset, bounded by the new page's height.
            ListView {
                id: scroller

                readonly property real inset: frame.wide ? 28 : 16

                objectName: "content"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                B.ScrollBar.vertical: TandrelScrollBar {}
                model: frame.app.pageRows
                // A page that became shorter (another tab, fewer cards) pulls the offset back.
                onContentHeightChanged: if (!moving) returnToBounds()

                delegate: Item {
                    id: pageRow

                    required property string kind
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
                    required property string entryId
                    required property string path
                    required property bool showOpen
                    required property bool showGallery
                    required property string galleryLabel
                    required property bool galleryEnabled
                    required property bool showStatus
                    required property string statusText

                    width: scroller.width
                    height: rowContent.y + rowContent.height + (kind === "end" ? scroller.inset : 0)

                    // Only the row's own kind is made: a Repeater of one or none per kind.
                    Column {
                        id: rowContent
                        objectName: "pageRow"
                        x: scroller.inset
                        y: pageRow.kind === "top" ? scroller.inset : 0
                        width: pageRow.width - 2 * scroller.inset

                        // The first row of the page: the hints, then the selected tab's content.
                        Repeater {
                            model: pageRow.kind === "top" ? 1 : 0

                            delegate: ColumnLayout {
                                width: rowContent.width
                                spacing: 18

                                InfoHint {
                                    objectName: "errorHint"
                                    visible: frame.app.screen.showError
                                    error: true
                                    text: frame.app.screen.error
                                }
                                TextButton {
                                    objectName: "closeError"
                                    visible: frame.app.screen.showError
                                    text: "Kapat"
                                    onClicked: frame.app.dismissError()
                                }
                                InfoHint {
                                    objectName: "noticeHint"
                                    visible: frame.app.screen.showNotice
                                    text: frame.app.screen.notice
                                }
                                TextButton {
                                    objectName: "closeNotice"
                                    visible: frame.app.screen.showNotice
                                    text: "Kapat"
                                    onClicked: frame.app.dismissNotice()
                                }
                                GeneralTransferHome {
                                    objectName: "homeTab"
                                    visible: frame.app.tab === 0
                                    app: frame.app
                                }
                                GeneralHistory {
                                    objectName: "historyTab"
                                    visible: frame.app.tab === 1
                                    app: frame.app
                                }
                                GeneralSettings {
                                    objectName: "settingsTab"
                                    visible: frame.app.tab === 2
                                    app: frame.app
                                }
                            }
                        }
                        // The last row: what stands below the cards, then the page's margin.
                        Repeater {
                            model: pageRow.kind === "end" ? 1 : 0

                            delegate: GeneralLegacyHistory {
                                width: rowContent.width
                                visible: frame.app.tab === 1
                                app: frame.app
                            }
                        }
                        Repeater {
                            model: pageRow.kind === "card" ? 1 : 0

                            delegate: GeneralJobCard {
                                app: frame.app
                                key: pageRow.key
                                last: pageRow.last
                                heading: pageRow.heading
                                status: pageRow.status
                                statusColor: pageRow.statusColor
                                showProgress: pageRow.showProgress
                                indeterminate: pageRow.indeterminate
                                fraction: pageRow.fraction
                                amount: pageRow.amount
                                showActions: pageRow.showActions
                                showPrimary: pageRow.showPrimary
                                primaryLabel: pageRow.primaryLabel
                                showRejection: pageRow.showRejection
                                rejection: pageRow.rejection
                                showFailure: pageRow.showFailure
                                failure: pageRow.failure
                                showSummary: pageRow.showSummary
                                summary: pageRow.summary
                            }
                        }
                        Repeater {
                            model: pageRow.kind === "item" ? 1 : 0

                            delegate: GeneralJobItem {
                                app: frame.app
                                key: pageRow.key
                                last: pageRow.last
                                entryId: pageRow.entryId
                                path: pageRow.path
                                showOpen: pageRow.showOpen
                                showGallery: pageRow.showGallery
                                galleryLabel: pageRow.galleryLabel
                                galleryEnabled: pageRow.galleryEnabled
                                showStatus: pageRow.showStatus
                                statusText: pageRow.statusText
                                statusColor: pageRow.statusColor
                            }
                        }
                    }
                }
                FocusInView {
                    view: scroller
                }
            }
        }

        TandrelDivider {
            visible: !frame.wide
        }
        RowLayout {
            objectName: "bottomBar"
            visible: !frame.wide
            Layout.fillWidth: true
            spacing: 0

            Item { Layout.fillWidth: true }
            BottomTab { index: 0 }
            Item { Layout.fillWidth: true }
            BottomTab { index: 1 }
            Item { Layout.fillWidth: true }
            BottomTab { index: 2 }
            Item { Layout.fillWidth: true }
        }
    }

    component BottomTab: B.Button {
        id: bottomTab

        property int index

        objectName: "bottomTab" + index
        implicitHeight: Math.max(Theme.minimumTouchSize, implicitContentHeight + topPadding + bottomPadding)
        leftPadding: 12
        rightPadding: 12
        topPadding: 10
        bottomPadding: 10
        text: frame.app.tabTitles[index]
        onClicked: frame.app.selectTab(index)
        hoverEnabled: true

        PointingHand {}
        contentItem: TandrelText {
            role: TextRole.LABEL_LARGE
            color: frame.app.tab === bottomTab.index ? Theme.colors.accent : Theme.colors.secondary
            text: bottomTab.text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Item {
            PressTint {
                control: bottomTab
                anchors.fill: parent
                radius: height / 2
                color: Theme.colors.accent
            }
            // Inside the tab: the bar meets the divider above and the window's edge below.
            FocusRing {
                objectName: "focusRing"
                shown: bottomTab.visualFocus
                cornerRadius: height / 2
                offset: -2
            }
        }
    }

    // Later dialogs lie above earlier ones. Each follows its flag and never hides itself.
    IdentityCodeDialog {
        app: frame.app
        z: 1
        visible: frame.app.screen.showIdentity
    }
    ReceiveConsentDialog {
        app: frame.app
        z: 2
        visible: frame.app.screen.showConsent
    }
    TextContentDialog {
        app: frame.app
        z: 3
        visible: frame.app.textDialogOpen
    }
    AddressDialog {
        app: frame.app
        z: 4
        visible: frame.app.addressDialogOpen
    }
    TextPreviewDialog {
        app: frame.app
        z: 5
        visible: frame.app.screen.showPreview
    }
}
