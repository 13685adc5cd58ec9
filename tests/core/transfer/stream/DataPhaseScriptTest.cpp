// Each data phase against a scripted peer: what the receiver does with a corrupt chunk or a
// broken protocol, how the sender resends an entry after a CORRUPT verdict.
#include "core/session/Failures.h"
#include "core/transfer/MemoryContent.h"
#include "core/transfer/MemorySink.h"
#include "core/transfer/ScriptedLink.h"

#include "crypto/Blake2b.h"
#include "transfer/stream/ProtocolViolation.h"
#include "transfer/stream/TransferCancelled.h"
#include "transfer/stream/TransferReceiver.h"
#include "transfer/stream/TransferSender.h"
#include "wire/AssetEnd.h"
#include "wire/AssetResult.h"
#include "wire/Bye.h"
#include "wire/Chunk.h"
#include "wire/Error.h"
#include "wire/LogicalFraming.h"
#include "wire/MsgCodec.h"
#include "wire/TransferCancel.h"
#include "wire/TransferEntryAbort.h"
#include "wire/TransferFinished.h"
#include "wire/TransferReady.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace tandrel::transfer::test {
namespace {

using wire::AssetStatus;

// Only the size is declared here and the content is given elsewhere, so a test can make the two
// disagree: the early-end test declares three chunks over a source of two chunks and 5 bytes.
TransferManifest oneFile(std::int64_t size) {
    return TransferManifest("tek", {"f"},
                            {TransferEntry("f", "dosya.bin", TransferContentKind::FILE, size, std::nullopt)});
}

// Builds the message an honest sender would send for this index. The index must lie within the
// content, as the start is not checked: with kChunkSize + 100 bytes, index 0 gives a full chunk
// and index 1 the last 100 bytes.
wire::Chunk chunkOf(const std::vector<std::uint8_t>& content, std::int32_t index, bool corrupt = false) {
    const auto begin = content.begin() + static_cast<std::ptrdiff_t>(index * kChunkSize);
    const auto end = content.end() - begin > kChunkSize ? begin + kChunkSize : content.end();
    std::vector<std::uint8_t> data(begin, end);
    // The digest has to be taken before the data is moved into the message below.
    auto digest = crypto::Blake2b::hash256(data);
    if (corrupt) {
        // One flipped bit in the digest is enough for a mismatch, while index, length and data
        // stay valid. The chunk can then fail only on its digest, not on its range.
        digest[0] ^= 0x01;
    }
    return wire::Chunk("f", index, std::move(data), std::move(digest));
}

// The totals describe the whole content, whatever chunks a script really sent, so the same end
// closes an intact attempt, a corrupt one and one with chunks left out.
wire::AssetEnd endOf(const std::vector<std::uint8_t>& content) {
    return wire::AssetEnd("f", static_cast<std::int64_t>(content.size()),
                          static_cast<std::int32_t>(chunkCount(static_cast<std::int64_t>(content.size()))),
                          crypto::Blake2b::hash256(content));
}

// A sender of one file against the scripted peer: `size` bytes in the manifest, `content` in the
// source, progress and report collected.
struct ScriptedSend {
    // The content is stored and the source built before the thread starts, because the send uses
    // both from its first step. The scripted side then plays the receiver from the test's own
    // thread.
    ScriptedSend(std::int64_t manifestSize, std::vector<std::uint8_t> content)
        : size(manifestSize), reader(std::make_shared<MemoryContent>()),
          grant(link.grant(TransferDirection::SEND, oneFile(size))) {
        reader->put("f", std::move(content));
        source.emplace(SelectedContent(oneFile(size), {{"f", ContentReference("f")}}), reader);
        // The thread works through this object's address, so the object must stay where it was
        // built until the thread is joined.
        sending = std::jthread([this] {
            // The report is set only when the send returns. An exception leaving this function
            // would end the whole process, so this helper suits scripts in which the send finishes
            // with a report; the cancel test catches its failure itself.
            report = TransferSender::send(grant, *source, *link.device.store,
                                          [this](const TransferProgress& p) { progress.push_back(p); });
        });
    }

