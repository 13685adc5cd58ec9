/*
 * Moves one transfer through its states, building a new job for each step. The transition method
 * turns away a terminal job and then visits the event with Transition, whose overloads check the
 * current state, check what the event carries against the manifest, and build the successor,
 * mostly through next. The restore factory starts from stored fields instead and sends a completed
 * job through the Finish step, so stored and live completions meet the same checks. A refused step
 * throws a state error and leaves the existing job unchanged.
 */
#include "transfer/model/TransferJob.h"

#include "runtime/Failure.h"
#include "runtime/Text.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace tandrel::transfer {

namespace {

using State = TransferJobState;
using Event = TransferJobEvent;

// Sums below test kMaxBytes - total < bytes before they add, because signed overflow is undefined.
// Result sizes are never negative, so the subtraction itself cannot overflow.
constexpr std::int64_t kMaxBytes = std::numeric_limits<std::int64_t>::max();

// Fail and Cancel are accepted from these states. The array behind the list lives as long as this
// constant, so the copies handed to expect stay valid.
const std::initializer_list<State> kNonTerminal{
    State::DRAFT,        State::QUEUED,    State::CONNECTING, State::AWAITING_VERIFICATION, State::AWAITING_ACCEPTANCE,
    State::TRANSFERRING, State::VERIFYING, State::PAUSED};

bool isOneOf(State state, std::initializer_list<State> states) {
    return std::find(states.begin(), states.end(), state) != states.end();
}

// Characters of a transfer id that a refusal's message keeps: the id of a receive comes from the
// peer, so the message holds no control character and no more than this of it.
constexpr std::size_t kShownIdLength = 64;

// Beyond the C0 and C1 controls and DEL, this covers the Unicode marks, embeddings, overrides and
// isolates that set text direction, which could reorder how the rest of a message is displayed.
bool isControl(char32_t c) noexcept {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Counts decoded characters, not bytes, so the cut never splits a UTF-8 sequence. An id of 64
// characters is shown whole; one of 70 gives its first 64 and an ellipsis. Each control character
// becomes one U+FFFD.
std::string shownId(std::string_view id) {
    const std::u32string chars = runtime::decodeUtf8(id);
    std::string shown;
    for (std::size_t i = 0; i < chars.size() && i < kShownIdLength; ++i) {
        runtime::appendUtf8(shown, isControl(chars[i]) ? U'\uFFFD' : chars[i]);
    }
    if (chars.size() > kShownIdLength) {
        shown += "\u2026";
    }
    return shown;
}

// Results by entry id; null when two results share an id.
std::optional<std::unordered_map<std::string_view, const TransferItemResult*>>
indexResults(const std::vector<TransferItemResult>& results) {
    // Keys view the ids inside the results and values point at the elements, so the map is usable
    // only while the vector is neither changed nor destroyed.
    std::unordered_map<std::string_view, const TransferItemResult*> byId;
    for (const TransferItemResult& result : results) {
        if (!byId.emplace(result.entryId(), &result).second) {
            return std::nullopt;
        }
    }
    return byId;
}

} // namespace

// One overload per event. Being nested in TransferJob, it can use the private constructor, next
// and the fields. It borrows the job for the length of one visit and never changes it.
struct TransferJob::Transition {
    const TransferJob& job;

    void expect(std::initializer_list<State> allowed) const {
        if (!isOneOf(job.state_, allowed)) {
            throw runtime::StateError("unexpected transfer state: " + std::string(nameOf(job.state_)));
        }
    }

    TransferJob operator()(const Event::Queue&) const {
        expect({State::DRAFT});
        return job.next(State::QUEUED);
    }

    TransferJob operator()(const Event::Connect&) const {
        expect({State::QUEUED});
        return job.next(State::CONNECTING);
    }

    TransferJob operator()(const Event::VerificationRequired&) const {
        // From AWAITING_ACCEPTANCE too: a send reaches it as soon as its peer's key is known, before
        // the trusted session opens; a peer that then refuses the key (it forgot this device) is
        // paired anew from there.
        expect({State::CONNECTING, State::AWAITING_ACCEPTANCE});
        return job.next(State::AWAITING_VERIFICATION);
    }

