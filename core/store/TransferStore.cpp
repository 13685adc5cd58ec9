/*
 * Keeps transfer jobs in the database and rebuilds them from it. begin() binds a transfer id, peer
 * and direction to one manifest and writes the job row with its entries; later calls reserve
 * paths, record chunks, staged digests and results, and move the job's state. job() goes the other
 * way and combines the row, the stored outcomes and partial progress into a model object. Work
 * that reads before it writes mostly runs inside a database transaction, where an exception undoes
 * the earlier statements. Names of enum values are the stored form, so renaming one changes how
 * existing rows are read.
 */
#include "store/TransferStore.h"

#include "crypto/Blake2b.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "store/StoredManifest.h"
#include "transfer/model/TransferApproval.h"
#include "transfer/model/UnicodeText.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tandrel::store {

using transfer::TransferDirection;
using transfer::TransferItemStatus;
using transfer::TransferJobState;

namespace {

// Length in bytes required of a staged digest and of the optional digest given with a VERIFIED
// result.
constexpr std::size_t kDigestSize = 32;

// Called when a row or column just written reads back as absent. Callers dereference the optional
// right after the test, which is sound only because this never returns; thrown inside a
// transaction, it also undoes the write.
[[noreturn]] void requiredValueWasNull() {
    throw runtime::StateError("Required value was null.");
}

// SEND: exactly one source per entry that is not a folder. RECEIVE: none.
bool sourcesFit(const transfer::TransferManifest& manifest, TransferDirection direction,
                const TransferStore::Sources& sources) {
    switch (direction) {
    case TransferDirection::RECEIVE:
        return sources.empty();
    case TransferDirection::SEND: {
        std::size_t readable = 0;
        for (const auto& entry : manifest.entries()) {
            if (entry.kind() == transfer::TransferContentKind::FOLDER) {
                continue;
            }
            // Counting shows up surplus sources, which the lookup below cannot see. With one
            // folder and two files, `readable` ends at 2; a map holding both files and a stray id
            // has size 3, so the final comparison fails.
            ++readable;
            if (!sources.contains(entry.id())) {
                return false;
            }
        }
        return readable == sources.size();
    }
    }
    return false;
}

// COMPLETED is left out on purpose of the check in begin(), which therefore does not refuse a
// completed job for its state; settled() does count it as ended.
bool terminalJobState(std::string_view state) {
    return state == "CANCELLED" || state == "REJECTED" || state == "FAILED";
}

// Narrows a 64-bit column to the 32-bit checkpoint field. Only the range is tested: 2147483648
// throws instead of wrapping to a negative number, while -1 passes through unchanged.
std::int32_t checkpointField(std::int64_t stored) {
    if (stored < std::numeric_limits<std::int32_t>::min() || stored > std::numeric_limits<std::int32_t>::max()) {
        throw runtime::ArgumentError("invalid checkpoint range");
    }
    return static_cast<std::int32_t>(stored);
}

// A C0 control character (U+0000 to U+001F): NUL would cut the path short in every system
// call, and a saved path may come from the peer.
bool hasControlCharacter(std::string_view path) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
    // and every non-ASCII path would count as having a control character.
    return std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Splits at "/" and tests whole segments, so "a/..b" passes while "a/../b" does not. A leading,
// trailing or doubled slash yields an empty segment and is refused, as is an empty path.
bool hasEmptyOrDotSegment(std::string_view path) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        const std::string_view segment = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (segment.empty() || segment == "." || segment == "..") {
            return true;
        }
        // Comes after the segment test, so the last segment is examined before the loop ends.
        if (end == std::string_view::npos) {
            return false;
        }
        start = end + 1;
    }
}

// A letter of any script followed by ":" names a drive on some systems. Characters are UTF-16
// code units, so a letter outside the basic plane is two of them and the colon is not second.
bool hasDrivePrefix(std::string_view path) {
    constexpr char32_t kLastBasicPlane = 0xFFFF;
    // A UTF-8 character takes at most four bytes, so eight bytes are enough for the two characters
    // looked at, and a long path is not decoded whole.
    const std::u32string head = runtime::decodeUtf8(path.substr(0, 8));
    // The size test guards head[1] for one-character paths. "C:x" matches; "1:x" does not, because
    // a digit is no letter.
    return head.size() >= 2 && head[0] <= kLastBasicPlane && transfer::unicode::isLetter(head[0]) && head[1] == U':';
}

} // namespace