    ScriptedLink link;
    // Members are initialised in the order declared: the grant is made from both link and size, so
    // these two have to stay above it.
    const std::int64_t size;
    std::shared_ptr<MemoryContent> reader;
    ApprovedTransfer grant;
    std::optional<TransferSource> source;
    // Filled without a lock while the send runs, like the report, so tests read both only after
    // joining the thread.
    std::vector<TransferProgress> progress;
    std::optional<TransferReport> report;
    std::jthread sending; // last: joined before everything it uses goes
};

// A chunk whose digest does not match fails its entry as CORRUPT; the entry is received once
// more from chunk 0, and a second CORRUPT is final.
TEST(ReceiverScriptTest, ACorruptChunkFailsItsEntryWhichIsReceivedOnceMore) {
    // Two chunks, the second of 100 bytes, so the corrupt chunk 0 is followed by another chunk of
    // the same attempt.
    const auto content = pattern(kChunkSize + 100, 7);
    for (const bool secondCorrupt : {false, true}) {
        SCOPED_TRACE(secondCorrupt ? "corrupt twice" : "intact the second time");
        ScriptedLink link;
        auto sink = std::make_shared<MemorySink>(oneFile(kChunkSize + 100), link.peer());
        const auto grant = link.grant(TransferDirection::RECEIVE, oneFile(kChunkSize + 100));
        // Declared before the thread that writes it, so that on an early return the thread is
        // joined before the report is destroyed.
        std::optional<TransferReport> report;
        std::jthread receiving(
            [&] { report = TransferReceiver::receive(grant, *sink, [](const TransferProgress&) {}); });
        ASSERT_TRUE(link.expect<wire::TransferReady>());

        link.remote->send(chunkOf(content, 0, true));
        link.remote->send(chunkOf(content, 1)); // dropped unchecked once the entry has failed
        link.remote->send(endOf(content));
        // The verdict is awaited only after the entry's end: the script plays the whole attempt
        // through even though its first chunk has already failed.
        EXPECT_EQ(link.expect<wire::AssetResult>()->status(), AssetStatus::CORRUPT);
        // The second attempt starts straight from chunk 0, with no new readiness message in
        // between.
        link.remote->send(chunkOf(content, 0, secondCorrupt));
        link.remote->send(chunkOf(content, 1));
        link.remote->send(endOf(content));
        const auto second = secondCorrupt ? AssetStatus::CORRUPT : AssetStatus::VERIFIED;
        EXPECT_EQ(link.expect<wire::AssetResult>()->status(), second);
        // The completion follows the second verdict in both cases, so a second CORRUPT brings no
        // third attempt.
        const auto finished = link.expect<wire::TransferFinished>();
        link.remote->send(*wire::Bye::instance());
        receiving.join();

        ASSERT_TRUE(report);
        ASSERT_EQ(finished->items().size(), 1u);
        // What the peer is told and what the receiver reports locally must agree item by item.
        EXPECT_EQ(finished->items(), report->items());
        EXPECT_EQ(report->items()[0].status(),
                  secondCorrupt ? TransferItemStatus::FAILED : TransferItemStatus::VERIFIED);
        // Failures add up over the attempts: two CORRUPT entries when both fail, and still the one
        // from the first attempt when the second is verified.
        EXPECT_EQ(sink->failures("f"), secondCorrupt ? std::vector<TransferFailure>(2, TransferFailure::CORRUPT)
                                                     : std::vector<TransferFailure>{TransferFailure::CORRUPT});
        if (!secondCorrupt) {
            EXPECT_EQ(sink->bytes("f"), content);
        }
        // A corrupt chunk is settled within the transfer, so the sink is not paused for it, unlike
        // after a broken protocol.
        EXPECT_EQ(sink->pauses, 0);
    }
}

// The entry has three chunks and no script gets past the first, so each break comes while the
// receiver still waits for more of the entry.
TEST(ReceiverScriptTest, APeerThatBreaksTheProtocolGetsErrorAndTheSinkIsPaused) {
    const auto content = pattern(3 * kChunkSize, 8);
    struct Row {
        const char* name;
        std::function<void(ScriptedLink&)> script;
        const char* message;
    };
    const Row rows[] = {
        {"bye in the middle of an entry",
         [&](ScriptedLink& link) {
             // One of three chunks is in, so a Bye comes where only more of the entry or its
             // termination is allowed.
             link.remote->send(chunkOf(content, 0));
             link.remote->send(*wire::Bye::instance());
         },
         "expected entry data or termination"},
        {"a chunk out of order", [&](ScriptedLink& link) { link.remote->send(chunkOf(content, 1)); },
         "invalid entry chunk range"},
        {"a chunk resent after it was stored",
         [&](ScriptedLink& link) {
             link.remote->send(chunkOf(content, 0));
             // Chunk 1 is due by now. A repeat of chunk 0 is refused even though its bytes and
             // digest are intact.
             link.remote->send(chunkOf(content, 0));
         },
         "invalid entry chunk range"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedLink link;
        MemorySink sink(oneFile(3 * kChunkSize), link.peer());
        const auto grant = link.grant(TransferDirection::RECEIVE, oneFile(3 * kChunkSize));
        // Carries the exception from the receiving thread to the test's thread, where it can be
        // checked; left uncaught there, it would end the process.
        std::exception_ptr failure;
        std::jthread receiving([&] {
            try {
                TransferReceiver::receive(grant, sink, [](const TransferProgress&) {});
            } catch (...) {
                failure = std::current_exception();
            }
        });
        // The script may start only once the receiver has said it is ready, so that its messages
        // are judged as entry data.
        ASSERT_TRUE(link.expect<wire::TransferReady>());
        row.script(link);
        const auto error = link.expect<wire::Error>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), wire::ErrorCode::PROTOCOL_ERROR);
        // The peer learns only the error code. The explaining text stays in the local exception,
        // which is checked below.
        EXPECT_FALSE(error->detail());
        // The join has to come before the failure and the sink are looked at, since the receiving
        // thread writes both.
        receiving.join();
        ASSERT_TRUE(failure);
        EXPECT_EQ(runtime::typeNameOf(failure), "ProtocolViolation");
        try {
            std::rethrow_exception(failure);
        } catch (const ProtocolViolation& violation) {
            EXPECT_STREQ(violation.what(), row.message);
        }
        // A broken protocol pauses the sink exactly once and does not cancel it.
        EXPECT_EQ(sink.pauses, 1);
        EXPECT_EQ(sink.cancels, 0);
    }
}