    TransferJob operator()(const Event::IdentityVerified& event) const {
        expect({State::CONNECTING, State::AWAITING_VERIFICATION});
        // A job without a peer adopts the identity. One that already has a peer accepts only that
        // same identity, so a transfer cannot move to another device halfway, for example after a
        // pause and a new connection.
        if (job.peer_ && *job.peer_ != event.identity) {
            throw runtime::StateError("transfer peer changed");
        }
        // The bytes reached stay: what a run stored or had acknowledged is not lost by a new one.
        return TransferJob(job.manifest_, job.direction_, State::AWAITING_ACCEPTANCE, event.identity, job.progress_);
    }

    TransferJob operator()(const Event::Accepted&) const {
        expect({State::AWAITING_ACCEPTANCE});
        return job.next(State::TRANSFERRING);
    }

    TransferJob operator()(const Event::Progress& event) const {
        expect({State::TRANSFERRING});
        const TransferProgress& now = job.progress_;
        const TransferProgress& next = event.progress;
        // Equal values pass, so a repeated report or a change of the current entry alone is
        // accepted. Only a drop in either count is refused.
        if (next.bytes() < now.bytes() || next.processedItems() < now.processedItems()) {
            throw runtime::StateError("transfer progress moved backwards");
        }
        // A manifest without a total sets no upper bound on the bytes; the item count below is
        // checked in either case.
        const auto total = job.manifest_.totalBytes();
        if (total && next.bytes() > *total) {
            throw runtime::StateError("progress exceeds manifest size");
        }
        if (static_cast<std::size_t>(next.processedItems()) > job.manifest_.entries().size()) {
            throw runtime::StateError("progress exceeds item count");
        }
        // No current entry is fine. A named one must exist and must not be a folder, since a
        // folder has no content to read.
        if (next.currentEntryId()) {
            const TransferEntry* entry = job.manifest_.findEntry(*next.currentEntryId());
            if (entry == nullptr || entry->kind() == TransferContentKind::FOLDER) {
                throw runtime::StateError("progress references an unreadable entry");
            }
        }
        // next carries the old progress over, so the new value is set afterwards on the copy.
        TransferJob moved = job.next(State::TRANSFERRING);
        moved.progress_ = next;
        return moved;
    }

    TransferJob operator()(const Event::VerifyContent&) const {
        expect({State::TRANSFERRING});
        return job.next(State::VERIFYING);
    }

    // The results are taken from the event once every check has passed.
    TransferJob operator()(Event::Finish& event) const {
        expect({State::VERIFYING});
        const auto& entries = job.manifest_.entries();
        const auto byId = indexResults(event.results);
        // Equal counts, no repeated id and every entry found together give one result per entry.
        // For entries a and b, results a, a fail in indexResults, a, c fail because b is missing,
        // and a, b, c fail on the count.
        const bool cover = byId && byId->size() == entries.size() &&
                           std::all_of(entries.begin(), entries.end(),
                                       [&](const TransferEntry& entry) { return byId->contains(entry.id()); });
        if (!cover) {
            throw runtime::StateError("results do not match manifest");
        }
        std::int64_t total = 0;
        for (const TransferEntry& entry : entries) {
            const TransferItemResult& result = *byId->at(entry.id());
            const bool verified = result.status() == TransferItemStatus::VERIFIED;
            // Applies to unverified results too, which may report part of an entry. With a size of
            // 100, a FAILED result may carry 0 to 100 bytes, while a VERIFIED one must carry
            // exactly 100. An entry of unknown size skips both checks.
            if (entry.size() && result.bytes() > *entry.size()) {
                throw runtime::StateError("result exceeds entry size");
            }
            if (verified && entry.size() && result.bytes() != *entry.size()) {
                throw runtime::StateError("verified entry size mismatch");
            }
            // Only a receive stores the entries on this device, so a send is not asked for a path.
            if (job.direction_ == TransferDirection::RECEIVE && verified && !result.savedPath()) {
                throw runtime::StateError("received entry has no final path");
            }
            if (kMaxBytes - total < result.bytes()) {
                throw runtime::StateError("result size overflow");
            }
            total += result.bytes();
        }
        // COMPLETED means that every entry has a result, not that every entry was verified: FAILED
        // and RETRYABLE results end here as well, and their bytes and items count in the progress.
        TransferJob finished = job.next(State::COMPLETED);
        finished.progress_ = TransferProgress(total, static_cast<std::int32_t>(event.results.size()));
        // Must come after the count is read above, since the move empties the event's list. The
        // index built from that list is not used past this point.
        finished.results_ = std::make_shared<const std::vector<TransferItemResult>>(std::move(event.results));
        return finished;
    }