// The database and its queries are held by reference, so the database has to outlive this store.
TransferStore::TransferStore(TandrelDb& database, EpochClock clock)
    : database_(database), clock_(std::move(clock)), queries_(database.tandrelQueries()) {}

// Everything after the source check is one transaction: look up the peer, compare any existing row
// and draft with the request, insert or rewrite the row, write the entries, drop the draft. A
// refusal at any step leaves row, entries and draft as they were.
Transfer_job TransferStore::begin(const transfer::TransferManifest& manifest, const device::DeviceIdentity& remote,
                                  TransferDirection direction, const std::optional<std::string>& destinationRoot,
                                  const Sources& sources) {
    if (!sourcesFit(manifest, direction, sources)) {
        throw runtime::ArgumentError("stored sources do not match transfer direction");
    }
    return database_.transactionWithResult([&] {
        // The peer has to be stored before a job can name it; its name is also copied into a new
        // job row.
        const auto peer = queries_.peerByKey(remote.bytes()).executeAsOneOrNull();
        if (!peer) {
            throw runtime::StateError("transfer peer is not trusted");
        }
        const std::string& transferId = manifest.transferId();
        // A request's digest is kept with its manifest once made: a row that exists is checked,
        // and a send begun again at its run is found, without encoding the manifest again.
        const std::string digest = StoredManifest::digestOf(manifest);
        auto existing = find(remote, direction, transferId);
        bool rewritten = false;
        if (existing) {
            // The roots are compared as optionals: two absent ones agree, an absent and a present
            // one conflict.
            if (existing->manifest_digest != digest || existing->destination_root != destinationRoot) {
                throw runtime::StateError("transfer id is already bound to different content or destination");
            }
            if (direction == TransferDirection::SEND && !holdsSources(existing->id, sources)) {
                throw runtime::StateError("transfer sources changed after selection");
            }
            // An unanswered request is exempt, though its state may be one of the terminal ones,
            // because the next step takes its row over.
            if (terminalJobState(existing->state) && !unansweredRequest(*existing)) {
                throw runtime::StateError("terminal transfer requires a new id");
            }
            if (unansweredRequest(*existing)) {
                // Asked again: the row held the summary of the request, and holds the request again.
                queries_.setTransferManifest(StoredManifest::of(manifest).encoded, existing->id);
                // The copy in `existing` still holds the old manifest, so this flag forces the row
                // to be read again below.
                rewritten = true;
            }
        }
        if (direction == TransferDirection::SEND) {
            // No draft is the normal case for a peer that was already paired. One that exists must
            // agree in digest and in sources, since the digest covers the manifest and not where
            // the files are read from.
            if (const auto draft = queries_.transferDraft(transferId).executeAsOneOrNull()) {
                if (draft->manifest_digest != digest || draftSources(transferId) != sources) {
                    throw runtime::StateError("draft content changed before pairing");
                }
                if (draft->state == "CANCELLED" || draft->state == "FAILED") {
                    throw runtime::StateError("terminal draft requires a new id");
                }
            }
        }
        // The two readings stand in separate statements because the evaluation order of call
        // arguments is unspecified; this way the creation time is read first.
        const std::int64_t createdAt = clock_();
        const std::int64_t updatedAt = clock_();
        if (!existing) {
            // The encoding goes once written, before the row that holds it again is read back.
            queries_.insertTransfer(transferId, remote.bytes(), peer->name, transfer::nameOf(direction),
                                    StoredManifest::of(manifest).encoded, digest, destinationRoot, createdAt,
                                    updatedAt);
        }
        // A row found and left as it was is the row: it is not read a second time.
        std::optional<Transfer_job> row;
        // `row` stays empty for a new or rewritten job, and that emptiness is what triggers the
        // read below.
        if (!rewritten) {
            row = std::move(existing);
        }
        // Moving from an optional leaves it engaged, so the reset is what frees the old copy,
        // manifest included, before another is loaded.
        existing.reset();
        if (!row) {
            row = find(remote, direction, transferId);
        }
        if (!row) {
            requiredValueWasNull();
        }
        // Runs for a row that was found as well as for a new one, so beginning a job again hands
        // the insert entries it has been given before.
        for (const auto& entry : manifest.entries()) {
            const auto source = sources.find(entry.id());
            std::optional<std::string_view> token;
            std::optional<std::string_view> version;
            // A folder, or any entry of a receive, has no source and keeps both values null.
            if (source != sources.end()) {
                token = source->second.token();
                version = source->second.version();
            }
            queries_.insertTransferEntry(row->id, entry.id(), entry.relativePath(), transfer::nameOf(entry.kind()),
                                         entry.size(), token, version);
        }
        // Shares the transaction with the inserts, so the content is held as a draft or as a job,
        // and a failure keeps the draft.
        if (direction == TransferDirection::SEND) {
            queries_.deleteTransferDraft(transferId);
        }
        // The explicit move is needed: returning `*row` would copy the record with its whole
        // manifest.
        return std::move(*row);
    });
}