// Chunks are checked and stored behind the reading of the next message. Whatever is under way,
// a chunk after one that failed is never stored, not even looked at (so a range it breaks is no
// violation), and the sink sees one call at a time.
TEST(ReceiverScriptTest, NothingAfterAFailedChunkReachesTheSink) {
    // Four chunks, indexes 0 to 3, the last one of 10 bytes.
    const std::int64_t size = 3 * kChunkSize + 10;
    const auto content = pattern(size, 5);
    struct Row {
        const char* name;
        std::function<void(MemorySink&)> arrange;
        std::vector<wire::Chunk> chunks;
        AssetStatus status;
        // The indexes stored by the first attempt, in the order the sink saw them; a second
        // attempt is cut off before the comparison.
        std::vector<std::int32_t> written;
        std::vector<TransferFailure> failures;
    };
    // In both failing rows chunk 1 fails and the chunks after it would break the order if looked
    // at: 3 and then 0 in the corrupt row, 2 and then 0 in the full-disk row. Only chunk 0 may
    // have been stored by then.
    const Row rows[] = {
        {"intact chunks are all stored, in order",
         [](MemorySink&) {},
         {chunkOf(content, 0), chunkOf(content, 1), chunkOf(content, 2), chunkOf(content, 3)},
         AssetStatus::VERIFIED,
         {0, 1, 2, 3},
         {}},
        {"a corrupt chunk, then one that breaks the range",
         [](MemorySink&) {},
         {chunkOf(content, 0), chunkOf(content, 1, true), chunkOf(content, 3), chunkOf(content, 0)},
         AssetStatus::CORRUPT,
         {0},
         {TransferFailure::CORRUPT}},
        {"a full disk at the second chunk, then more chunks",
         [](MemorySink& sink) { sink.fillDiskAt("f", 1); },
         {chunkOf(content, 0), chunkOf(content, 1), chunkOf(content, 2), chunkOf(content, 0)},
         AssetStatus::IO_ERROR,
         {0},
         {TransferFailure::NO_SPACE}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedLink link;
        MemorySink sink(oneFile(size), link.peer());
        // The sink is set up before the receiving thread exists, as that thread uses it from then
        // on.
        row.arrange(sink);
        const auto grant = link.grant(TransferDirection::RECEIVE, oneFile(size));
        std::vector<TransferProgress> progress;
        std::optional<TransferReport> report;
        std::jthread receiving([&] {
            report = TransferReceiver::receive(grant, sink, [&](const TransferProgress& p) { progress.push_back(p); });
        });
        ASSERT_TRUE(link.expect<wire::TransferReady>());
        for (const auto& chunk : row.chunks) {
            link.remote->send(chunk);
        }
        // The end is sent even where chunks were left out or repeated. The verdict must come from
        // the chunk that failed first, not from the totals given here.
        link.remote->send(endOf(content));
        EXPECT_EQ(link.expect<wire::AssetResult>()->status(), row.status);
        // Only CORRUPT earns a second attempt. After IO_ERROR the completion follows at once, so
        // sending the chunks again would leave the script out of step.
        if (row.status == AssetStatus::CORRUPT) {
            for (std::int32_t index = 0; index < 4; ++index) {
                link.remote->send(chunkOf(content, index));
            }
            link.remote->send(endOf(content));
            EXPECT_EQ(link.expect<wire::AssetResult>()->status(), AssetStatus::VERIFIED);
        }
        EXPECT_TRUE(link.expect<wire::TransferFinished>());
        link.remote->send(*wire::Bye::instance());
        receiving.join();

        ASSERT_TRUE(report);
        auto written = sink.written("f");
        if (row.status == AssetStatus::CORRUPT) {
            // The second attempt stores all four again.
            ASSERT_EQ(written.size(), row.written.size() + 4);
            // The corrupt row has stored 0, 0, 1, 2, 3 in all. Cutting that to one element leaves
            // the first attempt's part.
            written.resize(row.written.size());
        }
        EXPECT_EQ(written, row.written);
        EXPECT_EQ(sink.failures("f"), row.failures);
        EXPECT_EQ(sink.overlaps.load(), 0);
        EXPECT_EQ(sink.pauses, 0);
        // Equal neighbours are allowed, a step back is not: starting an entry over must not lower
        // the bytes already reported.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end(),
                                   [](const auto& a, const auto& b) { return a.bytes() < b.bytes(); }));
    }
}

