/*
 * The tests drive a transfer job through its state machine and check what each event leaves
 * behind. Jobs are mostly built through restore, which can place one directly in a wanted state,
 * and then given events through transition, which returns a new job and leaves the old one as it
 * was. A written-out table covers all pairs of state and event with one set of valid data. The
 * tests after it cover what the table cannot: bad event data, the order of checks, stored jobs
 * that must be refused, and events used as hash keys.
 */
#include "transfer/model/TransferJob.h"

#include "core/transfer/TransferTestSupport.h"
#include "runtime/Failure.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <unordered_set>

namespace tandrel::transfer {
namespace {

using test::expectFailure;
using test::identity;
using test::sampleManifest;
using Event = TransferJobEvent;
using State = TransferJobState;
using Status = TransferItemStatus;

// Events naming a peer are compared with this identity, so a job that already has it accepts
// IdentityVerified only for an equal one.
const device::DeviceIdentity kPeer = identity(0xAB);

// One verified result per entry of the sample manifest, with the exact sizes 0, 10 and 5, as
// Finish demands. Paths matter for a receive, whose verified entries are refused without one; a
// send is accepted without them.
std::vector<TransferItemResult> allVerified(bool withPaths = false) {
    auto path = [&](const char* p) { return withPaths ? std::optional<std::string>(p) : std::nullopt; };
    return {TransferItemResult("e0", Status::VERIFIED, 0, path("Photos")),
            TransferItemResult("e1", Status::VERIFIED, 10, path("Photos/a.jpg")),
            TransferItemResult("e2", Status::VERIFIED, 5, path("b.txt"))};
}

// A send job with a peer in any state, built the way the store rebuilds it.
TransferJob jobIn(State state, TransferPauseReason pauseReason = TransferPauseReason::BACKGROUND) {
    // Restore refuses a paused job without a reason and a queued one with a reason, so the reason
    // is passed for PAUSED alone.
    const auto reason = state == State::PAUSED ? std::optional(pauseReason) : std::nullopt;
    // Restoring a COMPLETED job repeats the Finish checks, so it needs a result for every entry.
    // The other states take an empty list.
    const auto results = state == State::COMPLETED ? allVerified() : std::vector<TransferItemResult>{};
    return TransferJob::restore(sampleManifest(), TransferDirection::SEND, kPeer, state, reason, results, std::nullopt,
                                std::nullopt);
}

// A job in any state whose optional fields are all set where the state allows: partial results
// (so progress is 5 bytes and 1 item) and leftover rejection and failure, which every event must
// clear or replace.
TransferJob loadedJobIn(State state) {
    // A completed job cannot be loaded this way: the single result for e2 would be refused as not
    // matching the manifest, and the stored rejection and failure would be dropped.
    if (state == State::COMPLETED) {
        return jobIn(state);
    }
    const auto reason = state == State::PAUSED ? std::optional(TransferPauseReason::BACKGROUND) : std::nullopt;
    return TransferJob::restore(sampleManifest(), TransferDirection::SEND, kPeer, state, reason,
                                {TransferItemResult("e2", Status::VERIFIED, 5)}, TransferRejection::BUSY,
                                TransferFailure::CORRUPT);
}

// What an event does to the progress.
enum class ProgressEffect { KEPT, EVENT, RESULTS };

// The transition table written out: each event's allowed source states, its new state and what
// it leaves in the other fields (peer aside: every job here has kPeer, IdentityVerified names it too).
struct TableRow {
    // Used in the failure trace alone; it takes no part in the comparison.
    const char* name;
    Event event;
    std::set<State> from;
    State to;
    // Rows are filled by position. A row that sets a later field must therefore spell out the ones
    // before it, as Fail does with two empty values before its failure.
    ProgressEffect progress = ProgressEffect::KEPT;
    // Empty here and in the two fields below means that the job must have no such value after the
    // event, not that the field goes unchecked. This is how the table catches a leftover BUSY or
    // CORRUPT.
    std::optional<TransferPauseReason> pauseReason = std::nullopt;
    std::optional<TransferRejection> rejection = std::nullopt;
    std::optional<TransferFailure> failure = std::nullopt;
};

// Serves both as the source states of Fail and Cancel and as the test for which refusal message to
// expect, so a state put in the wrong group shows up in several tests.
const std::set<State> kNonTerminal{
    State::DRAFT,        State::QUEUED,    State::CONNECTING, State::AWAITING_VERIFICATION, State::AWAITING_ACCEPTANCE,
    State::TRANSFERRING, State::VERIFYING, State::PAUSED};

// Has the same 5 bytes and 1 item that a loaded job starts with, so it does not count as moving
// backwards, and e1 is a file, which progress may reference.
const TransferProgress kEventProgress(5, 1, "e1");

// Two rows are easy to misread. Pause is allowed from PAUSED, where it replaces the reason, but
// not from DRAFT. Resume leads to CONNECTING and not to the state before the pause, so the peer is
// verified and the transfer accepted again.
std::vector<TableRow> transitionTable() {
    return {
        {"Queue", Event::Queue{}, {State::DRAFT}, State::QUEUED},
        {"Connect", Event::Connect{}, {State::QUEUED}, State::CONNECTING},
        {"VerificationRequired",
         Event::VerificationRequired{},
         {State::CONNECTING, State::AWAITING_ACCEPTANCE},
         State::AWAITING_VERIFICATION},
        {"IdentityVerified",
         Event::IdentityVerified{kPeer},
         {State::CONNECTING, State::AWAITING_VERIFICATION},
         State::AWAITING_ACCEPTANCE},
        {"Accepted", Event::Accepted{}, {State::AWAITING_ACCEPTANCE}, State::TRANSFERRING},
        {"Progress",
         Event::Progress{kEventProgress},
         {State::TRANSFERRING},
         State::TRANSFERRING,
         ProgressEffect::EVENT},
        {"VerifyContent", Event::VerifyContent{}, {State::TRANSFERRING}, State::VERIFYING},
        {"Finish", Event::Finish{allVerified()}, {State::VERIFYING}, State::COMPLETED, ProgressEffect::RESULTS},
        {"Reject",
         Event::Reject{TransferRejection::DECLINED},
         {State::AWAITING_ACCEPTANCE},
         State::REJECTED,
         ProgressEffect::KEPT,
         std::nullopt,
         TransferRejection::DECLINED},
        {"Pause",
         Event::Pause{TransferPauseReason::USER},
         {State::QUEUED, State::CONNECTING, State::AWAITING_VERIFICATION, State::AWAITING_ACCEPTANCE,
          State::TRANSFERRING, State::VERIFYING, State::PAUSED},
         State::PAUSED,
         ProgressEffect::KEPT,
         TransferPauseReason::USER},
        {"Resume", Event::Resume{}, {State::PAUSED}, State::CONNECTING},
        {"Fail", Event::Fail{TransferFailure::IO_ERROR}, kNonTerminal, State::FAILED, ProgressEffect::KEPT,
         std::nullopt, std::nullopt, TransferFailure::IO_ERROR},
        {"Cancel", Event::Cancel{}, kNonTerminal, State::CANCELLED},
    };
}

TransferProgress expectedProgress(ProgressEffect effect, const TransferJob& before) {
    switch (effect) {
    case ProgressEffect::KEPT:
        return before.progress();
    case ProgressEffect::EVENT:
        return kEventProgress;
    case ProgressEffect::RESULTS:
        // The sum of the results in allVerified: 0 + 10 + 5 = 15 bytes over 3 entries.
        return TransferProgress(15, 3);
    }
    return before.progress();
}

TEST(TransferJob, EveryStateAndEventFollowsTheTransitionTable) {
    const auto table = transitionTable();
    // Ties the number of rows to the number of event alternatives, so a new event without a row
    // stops the test here. The loop below walks the rows and would not notice that one is missing.
    ASSERT_EQ(table.size(), std::variant_size_v<Event::Variant>);
    for (State state : enumValues<State>()) {
        const TransferJob job = loadedJobIn(state);
        for (const TableRow& row : table) {
            SCOPED_TRACE(std::string(nameOf(state)) + " + " + row.name);
            const std::string stateName(nameOf(state));
            // Three outcomes are possible for a pair: the event is allowed, the state is terminal,
            // or the state is live but wrong for this event. The two refusals have different
            // messages, and an ended job gives the terminal one whichever event arrives.
            if (row.from.contains(state)) {
                const TransferJob after = job.transition(row.event);
                EXPECT_EQ(after.state(), row.to);
                EXPECT_EQ(after.direction(), TransferDirection::SEND);
                EXPECT_TRUE(after.manifest().sameAs(job.manifest()));
                EXPECT_EQ(after.peer(), kPeer);
                // Progress is held apart from the results. After most events the results are gone,
                // yet the 5 bytes and 1 item taken from them remain.
                EXPECT_EQ(after.progress(), expectedProgress(row.progress, job));
                EXPECT_EQ(after.pauseReason(), row.pauseReason);
                EXPECT_EQ(after.rejection(), row.rejection);
                EXPECT_EQ(after.failure(), row.failure);
                const auto results =
                    row.progress == ProgressEffect::RESULTS ? allVerified() : std::vector<TransferItemResult>{};
                EXPECT_EQ(after.results(), results);
                EXPECT_EQ(job.state(), state) << "the original job changed";
                // Can expect one result because COMPLETED, the state whose job is built with
                // three, is not a source state of any row and never gets here.
                EXPECT_EQ(job.results().size(), 1u) << "the original job changed";
            } else if (!kNonTerminal.contains(state)) {
                expectFailure<runtime::StateError>([&] { job.transition(row.event); },
                                                   "transfer t1 is terminal: " + stateName);
            } else {
                expectFailure<runtime::StateError>([&] { job.transition(row.event); },
                                                   "unexpected transfer state: " + stateName);
            }
        }
    }
}

// A receive's transfer id is the peer's text: the refusal names it without its control characters
// and cut to a length a log line can take.
TEST(TransferJob, TheTerminalRefusalNamesTheTransferIdMadeSafe) {
    struct Row {
        const char* name;
        std::string transferId;
        std::string shown;
    };
    // Each unwanted character becomes one U+FFFD, while harmless text next to it stays: after the
    // escape character, "[2J" is still shown. The cut counts characters and not bytes. The last id
    // has 60 + 5 = 65 characters, so 64 are kept and an ellipsis follows, although those 64 take
    // 68 bytes in UTF-8. The ill-formed literal is split because a hex escape would otherwise take
    // in the following b as a digit.
    const std::vector<Row> rows = {
        {"plain id", "0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
        {"line break and escape", "a\nb\x1B[2Jc", "a\uFFFDb\uFFFD[2Jc"},
        {"C1 control and bidi override", "x\u0085y\u202Ez", "x\uFFFDy\uFFFDz"},
        {"ill-formed bytes",
         "a\xFF"
         "b",
         "a\uFFFDb"},
        {"64 characters kept whole", std::string(64, 'q'), std::string(64, 'q')},
        {"longer id cut", std::string(60, 'q') + "\u00E7\u00E7\u00E7\u00E7\u00E7",
         std::string(60, 'q') + "\u00E7\u00E7\u00E7\u00E7\u2026"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TransferManifest manifest(row.transferId, {"e0"}, {test::file("e0", "a.txt", 1)});
        // Cancel ends the job first, so the next event must be refused with the message that names
        // the id.
        const TransferJob job = TransferJob::incoming(manifest, kPeer).transition(Event::Cancel{});
        expectFailure<runtime::StateError>([&] { job.transition(Event::Fail{TransferFailure::IO_ERROR}); },
                                           "transfer " + row.shown + " is terminal: CANCELLED");
    }
}

TEST(TransferJob, TerminalStatesAreTheFourEndings) {
    for (State state : enumValues<State>()) {
        SCOPED_TRACE(nameOf(state));
        EXPECT_EQ(jobIn(state).terminal(), !kNonTerminal.contains(state));
    }
}

TEST(TransferJob, SendRunsFromDraftToCompletedAndKeepsItsFields) {
    TransferJob job = TransferJob::outgoing(sampleManifest(), std::nullopt);
    EXPECT_EQ(job.direction(), TransferDirection::SEND);
    EXPECT_EQ(job.state(), State::DRAFT);
    EXPECT_EQ(job.id(), "t1");
    // A send may start before its peer is known; IdentityVerified fills it in below.
    EXPECT_FALSE(job.peer());

    job = job.transition(Event::Queue{}).transition(Event::Connect{}).transition(Event::VerificationRequired{});
    job = job.transition(Event::IdentityVerified{kPeer});
    EXPECT_EQ(job.state(), State::AWAITING_ACCEPTANCE);
    EXPECT_EQ(job.peer(), kPeer);
    job = job.transition(Event::Accepted{}).transition(Event::Progress{TransferProgress(10, 1, "e1")});
    EXPECT_EQ(job.progress(), TransferProgress(10, 1, "e1"));
    job = job.transition(Event::VerifyContent{});
    EXPECT_EQ(job.progress(), TransferProgress(10, 1, "e1")) << "progress is kept until Finish";

    // Results come in any order; the job keeps the event's list and sums it.
    auto results = allVerified();
    // The list becomes e2, e1, e0, which no longer follows the manifest. Finish must match results
    // by entry id and not by position, and must not sort them.
    std::swap(results[0], results[2]);
    job = job.transition(Event::Finish{results});
    EXPECT_EQ(job.state(), State::COMPLETED);
    EXPECT_EQ(job.results(), results);
    EXPECT_EQ(job.progress(), TransferProgress(15, 3));
    EXPECT_TRUE(job.terminal());
}

TEST(TransferJob, ReceiveJobIdNamesThePeerKeyAndTransfer) {
    const TransferJob job = TransferJob::incoming(sampleManifest(), kPeer);
    EXPECT_EQ(job.state(), State::AWAITING_ACCEPTANCE);
    EXPECT_EQ(job.direction(), TransferDirection::RECEIVE);
    std::string hex;
    // The peer key appears in the id as 64 lowercase hex digits, here the pair "ab" 32 times.
    // Because the key is part of the id, two peers that both choose the transfer id t1 do not
    // share a job id. A send uses the bare transfer id.
    for (int i = 0; i < 32; ++i) {
        hex += "ab";
    }
    EXPECT_EQ(job.id(), "receive:" + hex + ":t1");
    EXPECT_EQ(job.transferId(), "t1");
}

TEST(TransferJob, TransitionsClearReasonsAndResultsExceptTheirOwn) {
    // A stored PAUSED job with partial results and leftover reasons.
    const TransferJob stored = TransferJob::restore(
        sampleManifest(), TransferDirection::SEND, kPeer, State::PAUSED, TransferPauseReason::NETWORK,
        {TransferItemResult("e2", Status::VERIFIED, 5)}, TransferRejection::BUSY, TransferFailure::CORRUPT);
    EXPECT_EQ(stored.rejection(), TransferRejection::BUSY);
    EXPECT_EQ(stored.failure(), TransferFailure::CORRUPT);
    EXPECT_EQ(stored.progress(), TransferProgress(5, 1));

    // Pausing a paused job replaces NETWORK with USER. Rejection, failure and results are cleared,
    // but the progress of 5 bytes and 1 item must outlive the results it was computed from.
    const TransferJob repaused = stored.transition(Event::Pause{TransferPauseReason::USER});
    EXPECT_EQ(repaused.pauseReason(), TransferPauseReason::USER);
    EXPECT_FALSE(repaused.rejection());
    EXPECT_FALSE(repaused.failure());
    EXPECT_TRUE(repaused.results().empty());
    EXPECT_EQ(repaused.progress(), TransferProgress(5, 1));

    const TransferJob resumed = stored.transition(Event::Resume{});
    EXPECT_FALSE(resumed.pauseReason());
    EXPECT_TRUE(resumed.results().empty());

    // The new failure replaces the stored CORRUPT, while the pause reason and the rejection, which
    // belong to other events, go away.
    const TransferJob failed = stored.transition(Event::Fail{TransferFailure::NO_SPACE});
    EXPECT_EQ(failed.failure(), TransferFailure::NO_SPACE);
    EXPECT_FALSE(failed.pauseReason());
    EXPECT_FALSE(failed.rejection());

    const TransferJob rejected = jobIn(State::AWAITING_ACCEPTANCE).transition(Event::Reject{TransferRejection::BUSY});
    EXPECT_EQ(rejected.rejection(), TransferRejection::BUSY);
    EXPECT_FALSE(rejected.failure());
}

TEST(TransferJob, IdentityVerifiedSetsThePeerAndKeepsTheBytesReached) {
    // Resumed after a pause with progress: what the earlier run reached still shows.
    const TransferJob stored =
        TransferJob::restore(sampleManifest(), TransferDirection::SEND, kPeer, State::PAUSED, TransferPauseReason::USER,
                             {TransferItemResult("e1", Status::VERIFIED, 10)}, {}, {});
    const TransferJob connecting = stored.transition(Event::Resume{});
    EXPECT_EQ(connecting.progress(), TransferProgress(10, 1));
    // The identity is built anew here, so the match with the stored peer goes by value.
    const TransferJob verified = connecting.transition(Event::IdentityVerified{identity(0xAB)});
    EXPECT_EQ(verified.progress(), TransferProgress(10, 1));
    EXPECT_EQ(verified.peer(), kPeer);

    // Once a job has a peer, another identity is refused even in a state that allows the event.
    // Otherwise a resumed transfer could continue with a different device.
    expectFailure<runtime::StateError>([&] { connecting.transition(Event::IdentityVerified{identity(0xCD)}); },
                                       "transfer peer changed");

    // Without a known peer there is nothing to compare with, so the first verified identity is
    // taken.
    const TransferJob unknownPeer =
        TransferJob::outgoing(sampleManifest(), std::nullopt).transition(Event::Queue{}).transition(Event::Connect{});
    EXPECT_EQ(unknownPeer.transition(Event::IdentityVerified{identity(0xCD)}).peer(), identity(0xCD));
}

TEST(TransferJob, ReachingRaisesTheBytesOnlyUpToTheManifestTotal) {
    // 10 bytes of results reached; the manifest holds 15 bytes.
    const TransferJob stored = TransferJob::restore(sampleManifest(), TransferDirection::RECEIVE, kPeer, State::PAUSED,
                                                    TransferPauseReason::PROCESS_RESTART,
                                                    {TransferItemResult("e1", Status::VERIFIED, 10)}, {}, {});
    struct Row {
        std::int64_t bytes;
        std::int64_t reached;
    };
    // The result is the larger of the old and the new count, capped at the manifest total. So 12
    // raises 10 to 12, 4 and -1 leave 10, and 40 stops at 15.
    for (const Row row : {Row{12, 12}, Row{4, 10}, Row{40, 15}, Row{-1, 10}}) {
        SCOPED_TRACE(row.bytes);
        const TransferJob raised = stored.reaching(row.bytes);
        EXPECT_EQ(raised.progress(), TransferProgress(row.reached, 1));
        // Raising the bytes is not a transition: the pause reason and the stored result survive,
        // where an event would have cleared the results. The item count stays at 1 too, so bytes
        // can run ahead of what the results add up to.
        EXPECT_EQ(raised.state(), State::PAUSED);
        EXPECT_EQ(raised.pauseReason(), TransferPauseReason::PROCESS_RESTART);
        EXPECT_EQ(raised.results().size(), 1u);
    }
}

TEST(TransferJob, ProgressChecksRunInOrder) {
    // Starts at 5 bytes and 1 item; the manifest holds 15 bytes in 3 entries.
    const TransferJob job = jobIn(State::TRANSFERRING).transition(Event::Progress{TransferProgress(5, 1)});
    struct Row {
        const char* name;
        TransferProgress progress;
        const char* message; // null: accepted
    };
    // The order is: moved backwards, too many bytes, too many items, then the entry. Several rows
    // break two rules at once to fix that order. With 99 bytes and 0 items the backwards message
    // comes first, though 99 is also above 15; with 16 bytes and 4 items the size is reported
    // before the count. Equal values are accepted, so a repeated report does no harm.
    const Row rows[] = {
        {"equal", TransferProgress(5, 1), nullptr},
        {"to the end", TransferProgress(15, 3, "e2"), nullptr},
        {"fewer bytes, more items", TransferProgress(4, 2), "transfer progress moved backwards"},
        {"fewer items, too many bytes", TransferProgress(99, 0), "transfer progress moved backwards"},
        {"past the size, past the count", TransferProgress(16, 4), "progress exceeds manifest size"},
        {"past the count, unknown entry", TransferProgress(6, 4, "zz"), "progress exceeds item count"},
        {"folder entry", TransferProgress(6, 2, "e0"), "progress references an unreadable entry"},
        {"unknown entry", TransferProgress(6, 2, "zz"), "progress references an unreadable entry"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.message == nullptr) {
            EXPECT_EQ(job.transition(Event::Progress{row.progress}).progress(), row.progress);
        } else {
            expectFailure<runtime::StateError>([&] { job.transition(Event::Progress{row.progress}); }, row.message);
        }
    }
}

TEST(TransferJob, ProgressBytesAreUnboundedWhenASizeIsUnknown) {
    // One entry without a size leaves the manifest with no total to compare with, so a million
    // bytes pass.
    const TransferManifest manifest("t2", {"e0"}, {test::file("e0", "a.bin", std::nullopt)});
    const TransferJob job = TransferJob::restore(manifest, TransferDirection::SEND, kPeer, State::TRANSFERRING,
                                                 std::nullopt, {}, std::nullopt, std::nullopt);
    EXPECT_EQ(job.transition(Event::Progress{TransferProgress(1'000'000, 1)}).progress().bytes(), 1'000'000);
}

TEST(TransferJob, FinishChecksRunInOrder) {
    using R = TransferItemResult;
    const R e0("e0", Status::VERIFIED, 0);
    const R e1("e1", Status::VERIFIED, 10);
    const R e2("e2", Status::VERIFIED, 5);
    struct Row {
        const char* name;
        TransferDirection direction;
        std::vector<R> results;
        const char* message; // null: accepted
    };
    // The results must first cover the manifest exactly, folders included, with one result for
    // each entry. Counting is not enough: e0, e1, e1 has the right length but lacks e2. Then come
    // the entries themselves. A failed or retryable one may report fewer bytes than its size, such
    // as 3 of 10, but not 11; a verified one must match exactly; and on a receive a verified one
    // needs a final path.
    const Row rows[] = {
        {"all verified", TransferDirection::SEND, {e0, e1, e2}, nullptr},
        {"a short failure",
         TransferDirection::SEND,
         {e0, R("e1", Status::FAILED, 3, {}, TransferFailure::CORRUPT), e2},
         nullptr},
        {"two results for one entry", TransferDirection::SEND, {e0, e1, e2, e2}, "results do not match manifest"},
        {"duplicate hides a missing entry", TransferDirection::SEND, {e0, e1, e1}, "results do not match manifest"},
        {"no result for the folder", TransferDirection::SEND, {e1, e2}, "results do not match manifest"},
        {"an unknown entry",
         TransferDirection::SEND,
         {e0, e1, e2, R("zz", Status::VERIFIED, 0)},
         "results do not match manifest"},
        {"failure above the size",
         TransferDirection::SEND,
         {e0, R("e1", Status::RETRYABLE, 11, {}, TransferFailure::IO_ERROR), e2},
         "result exceeds entry size"},
        {"verified below the size",
         TransferDirection::SEND,
         {e0, R("e1", Status::VERIFIED, 9), e2},
         "verified entry size mismatch"},
        {"received without a path", TransferDirection::RECEIVE, {e0, e1, e2}, "received entry has no final path"},
        {"received with paths", TransferDirection::RECEIVE, allVerified(true), nullptr},
        // Entries are checked one after another: the folder's missing path is found before e1's size.
        {"first entry first",
         TransferDirection::RECEIVE,
         {e0, R("e1", Status::VERIFIED, 9), e2},
         "received entry has no final path"},
        {"size before path within an entry",
         TransferDirection::RECEIVE,
         {R("e0", Status::VERIFIED, 0, "Photos"), R("e1", Status::VERIFIED, 9), e2},
         "verified entry size mismatch"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // VERIFYING is the one state from which Finish is allowed, so a refusal here comes from
        // the results and not from the state.
        const TransferJob job = TransferJob::restore(sampleManifest(), row.direction, kPeer, State::VERIFYING,
                                                     std::nullopt, {}, std::nullopt, std::nullopt);
        if (row.message == nullptr) {
            EXPECT_EQ(job.transition(Event::Finish{row.results}).results(), row.results);
        } else {
            expectFailure<runtime::StateError>([&] { job.transition(Event::Finish{row.results}); }, row.message);
        }
    }
}

TEST(TransferJob, FinishRefusesASumPastTheLargestSize) {
    // The shift starts from a 64-bit one because shifting a plain 32-bit int by 62 places is
    // undefined.
    constexpr std::int64_t kHalf = std::int64_t{1} << 62;
    // Unknown sizes let the sum grow; the manifest itself never overflows.
    const TransferManifest manifest("t3", {"a", "b"},
                                    {test::file("a", "a.bin", std::nullopt), test::file("b", "b.bin", std::nullopt)});
    const TransferJob job = TransferJob::restore(manifest, TransferDirection::SEND, kPeer, State::VERIFYING,
                                                 std::nullopt, {}, std::nullopt, std::nullopt);
    // Two halves make 2^63, one more than a signed 64-bit integer can hold. Signed overflow is
    // undefined in C++, so the sum has to be checked before it is made.
    expectFailure<runtime::StateError>(
        [&] {
            job.transition(Event::Finish{
                {TransferItemResult("a", Status::VERIFIED, kHalf), TransferItemResult("b", Status::VERIFIED, kHalf)}});
        },
        "result size overflow");
    // One byte less gives 2^63 - 1, the largest value, which must still be accepted. The same job
    // is used again because a refused event leaves it unchanged.
    const auto done = job.transition(Event::Finish{
        {TransferItemResult("a", Status::VERIFIED, kHalf), TransferItemResult("b", Status::VERIFIED, kHalf - 1)}});
    EXPECT_EQ(done.progress().bytes(), std::numeric_limits<std::int64_t>::max());
}

TEST(TransferJob, OnlyNetworkAndBackgroundPausesResumeThemselves) {
    using P = TransferPauseReason;
    // The flag in Resume tells an automatic resume (true) from one asked for by hand (false). By
    // hand works for all four reasons; automatic is refused after a user's pause and after a
    // process restart.
    const std::map<P, bool> automaticAllowed{
        {P::USER, false}, {P::BACKGROUND, true}, {P::NETWORK, true}, {P::PROCESS_RESTART, false}};
    for (const auto& [reason, allowed] : automaticAllowed) {
        SCOPED_TRACE(nameOf(reason));
        const TransferJob paused = jobIn(State::PAUSED, reason);
        EXPECT_EQ(paused.transition(Event::Resume{false}).state(), State::CONNECTING);
        if (allowed) {
            EXPECT_EQ(paused.transition(Event::Resume{true}).state(), State::CONNECTING);
        } else {
            expectFailure<runtime::StateError>([&] { paused.transition(Event::Resume{true}); },
                                               "transfer requires manual resume");
        }
    }
    // The state is checked before the manual-resume rule, so a job that is not paused gets the
    // general message.
    expectFailure<runtime::StateError>([&] { jobIn(State::TRANSFERRING).transition(Event::Resume{true}); },
                                       "unexpected transfer state: TRANSFERRING");
}

TEST(TransferJob, RestoreRefusesImpossibleStoredJobs) {
    using D = TransferDirection;
    const TransferItemResult partial("e2", Status::VERIFIED, 5);
    struct Row {
        const char* name;
        D direction;
        std::optional<device::DeviceIdentity> peer;
        State state;
        std::optional<TransferPauseReason> reason;
        std::vector<TransferItemResult> results;
        const char* message;
    };
    // The pause reason is checked first: the second row also lacks a peer and carries a result,
    // yet the reason is what gets reported. The peer check comes before the Finish checks, since
    // the completed row without a peer has no results either and still gets the peer message.
    // Partial results need not cover the manifest, but they may not repeat an entry or name an
    // unknown one.
    const Row rows[] = {
        {"paused without reason",
         D::SEND,
         kPeer,
         State::PAUSED,
         std::nullopt,
         {},
         "stored pause reason does not match state"},
        {"queued with reason, no peer, results",
         D::RECEIVE,
         std::nullopt,
         State::QUEUED,
         TransferPauseReason::USER,
         {partial},
         "stored pause reason does not match state"},
        {"receive without peer",
         D::RECEIVE,
         std::nullopt,
         State::DRAFT,
         std::nullopt,
         {},
         "unverified job cannot contain transfer results"},
        {"send without peer with results",
         D::SEND,
         std::nullopt,
         State::FAILED,
         std::nullopt,
         {partial},
         "unverified job cannot contain transfer results"},
        {"send without peer awaiting acceptance",
         D::SEND,
         std::nullopt,
         State::AWAITING_ACCEPTANCE,
         std::nullopt,
         {},
         "unverified job cannot contain transfer results"},
        {"completed without peer",
         D::SEND,
         std::nullopt,
         State::COMPLETED,
         std::nullopt,
         {},
         "unverified job cannot contain transfer results"},
        {"duplicate stored result",
         D::SEND,
         kPeer,
         State::FAILED,
         std::nullopt,
         {partial, partial},
         "stored results do not match manifest"},
        {"unknown stored result",
         D::SEND,
         kPeer,
         State::FAILED,
         std::nullopt,
         {TransferItemResult("zz", Status::VERIFIED, 1)},
         "stored results do not match manifest"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectFailure<runtime::ArgumentError>(
            [&] {
                TransferJob::restore(sampleManifest(), row.direction, row.peer, row.state, row.reason, row.results,
                                     std::nullopt, std::nullopt);
            },
            row.message);
    }
}

TEST(TransferJob, RestoreOfACompletedJobRunsFinishAgain) {
    // The results lack e0 and e2. The error is a StateError with the message of Finish, unlike the
    // ArgumentError that other impossible stored jobs give, so callers of restore can meet both
    // types.
    expectFailure<runtime::StateError>(
        [&] {
            TransferJob::restore(sampleManifest(), TransferDirection::SEND, kPeer, State::COMPLETED, std::nullopt,
                                 {TransferItemResult("e1", Status::VERIFIED, 10)}, std::nullopt, std::nullopt);
        },
        "results do not match manifest");

    // This is a receive, so the results need final paths to pass the repeated checks.
    const TransferJob completed =
        TransferJob::restore(sampleManifest(), TransferDirection::RECEIVE, kPeer, State::COMPLETED, std::nullopt,
                             allVerified(true), TransferRejection::BUSY, TransferFailure::CORRUPT);
    EXPECT_EQ(completed.state(), State::COMPLETED);
    EXPECT_EQ(completed.progress(), TransferProgress(15, 3));
    EXPECT_FALSE(completed.rejection()) << "a completed job drops stored reasons";
    EXPECT_FALSE(completed.failure());
}

TEST(TransferJob, RestoreTakesProgressFromPartialResults) {
    const TransferJob failed =
        TransferJob::restore(sampleManifest(), TransferDirection::SEND, kPeer, State::FAILED, std::nullopt,
                             {TransferItemResult("e1", Status::FAILED, 4, {}, TransferFailure::IO_ERROR),
                              TransferItemResult("e2", Status::VERIFIED, 5)},
                             std::nullopt, TransferFailure::IO_ERROR);
    // A failed entry counts too: 4 bytes of e1 and 5 of e2 make 9 bytes and 2 items.
    EXPECT_EQ(failed.progress(), TransferProgress(9, 2));
    EXPECT_EQ(failed.failure(), TransferFailure::IO_ERROR);
    EXPECT_EQ(failed.results().size(), 2u);

    // A draft send is a stored job that may lack a peer, as long as it has no results.
    const TransferJob draft = TransferJob::restore(sampleManifest(), TransferDirection::SEND, std::nullopt,
                                                   State::DRAFT, std::nullopt, {}, std::nullopt, std::nullopt);
    EXPECT_FALSE(draft.peer());
    EXPECT_EQ(draft.id(), "t1");
}

TEST(TransferJob, StatesAndDirectionsAreLookedUpByName) {
    EXPECT_EQ(valueOf<State>("AWAITING_VERIFICATION"), State::AWAITING_VERIFICATION);
    EXPECT_EQ(valueOf<TransferDirection>("RECEIVE"), TransferDirection::RECEIVE);
    // Names must match exactly, case included, and an empty name is an error rather than a
    // default.
    expectFailure<runtime::ArgumentError>([] { valueOf<State>("paused"); }, "unknown transfer job state");
    expectFailure<runtime::ArgumentError>([] { valueOf<TransferDirection>(""); }, "unknown transfer direction");
}

TEST(TransferJobEvent, EventsCompareAndHashByTheirField) {
    const std::unordered_set<Event> events{
        Event::Queue{},
        Event::Queue{},
        Event::IdentityVerified{identity(1)},
        Event::IdentityVerified{identity(1)},
        Event::IdentityVerified{identity(2)},
        Event::Resume{},
        Event::Resume{false},
        Event::Resume{true},
        Event::Pause{TransferPauseReason::USER},
        Event::Fail{TransferFailure::CORRUPT},
        Event::Finish{allVerified()},
        Event::Finish{allVerified()},
    };
    // Twelve events fold into eight: one Queue, two IdentityVerified, two Resume, and one each of
    // Pause, Fail and Finish, whose two separately built lists are equal. Resume without an
    // argument equals Resume{false}, so leaving the flag out means a resume by hand.
    EXPECT_EQ(events.size(), 8u);
    // Neither event has data to compare, so the kind of event itself must be part of equality.
    EXPECT_NE(Event(Event::Queue{}), Event(Event::Connect{}));
}

} // namespace
} // namespace tandrel::transfer