    TransferJob operator()(const Event::Reject& event) const {
        expect({State::AWAITING_ACCEPTANCE});
        TransferJob rejected = job.next(State::REJECTED);
        rejected.rejection_ = event.reason;
        return rejected;
    }

    TransferJob operator()(const Event::Pause& event) const {
        // PAUSED is included so that a later pause can replace the reason: NETWORK followed by
        // USER leaves USER, and the job then no longer resumes by itself. A DRAFT cannot be
        // paused.
        expect({State::QUEUED, State::CONNECTING, State::AWAITING_VERIFICATION, State::AWAITING_ACCEPTANCE,
                State::TRANSFERRING, State::VERIFYING, State::PAUSED});
        TransferJob paused = job.next(State::PAUSED);
        paused.pauseReason_ = event.reason;
        return paused;
    }

    TransferJob operator()(const Event::Resume& event) const {
        expect({State::PAUSED});
        // An automatic resume is accepted only after these two reasons; a manual one works after
        // any. Either way the job goes back to CONNECTING and must have its peer's identity
        // verified again before content moves.
        const bool mayResumeItself =
            job.pauseReason_ == TransferPauseReason::BACKGROUND || job.pauseReason_ == TransferPauseReason::NETWORK;
        if (event.automatic && !mayResumeItself) {
            throw runtime::StateError("transfer requires manual resume");
        }
        return job.next(State::CONNECTING);
    }

    TransferJob operator()(const Event::Fail& event) const {
        expect(kNonTerminal);
        TransferJob failed = job.next(State::FAILED);
        failed.failure_ = event.reason;
        return failed;
    }