// Many entries held from an earlier run under long saved paths: with the paths, the readiness
// report and the completion would pass the message limit, so both go without them; the entries'
// statuses and sizes still travel, and the receiver's own report keeps every path.
TEST(ReceiverScriptTest, SavedPathsThatWouldPassTheMessageLimitStayWithTheReceiver) {
    // Each saved path starts with a folder of 25 + 220 + 1 = 246 characters, so 40,000 entries
    // carry 9,840,000 characters of folder names alone.
    constexpr int kEntries = 40'000;
    const std::string folder = "Tandrel-0123456789abcdef/" + std::string(220, 'k') + "/";
    std::vector<std::string> roots;
    std::vector<TransferEntry> entries;
    for (int i = 0; i < kEntries; ++i) {
        roots.push_back("e" + std::to_string(i));
        entries.emplace_back(roots.back(), "d" + std::to_string(i), TransferContentKind::FILE, 1, std::nullopt);
    }
    const TransferManifest manifest("cok", roots, entries);
    ScriptedLink link;
    MemorySink sink(manifest, link.peer());
    std::vector<TransferItemResult> held;
    for (const auto& entry : entries) {
        // The result says one byte, the size declared in the manifest, and its path is the long
        // folder plus the entry's own name.
        held.emplace_back(entry.id(), TransferItemStatus::VERIFIED, 1, folder + entry.relativePath());
        sink.holdResult(held.back());
    }
    const auto binding = wire::TransferBinding::of(manifest);
    // Guards the premise of the test: if the limit grew or the encoding shrank until the paths
    // fitted, the test stops here instead of checking nothing.
    ASSERT_GT(wire::MsgCodec::instance().encodedSize(wire::TransferFinished(binding, held)),
              wire::LogicalFraming::kMaxMessage);

    const auto grant = link.grant(TransferDirection::RECEIVE, manifest);
    std::optional<TransferReport> report;
    std::jthread receiving([&] { report = TransferReceiver::receive(grant, sink, [](const TransferProgress&) {}); });
    // Every entry is already held as VERIFIED, so the completion follows the readiness report with
    // no chunk or verdict between them.
    const auto ready = link.expect<wire::TransferReady>();
    const auto finished = link.expect<wire::TransferFinished>();
    link.remote->send(*wire::Bye::instance());
    receiving.join();

    // All three are used through their pointers below, so a missing one has to end the test here.
    ASSERT_TRUE(ready && finished && report);
    ASSERT_EQ(ready->items().size(), held.size());
    ASSERT_EQ(finished->items().size(), held.size());
    for (std::size_t i = 0; i < held.size(); ++i) {
        const auto planned = ready->items()[i].result();
        ASSERT_TRUE(planned);
        // The expected result is built without a path: everything else equals the held one.
        EXPECT_EQ(*planned, TransferItemResult(held[i].entryId(), TransferItemStatus::VERIFIED, 1));
        EXPECT_EQ(finished->items()[i], TransferItemResult(held[i].entryId(), TransferItemStatus::VERIFIED, 1));
    }
    EXPECT_EQ(report->items(), held);
}