// Direction is part of the key, so the same id sent to a device and received from it are two
// different jobs.
std::optional<Transfer_job> TransferStore::find(const device::DeviceIdentity& remote, TransferDirection direction,
                                                std::string_view transferId) const {
    return queries_.transferByKey(remote.bytes(), transfer::nameOf(direction), transferId).executeAsOneOrNull();
}

Transfer_job TransferStore::get(std::int64_t id) const {
    return queries_.transferById(id).executeAsOne();
}

bool TransferStore::settled(std::int64_t jobId) const {
    using transfer::nameOf;
    using transfer::TransferJobState;
    const auto row = get(jobId);
    const bool ended = row.state == nameOf(TransferJobState::COMPLETED) ||
                       row.state == nameOf(TransferJobState::CANCELLED) ||
                       row.state == nameOf(TransferJobState::FAILED) || row.state == nameOf(TransferJobState::REJECTED);
    // A null pause reason compares unequal to the name, so jobs that are running, or paused for
    // another reason, are not settled.
    return ended || row.pause_reason == nameOf(transfer::TransferPauseReason::USER);
}

std::vector<Transfer_job> TransferStore::all() const {
    return queries_.allTransfers().executeAsList();
}

// Decodes on each call. After forgetRequest the result is a summary, which a caller can tell by
// summarized().
transfer::TransferManifest TransferStore::manifest(std::int64_t id) const {
    return decodeManifest(get(id).manifest);
}

std::vector<Transfer_entry> TransferStore::entries(std::int64_t jobId) const {
    return queries_.transferEntries(jobId).executeAsList();
}

void TransferStore::forEachEntry(std::int64_t jobId, const std::function<void(Transfer_entry&&)>& visit) const {
    queries_.transferEntries(jobId).forEach([&](Transfer_entry&& row) { visit(std::move(row)); });
}

Transfer_entry TransferStore::entry(std::int64_t jobId, std::string_view entryId) const {
    return queries_.transferEntry(jobId, entryId).executeAsOne();
}

// The stored token decides whether an entry has a source, so folders are left out and a receive
// gives an empty map.
TransferStore::Sources TransferStore::sources(std::int64_t jobId) const {
    Sources sources;
    forEachEntry(jobId, [&](Transfer_entry&& row) {
        if (row.source_token) {
            sources.emplace(std::move(row.entry_id),
                            transfer::ContentReference(std::move(*row.source_token), std::move(row.source_version)));
        }
    });
    return sources;
}

bool TransferStore::holdsSources(std::int64_t jobId, const Sources& sources) const {
    // Row by row against the sources in hand, rather than through a second map of them all.
    std::size_t held = 0;
    bool same = true;
    forEachEntry(jobId, [&](Transfer_entry&& row) {
        // The visit cannot be stopped early, so after the first mismatch the remaining rows are
        // passed over.
        if (!same || !row.source_token) {
            return;
        }
        const auto given = sources.find(row.entry_id);
        same = given != sources.end() &&
               given->second == transfer::ContentReference(std::move(*row.source_token), std::move(row.source_version));
        ++held;
    });
    // The lookup finds stored sources that were not given; the count finds the reverse. Stored a
    // and b against given a, b and c leaves `held` at 2 and the size at 3, so the answer is false.
    return same && held == sources.size();
}

