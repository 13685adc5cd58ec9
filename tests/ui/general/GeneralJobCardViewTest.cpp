/*
 * Pins how jobCardView turns one job into the texts, tones, flags and item rows of its card. The
 * tables run through the job states, the byte totals, requests that ended early and the results of
 * single items, and compare the Turkish wording to the letter. Jobs come from shared helpers, or
 * from TransferJob::restore where a test needs its own results or reasons, and item() adds the
 * peer name. The second argument of jobCardView says whether a save is running and the third
 * whether saving is possible; only the receive test varies them.
 */
#include "GeneralStates.h"

#include "ui/general/GeneralJobCardView.h"

#include <gtest/gtest.h>

namespace tandrel::ui {
namespace {

using namespace test::general;
using transfer::TransferFailure;
using transfer::TransferRejection;

// Takes the job by value and moves it into place. The fixed name is the one that each heading in
// the state table ends with.
GeneralJob item(TransferJob job) {
    return GeneralJob{std::move(job), "İpek", std::nullopt};
}

TEST(GeneralJobCardViewTest, EveryStateDecidesBarButtonsAndOutcome) {
    const auto manifest = sendManifest("t");
    struct Row {
        const char* name;
        TransferJob job;
        std::string heading;
        std::string status;
        TextTone tone;
        bool progress;
        bool actions;
        JobPrimaryAction primary;
        std::string amount;
        std::optional<std::string> summary;
    };
    // The bar appears only in TRANSFERRING and VERIFYING; a paused job keeps its amount but loses
    // the bar. In the two waiting states for the code and the consent there is no primary action,
    // yet showActions stays true so that the job can still be cancelled. Ended jobs show no
    // actions. Amounts use decimal units and a comma: 1'500'000 bytes read 1,5 MB and 600'000 read
    // 600,0 KB.
    const std::vector<Row> rows = {
        {"a draft can be paused", runningJob(manifest, TransferDirection::SEND, TransferJobState::DRAFT),
         "Gönderim · İpek", "Taslak", TextTone::SECONDARY, false, true, JobPrimaryAction::PAUSE,
         "0 B / 3,0 MB · 0/2 öğe", std::nullopt},
        {"a queued job shows nothing moved", runningJob(manifest, TransferDirection::SEND, TransferJobState::QUEUED),
         "Gönderim · İpek", "Sırada", TextTone::SECONDARY, false, true, JobPrimaryAction::PAUSE,
         "0 B / 3,0 MB · 0/2 öğe", std::nullopt},
        {"a receive waits for its sender",
         runningJob(manifest, TransferDirection::RECEIVE, TransferJobState::CONNECTING), "Alım · İpek",
         "Gönderen bekleniyor", TextTone::SECONDARY, false, true, JobPrimaryAction::PAUSE, "0 B / 3,0 MB · 0/2 öğe",
         std::nullopt},
        {"the code comparison can only be cancelled",
         runningJob(manifest, TransferDirection::SEND, TransferJobState::AWAITING_VERIFICATION), "Gönderim · İpek",
         "Kod karşılaştırması bekleniyor", TextTone::SECONDARY, false, true, JobPrimaryAction::NONE,
         "0 B / 3,0 MB · 0/2 öğe", std::nullopt},
        {"the receiver's consent can only be cancelled",
         runningJob(manifest, TransferDirection::SEND, TransferJobState::AWAITING_ACCEPTANCE), "Gönderim · İpek",
         "Alıcı onayı bekleniyor", TextTone::SECONDARY, false, true, JobPrimaryAction::NONE, "0 B / 3,0 MB · 0/2 öğe",
         std::nullopt},
        {"moving data shows the bar",
         runningJob(manifest, TransferDirection::SEND, TransferJobState::TRANSFERRING, 1'500'000, 1), "Gönderim · İpek",
         "Gönderiliyor", TextTone::SECONDARY, true, true, JobPrimaryAction::PAUSE, "1,5 MB / 3,0 MB · 1/2 öğe",
         std::nullopt},
        {"verifying shows the bar",
         runningJob(manifest, TransferDirection::RECEIVE, TransferJobState::VERIFYING, 3'001'500, 2), "Alım · İpek",
         "Doğrulanıyor", TextTone::SECONDARY, true, true, JobPrimaryAction::PAUSE, "3,0 MB / 3,0 MB · 2/2 öğe",
         std::nullopt},
        {"a paused job resumes and keeps its amount",
         runningJob(manifest, TransferDirection::SEND, TransferJobState::PAUSED, 600'000, 0), "Gönderim · İpek",
         "Duraklatıldı", TextTone::SECONDARY, false, true, JobPrimaryAction::RESUME, "600,0 KB / 3,0 MB · 0/2 öğe",
         std::nullopt},
        {"a completed send counts no failure", completedSend(manifest), "Gönderim · İpek", "Tamamlandı",
         TextTone::SECONDARY, false, false, JobPrimaryAction::NONE, "3,0 MB / 3,0 MB · 2/2 öğe",
         "2 doğrulandı · 0 başarısız"},
        {"a rejected job is in the error colour",
         endedJob(manifest, TransferJobState::REJECTED, TransferRejection::DECLINED), "Gönderim · İpek",
         "Aktarım kabul edilmedi", TextTone::ERROR, false, false, JobPrimaryAction::NONE, "0 B / 3,0 MB · 0/2 öğe",
         std::nullopt},
        {"a cancelled job without results has no summary", endedJob(manifest, TransferJobState::CANCELLED),
         "Gönderim · İpek", "İptal edildi", TextTone::ERROR, false, false, JobPrimaryAction::NONE,
         "0 B / 3,0 MB · 0/2 öğe", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto view = jobCardView(item(row.job), false, true);
        EXPECT_EQ(view.jobId, row.job.id());
        EXPECT_EQ(view.heading, row.heading);
        EXPECT_EQ(view.status, row.status);
        EXPECT_EQ(view.statusTone, row.tone);
        EXPECT_EQ(view.showProgress, row.progress);
        EXPECT_EQ(view.showActions, row.actions);
        EXPECT_EQ(view.primary, row.primary);
        EXPECT_EQ(view.amount, row.amount);
        EXPECT_EQ(view.summary, row.summary);
        // Summary and item rows come and go together in this table: the completed send has both,
        // and the cancelled job without results has neither.
        EXPECT_EQ(view.items.empty(), !row.summary.has_value());
    }
}

TEST(GeneralJobCardViewTest, BarAndAmountFollowTheKnownTotal) {
    struct Row {
        const char* name;
        std::vector<EntrySpec> entries;
        std::int64_t bytes;
        bool indeterminate;
        double fraction;
        std::string amount;
    };
    // The first row gives 100 / 400 = 0.25. A single entry of unknown size takes the total away,
    // so the amount shows only the 100 B moved and the bar has no end to measure against. A total
    // of 0 is known and therefore printed, but nothing can be divided by it, so the bar is
    // indeterminate and the fraction stays 0.
    const std::vector<Row> rows = {
        {"a known total gives the fraction",
         {{"a", TransferContentKind::FILE, 400, std::nullopt}},
         100,
         false,
         0.25,
         "100 B / 400 B · 0/1 öğe"},
        {"an unknown size leaves no total",
         {{"a", TransferContentKind::FILE, 400, std::nullopt},
          {"b", TransferContentKind::FILE, std::nullopt, std::nullopt}},
         100,
         true,
         0,
         "100 B · 0/2 öğe"},
        {"a total of 0 still shows it, with a moving bar",
         {{"a", TransferContentKind::FILE, 0, std::nullopt}},
         0,
         true,
         0,
         "0 B / 0 B · 0/1 öğe"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row is in TRANSFERRING, a state that shows the bar, so the total alone decides
        // between a filled and a moving one.
        const auto job = runningJob(manifestOf("t", row.entries), TransferDirection::SEND,
                                    TransferJobState::TRANSFERRING, row.bytes);
        const auto view = jobCardView(item(job), false, true);
        EXPECT_TRUE(view.showProgress);
        EXPECT_EQ(view.indeterminate, row.indeterminate);
        EXPECT_NEAR(view.fraction, row.fraction, 1e-6);
        EXPECT_EQ(view.amount, row.amount);
    }
}

// A request that ended before its user approved it keeps only a summary of one entry: its amount
// line counts the items the request held, or none when that count was not kept.
TEST(GeneralJobCardViewTest, AnEndedRequestCountsTheItemsItHeld) {
    const auto photos = photoManifest("t");
    std::vector<EntrySpec> many;
    // The index keeps the paths distinct. 2'000 entries of 1'000 bytes make 2'000'000 bytes, shown
    // as 2,0 MB, and the count is printed without a thousands separator.
    for (int i = 0; i < 2'000; ++i) {
        many.push_back({std::to_string(i) + ".jpg", TransferContentKind::PHOTO, 1'000, "image/jpeg"});
    }
    struct Row {
        const char* name;
        transfer::TransferManifest manifest;
        TransferRejection rejection;
        std::string amount;
    };
    // In the first two rows the count after the slash is the one kept with the summary, 3 or 2000,
    // not the single entry the summary holds. Without a kept count the line ends after the size,
    // since 0/1 would be a false statement about the request.
    const std::vector<Row> rows = {
        {"three photos declined", transfer::TransferManifest::summaryOf(photos), TransferRejection::DECLINED,
         "0 B / 11,6 MB · 0/3 öğe"},
        {"2,000 photos unanswered", transfer::TransferManifest::summaryOf(manifestOf("t", many)),
         TransferRejection::TIMED_OUT, "0 B / 2,0 MB · 0/2000 öğe"},
        {"a summary kept without its count",
         transfer::TransferManifest::summary("t", "deniz.jpg", photos.totalBytes(), std::nullopt),
         TransferRejection::TIMED_OUT, "0 B / 11,6 MB"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Restored straight into its end state, so the test does not have to walk a job through
        // the states before it.
        const auto job =
            TransferJob::restore(row.manifest, TransferDirection::RECEIVE, peerKey(9), TransferJobState::REJECTED,
                                 std::nullopt, {}, row.rejection, std::nullopt);
        EXPECT_EQ(jobCardView(item(job), false, true).amount, row.amount);
    }
}

TEST(GeneralJobCardViewTest, ItemRowsOfAnEndedReceive) {
    const auto job = completedReceive(photoManifest("t"));
    struct Row {
        const char* name;
        bool saving;
        bool canSave;
        std::vector<JobItemRowView> items;
    };
    // Read from the manifest, so the expected row follows the path if the canned photos change.
    const std::string longPath = photoManifest("t").entries()[2].relativePath();
    // A failed item can be neither opened nor saved; the reason stands there in the error colour
    // instead. The same row is expected in all three cases, as neither flag of the table affects
    // it.
    const JobItemRowView failed{"e2",           longPath, false, false, "", false, "Dosyanın bütünlüğü doğrulanamadı.",
                                TextTone::ERROR};
    // After id and name, a row holds whether the item opens, whether it has a gallery button, that
    // button's label and whether it reacts, then the status text and its tone. Label and reaction
    // follow the running save even where the button is absent: the document e1 carries
    // "Kaydediliyor…" in the second case although it never offers the gallery. Whether the button
    // exists has to be read from its own flag.
    const std::vector<Row> rows = {
        {"a photo offers the gallery, a document only opens",
         false,
         true,
         {{"e0", "deniz.jpg", true, true, "Galeriye kaydet", true, "", TextTone::DEFAULT},
          {"e1", "özgeçmiş.pdf", true, false, "Galeriye kaydet", true, "", TextTone::DEFAULT},
          failed}},
        {"while a save runs every gallery button waits",
         true,
         true,
         {{"e0", "deniz.jpg", true, true, "Kaydediliyor…", false, "", TextTone::DEFAULT},
          {"e1", "özgeçmiş.pdf", true, false, "Kaydediliyor…", false, "", TextTone::DEFAULT},
          failed}},
        {"without a way to save there is no gallery button",
         false,
         false,
         {{"e0", "deniz.jpg", true, false, "Galeriye kaydet", true, "", TextTone::DEFAULT},
          {"e1", "özgeçmiş.pdf", true, false, "Galeriye kaydet", true, "", TextTone::DEFAULT},
          failed}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto view = jobCardView(item(job), row.saving, row.canSave);
        // One failed item out of three is enough for the partial wording, and neither a running
        // save nor a missing way to save changes it.
        EXPECT_EQ(view.status, "Bazı öğeler aktarılamadı");
        EXPECT_EQ(view.summary, "2 doğrulandı · 1 başarısız");
        EXPECT_EQ(view.items, row.items);
    }
}

TEST(GeneralJobCardViewTest, SentItemsAndFailuresShowTheirStatusText) {
    auto view = jobCardView(item(completedSend(sendManifest("t"))), false, true);
    // Stops the test on a wrong size, because indexing past the end of the vector below would be
    // undefined.
    ASSERT_EQ(view.items.size(), 2U);
    // A sent item has no open button even when it is verified; it shows its status in words
    // instead.
    EXPECT_FALSE(view.items[0].showOpen);
    EXPECT_EQ(view.items[0].statusText, "Doğrulandı");
    EXPECT_EQ(view.items[0].statusTone, TextTone::ACCENT);

    // Only one of the two entries has a result. The card lists results, not entries, so it has one
    // row, and the entry without a result is not counted as failed. A RETRYABLE item does count.
    // The item and the job fail for different reasons here, so swapped texts would be noticed.
    const auto failedJob = TransferJob::restore(
        sendManifest("t"), TransferDirection::SEND, peerKey(9), TransferJobState::FAILED, std::nullopt,
        {TransferItemResult("e0", TransferItemStatus::RETRYABLE, 0, std::nullopt, TransferFailure::IO_ERROR)},
        std::nullopt, TransferFailure::NO_SPACE);
    view = jobCardView(item(failedJob), false, true);
    EXPECT_EQ(view.failure, "Kayıt için yeterli boş alan yok.");
    // A job that failed leaves the rejection text empty; the two reasons have separate fields.
    EXPECT_EQ(view.rejection, std::nullopt);
    EXPECT_EQ(view.summary, "0 doğrulandı · 1 başarısız");
    ASSERT_EQ(view.items.size(), 1U);
    EXPECT_EQ(view.items[0].statusText, "Dosya okunamadı veya kaydedilemedi.");
    EXPECT_EQ(view.items[0].statusTone, TextTone::ERROR);

    // A request no message can carry says what to do, and offers no resume that could never work.
    view = jobCardView(
        item(endedJob(sendManifest("t"), TransferJobState::FAILED, std::nullopt, TransferFailure::REQUEST_TOO_LARGE)),
        false, true);
    EXPECT_EQ(view.status, "Aktarım tamamlanamadı");
    EXPECT_EQ(view.failure,
              "Bu seçim tek aktarımda gönderilemeyecek kadar çok öğe içeriyor. Parçalara bölüp ayrı ayrı gönder.");
    EXPECT_FALSE(view.showActions);
    // The paused job earlier offers RESUME; a failed job must not, and with showActions off the
    // cancel is gone as well.
    EXPECT_EQ(view.primary, JobPrimaryAction::NONE);

    view = jobCardView(item(endedJob(sendManifest("t"), TransferJobState::REJECTED, TransferRejection::BUSY)), false,
                       true);
    // BUSY gives a sentence of its own here, while the card's status for a rejected job stays the
    // general one seen in the state table.
    EXPECT_EQ(view.rejection, "Diğer cihaz şu anda meşgul.");
}

} // namespace
} // namespace tandrel::ui