// While one chunk is sent the next is read; a read that fails after two chunks went out still
// ends the entry after both, with an abort, and the progress of both was reported first.
TEST(SenderScriptTest, ContentThatEndsEarlyIsAbortedAfterTheChunksAlreadySent) {
    // Three chunks are promised but the source ends 5 bytes into the third, so the first two reads
    // succeed and the third comes up short.
    const std::int64_t size = 3 * kChunkSize;
    const auto content = pattern(2 * kChunkSize + 5, 4);
    ScriptedSend run(size, content);
    auto& link = run.link;
    const auto binding = wire::TransferBinding::of(oneFile(size));
    // An empty checkpoint list means the receiver holds nothing, so sending starts at chunk 0.
    link.remote->send(wire::TransferReady(binding, {wire::TransferEntryState("f", {})}));
    EXPECT_EQ(*link.expect<wire::Chunk>(), chunkOf(content, 0));
    EXPECT_EQ(*link.expect<wire::Chunk>(), chunkOf(content, 1));
    // The next message after chunk 1 has to be the abort: the 5 bytes left over must not go out as
    // a short chunk.
    const auto abort = link.expect<wire::TransferEntryAbort>();
    ASSERT_TRUE(abort);
    EXPECT_EQ(abort->reason(), TransferFailure::SOURCE_CHANGED);
    link.remote->send(wire::AssetResult("f", AssetStatus::IO_ERROR));
    // The item keeps the sender's reason, SOURCE_CHANGED, although the verdict sent just before
    // can only say IO_ERROR.
    const TransferItemResult failed("f", TransferItemStatus::FAILED, 0, std::nullopt, TransferFailure::SOURCE_CHANGED);
    link.remote->send(wire::TransferFinished(binding, {failed}));
    EXPECT_TRUE(link.expect<wire::Bye>());
    run.sending.join();

    ASSERT_TRUE(run.report);
    // Bytes that went out count in the report even though their entry failed.
    EXPECT_EQ(run.report->bytes(), 2 * kChunkSize);
    ASSERT_GE(run.progress.size(), 2u);
    EXPECT_EQ(run.progress[0], TransferProgress(kChunkSize, 0, "f"));
    EXPECT_EQ(run.progress[1], TransferProgress(2 * kChunkSize, 0, "f"));
}

// After a first CORRUPT verdict the sender sends the entry again from chunk 0, the chunks the
// receiver held at the start included, and counts both attempts.
TEST(SenderScriptTest, AFirstCorruptVerdictResendsTheWholeEntry) {
    const std::int64_t size = kChunkSize + 100;
    const auto content = pattern(size, 6);
    ScriptedSend run(size, content);
    auto& link = run.link;

    const auto binding = wire::TransferBinding::of(oneFile(size));
    // Gives the checkpoint below the true digest of chunk 0, as from a receiver that stored it in
    // an earlier run.
    const auto held = chunkOf(content, 0);
    link.remote->send(wire::TransferReady(
        binding, {wire::TransferEntryState("f", {wire::TransferChunkCheckpoint(0, static_cast<std::int32_t>(kChunkSize),
                                                                               runtime::hex(held.digest()))})}));
    // Chunk 0 is held, so the first attempt sends only the 100 bytes of chunk 1.
    EXPECT_EQ(link.expect<wire::Chunk>()->index(), 1);
    // The end still covers the entire content, the held chunk included, not just what this attempt
    // sent.
    EXPECT_EQ(*link.expect<wire::AssetEnd>(), endOf(content));
    link.remote->send(wire::AssetResult("f", AssetStatus::CORRUPT));
    EXPECT_EQ(*link.expect<wire::Chunk>(), chunkOf(content, 0));
    EXPECT_EQ(*link.expect<wire::Chunk>(), chunkOf(content, 1));
    EXPECT_EQ(*link.expect<wire::AssetEnd>(), endOf(content));
    link.remote->send(wire::AssetResult("f", AssetStatus::VERIFIED));
    const TransferItemResult verified("f", TransferItemStatus::VERIFIED, size, "dosya.bin");
    link.remote->send(wire::TransferFinished(binding, {verified}));
    EXPECT_TRUE(link.expect<wire::Bye>());
    run.sending.join();

    ASSERT_TRUE(run.report);
    EXPECT_EQ(run.report->items(), std::vector<TransferItemResult>{verified});
    // The first attempt sent 100 bytes and the second all of size, kChunkSize + 100, which makes
    // kChunkSize + 200 together.
    EXPECT_EQ(run.report->bytes(), 100 + size);
    ASSERT_FALSE(run.progress.empty());
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end(),
                               [](const auto& a, const auto& b) { return a.bytes() < b.bytes(); }));
    // Progress ends at the entry's size, not at the larger count of bytes sent: the repeated bytes
    // are in the report but not here.
    EXPECT_EQ(run.progress.back(), TransferProgress(size, 1));
    // The job is stored under the peer, the direction and the manifest's id, and has to be closed
    // as well as reported.
    const auto job = link.device.store->transfers().find(link.peer(), TransferDirection::SEND, "tek");
    ASSERT_TRUE(job);
    EXPECT_EQ(job->state, "COMPLETED");
}