std::string TransferStore::directory(std::int64_t jobId, std::string_view name) {
    return database_.transactionWithResult([&] {
        requireRelativePath(name);
        queries_.setTransferDirectory(name, jobId);
        // Read back because an earlier reservation may stand. Callers have to use the returned
        // name, not the one they passed.
        auto reserved = get(jobId).directory;
        if (!reserved) {
            requiredValueWasNull();
        }
        return std::move(*reserved);
    });
}

std::string TransferStore::path(std::int64_t jobId, std::string_view entryId, std::string_view path) {
    return database_.transactionWithResult([&] {
        requireRelativePath(path);
        // The row itself is not used; reading it requires the entry to exist before anything is
        // written.
        entry(jobId, entryId);
        queries_.setTransferPath(path, jobId, entryId);
        auto reserved = entry(jobId, entryId).saved_path;
        if (!reserved) {
            requiredValueWasNull();
        }
        return std::move(*reserved);
    });
}

void TransferStore::state(std::int64_t jobId, TransferJobState state,
                          std::optional<transfer::TransferPauseReason> pauseReason,
                          std::optional<transfer::TransferRejection> rejection,
                          std::optional<transfer::TransferFailure> failure) {
    // Refuses both mismatches: PAUSED without a reason, and a reason given with any other state.
    if ((state == TransferJobState::PAUSED) != pauseReason.has_value()) {
        throw runtime::ArgumentError("pause reason does not match state");
    }
    queries_.updateTransferState(transfer::nameOf(state), nameOrNull(pauseReason), nameOrNull(rejection),
                                 nameOrNull(failure), clock_(), jobId);
}

// Restores the job from its row and its stored outcomes, then adds the partial bytes of PENDING
// entries. A terminal job is returned before that step, since nothing in it will continue.
transfer::TransferJob TransferStore::job(std::int64_t id) const {
    const auto row = get(id);
    auto job = transfer::TransferJob::restore(
        decodeManifest(row.manifest), transfer::valueOf<TransferDirection>(row.direction),
        device::DeviceIdentity(row.remote_key), transfer::valueOf<TransferJobState>(row.state),
        valueOrNone<transfer::TransferPauseReason>(row.pause_reason), results(id),
        valueOrNone<transfer::TransferRejection>(row.rejection), valueOrNone<transfer::TransferFailure>(row.failure));
    if (job.terminal()) {
        return job;
    }
    // What an unfinished entry had reached counts again, as it did before the restart: the chunks a
    // receive stored, the bytes a send recorded.
    std::int64_t stored = job.progress().bytes();
    const auto add = [&stored](std::int64_t bytes) {
        // Stored rows are outside input: a sum past the range stops at its top.
        const std::int64_t counted = std::max<std::int64_t>(bytes, 0);
        // Compares by subtraction because the sum itself could overflow. If `stored` is 10 below
        // the maximum and 25 bytes come in, 25 > 10 and the total becomes the maximum.
        stored = counted > std::numeric_limits<std::int64_t>::max() - stored ? std::numeric_limits<std::int64_t>::max()
                                                                             : stored + counted;
    };
    const bool sending = job.direction() == TransferDirection::SEND;
    for (const auto& entry : entries(id)) {
        // Entries with an outcome already entered the job through results(); adding them here
        // would count them twice.
        if (entry.state != "PENDING") {
            continue;
        }
        if (sending) {
            add(entry.bytes);
            continue;
        }
        // A receive's progress is the sum of its chunk rows, not the entry's own byte column:
        // chunks of 4096 and 100 bytes add 4196.
        for (const auto& chunk : queries_.transferChunks(id, entry.entry_id).executeAsList()) {
            add(chunk.size);
        }
    }
    return job.reaching(stored);
}