    TransferJob operator()(const Event::Cancel&) const {
        expect(kNonTerminal);
        return job.next(State::CANCELLED);
    }
};

namespace {

// The one empty list that every job without results shares.
const std::shared_ptr<const std::vector<TransferItemResult>>& noResults() {
    // A function-local static is initialised once, even when first calls race. Since the pointer
    // is shared, sharesResults also holds between unrelated jobs built without results.
    static const auto none = std::make_shared<const std::vector<TransferItemResult>>();
    return none;
}

} // namespace

// Checks nothing itself; the factories and transitions do that first. results_ is set in both
// cases because results() dereferences it without a test.
TransferJob::TransferJob(TransferManifest manifest, TransferDirection direction, TransferJobState state,
                         std::optional<device::DeviceIdentity> peer, TransferProgress progress,
                         std::optional<TransferPauseReason> pauseReason, std::optional<TransferRejection> rejection,
                         std::optional<TransferFailure> failure, std::vector<TransferItemResult> results)
    : manifest_(std::move(manifest)), direction_(direction), state_(state), peer_(std::move(peer)),
      progress_(std::move(progress)), pauseReason_(pauseReason), rejection_(rejection), failure_(failure),
      results_(results.empty() ? noResults()
                               : std::make_shared<const std::vector<TransferItemResult>>(std::move(results))) {}

TransferJob TransferJob::outgoing(TransferManifest manifest, std::optional<device::DeviceIdentity> peer) {
    return TransferJob(std::move(manifest), TransferDirection::SEND, State::DRAFT, std::move(peer));
}

// Skips the queueing and connecting states, because the sender has already reached this device and
// its identity is known.
TransferJob TransferJob::incoming(TransferManifest manifest, device::DeviceIdentity sender) {
    return TransferJob(std::move(manifest), TransferDirection::RECEIVE, State::AWAITING_ACCEPTANCE, std::move(sender));
}

TransferJob TransferJob::restore(TransferManifest manifest, TransferDirection direction,
                                 std::optional<device::DeviceIdentity> peer, TransferJobState state,
                                 std::optional<TransferPauseReason> pauseReason,
                                 std::vector<TransferItemResult> results, std::optional<TransferRejection> rejection,
                                 std::optional<TransferFailure> failure) {
    // Refused both ways: PAUSED without a reason, and a reason in any other state.
    if (pauseReason.has_value() != (state == State::PAUSED)) {
        throw runtime::ArgumentError("stored pause reason does not match state");
    }
    // Only a send can exist before its peer is known, and only in states reachable without
    // IdentityVerified. PAUSED, FAILED and CANCELLED are among them because a job can stop before
    // verification. Results imply a verified peer, so they rule this out.
    const bool mayLackPeer =
        direction == TransferDirection::SEND && results.empty() &&
        isOneOf(state, {State::DRAFT, State::QUEUED, State::CONNECTING, State::AWAITING_VERIFICATION, State::PAUSED,
                        State::FAILED, State::CANCELLED});
    if (!peer && !mayLackPeer) {
        throw runtime::ArgumentError("unverified job cannot contain transfer results");
    }
    if (state == State::COMPLETED) {
        // Rebuilt through Finish, so a stored completion passes the same checks as a live one.
        const TransferJob verifying(std::move(manifest), direction, State::VERIFYING, std::move(peer));
        // A mismatch found here surfaces as a state error, unlike the argument errors thrown
        // elsewhere in this function.
        return verifying.transition(Event::Finish{std::move(results)});
    }
    // Outside COMPLETED the results may cover just some of the entries, but each must name a known
    // entry, and none may appear twice.
    const auto byId = indexResults(results);
    const bool known = byId && std::all_of(results.begin(), results.end(), [&](const TransferItemResult& result) {
                           return manifest.findEntry(result.entryId()) != nullptr;
                       });
    if (!known) {
        throw runtime::ArgumentError("stored results do not match manifest");
    }
    std::int64_t total = 0;
    for (const TransferItemResult& result : results) {
        // Stored rows are outside input: a sum past the 64-bit range is refused, never wrapped.
        if (kMaxBytes - total < result.bytes()) {
            throw runtime::ArgumentError("result size overflow");
        }
        total += result.bytes();
    }
    // Counts finished results only; bytes stored for unfinished entries are added later through
    // reaching.
    TransferProgress progress(total, static_cast<std::int32_t>(results.size()));
    return TransferJob(std::move(manifest), direction, state, std::move(peer), std::move(progress), pauseReason,
                       rejection, failure, std::move(results));
}

TransferJob TransferJob::reaching(std::int64_t bytes) const {
    const auto total = manifest_.totalBytes();
    // Never lowers the progress. With 40 bytes reached of a total of 100, asking for 70 gives 70,
    // asking for 150 gives 100, and asking for 10 leaves 40.
    const std::int64_t reached = std::max(progress_.bytes(), total ? std::min(bytes, *total) : bytes);
    TransferJob raised = *this;
    raised.progress_ = TransferProgress(reached, progress_.processedItems(), progress_.currentEntryId());
    return raised;
}

TransferJob TransferJob::transition(const TransferJobEvent& event) const {
    // Works on a copy, so the caller's event keeps its results.
    return transition(TransferJobEvent(event));
}

TransferJob TransferJob::transition(TransferJobEvent&& event) const {
    if (terminal()) {
        throw runtime::StateError("transfer " + shownId(transferId()) + " is terminal: " + std::string(nameOf(state_)));
    }
    // Taken after the terminal check, so a refusal there leaves the caller's event whole. The
    // named, non-const variant gives visit an lvalue, which the Finish overload needs in order to
    // move the results out.
    auto value = std::move(event).take();
    return std::visit(Transition{*this}, value);
}

TransferJob TransferJob::next(TransferJobState state) const {
    // The four arguments left at their defaults are what clears the reasons and results; a step
    // that needs one sets it on the returned job.
    return TransferJob(manifest_, direction_, state, peer_, progress_);
}

std::string TransferJob::id() const {
    // A send's key leaves the peer out, so it stays the same when the peer becomes known later.
    if (direction_ == TransferDirection::SEND) {
        return transferId();
    }
    if (!peer_) {
        throw runtime::StateError("Required value was null.");
    }
    // For example, peer bytes 01 02 and transfer id t1 give "receive:0102:t1".
    return "receive:" + runtime::hex(peer_->bytes()) + ":" + transferId();
}

bool TransferJob::terminal() const noexcept {
    return std::find(terminalStates.begin(), terminalStates.end(), state_) != terminalStates.end();
}

} // namespace tandrel::transfer
