/*
 * Checks two decisions about transfers: which Turkish status line a job gets, and whether an entry
 * counts as a photo, a video or neither for the gallery. Both tests are tables whose row names
 * appear in a failure. The jobs come mostly from a shared helper whose defaults describe a sending
 * job, so a row spells out only the details that change its text.
 */
#include "ui/general/StateFixtures.h"

#include "transfer/model/TransferItemResult.h"
#include "ui/general/GalleryMediaKind.h"
#include "ui/kit/TransferTexts.h"

#include <gtest/gtest.h>

namespace tandrel::ui {
namespace {

using transfer::TransferContentKind;
using transfer::TransferDirection;
using transfer::TransferItemResult;
using transfer::TransferItemStatus;
using transfer::TransferJobState;
using transfer::TransferPauseReason;
using namespace test;

TEST(TransferTextsTest, JobStatusByStateAndDetail) {
    // Makes the result of an item that arrived intact, for the rows about completed jobs.
    const auto verified = [](const char* id, std::int64_t bytes) {
        return TransferItemResult(id, TransferItemStatus::VERIFIED, bytes);
    };
    // Uses the id e1, the second item of the job, so that it can stand beside a verified e0 as a
    // partly successful transfer.
    const TransferItemResult failed("e1", TransferItemStatus::FAILED, 0, std::nullopt,
                                    transfer::TransferFailure::IO_ERROR);
    struct Row {
        const char* name;
        // The whole job is kept, because the state alone does not settle the text: direction,
        // pause reason, item results and failure can each change it.
        transfer::TransferJob job;
        std::string_view status;
    };
    // Direction changes the text while connecting and transferring, but not while waiting for
    // acceptance. A paused job is worded by its reason. A completed job is worded by its items:
    // with e0 verified and e1 failed it reads as partly transferred, and only with both verified
    // as finished. A failed job has a general text, except that RECEIVING_DISABLED on a first
    // connection reads the same as REJECTED.
    const std::vector<Row> rows = {
        {"draft", job(TransferJobState::DRAFT), "Taslak"},
        {"queued", job(TransferJobState::QUEUED), "Sırada"},
        {"a receive waits for its sender", job(TransferJobState::CONNECTING, TransferDirection::RECEIVE),
         "Gönderen bekleniyor"},
        {"a send connects", job(TransferJobState::CONNECTING), "Bağlanıyor"},
        {"code comparison", job(TransferJobState::AWAITING_VERIFICATION), "Kod karşılaştırması bekleniyor"},
        {"acceptance, receiving", job(TransferJobState::AWAITING_ACCEPTANCE, TransferDirection::RECEIVE),
         "Alıcı onayı bekleniyor"},
        {"acceptance, sending", job(TransferJobState::AWAITING_ACCEPTANCE), "Alıcı onayı bekleniyor"},
        {"sending", job(TransferJobState::TRANSFERRING), "Gönderiliyor"},
        {"receiving", job(TransferJobState::TRANSFERRING, TransferDirection::RECEIVE), "Alınıyor"},
        {"verifying", job(TransferJobState::VERIFYING), "Doğrulanıyor"},
        {"paused by the user", job(TransferJobState::PAUSED, TransferDirection::SEND, TransferPauseReason::USER),
         "Duraklatıldı"},
        {"paused in the background",
         job(TransferJobState::PAUSED, TransferDirection::SEND, TransferPauseReason::BACKGROUND),
         "Arka planda duraklatıldı"},
        {"paused by the network", job(TransferJobState::PAUSED, TransferDirection::SEND, TransferPauseReason::NETWORK),
         "Bağlantı kesildi · devam edebilirsin"},
        {"paused by a restart",
         job(TransferJobState::PAUSED, TransferDirection::SEND, TransferPauseReason::PROCESS_RESTART),
         "Yarım kalan aktarım · devam edebilirsin"},
        {"completed, one item failed",
         job(TransferJobState::COMPLETED, TransferDirection::SEND, std::nullopt, {verified("e0", 10), failed}),
         "Bazı öğeler aktarılamadı"},
        {"completed, all verified",
         job(TransferJobState::COMPLETED, TransferDirection::SEND, std::nullopt,
             {verified("e0", 10), verified("e1", 5)}),
         "Tamamlandı"},
        {"rejected", job(TransferJobState::REJECTED), "Aktarım kabul edilmedi"},
        {"failed", job(TransferJobState::FAILED), "Aktarım tamamlanamadı"},
        // A first connection refused by a device that is not receiving reads as its rejection.
        {"first connection refused while not receiving",
         transfer::TransferJob::restore(manifest("t1", {10, 5}), TransferDirection::SEND, std::nullopt,
                                        TransferJobState::FAILED, std::nullopt, {}, std::nullopt,
                                        transfer::TransferFailure::RECEIVING_DISABLED),
         "Aktarım kabul edilmedi"},
        {"cancelled", job(TransferJobState::CANCELLED), "İptal edildi"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(jobStatus(row.job), row.status);
    }
}

TEST(TransferTextsTest, GalleryMediaKind) {
    struct Row {
        const char* name;
        TransferContentKind kind;
        const char* path;
        std::optional<std::string> mediaType;
        // Empty when the entry is neither a photo nor a video for the gallery.
        std::optional<TransferContentKind> expected;
    };
    // PHOTO and VIDEO decide by themselves, even against a name like a.txt, and FOLDER, TEXT and
    // LINK are never media here. Only a FILE is examined further. Its media type comes first,
    // compared without regard to case by the part before the slash, so "image" matches and
    // "images/x" does not. The name is consulted only when the type is absent or
    // application/octet-stream: clip.MOV is then a video, while photo.jpg given as text/plain
    // stays outside the gallery.
    const std::vector<Row> rows = {
        {"a photo is a photo", TransferContentKind::PHOTO, "a.txt", std::nullopt, TransferContentKind::PHOTO},
        {"a video is a video", TransferContentKind::VIDEO, "a.bin", std::nullopt, TransferContentKind::VIDEO},
        {"a folder named like a picture", TransferContentKind::FOLDER, "shots.jpg", std::nullopt, std::nullopt},
        {"text", TransferContentKind::TEXT, "Metin.txt", std::nullopt, std::nullopt},
        {"link", TransferContentKind::LINK, "clip.mov", "video/quicktime", std::nullopt},
        {"media type in capitals", TransferContentKind::FILE, "a.bin", "IMAGE/PNG", TransferContentKind::PHOTO},
        {"bytes, judged by the name", TransferContentKind::FILE, "clip.MOV", "application/octet-stream",
         TransferContentKind::VIDEO},
        {"bytes in mixed case, a text name", TransferContentKind::FILE, "notes.txt", "Application/Octet-Stream",
         std::nullopt},
        {"a type without a slash", TransferContentKind::FILE, "a.bin", "image", TransferContentKind::PHOTO},
        {"no type, judged by the name", TransferContentKind::FILE, "dir/photo.heic", std::nullopt,
         TransferContentKind::PHOTO},
        {"the given type wins over the name", TransferContentKind::FILE, "photo.jpg", "text/plain", std::nullopt},
        {"no type and an unknown name", TransferContentKind::FILE, "archive.zip", std::nullopt, std::nullopt},
        {"a type that only begins like image", TransferContentKind::FILE, "a.bin", "images/x", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A folder is built with 0 and the other kinds with 1. The rows vary only kind, name and
        // media type, so no expected result rests on this number.
        const transfer::TransferEntry entry("e0", row.path, row.kind, row.kind == TransferContentKind::FOLDER ? 0 : 1,
                                            row.mediaType);
        EXPECT_EQ(galleryMediaKind(entry), row.expected);
    }
}

} // namespace
} // namespace tandrel::ui