// Reads, checks, writes and checks again in one transaction. Direction and remote key have to be
// the approval's own before its digest binding is looked at.
void TransferStore::approve(std::int64_t jobId, const transfer::TransferApproval& approval) {
    database_.transaction([&] {
        auto row = get(jobId);
        if (row.direction != transfer::nameOf(approval.direction()) ||
            device::DeviceIdentity(row.remote_key) != approval.remoteIdentity()) {
            throw runtime::StateError("approval does not match transfer job");
        }
        // A stored request is the very encoding its binding digest is of, so its hash is checked
        // against the grant without decoding it and encoding it again. Only one the grant does not
        // take that way is read back whole and checked as before, which then tells why.
        const auto digest = runtime::hex(crypto::Blake2b::hash256(row.manifest));
        // Both calls use the row as first read, so what can differ between them is the approval
        // and not the request. The quick test failing is no refusal yet; validate() decides.
        const auto check = [&] {
            if (!approval.liveFor(approval.remoteIdentity(), row.transfer_id, digest)) {
                approval.validate(approval.remoteIdentity(), decodeManifest(row.manifest));
            }
        };
        check();
        queries_.approveTransfer(approval.trustEpoch(), jobId);
        // Valid before and after the write, or the write rolls back with the failure.
        check();
    });
}

// One row outside the 32-bit range makes the whole call throw, so no partial list is returned.
std::vector<wire::TransferChunkCheckpoint> TransferStore::chunks(std::int64_t jobId, std::string_view entryId) const {
    std::vector<wire::TransferChunkCheckpoint> checkpoints;
    for (const auto& row : queries_.transferChunks(jobId, entryId).executeAsList()) {
        checkpoints.emplace_back(checkpointField(row.idx), checkpointField(row.size), runtime::hex(row.digest));
    }
    return checkpoints;
}

// The reverse of chunks(): the hex digest goes back to raw bytes for the column.
void TransferStore::chunk(std::int64_t jobId, std::string_view entryId,
                          const wire::TransferChunkCheckpoint& checkpoint) {
    // The checkpoint holds 64 lowercase hex digits by construction.
    const auto digest = runtime::unhex(checkpoint.digest());
    if (!digest) {
        throw runtime::ArgumentError("invalid checkpoint hash");
    }
    queries_.putTransferChunk(jobId, entryId, checkpoint.index(), checkpoint.size(), *digest);
}

void TransferStore::removeChunk(std::int64_t jobId, std::string_view entryId, std::int32_t index) {
    queries_.removeTransferChunk(jobId, entryId, index);
}

void TransferStore::clearChunks(std::int64_t jobId, std::string_view entryId) {
    queries_.removeTransferChunks(jobId, entryId);
}

void TransferStore::forgetRequest(std::int64_t jobId, const transfer::TransferManifest& summary) {
    if (!summary.summarized()) {
        throw runtime::ArgumentError("not the summary of a request");
    }
    database_.transaction([&] {
        // Read inside the transaction, so the test for a missing approval and the removal of the
        // entries act on the same state.
        const auto row = get(jobId);
        if (row.direction != transfer::nameOf(TransferDirection::RECEIVE) || row.approval_epoch) {
            throw runtime::StateError("only an unapproved receive forgets its request");
        }
        if (row.transfer_id != summary.transferId()) {
            throw runtime::ArgumentError("summary of another transfer");
        }
        summarize(row, summary);
    });
}

bool TransferStore::removeUnanswered(std::int64_t jobId) {
    return database_.transactionWithResult([&] {
        // A job id with no row is an ordinary answer here, so the lookup allows none and the
        // method returns false.
        const auto row = queries_.transferById(jobId).executeAsOneOrNull();
        if (!row || !unansweredRequest(*row)) {
            return false;
        }
        queries_.deleteTransfer(jobId);
        return true;
    });
}

// Opens no transaction of its own although it writes twice, so a caller has to provide one. The
// job's digest column is not touched, which lets begin() recognise the full request later.
void TransferStore::summarize(const Transfer_job& job, const std::optional<transfer::TransferManifest>& summary) {
    queries_.removeTransferEntries(job.id);
    if (summary) {
        queries_.setTransferManifest(StoredManifest::of(*summary).encoded, job.id);
        return;
    }
    const auto manifest = decodeManifest(job.manifest);
    // A row that already holds a summary is left as it is, which makes a repeated call harmless.
    if (manifest.summarized()) {
        return;
    }
    queries_.setTransferManifest(StoredManifest::of(transfer::TransferManifest::summaryOf(manifest)).encoded, job.id);
}

