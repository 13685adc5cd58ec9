/*
 * Pins the functions that turn a GeneralTransferState, or a single prompt, into what the general
 * screens show: header, home, job lists, history, settings and dialogs. A test usually takes
 * readyState() or a canned state by name, changes a few fields of its own copy and compares the
 * resulting view with exact Turkish texts and flags. Views are built anew on each call, so a
 * changed state must be passed in again. labelsOf and idsOf reduce rows and jobs to plain lists,
 * which checks their order along with their content.
 */
#include "GeneralStates.h"

#include "ui/general/GeneralScreenView.h"

#include <gtest/gtest.h>

namespace tandrel::ui {
namespace {

using namespace test::general;
using device::ConnectionTarget;
using device::DiscoveryState;
using device::DiscoveryStatus;

std::vector<std::string> labelsOf(const HomeView& view) {
    std::vector<std::string> labels;
    for (const auto& row : view.devices) {
        labels.push_back(row.label);
    }
    return labels;
}

// The lists are compared position by position, so a wrong order fails just as a missing job does.
std::vector<std::string> idsOf(const std::vector<GeneralJob>& jobs) {
    std::vector<std::string> ids;
    for (const auto& job : jobs) {
        ids.push_back(job.job.transferId());
    }
    return ids;
}

TEST(GeneralScreenViewTest, HeaderStatusAndLayoutWidth) {
    struct Row {
        const char* name;
        bool ready;
        bool receiving;
        HeaderView header;
    };
    // Readiness comes first: while ready is false the header reads "Başlatılıyor" and its flag is
    // off, even with receiving set to true.
    const std::vector<Row> rows = {
        {"receiving", true, true, {"Almaya açık", true}},
        {"not receiving", true, false, {"Almaya kapalı", false}},
        {"starting whatever receiving says", false, true, {"Başlatılıyor", false}},
        {"starting and not receiving", false, false, {"Başlatılıyor", false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        GeneralTransferState state;
        state.ready = row.ready;
        state.receiving = row.receiving;
        EXPECT_EQ(headerView(state), row.header);
    }
    EXPECT_FALSE(isWideLayout(759));
    // A fractional width is not rounded: 759.9 is still narrow, and the wide layout begins at
    // exactly 760.
    EXPECT_FALSE(isWideLayout(759.9));
    EXPECT_TRUE(isWideLayout(760));
    EXPECT_EQ(title(GeneralTab::TRANSFER), "Gönder / Al");
}

TEST(GeneralScreenViewTest, DeviceRowsFollowSelectionAndReadiness) {
    struct Row {
        const char* name;
        GeneralTransferState state;
        std::vector<std::string> labels;
        std::vector<bool> clickable;
    };
    // Each variant is a copy with one field changed: direct swaps the chosen receiver for an
    // address, and starting is the device list with ready switched off. A difference between two
    // rows can thus be traced to that field.
    auto devices = cannedState("devices");
    auto selected = cannedState("selection");
    auto direct = selected;
    direct.selectedDevice =
        SelectedDevice{"Adresle", ConnectionTarget::Direct(device::DeviceEndpoint("192.0.2.9", 4242), "Adresle")};
    auto starting = devices;
    starting.ready = false;
    // The labels depend on the receiver: without one each row says "Seç", with one the matching
    // row says "Seçildi" and the rest "Gönder". Whether a row reacts depends on ready, so the last
    // case keeps its labels and loses only the clicks.
    const std::vector<Row> rows = {
        // The row of a device that does not receive takes the tap too, which says why.
        {"nothing selected offers to choose", devices, {"Seç", "Seç", "Seç"}, {true, true, true}},
        {"the chosen receiver is marked, the others send",
         selected,
         {"Seçildi", "Gönder", "Gönder"},
         {true, true, true}},
        {"an address receiver marks no row", direct, {"Gönder", "Gönder", "Gönder"}, {true, true, true}},
        {"no row reacts while the stack starts", starting, {"Seç", "Seç", "Seç"}, {false, false, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto view = homeView(row.state);
        EXPECT_EQ(labelsOf(view), row.labels);
        std::vector<bool> clickable;
        for (const auto& device : view.devices) {
            clickable.push_back(device.clickable);
        }
        EXPECT_EQ(clickable, row.clickable);
    }
    const auto view = homeView(selected);
    EXPECT_TRUE(view.devices[0].selected);
    EXPECT_EQ(view.devices[0].name, "İpek’in telefonu");
    // This is a device that does not receive; its row was still clickable in the table above.
    EXPECT_EQ(view.devices[2].availability, "Almaya kapalı");
    EXPECT_TRUE(view.sendEnabled);
    EXPECT_EQ(view.sendLabel, "Gönder");
    EXPECT_EQ(view.receiverLine, "Alıcı: İpek’in telefonu");
    // An address counts as a full receiver for sending, although no row in the list is marked for
    // it.
    EXPECT_TRUE(homeView(direct).sendEnabled);
}

TEST(GeneralScreenViewTest, DiscoveryHintOrNoDevicesCard) {
    struct Row {
        const char* name;
        DiscoveryState discovery;
        std::optional<std::string> hint;
        bool noDevices;
        std::size_t rows;
    };
    // The hint and the card for no devices never appear together in this table: the card is for a
    // search that is running or stopped and has found nothing, the hint for a cause the user can
    // read about. A failure hides neither the devices already found nor the hint, and its detail
    // "x" does not reach the text.
    const std::vector<Row> rows = {
        {"searching with none found", DiscoveryState(DiscoveryStatus::SEARCHING), std::nullopt, true, 0},
        {"stopped with none found", DiscoveryState(DiscoveryStatus::STOPPED), std::nullopt, true, 0},
        {"searching with devices", DiscoveryState(DiscoveryStatus::SEARCHING, threeDevices()), std::nullopt, false, 3},
        {"permission denied hides the card", DiscoveryState(DiscoveryStatus::PERMISSION_DENIED),
         "Yakındaki cihazları bulmak için yerel ağ izni gerekli.", false, 0},
        {"no network", DiscoveryState(DiscoveryStatus::NETWORK_UNAVAILABLE),
         "Yerel ağ bulunamadı. Wi-Fi veya kablolu bağlantını kontrol et.", false, 0},
        {"a failure still lists the devices", DiscoveryState(DiscoveryStatus::FAILED, threeDevices(), "x"),
         "Cihaz keşfi başlatılamadı. QR veya adresle bağlantıyı kullanabilirsin.", false, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto state = readyState();
        state.discovery = row.discovery;
        const auto view = homeView(state);
        EXPECT_EQ(view.discoveryHint, row.hint);
        EXPECT_EQ(view.showNoDevices, row.noDevices);
        EXPECT_EQ(view.devices.size(), row.rows);
    }
}

TEST(GeneralScreenViewTest, HomeControlsByState) {
    struct Row {
        const char* name;
        GeneralTransferState state;
        bool switchEnabled;
        bool qr;
        bool choices;
        bool busy;
        bool selection;
        std::string sendLabel;
        bool send;
    };
    auto noAddress = readyState();
    // Only the QR button is expected to go off without an address; the receiving switch stays
    // usable.
    noAddress.connectionAddress.reset();
    auto noReceiver = cannedState("selection");
    noReceiver.selectedDevice.reset();
    // The send label and the send button follow different rules. The label turns to "Gönder" as
    // soon as a receiver is chosen, while the button also needs content that is readable and not
    // being prepared, so the last two rows read "Gönder" and stay disabled. Content can be chosen
    // while the stack is still starting; only a running preparation blocks that.
    const std::vector<Row> rows = {
        {"starting", cannedState("starting"), false, false, true, false, false, "Bir cihaz seç", false},
        {"ready with nothing selected", readyState(), true, true, true, false, false, "Bir cihaz seç", false},
        {"no connection address", noAddress, true, false, true, false, false, "Bir cihaz seç", false},
        {"content without a receiver", noReceiver, true, true, true, false, true, "Bir cihaz seç", false},
        {"content and a usable receiver", cannedState("selection"), true, true, true, false, true, "Gönder", true},
        {"a selection being prepared", cannedState("busy"), true, true, false, true, true, "Gönder", false},
        {"unreadable content", cannedState("unavailable"), true, true, true, false, true, "Gönder", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto view = homeView(row.state);
        EXPECT_EQ(view.switchEnabled, row.switchEnabled);
        EXPECT_EQ(view.showQrEnabled, row.qr);
        EXPECT_EQ(view.choicesEnabled, row.choices);
        EXPECT_EQ(view.showBusy, row.busy);
        EXPECT_EQ(view.showSelection, row.selection);
        EXPECT_EQ(view.sendLabel, row.sendLabel);
        EXPECT_EQ(view.sendEnabled, row.send);
    }
}

TEST(GeneralScreenViewTest, ReceivingRow) {
    auto state = readyState();
    EXPECT_EQ(homeView(state).receivingSubtitle, "Gelen aktarımlar için onayın istenir.");
    state.receiving = false;
    // The view is built again after the change, since the earlier one does not follow the state.
    EXPECT_EQ(homeView(state).receivingSubtitle, "Göndermeye devam edebilirsin.");
    EXPECT_FALSE(homeView(state).receiving);
}

TEST(GeneralScreenViewTest, SelectionCardCountsEntriesAndNamesRoots) {
    const auto view = homeView(cannedState("selection"));
    // The title counts entries and the names show roots: three names stand for five entries here,
    // because the folder is named once for all that it holds.
    EXPECT_EQ(view.selectionTitle, "Seçilenler · 5 öğe");
    ASSERT_EQ(view.selections.size(), 2U);
    EXPECT_EQ(view.selections[0].transferId, "sel-folder");
    EXPECT_EQ(view.selections[0].names, "Fotoğraflar");
    EXPECT_EQ(view.selections[1].names, "Sunum.pdf, Notlar.txt");
    EXPECT_EQ(view.sizeLine, "5,0 MB");

    auto state = readyState();
    std::vector<EntrySpec> many(1234, EntrySpec{"a.bin", TransferContentKind::FILE, 1, std::nullopt});
    for (std::size_t i = 0; i < many.size(); ++i) {
        // Gives each entry its own path, as the vector was filled with copies of one. At one byte
        // each they add up to 1234 bytes, shown as 1,2 KB, and the count has no thousands
        // separator.
        many[i].path = "f" + std::to_string(i);
    }
    state.selections = {selectionOf(manifestOf("big", many))};
    EXPECT_EQ(homeView(state).selectionTitle, "Seçilenler · 1234 öğe");
    EXPECT_EQ(homeView(state).sizeLine, "1,2 KB");
    EXPECT_EQ(homeView(state).receiverLine, std::nullopt);

    // One entry of unknown size leaves only a lower bound.
    state.selections.push_back(
        selectionOf(manifestOf("open", {{"akış.bin", TransferContentKind::FILE, std::nullopt, std::nullopt}})));
    // The known part is still the 1234 bytes from before; the open entry adds the prefix and
    // nothing to the number.
    EXPECT_EQ(homeView(state).sizeLine, "En az 1,2 KB");
}

TEST(GeneralScreenViewTest, UnavailableContentListsEightAndCountsAll) {
    auto view = homeView(cannedState("unavailable"));
    EXPECT_EQ(view.unavailableHint, "12 öğeye erişilemiyor. Göndermeden önce seçimini kontrol et.");
    // The names are cut after the eighth while the hint counts all 12, so four files appear only
    // as part of the number.
    ASSERT_EQ(view.unavailableNames.size(), 8U);
    EXPECT_EQ(view.unavailableNames.front(), "Erişilemeyen dosya 1.pdf");
    EXPECT_EQ(view.unavailableNames.back(), "Erişilemeyen dosya 8.pdf");
    EXPECT_TRUE(view.continueEnabled);

    auto state = cannedState("unavailable");
    // With no selection left there is nothing to go on with, so the continue button goes off
    // although the list of unreadable files is unchanged.
    state.selections.clear();
    view = homeView(state);
    EXPECT_FALSE(view.continueEnabled);
    EXPECT_FALSE(view.showSelection);

    EXPECT_EQ(homeView(readyState()).unavailableHint, std::nullopt);
}

TEST(GeneralScreenViewTest, JobListsOfTheTwoTabs) {
    auto state = readyState();
    const auto manifest = [](const char* id) { return sendManifest(id); };
    // Ended and live jobs alternate, so the expected lists show both the filter and the order. The
    // paused job counts as live, because it can still go on.
    state.jobs = {
        {endedJob(manifest("done-1"), TransferJobState::CANCELLED), "A", std::nullopt},
        {runningJob(manifest("live-1"), TransferDirection::SEND, TransferJobState::TRANSFERRING), "B", std::nullopt},
        {endedJob(manifest("done-2"), TransferJobState::FAILED), "C", std::nullopt},
        {runningJob(manifest("live-2"), TransferDirection::SEND, TransferJobState::PAUSED), "D", std::nullopt},
        {completedSend(manifest("done-3")), "E", std::nullopt},
    };
    // The home tab lists the live jobs first and then a single ended one: done-1, the first ended
    // job in the state, moves behind both live ones. The history takes all ended jobs in the order
    // of the state.
    EXPECT_EQ(idsOf(homeJobs(state)), (std::vector<std::string>{"live-1", "live-2", "done-1"}));
    EXPECT_EQ(idsOf(historyJobs(state)), (std::vector<std::string>{"done-1", "done-2", "done-3"}));
    EXPECT_TRUE(homeJobs(readyState()).empty());
}

TEST(GeneralScreenViewTest, HistoryHintAndImportedRows) {
    struct Row {
        const char* name;
        std::vector<GeneralJob> jobs;
        std::vector<LegacyHistory> legacy;
        bool hint;
    };
    const GeneralJob running{runningJob(sendManifest("l"), TransferDirection::SEND, TransferJobState::TRANSFERRING),
                             "A", std::nullopt};
    const GeneralJob ended{endedJob(sendManifest("e"), TransferJobState::FAILED), "A", std::nullopt};
    const LegacyHistory imported{"x", "Masaüstü", TransferDirection::SEND, 3, 1'500'000, false};
    const std::vector<Row> rows = {
        {"nothing at all", {}, {}, true},
        {"running jobs are not history", {running}, {}, true},
        {"one ended job", {running, ended}, {}, false},
        {"one imported row", {}, {imported}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto state = readyState();
        state.jobs = row.jobs;
        state.legacyHistory = row.legacy;
        // The hint depends on ended jobs and imported rows alone, so a running job leaves the
        // history empty.
        EXPECT_EQ(historyView(state).showEmptyHint, row.hint);
    }
    auto state = readyState();
    // The last field decides the closing words: false gives "Yarım kaldı" and true "Tamamlandı".
    // 999 bytes stay below the step to KB and are printed whole.
    state.legacyHistory = {imported, {"y", "Dizüstü", TransferDirection::SEND, 12345, 999, true}};
    const auto view = historyView(state);
    ASSERT_EQ(view.legacy.size(), 2U);
    EXPECT_EQ(view.legacy[0], (LegacyRowView{"x", "Masaüstü", "3 öğe · 1,5 MB · Yarım kaldı"}));
    EXPECT_EQ(view.legacy[1].detail, "12345 öğe · 999 B · Tamamlandı");
}

TEST(GeneralScreenViewTest, SettingsSaveRule) {
    struct Row {
        const char* name;
        std::string edited;
        bool running;
        bool save;
    };
    // The edited text is compared with the current name as typed, so one trailing blank is enough
    // to enable saving. A name made only of blanks is refused, and a no-break space counts as a
    // blank there. Length plays no part: 101 letters enable the button.
    const std::vector<Row> rows = {
        {"unchanged", "Çalışma Masası", false, false},
        {"a trailing blank counts as a change", "Çalışma Masası ", false, true},
        {"a new name", "İpek", false, true},
        {"empty", "", false, false},
        {"blanks only", " \t\u00A0", false, false},
        {"a long name is the controller's to refuse", std::string(101, 'a'), false, true},
        {"running work blocks a rename", "İpek", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto state = readyState();
        if (row.running) {
            // A queued job has moved nothing yet, but it already counts as running work and locks
            // the name.
            state.jobs = {
                {runningJob(sendManifest("t"), TransferDirection::SEND, TransferJobState::QUEUED), "A", std::nullopt}};
        }
        EXPECT_EQ(settingsView(state, row.edited, true).saveEnabled, row.save);
    }
}

TEST(GeneralScreenViewTest, SettingsLocationPeersAndOlderVersion) {
    auto state = cannedState("settings");
    auto view = settingsView(state, state.name, true);
    EXPECT_EQ(view.location, "Dosyalar · Tandrel · Alınanlar");
    EXPECT_FALSE(view.showChange);
    EXPECT_FALSE(view.showNoPeers);
    ASSERT_EQ(view.peers.size(), 2U);
    EXPECT_EQ(view.peers[0].name, "İpek’in telefonu");
    EXPECT_EQ(view.peers[0].key, "0101010101010101010101010101010101010101010101010101010101010101");
    EXPECT_TRUE(view.showLegacy);
    EXPECT_EQ(view.legacyLabel, "Eski sürümle eşleştir");
    EXPECT_TRUE(view.legacyEnabled);

    // Without a label the location falls back to the path itself.
    state.destinationLabel.reset();
    state.destinationEditable = true;
    state.legacyPairingOnly = false;
    state.ready = false;
    // An empty list is what brings up the note about missing peers; the two peers of the canned
    // state kept it hidden.
    state.peers.clear();
    state.legacyReceiving = true;
    view = settingsView(state, state.name, false);
    EXPECT_EQ(view.location, "/home/ayşe/Belgeler/Alınanlar");
    EXPECT_TRUE(view.showChange);
    EXPECT_FALSE(view.changeEnabled);
    EXPECT_TRUE(view.showNoPeers);
    EXPECT_FALSE(view.showLegacy);
    EXPECT_EQ(view.legacyLabel, "Eski sürüm için QR göster");
    EXPECT_FALSE(view.legacyEnabled);

    state.legacyReceiving = false;
    state.jobs = {
        {runningJob(sendManifest("t"), TransferDirection::SEND, TransferJobState::PAUSED), "A", std::nullopt}};
    // The change button comes back once legacyReceiving is off. At this point ready is still false
    // and a job is paused, so neither of these blocks a new location.
    EXPECT_TRUE(settingsView(state, state.name, false).changeEnabled);
}

TEST(GeneralScreenViewTest, ConsentDialogLines) {
    struct Row {
        const char* name;
        std::int32_t items;
        std::optional<std::int64_t> bytes;
        std::size_t names;
        std::string summary;
        std::size_t listed;
        std::optional<std::string> more;
    };
    // At most five names are listed and the others counted: 8 names give 5 lines and "+3 öğe".
    // That remainder comes from the names, not from the item count, which is why the first row,
    // with 3 items and no names, has no such line. An unknown size gets a phrase of its own, while
    // a known size of 0 is printed as 0 B.
    const std::vector<Row> rows = {
        {"no size yet", 3, std::nullopt, 0, "3 öğe · Boyut hesaplanacak", 0, std::nullopt},
        {"a size of 0 is shown", 1, 0, 1, "1 öğe · 0 B", 1, std::nullopt},
        {"five names fit", 5, 1'500'000, 5, "5 öğe · 1,5 MB", 5, std::nullopt},
        {"the sixth is counted", 6, 10, 6, "6 öğe · 10 B", 5, "+1 öğe"},
        {"eight names", 8, 10, 8, "8 öğe · 10 B", 5, "+3 öğe"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ReceivePrompt prompt{"job", "İpek", row.items, row.bytes, "Alınanlar", {}};
        for (std::size_t i = 0; i < row.names; ++i) {
            prompt.names.push_back("n" + std::to_string(i));
        }
        const auto view = consentView(prompt);
        EXPECT_EQ(view.title, "İpek gönderiyor");
        EXPECT_EQ(view.summary, row.summary);
        EXPECT_EQ(view.names.size(), row.listed);
        EXPECT_EQ(view.more, row.more);
    }
    // The message names the other device but leaves out the code, which the sentence only refers
    // to.
    EXPECT_EQ(identityView({"id", "İpek", "AB-CD"}).message, "İpek cihazında da aynı kod görünmeli.");
}

TEST(GeneralScreenViewTest, PreviewButtons) {
    struct Row {
        const char* name;
        bool link;
        bool truncated;
        std::string copy;
        bool open;
    };
    // The copy label follows the cut alone, whether or not the text is a link. Opening needs a
    // link that is whole, since a shortened one could lead to a different place.
    const std::vector<Row> rows = {
        {"a plain text", false, false, "Kopyala", false},
        {"a whole link", true, false, "Kopyala", true},
        {"a cut link cannot be opened", true, true, "Önizlemeyi kopyala", false},
        {"a cut text", false, true, "Önizlemeyi kopyala", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto view = previewView({"t", "v", row.link, row.truncated});
        EXPECT_EQ(view.copyLabel, row.copy);
        EXPECT_EQ(view.showOpenLink, row.open);
        EXPECT_EQ(view.showTruncatedHint, row.truncated);
    }
}

TEST(GeneralScreenViewTest, EntryDialogRules) {
    struct Row {
        const char* name;
        std::string text;
        bool textEnabled;
        bool addressEnabled;
    };
    // A text may be sent as soon as it holds anything, blanks and line breaks included. An address
    // needs at least one character that is not blank, and the no-break space counts as blank too.
    // Its form is not checked at this point: a single letter enables the button, and a trailing
    // blank does no harm.
    const std::vector<Row> rows = {
        {"empty", "", false, false},
        {"three blanks: a text, not an address", "   ", true, false},
        {"line breaks only", "\n\r\n", true, false},
        {"a no-break space only", "\u00A0", true, false},
        {"a link with a trailing blank", "tandrel://connect?x ", true, true},
        {"one letter", "ı", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(textEntryEnabled(row.text), row.textEnabled);
        EXPECT_EQ(addressEntryEnabled(row.text), row.addressEnabled);
    }
}

} // namespace
} // namespace tandrel::ui