// A small entry's reply is read in line once it is sent. A receiver that answers the first of two
// small files and then cancels and goes is seen to have cancelled: when the second file's write
// goes out, by the read that follows, and when the connection is reset before that write, by the
// read of what arrived before the break.
TEST(SenderScriptTest, AReceiversCancelBetweenSmallEntriesEndsTheSendCancelled) {
    const TransferManifest manifest("iki", {"a", "b"},
                                    {TransferEntry("a", "a.txt", TransferContentKind::FILE, 1000, std::nullopt),
                                     TransferEntry("b", "b.txt", TransferContentKind::FILE, 2000, std::nullopt)});
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset before the write" : "closed after reading all");
        ScriptedLink link;
        auto reader = std::make_shared<MemoryContent>();
        reader->put("a", pattern(1000, 1));
        reader->put("b", pattern(2000, 2));
        // The second file opens only once the receiver has gone.
        std::promise<void> gone;
        // A shared future because the hook below is kept in a copyable function object, and a
        // plain future cannot be copied.
        const auto goneFuture = gone.get_future().share();
        reader->onOpen = [goneFuture](const std::string& token) {
            if (token == "b") {
                // Holds back the second file, and with it its first write, until the receiver's
                // side is gone; without this the write could win the race.
                goneFuture.wait();
            }
        };
        const TransferSource source(
            SelectedContent(manifest, {{"a", ContentReference("a")}, {"b", ContentReference("b")}}), reader);
        const auto grant = link.grant(TransferDirection::SEND, manifest);
        // Brings the send's failure back to the test, and waiting on it also waits for the send to
        // end. A null pointer would mean that nothing was thrown.
        std::promise<std::exception_ptr> ended;
        std::jthread sending([&] {
            ended.set_value(session::testing::failureOf(
                [&] { TransferSender::send(grant, source, *link.device.store, [](const TransferProgress&) {}); }));
        });
        const auto binding = wire::TransferBinding::of(manifest);
        link.remote->send(
            wire::TransferReady(binding, {wire::TransferEntryState("a", {}), wire::TransferEntryState("b", {})}));
        // Checks before the gate opens must not leave the test: an early return would join the
        // sending thread while it may still wait for the gate.
        EXPECT_TRUE(link.expect<wire::Chunk>());
        // Reading the end leaves nothing unread in the first case, so the same closing step below
        // is an orderly close there and a reset in the other.
        if (!reset) {
            EXPECT_TRUE(link.expect<wire::AssetEnd>());
        }
        // Verdict and cancel are both sent before the close, so they are what arrived before the
        // break and the sender can still read them.
        link.remote->send(wire::AssetResult("a", AssetStatus::VERIFIED));
        link.remote->send(wire::TransferCancel(binding));
        // With the entry's end unread, closing resets the connection.
        link.remote.reset();
        // Opened only after the connection is gone, so the second file's write comes after the
        // break in both cases.
        gone.set_value();
        const auto failure = ended.get_future().get();
        ASSERT_NE(failure, nullptr);
        // The send must end as cancelled by the peer, not with the connection error that the
        // failed write would give; the message is printed to tell them apart.
        EXPECT_EQ(runtime::typeNameOf(failure), "TransferCancelled") << session::testing::messageOf(failure);
    }
}

} // namespace
} // namespace tandrel::transfer::test
