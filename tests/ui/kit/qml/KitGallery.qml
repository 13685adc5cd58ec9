import QtQuick
import QtQuick.Layouts
import Tandrel.Ui

// Every component of the kit on one page, for the load test and for screenshots under review.
TandrelTheme {
    id: gallery

    readonly property TandrelDialog dialog: sampleDialog
    readonly property TandrelDialog textDialog: sampleTextDialog

    width: 420
    height: 1480

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        TandrelButton { text: "Gönder" }
        TandrelButton { text: "Gönder"; enabled: false }
        TandrelButton { text: "Vazgeç"; outlined: true }
        QuietButton { text: "Yenile" }
        TextButton { text: "Kaldır" }
        RowLayout {
            TandrelSwitch { checked: true }
            TandrelSwitch { checked: false }
            TandrelCheckBox { checked: true }
            TandrelCheckBox { checked: false }
        }
        TandrelTextField { label: "Cihaz adı"; text: "Çalışma odası" }
        TandrelTextArea { label: "İçerik"; minimumHeight: 96; text: "Yarın sabah gönderirim.\nİyi akşamlar!" }
        TandrelProgressBar { value: 0.4 }
        TandrelProgressBar { indeterminate: true }
        TandrelDivider {}
        MonoText { text: UiKit.formatBytes(1500000) }
        TandrelText { role: TextRole.TITLE_LARGE; text: "Şu an ağda 3 cihaz görünüyor" }
        AutomaticSkipNotice {}
        DeviceCard { name: "Masaüstü bilgisayarı — Işıl’ın çalışma odası"; detail: "192.168.1.20 · 2 aygıt" }
        MediaRow { title: "Fotoğraflar"; count: 12345; icon: TandrelIcon.Photo; selected: true }
        MediaRow { title: "Videolar"; count: 0; icon: TandrelIcon.Video; selected: false }
        InfoHint { text: "Aynı Wi-Fi ağındaki cihazlar burada görünür." }
        InfoHint { text: "Onay süresi doldu."; error: true }
        DiscoveryNotice { status: DiscoveryStatus.PERMISSION_DENIED }
        RowLayout {
            spacing: 8
            SummaryStat { value: UiKit.formatCount(1204); label: "gönderildi" }
            SummaryStat { value: UiKit.formatCount(3); label: "atlandı" }
            AssetIcon { icon: TandrelIcon.Monitor }
        }
        Item { Layout.fillHeight: true }
    }

    TandrelDialog {
        id: sampleDialog
        title: "Gelen aktarım"
        confirmText: "Kabul et"
        dismissText: "Reddet"

        TandrelText {
            role: TextRole.BODY_MEDIUM
            text: "İş bilgisayarı 3 dosya (12,4 MB) göndermek istiyor."
        }
    }

    TandrelDialog {
        id: sampleTextDialog
        title: "Metin gönder"
        confirmText: "Gönder"
        dismissText: "Vazgeç"

        TandrelTextArea {
            label: "İçerik"
            minimumHeight: 140
            text: "Akşam yemeği için listeyi gönderiyorum."
        }
        RowLayout {
            TandrelCheckBox { checked: false }
            TandrelText { text: "Bağlantı olarak gönder" }
        }
    }
}
