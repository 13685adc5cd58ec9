/*
 * Checks the functions that turn a TransferUiState into a screen choice and into the texts and
 * flags of each computer screen. They take plain values and return a view, so no application
 * object or event loop is involved. Most tests are tables: a row holds the inputs and expected
 * results, the loop builds a state with inPhase(), sets the fields under test and compares the
 * view. Expected texts are the Turkish wording in full, with a dot grouping thousands and a comma
 * before decimals, so a change of wording or number format has to be made here too.
 */
#include "ui/computer/ComputerScreenChoice.h"
#include "ui/computer/ComputerSetupViews.h"
#include "ui/computer/ComputerSummaryViews.h"
#include "ui/computer/ProgressView.h"

#include "ComputerStates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tandrel::ui {
namespace {

using test::sendProgress;
using transfer::TransferStats;

// Converting to std::string makes comparisons with the rows' const char* go by content and lets a
// failed check print readable text.
std::string str(const QString& text) {
    return text.toStdString();
}

// The default name makes the state count as paired. Pass std::nullopt for no computer; an empty
// string is still a name. Other fields keep their defaults, so a test depends only on what it sets
// afterwards.
TransferUiState inPhase(TransferPhase phase, std::optional<std::string> peer = "Masaüstü") {
    TransferUiState state;
    state.phase = phase;
    state.peerName = std::move(peer);
    return state;
}

// Pins the order of precedence. The history and settings tabs win over the phase; on the transfer
// tab a running, paused or complete phase wins over a missing name; the name decides only in
// SELECTION. So SENDING without a name gives PROGRESS, while SELECTION without one gives
// CONNECTION.
TEST(ComputerScreenChoiceTest, TabThenPhaseThenPairedComputer) {
    struct Row {
        const char* name;
        AppTab tab;
        TransferUiState state;
        ComputerScreen expected;
    };
    const Row rows[] = {
        {"no computer yet", AppTab::TRANSFER, inPhase(TransferPhase::SELECTION, std::nullopt),
         ComputerScreen::CONNECTION},
        {"paired", AppTab::TRANSFER, inPhase(TransferPhase::SELECTION), ComputerScreen::SELECTION},
        {"an empty name counts as paired", AppTab::TRANSFER, inPhase(TransferPhase::SELECTION, ""),
         ComputerScreen::SELECTION},
        {"preparing", AppTab::TRANSFER, inPhase(TransferPhase::PREPARING), ComputerScreen::PROGRESS},
        {"sending", AppTab::TRANSFER, inPhase(TransferPhase::SENDING), ComputerScreen::PROGRESS},
        {"pausing", AppTab::TRANSFER, inPhase(TransferPhase::PAUSING), ComputerScreen::PROGRESS},
        {"paused although not busy", AppTab::TRANSFER, inPhase(TransferPhase::PAUSED), ComputerScreen::PROGRESS},
        {"sending without a name", AppTab::TRANSFER, inPhase(TransferPhase::SENDING, std::nullopt),
         ComputerScreen::PROGRESS},
        {"complete wins over a missing name", AppTab::TRANSFER, inPhase(TransferPhase::COMPLETE, std::nullopt),
         ComputerScreen::COMPLETE},
        {"history stays through a send", AppTab::HISTORY, inPhase(TransferPhase::SENDING), ComputerScreen::HISTORY},
        {"history stays when complete", AppTab::HISTORY, inPhase(TransferPhase::COMPLETE), ComputerScreen::HISTORY},
        {"settings stay while paused", AppTab::SETTINGS, inPhase(TransferPhase::PAUSED), ComputerScreen::SETTINGS},
        {"settings without a computer", AppTab::SETTINGS, inPhase(TransferPhase::SELECTION, std::nullopt),
         ComputerScreen::SETTINGS},
    };
    for (const Row& row : rows) {
        // Adds the row's name to failure messages. EXPECT checks do not stop the loop, so one bad
        // row does not hide the ones after it.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(chooseScreen(row.tab, row.state), row.expected);
    }
}

// The label depends on float arithmetic followed by truncation. In single precision 53/100 times
// 100 lands just below 53 and gives 52, while 29/100 times 100 rounds to exactly 29. The same
// steps in double would give 53 and 28, so these two rows together catch a switch of type as well
// as a switch to rounding.
TEST(ProgressViewTest, PercentIsTruncatedInSinglePrecision) {
    struct Row {
        const char* name;
        std::int32_t total;
        std::int32_t processed;
        const char* expected;
    };
    // A processed count above the total, such as 130 of 100, stops at 100. 1204 of 3000 is 40.13
    // percent and shows as 40.
    const Row rows[] = {
        {"53 of 100 is below 53 in float", 100, 53, "%52"},
        {"29 of 100", 100, 29, "%29"},
        {"none yet", 100, 0, "%0"},
        {"all", 100, 100, "%100"},
        {"more than offered is clamped", 100, 130, "%100"},
        {"one of three", 3, 1, "%33"},
        {"counts grouped in the count text only", 3000, 1204, "%40"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransferUiState state = inPhase(TransferPhase::SENDING);
        // Zero bytes sent beside a non-zero percentage shows that the share comes from file
        // counts, not bytes. The byte total must still be given, because without one the label is
        // not a percentage.
        state.progress = sendProgress(row.total, 1'000, row.processed, 0, 0);
        EXPECT_EQ(str(progressView(state).statusLabel), row.expected);
    }
}

// Calls percentLabel directly with shares that ordinary counts do not produce. NaN needs its own
// care: it fails every ordered comparison, so a clamp can let it through, and converting it to an
// integer is undefined. It has to come out as zero, like a negative share.
TEST(ProgressViewTest, PercentOfAShareOutsideItsRangeIsClamped) {
    EXPECT_EQ(str(percentLabel(std::numeric_limits<float>::quiet_NaN())), "%0");
    EXPECT_EQ(str(percentLabel(-0.5f)), "%0");
    EXPECT_EQ(str(percentLabel(std::numeric_limits<float>::infinity())), "%100");
}

TEST(ProgressViewTest, SpeedIsShownOnlyForAPositiveFiniteValueAndClampedToTheIntegerRange) {
    struct Row {
        const char* name;
        double bytesPerSecond;
        const char* expected;
    };
    // Truncation comes before unit scaling: 999.9 becomes 999 and stays in bytes, 1234.9 becomes
    // 1234 and reads 1,2 KB. Doubles from 2^63 up do not fit a signed 64-bit integer, so they are
    // clamped before conversion. The first value below that limit and those beyond it share the
    // text 9,2 EB, which also shows that units step by 1000; steps of 1024 would give 8.
    const Row rows[] = {
        {"zero", 0.0, ""},
        {"negative", -5.0, ""},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), ""},
        {"infinite", std::numeric_limits<double>::infinity(), ""},
        {"minus infinite", -std::numeric_limits<double>::infinity(), ""},
        {"below one byte is truncated to zero", 0.5, "0 B/sn"},
        {"999.9 truncated", 999.9, "999 B/sn"},
        {"1234.9 truncated", 1234.9, "1,2 KB/sn"},
        {"largest below 2^63", 9223372036854774784.0, "9,2 EB/sn"},
        {"exactly 2^63", 9223372036854775808.0, "9,2 EB/sn"},
        {"far beyond", 1e300, "9,2 EB/sn"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Progress is left unset, so the speed text must not depend on it.
        TransferUiState state = inPhase(TransferPhase::SENDING);
        state.bytesPerSecond = row.bytesPerSecond;
        EXPECT_EQ(str(progressView(state).speedText), row.expected);
    }
}

// The status label, the bar and the footnote each follow their own rule. For the label, PREPARING,
// PAUSING and PAUSED have fixed words; in SENDING the verifying flag comes first, then a
// percentage if the share is known, then a general word. The footnote follows the verifying flag,
// so it stays on that text even while pausing.
TEST(ProgressViewTest, StatusLabelBarAndTextsFollowThePhaseFirst) {
    const auto known = sendProgress(100, 5'000, 53, 0, 1'234'567);
    const auto verifying = sendProgress(100, 5'000, 53, 0, 1'234'567, "IMG_1.HEIC", true);
    // Without a byte total the share counts as unknown even though 53 of 100 files are done, so
    // the bar is indeterminate while the count text still appears.
    const auto unsized = sendProgress(100, std::nullopt, 53, 0, 0);
    // Zero files would make the share 0/0; it is treated as unknown instead, and the count reads 0
    // / 0.
    const auto empty = sendProgress(0, 0, 0, 0, 0);
    struct Row {
        const char* name;
        TransferPhase phase;
        std::optional<transfer::SendProgress> progress;
        const char* status;
        ProgressBarMode bar;
        const char* count;
        const char* sent;
        const char* footnote;
    };
    // The bar is flat in PAUSED even with a known share. Elsewhere a known share makes it
    // determinate, including in PREPARING, where the label still hides the percentage.
    const Row rows[] = {
        {"just started", TransferPhase::PREPARING, std::nullopt, "Hazırlanıyor", ProgressBarMode::INDETERMINATE, "",
         "0 B gönderildi", "Orijinal kalitede aktarılır."},
        {"preparing over a known share", TransferPhase::PREPARING, known, "Hazırlanıyor", ProgressBarMode::DETERMINATE,
         "53 / 100 dosya", "1,2 MB gönderildi", "Orijinal kalitede aktarılır."},
        {"sending", TransferPhase::SENDING, known, "%52", ProgressBarMode::DETERMINATE, "53 / 100 dosya",
         "1,2 MB gönderildi", "Orijinal kalitede aktarılır."},
        {"verifying replaces the percentage", TransferPhase::SENDING, verifying, "Doğrulanıyor",
         ProgressBarMode::DETERMINATE, "53 / 100 dosya", "1,2 MB gönderildi",
         "Alıcının dosyayı doğrulaması bekleniyor."},
        {"no byte total", TransferPhase::SENDING, unsized, "Aktarılıyor", ProgressBarMode::INDETERMINATE,
         "53 / 100 dosya", "0 B gönderildi", "Orijinal kalitede aktarılır."},
        {"no assets", TransferPhase::SENDING, empty, "Aktarılıyor", ProgressBarMode::INDETERMINATE, "0 / 0 dosya",
         "0 B gönderildi", "Orijinal kalitede aktarılır."},
        {"pausing wins over verifying", TransferPhase::PAUSING, verifying, "Duraklatılıyor",
         ProgressBarMode::DETERMINATE, "53 / 100 dosya", "1,2 MB gönderildi",
         "Alıcının dosyayı doğrulaması bekleniyor."},
        {"paused shows the flat track", TransferPhase::PAUSED, known, "Duraklatıldı", ProgressBarMode::FLAT,
         "53 / 100 dosya", "1,2 MB gönderildi", "Orijinal kalitede aktarılır."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransferUiState state = inPhase(row.phase);
        // With no progress at all the count text is empty, but the sent text falls back to 0 B
        // rather than vanishing.
        state.progress = row.progress;
        const ProgressView view = progressView(state);
        EXPECT_EQ(str(view.statusLabel), row.status);
        EXPECT_EQ(view.barMode, row.bar);
        EXPECT_EQ(str(view.countText), row.count);
        EXPECT_EQ(str(view.sentText), row.sent);
        EXPECT_EQ(str(view.footnote), row.footnote);
    }
}

// These fields depend on the phase and the error alone, so the rows set no progress. The primary
// button is disabled only in PAUSING, when a pause is already under way, and an error in PAUSED
// turns its label from resume into retry.
TEST(ProgressViewTest, TitleComputerLineHintAndButtonsByPhase) {
    struct Row {
        const char* name;
        TransferPhase phase;
        std::optional<std::string> error;
        const char* title;
        const char* line;
        const char* primary;
        bool primaryEnabled;
        const char* hint;
    };
    // One hint serves the three phases of a running transfer and the other serves PAUSED, with or
    // without an error.
    const char* running = "Bağlantı kesilirse kaldığın yerden devam edebilirsin.";
    const char* resumable = "Devam ettiğinde bilgisayardaki eksik parçalar gönderilir.";
    const Row rows[] = {
        {"preparing", TransferPhase::PREPARING, std::nullopt, "Yenilerin aktarılıyor.", "Bağlantı hazırlanıyor",
         "Duraklat", true, running},
        {"sending", TransferPhase::SENDING, std::nullopt, "Yenilerin aktarılıyor.", "Şifreli bağlantı", "Duraklat",
         true, running},
        {"pausing", TransferPhase::PAUSING, std::nullopt, "Yenilerin aktarılıyor.", "Bağlantı kapatılıyor",
         "Duraklatılıyor…", false, running},
        {"paused", TransferPhase::PAUSED, std::nullopt, "Aktarım duraklatıldı.", "Bağlantı kapalı", "Devam et", true,
         resumable},
        {"paused by a failure", TransferPhase::PAUSED, "Bağlantı koptu.", "Aktarım duraklatıldı.", "Bağlantı kapalı",
         "Yeniden dene", true, resumable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransferUiState state = inPhase(row.phase);
        state.error = row.error;
        const ProgressView view = progressView(state);
        EXPECT_EQ(str(view.title), row.title);
        EXPECT_EQ(str(view.connectionLine), row.line);
        EXPECT_EQ(str(view.primaryLabel), row.primary);
        EXPECT_EQ(view.primaryEnabled, row.primaryEnabled);
        EXPECT_EQ(str(view.hint), row.hint);
        // The view has no optional error: a missing one is expected as empty text.
        EXPECT_EQ(str(view.error), row.error.value_or(""));
    }
    // A missing name hides the computer's row but does not stop the view from being built.
    const ProgressView anonymous = progressView(inPhase(TransferPhase::SENDING, std::nullopt));
    EXPECT_FALSE(anonymous.showComputer);
}

// The failed count decides first: one failure removes the badge and changes headline, detail and
// button. Without failures the sentence depends on the other counts. Nothing sent gives the
// sentence for no new files, even when the skipped count is zero too; otherwise a second sentence
// is added only if files were skipped.
TEST(CompleteViewTest, HeadlineSentenceAndButtonByOutcome) {
    struct Row {
        const char* name;
        TransferStats stats;
        bool badge;
        const char* headline;
        const char* sentence;
        const char* detail;
        const char* button;
    };
    // Counts are grouped inside the sentences as well, so 1204 reads 1.204 and 3000 reads 3.000.
    const Row rows[] = {
        {"all new", TransferStats(1204, 0, 0, 1000), true, "Her şey yerinde.",
         "1.204 dosya bilgisayarına aktarıldı ve doğrulandı.", "Aktarım doğrulandı", "Bitti"},
        {"new and skipped", TransferStats(5, 1, 0, 999), true, "Her şey yerinde.",
         "5 dosya aktarıldı ve doğrulandı. 1 dosya zaten bilgisayarındaydı.", "Aktarım doğrulandı", "Bitti"},
        {"nothing new", TransferStats(0, 3000, 0, 0), true, "Her şey yerinde.",
         "Yeni dosya yok. 3.000 dosya zaten bilgisayarında.", "Aktarım doğrulandı", "Bitti"},
        {"all zero", TransferStats(0, 0, 0, 0), true, "Her şey yerinde.",
         "Yeni dosya yok. 0 dosya zaten bilgisayarında.", "Aktarım doğrulandı", "Bitti"},
        {"one failure and nothing sent", TransferStats(0, 0, 1, 0), false, "Bazı dosyalar aktarılamadı.",
         "0 dosya aktarıldı, 0 dosya atlandı, 1 dosya başarısız.", "Eksik dosyalar yeniden denenebilir", "Seçime dön"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransferUiState state = inPhase(TransferPhase::COMPLETE);
        state.stats = row.stats;
        const CompleteView view = completeView(state);
        EXPECT_TRUE(view.shown);
        EXPECT_EQ(view.badge, row.badge);
        EXPECT_EQ(str(view.headline), row.headline);
        EXPECT_EQ(str(view.sentence), row.sentence);
        EXPECT_EQ(str(view.computerDetail), row.detail);
        EXPECT_EQ(str(view.buttonLabel), row.button);
    }
}

// One state is changed step by step, so each check builds on the fields left by the one before it.
TEST(CompleteViewTest, FiguresComputerAndTheMissingCounts) {
    TransferUiState state = inPhase(TransferPhase::COMPLETE);
    state.stats = TransferStats(1204, 0, 0, 1'234'567);
    CompleteView view = completeView(state);
    EXPECT_EQ(str(view.sentValue), "1.204");
    EXPECT_EQ(str(view.bytesValue), "1,2 MB");
    EXPECT_TRUE(view.showComputer);
    EXPECT_EQ(str(view.computerName), "Masaüstü");

    state.peerName.reset();
    // 999 is the largest count still shown in plain bytes; 1'234'567 above is scaled to 1,2 MB.
    state.stats = TransferStats(0, 0, 0, 999);
    view = completeView(state);
    EXPECT_EQ(str(view.bytesValue), "999 B");
    EXPECT_FALSE(view.showComputer);

    // Complete without counts: the screen draws nothing at all.
    state.stats.reset();
    EXPECT_FALSE(completeView(state).shown);
}

// No record is a valid input and gives a view whose hasRecord is false. With a record, the sent
// and skipped counts share the detail line, while the failed count has its own field and is
// grouped too.
TEST(ComputerHistoryViewTest, RecordOrNothing) {
    EXPECT_FALSE(computerHistoryView(std::nullopt).hasRecord);
    const ComputerHistoryView view =
        computerHistoryView(TransferRecord{"Ofis", TransferStats(1204, 3, 1000, 0), 1'700'000'000'000});
    EXPECT_TRUE(view.hasRecord);
    EXPECT_EQ(str(view.computerName), "Ofis");
    EXPECT_EQ(str(view.computerDetail), "1.204 aktarıldı · 3 atlandı");
    EXPECT_EQ(str(view.bytesValue), "0 B");
    EXPECT_EQ(str(view.failedValue), "1.000");
    // Pins only the length of the formatted time, so its digits are not covered here.
    EXPECT_EQ(view.finishedAt.size(), 16);
}

// The same state is used twice, with only the pairing flag and the error changed, so the
// differences in the view come from those two. An error is shown during a pairing too, not held
// back until it ends.
TEST(ConnectionViewTest, PairingDisablesBothButtonsAndKeepsTheError) {
    TransferUiState state = inPhase(TransferPhase::SELECTION, std::nullopt);
    ConnectionView view = connectionView(state);
    EXPECT_EQ(str(view.hint), "Bilgisayarında Tandrel’u aç. Aynı Wi-Fi ağına bağlanıp ekrandaki QR kodunu tara.");
    EXPECT_EQ(str(view.scanLabel), "QR kodu tara");
    EXPECT_TRUE(view.buttonsEnabled);
    EXPECT_TRUE(view.error.isEmpty());

    state.pairing = true;
    state.error = "Eşleme tamamlanamadı.";
    view = connectionView(state);
    EXPECT_EQ(str(view.hint), "Bilgisayarınla eşleştiriliyor…");
    EXPECT_EQ(str(view.scanLabel), "Eşleştiriliyor…");
    EXPECT_FALSE(view.buttonsEnabled);
    EXPECT_EQ(str(view.error), "Eşleme tamamlanamadı.");
}

// Pins the order in which the library block is chosen: loading, then access, then counts. Counts
// are ignored without access, so 5 photos and 5 videos with NOT_REQUESTED still give ACCESS. With
// full or limited access, one non-zero count is enough for MEDIA and two zeros give EMPTY.
TEST(SelectionViewTest, LibraryBlockByLoadingAccessAndCounts) {
    struct Row {
        const char* name;
        bool loading;
        PhotoAccess access;
        std::int32_t photos;
        std::int32_t videos;
        LibraryBlock block;
        bool limited;
        const char* accessButton;
    };
    const Row rows[] = {
        {"loading wins over no access", true, PhotoAccess::NOT_REQUESTED, 0, 0, LibraryBlock::LOADING, false,
         "Fotoğraf erişimi ver"},
        {"loading wins over media", true, PhotoAccess::ALLOWED, 5, 0, LibraryBlock::LOADING, false,
         "Fotoğraf erişimi ver"},
        {"never asked", false, PhotoAccess::NOT_REQUESTED, 5, 5, LibraryBlock::ACCESS, false, "Fotoğraf erişimi ver"},
        {"refused", false, PhotoAccess::DENIED, 0, 0, LibraryBlock::ACCESS, false, "Ayarları aç"},
        {"allowed and empty", false, PhotoAccess::ALLOWED, 0, 0, LibraryBlock::EMPTY, false, "Fotoğraf erişimi ver"},
        {"limited and empty", false, PhotoAccess::LIMITED, 0, 0, LibraryBlock::EMPTY, true, "Fotoğraf erişimi ver"},
        {"allowed with photos only", false, PhotoAccess::ALLOWED, 5, 0, LibraryBlock::MEDIA, false,
         "Fotoğraf erişimi ver"},
        {"limited with videos", false, PhotoAccess::LIMITED, 0, 2, LibraryBlock::MEDIA, true, "Fotoğraf erişimi ver"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransferUiState state = inPhase(TransferPhase::SELECTION);
        state.galleryLoading = row.loading;
        state.photoAccess = row.access;
        state.photos = row.photos;
        state.videos = row.videos;
        const SelectionView view = selectionView(state);
        EXPECT_EQ(view.library, row.block);
        EXPECT_EQ(view.limited, row.limited);
        EXPECT_EQ(str(view.accessButtonLabel), row.accessButton);
        // The flag has to agree with the label: only DENIED leads to the settings, and the other
        // values keep the label that asks for access.
        EXPECT_EQ(view.accessOpensSettings, row.access == PhotoAccess::DENIED);
    }
    // Only the access value changes between the two checks, so it alone selects the text. Limited
    // access mentions the settings because more items may exist than the app can see.
    TransferUiState limited = inPhase(TransferPhase::SELECTION);
    limited.photoAccess = PhotoAccess::LIMITED;
    EXPECT_EQ(str(selectionView(limited).emptyText),
              "İzin verilen öğeler arasında fotoğraf veya video yok. Erişimini Ayarlar’dan değiştirebilirsin.");
    limited.photoAccess = PhotoAccess::ALLOWED;
    EXPECT_EQ(str(selectionView(limited).emptyText), "Galerinde aktarılacak fotoğraf veya video yok.");
}

// The count adds up only the chosen kinds: 1204 photos and 3 videos give 1.207, videos alone give
// 3. Starting needs something chosen and no pairing in progress, and a pairing blocks the start
// without changing the count.
TEST(SelectionViewTest, CountAndStartFollowTheChoice) {
    struct Row {
        const char* name;
        bool photos;
        bool videos;
        bool pairing;
        const char* count;
        bool canStart;
    };
    const Row rows[] = {
        {"both", true, true, false, "1.207 öğe seçildi", true},
        {"videos only", false, true, false, "3 öğe seçildi", true},
        {"neither", false, false, false, "0 öğe seçildi", false},
        {"a pairing runs", true, true, true, "1.207 öğe seçildi", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransferUiState state = inPhase(TransferPhase::SELECTION);
        state.photoAccess = PhotoAccess::ALLOWED;
        state.photos = 1204;
        state.videos = 3;
        state.includePhotos = row.photos;
        state.includeVideos = row.videos;
        state.pairing = row.pairing;
        const SelectionView view = selectionView(state);
        EXPECT_EQ(str(view.countText), row.count);
        EXPECT_EQ(view.canStart, row.canStart);
    }
}

// The first table covers the text for each access value, the second the two buttons. They are
// separate because the text check leaves the phase at its default.
TEST(ComputerSettingsViewTest, AccessTextsAndButtonsByBusyAndPairing) {
    struct AccessRow {
        PhotoAccess access;
        const char* text;
    };
    const AccessRow texts[] = {
        {PhotoAccess::NOT_REQUESTED, "Henüz erişim izni verilmedi."},
        {PhotoAccess::ALLOWED, "Tüm fotoğraf ve videolara erişim açık."},
        {PhotoAccess::LIMITED, "Yalnızca seçtiğin öğelere erişim açık."},
        {PhotoAccess::DENIED, "Fotoğraf ve video erişimi kapalı."},
    };
    for (const AccessRow& row : texts) {
        SCOPED_TRACE(row.text);
        TransferUiState state;
        state.photoAccess = row.access;
        EXPECT_EQ(str(computerSettingsView(state).accessText), row.text);
    }

    struct Row {
        const char* name;
        TransferPhase phase;
        bool pairing;
        bool refresh;
        bool pair;
    };
    // PREPARING, SENDING and PAUSING disable both buttons, while PAUSED and COMPLETE count as
    // idle. A running pairing disables only the pairing button, so the library can still be
    // refreshed.
    const Row rows[] = {
        {"idle", TransferPhase::SELECTION, false, true, true},
        {"pairing only", TransferPhase::SELECTION, true, true, false},
        {"preparing", TransferPhase::PREPARING, false, false, false},
        {"sending", TransferPhase::SENDING, false, false, false},
        {"pausing", TransferPhase::PAUSING, false, false, false},
        {"paused", TransferPhase::PAUSED, false, true, true},
        {"complete", TransferPhase::COMPLETE, false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // No row has a peer name, so the computer must stay hidden in every phase.
        TransferUiState state = inPhase(row.phase, std::nullopt);
        state.pairing = row.pairing;
        const ComputerSettingsView view = computerSettingsView(state);
        EXPECT_EQ(view.refreshEnabled, row.refresh);
        EXPECT_EQ(view.pairingEnabled, row.pair);
        EXPECT_FALSE(view.showComputer);
    }
}

} // namespace
} // namespace tandrel::ui