void TransferStore::reset(std::int64_t jobId, std::string_view entryId, bool clearPath) {
    queries_.resetTransferEntry(clearPath, jobId, entryId);
}

void TransferStore::together(const std::function<void()>& body, Commit commit) {
    database_.transaction(body, commit);
}

void TransferStore::stageDigest(std::int64_t jobId, std::string_view entryId, std::int64_t bytes, Bytes digest) {
    if (bytes < 0 || digest.size() != kDigestSize) {
        throw runtime::ArgumentError("invalid staged digest");
    }
    queries_.stageTransferDigest(digest, bytes, jobId, entryId);
}

// Zero is accepted. For a send, job() adds this value back while the entry is still PENDING.
void TransferStore::reached(std::int64_t jobId, std::string_view entryId, std::int64_t bytes) {
    if (bytes < 0) {
        throw runtime::ArgumentError("invalid reached bytes");
    }
    // The bytes of an unfinished entry, which a send has no staged digest beside.
    queries_.stageTransferDigest(std::nullopt, bytes, jobId, entryId);
}

void TransferStore::result(std::int64_t jobId, const transfer::TransferItemResult& result,
                           std::optional<Bytes> digest) {
    const auto row = entry(jobId, result.entryId());
    // A retryable outcome is not stored. With a known size of 100, a count of 101 is refused for
    // any status; 40 is accepted here, but VERIFIED demands exactly 100 below. An unknown size
    // sets no bound.
    if (result.status() == TransferItemStatus::RETRYABLE || (row.size && result.bytes() > *row.size)) {
        throw runtime::ArgumentError("invalid stored result");
    }
    if (result.status() == TransferItemStatus::VERIFIED) {
        if (!result.savedPath() || (row.size && result.bytes() != *row.size)) {
            throw runtime::ArgumentError("invalid verified result");
        }
        // Ties the result to the reservation, so path() has to come before a VERIFIED result; an
        // entry with no reserved path is refused too.
        if (result.savedPath() != row.saved_path) {
            throw runtime::ArgumentError("result path was not reserved");
        }
        if (digest && digest->size() != kDigestSize) {
            throw runtime::ArgumentError("invalid result digest");
        }
    }
    queries_.setTransferResult(transfer::nameOf(result.status()), result.bytes(), nameOrNull(result.failure()), digest,
                               jobId, result.entryId());
}

// Rebuilds the stored outcomes for job(). An unknown state or failure name is left to the
// conversion helpers, while PENDING is filtered out before any conversion.
std::vector<transfer::TransferItemResult> TransferStore::results(std::int64_t jobId, std::size_t expected) const {
    std::vector<transfer::TransferItemResult> results;
    results.reserve(expected);
    forEachEntry(jobId, [&](Transfer_entry&& row) {
        if (row.state == "PENDING") {
            return;
        }
        const auto status = transfer::valueOf<TransferItemStatus>(row.state);
        std::optional<std::string> savedPath;
        // An entry with another status can still have a reserved path in its row; it is dropped so
        // that the result does not name a file as saved.
        if (status == TransferItemStatus::VERIFIED) {
            savedPath = std::move(row.saved_path);
        }
        results.emplace_back(std::move(row.entry_id), status, row.bytes, std::move(savedPath),
                             valueOrNone<transfer::TransferFailure>(row.failure));
    });
    return results;
}

void TransferStore::requireRelativePath(std::string_view path) {
    // "photos/a.jpg" passes, "/a" fails on its empty first segment and "C:/a" on the drive prefix.
    // Backslashes are refused outright because the segment test splits only at "/" and would see
    // "a\..\b" as one harmless name, while Windows reads it as three segments.
    const bool safe = !runtime::isBlank(path) && path.find('\\') == std::string_view::npos &&
                      !hasControlCharacter(path) && !hasEmptyOrDotSegment(path) && !hasDrivePrefix(path);
    if (!safe) {
        throw runtime::ArgumentError("invalid saved path");
    }
}

} // namespace tandrel::store
