/*
 * Gives typed access to the stored identity, peers, transfer jobs, entries, chunks, history and
 * drafts through one shared driver. A select packs the driver, its statement, its arguments and a
 * row mapper into a query object for the caller to execute. The overloads with a mapper share one
 * path: columnsTo reads a row as a tuple and spreads it over the caller's function, whose result
 * type becomes the query's element type. Changes take plain values and report a row count. The
 * object's only state is the driver pointer, which each query receives as its own copy.
 */
#pragma once

#include "store/SqlDriver.h"
#include "store/TandrelQueryTypes.h"
#include "store/TandrelRows.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace tandrel::store {

// The named statements of the database, one operation each. A select yields a query object, in
// two forms: with a mapping function of the selected columns (in select-list order), or with the
// row record. A change binds its parameters in placeholder order, runs once on the writing
// connection, notifies its tables (whether or not a row changed) and returns the rows changed.
class TandrelQueries {
public:
    using Bytes = std::span<const std::uint8_t>;
    // Works out what a mapper returns for the columns of Row, without calling it. Row::Columns
    // must be a tuple type whose order matches the select list. With Columns of an integer and a
    // string, and a mapper that returns a bool, Mapped is bool and the select yields Query<bool>.
    template <class Row, class F>
    using Mapped = decltype(std::apply(std::declval<F>(), std::declval<typename Row::Columns>()));

    // Takes shared ownership, so the driver lives at least as long as this object.
    explicit TandrelQueries(std::shared_ptr<SqlDriver> driver) : driver_(std::move(driver)) {}

    // Identity and peers.
    Query<Local_identity> selectIdentity() const;
    // A select without parameters needs no query class of its own: the base Query gets the
    // statement directly.
    template <class F> Query<Mapped<Local_identity, F>> selectIdentity(F mapper) const {
        return {driver_, Statement::SELECT_IDENTITY, columnsTo<Local_identity>(std::move(mapper))};
    }
    PeerByKeyQuery<Peer> peerByKey(Bytes static_public) const;
    // The key's bytes are copied into the query object, so the caller's buffer has to live only
    // until this returns.
    template <class F> PeerByKeyQuery<Mapped<Peer, F>> peerByKey(Bytes static_public, F mapper) const {
        return {driver_, static_public, columnsTo<Peer>(std::move(mapper))};
    }
    PeerRecordByKeyQuery<Peer> peerRecordByKey(Bytes static_public) const;
    // Takes the same key and mapper arguments as peerByKey; the statement in the returned query
    // type is the difference.
    template <class F> PeerRecordByKeyQuery<Mapped<Peer, F>> peerRecordByKey(Bytes static_public, F mapper) const {
        return {driver_, static_public, columnsTo<Peer>(std::move(mapper))};
    }
    Query<Peer> allPeers() const;
    // The mapper receives the columns as separate arguments, not as a Peer, so adding a column to
    // Peer::Columns changes the signature that callers' mappers must have.
    template <class F> Query<Mapped<Peer, F>> allPeers(F mapper) const {
        return {driver_, Statement::ALL_PEERS, columnsTo<Peer>(std::move(mapper))};
    }
    Query<Peer> latestPeer() const;
    template <class F> Query<Mapped<Peer, F>> latestPeer(F mapper) const {
        return {driver_, Statement::LATEST_PEER, columnsTo<Peer>(std::move(mapper))};
    }

    // The private key comes before the public one. Both are Bytes, so the compiler accepts them
    // swapped.
    std::int64_t insertIdentity(Bytes static_private, Bytes static_public, std::int64_t created_at) const;
    std::int64_t forgetPeer(Bytes static_public) const;
    // A trusted row's name, when it differs.
    std::int64_t renamePeer(std::string_view name, Bytes static_public) const;
    // Host and port are optional separately, so the signature allows one without the other. The
    // last two arguments are both 64-bit integers: id comes first, then trust_epoch, and a swap
    // would still compile.
    std::int64_t updatePeerEndpoint(std::optional<std::string_view> last_host, std::optional<std::int64_t> last_port,
                                    std::int64_t id, std::int64_t trust_epoch) const;
    // A group of an insert-or-ignore and an update in one transaction; notifies "peer" once.
    std::int64_t upsertPeer(Bytes static_public, std::string_view name, std::optional<std::string_view> last_host,
                            std::optional<std::int64_t> last_port, std::int64_t paired_at) const;

    // Transfer jobs.
    TransferByKeyQuery<Transfer_job> transferByKey(Bytes remote_key, std::string_view direction,
                                                   std::string_view transfer_id) const;
    // F is deduced from the last argument, so leaving the mapper out selects the overload that
    // returns whole records.
    template <class F>
    TransferByKeyQuery<Mapped<Transfer_job, F>> transferByKey(Bytes remote_key, std::string_view direction,
                                                              std::string_view transfer_id, F mapper) const {
        // The braces call the constructor of TransferByKeyQuery, so the order here must follow its
        // parameters. direction and transfer_id have the same type, and exchanging them would
        // compile but bind each to the other's placeholder.
        return {driver_, remote_key, direction, transfer_id, columnsTo<Transfer_job>(std::move(mapper))};
    }
    TransferByIdQuery<Transfer_job> transferById(std::int64_t id) const;
    // Looks a job up by its integer row id, unlike transferByKey and outgoingTransfer, which take
    // the textual transfer_id.
    template <class F> TransferByIdQuery<Mapped<Transfer_job, F>> transferById(std::int64_t id, F mapper) const {
        return {driver_, id, columnsTo<Transfer_job>(std::move(mapper))};
    }
    Query<Transfer_job> allTransfers() const;
    template <class F> Query<Mapped<Transfer_job, F>> allTransfers(F mapper) const {
        return {driver_, Statement::ALL_TRANSFERS, columnsTo<Transfer_job>(std::move(mapper))};
    }
    OutgoingTransferQuery<Transfer_job> outgoingTransfer(std::string_view transfer_id) const;
    // Takes the transfer_id alone, where transferByKey also wants the remote key and the
    // direction.
    template <class F>
    OutgoingTransferQuery<Mapped<Transfer_job, F>> outgoingTransfer(std::string_view transfer_id, F mapper) const {
        return {driver_, transfer_id, columnsTo<Transfer_job>(std::move(mapper))};
    }

    // Binding follows the parameter order, and several neighbours share a type: remote_name and
    // direction are both text, created_at and updated_at both integers. Check the order at each
    // call, since the compiler cannot.
    std::int64_t insertTransfer(std::string_view transfer_id, Bytes remote_key, std::string_view remote_name,
                                std::string_view direction, Bytes manifest, std::string_view manifest_digest,
                                std::optional<std::string_view> destination_root, std::int64_t created_at,
                                std::int64_t updated_at) const;
    // The new value comes first and the row's id last, as in the other setters keyed by id.
    std::int64_t setTransferDirectory(std::optional<std::string_view> directory, std::int64_t id) const;
    // The three reasons are separate optionals next to each other, all of one type. Pass
    // std::nullopt for those that do not apply, and keep the order pause_reason, rejection,
    // failure.
    std::int64_t updateTransferState(std::string_view state, std::optional<std::string_view> pause_reason,
                                     std::optional<std::string_view> rejection, std::optional<std::string_view> failure,
                                     std::int64_t updated_at, std::int64_t id) const;
    // Takes no job id, so the statement itself decides which rows are touched; the caller supplies
    // just the timestamp. The result can therefore be greater than one.
    std::int64_t recoverTransfers(std::int64_t updated_at) const;
    std::int64_t endUnapprovedReceives(std::int64_t updated_at) const;
    std::int64_t removeUnapprovedReceiveEntries() const;
    // The optional keeps a missing epoch apart from epoch 0, which is an ordinary value here.
    std::int64_t approveTransfer(std::optional<std::int64_t> approval_epoch, std::int64_t id) const;
    Query<Transfer_job> rejectedUnapprovedReceives() const;
    // Yields full job rows, so a mapper written for allTransfers fits here as well.
    template <class F> Query<Mapped<Transfer_job, F>> rejectedUnapprovedReceives(F mapper) const {
        return {driver_, Statement::REJECTED_UNAPPROVED_RECEIVES, columnsTo<Transfer_job>(std::move(mapper))};
    }
    std::int64_t setTransferManifest(Bytes manifest, std::int64_t id) const;
    // With its entries and their checkpoints.
    std::int64_t deleteTransfer(std::int64_t id) const;

    // Transfer entries.
    TransferEntriesQuery<Transfer_entry> transferEntries(std::int64_t job_id) const;
    // Keyed by the job's integer id; each entry of the result goes through the mapper separately.
    template <class F>
    TransferEntriesQuery<Mapped<Transfer_entry, F>> transferEntries(std::int64_t job_id, F mapper) const {
        return {driver_, job_id, columnsTo<Transfer_entry>(std::move(mapper))};
    }
    TransferEntryQuery<Transfer_entry> transferEntry(std::int64_t job_id, std::string_view entry_id) const;
    // One entry is addressed by the pair of job_id and entry_id, the same pair that the entry
    // setters below take last.
    template <class F>
    TransferEntryQuery<Mapped<Transfer_entry, F>> transferEntry(std::int64_t job_id, std::string_view entry_id,
                                                                F mapper) const {
        return {driver_, job_id, entry_id, columnsTo<Transfer_entry>(std::move(mapper))};
    }

    // size is optional, so an unknown size can be told apart from an empty file of size 0.
    std::int64_t insertTransferEntry(std::int64_t job_id, std::string_view entry_id, std::string_view relative_path,
                                     std::string_view kind, std::optional<std::int64_t> size,
                                     std::optional<std::string_view> source_token,
                                     std::optional<std::string_view> source_version) const;
    std::int64_t setTransferPath(std::optional<std::string_view> saved_path, std::int64_t job_id,
                                 std::string_view entry_id) const;
    // value is a bool placed before the integer job_id. Integers convert to bool silently, so a
    // first argument of 7 would be bound as true rather than rejected.
    std::int64_t resetTransferEntry(bool value, std::int64_t job_id, std::string_view entry_id) const;
    // The optional keeps "no digest" distinct from a digest of zero bytes. Here the digest comes
    // before the byte count, while setTransferResult takes the count first.
    std::int64_t stageTransferDigest(std::optional<Bytes> digest, std::int64_t bytes, std::int64_t job_id,
                                     std::string_view entry_id) const;
    std::int64_t setTransferResult(std::string_view state, std::int64_t bytes, std::optional<std::string_view> failure,
                                   std::optional<Bytes> digest, std::int64_t job_id, std::string_view entry_id) const;

    // Chunk checkpoints.
    TransferChunksQuery<Transfer_chunk> transferChunks(std::int64_t job_id, std::string_view entry_id) const;
    // Has the same arguments as transferEntry but maps the columns of Transfer_chunk, so the two
    // mappers are not interchangeable.
    template <class F>
    TransferChunksQuery<Mapped<Transfer_chunk, F>> transferChunks(std::int64_t job_id, std::string_view entry_id,
                                                                  F mapper) const {
        return {driver_, job_id, entry_id, columnsTo<Transfer_chunk>(std::move(mapper))};
    }

    // idx and size are neighbouring integers: for chunk 2 of 4096 bytes pass 2, then 4096. The
    // reverse compiles too.
    std::int64_t putTransferChunk(std::int64_t job_id, std::string_view entry_id, std::int64_t idx, std::int64_t size,
                                  Bytes digest) const;
    // The three removals below differ in reach, as their keys show: job and entry, job alone, or
    // job, entry and a single idx.
    std::int64_t removeTransferChunks(std::int64_t job_id, std::string_view entry_id) const;
    std::int64_t removeTransferEntries(std::int64_t job_id) const;
    std::int64_t removeTransferChunk(std::int64_t job_id, std::string_view entry_id, std::int64_t idx) const;

    // Imported history.
    Query<Transfer_legacy> legacyTransfers() const;
    template <class F> Query<Mapped<Transfer_legacy, F>> legacyTransfers(F mapper) const {
        return {driver_, Statement::LEGACY_TRANSFERS, columnsTo<Transfer_legacy>(std::move(mapper))};
    }

    // Six integers follow the three strings, in the order finished_at, sent, skipped, failed,
    // bytes, completed. completed is an integer too, not a bool, so a misplaced count goes
    // unnoticed by the compiler.
    std::int64_t importLegacyTransfer(std::string_view source_id, std::string_view direction,
                                      std::string_view peer_name, std::int64_t finished_at, std::int64_t sent,
                                      std::int64_t skipped, std::int64_t failed, std::int64_t bytes,
                                      std::int64_t completed) const;

    // Drafts.
    TransferDraftQuery<Transfer_draft> transferDraft(std::string_view transfer_id) const;
    // Drafts are keyed by the textual transfer_id; none of the draft operations takes an integer
    // row id.
    template <class F>
    TransferDraftQuery<Mapped<Transfer_draft, F>> transferDraft(std::string_view transfer_id, F mapper) const {
        return {driver_, transfer_id, columnsTo<Transfer_draft>(std::move(mapper))};
    }
    Query<Transfer_draft> allTransferDrafts() const;
    template <class F> Query<Mapped<Transfer_draft, F>> allTransferDrafts(F mapper) const {
        return {driver_, Statement::ALL_TRANSFER_DRAFTS, columnsTo<Transfer_draft>(std::move(mapper))};
    }
    TransferDraftSourcesQuery<Transfer_draft_source> transferDraftSources(std::string_view transfer_id) const;
    template <class F>
    TransferDraftSourcesQuery<Mapped<Transfer_draft_source, F>> transferDraftSources(std::string_view transfer_id,
                                                                                     F mapper) const {
        return {driver_, transfer_id, columnsTo<Transfer_draft_source>(std::move(mapper))};
    }

    // Differs from insertTransfer in its leading arguments: a target in text form follows the
    // transfer_id, and there is no direction.
    std::int64_t insertTransferDraft(std::string_view transfer_id, std::string_view target,
                                     std::string_view remote_name, Bytes manifest, std::string_view manifest_digest,
                                     std::int64_t created_at, std::int64_t updated_at) const;
    std::int64_t insertTransferDraftSource(std::string_view transfer_id, std::string_view entry_id,
                                           std::string_view source_token,
                                           std::optional<std::string_view> source_version) const;
    // Like updateTransferState but without a rejection, and keyed by transfer_id in the last
    // place, so the arguments of one do not fit the other.
    std::int64_t updateTransferDraftState(std::string_view state, std::optional<std::string_view> pause_reason,
                                          std::optional<std::string_view> failure, std::int64_t updated_at,
                                          std::string_view transfer_id) const;
    std::int64_t recoverTransferDrafts(std::int64_t updated_at) const;
    std::int64_t deleteTransferDraft(std::string_view transfer_id) const;

private:
    // Turns a function of separate columns into a function of a cursor, the form a query needs. A
    // row holding 7 and "a" becomes the call mapper(7, "a"). The mapper is moved into the closure
    // and, since the lambda is not mutable, called as const on every row: a function object whose
    // call operator is not const will not compile. Being static, it captures nothing of this
    // object.
    template <class Row, class F> static auto columnsTo(F mapper) {
        return [mapper = std::move(mapper)](const SqlCursor& cursor) {
            return std::apply(mapper, readRow<typename Row::Columns>(cursor));
        };
    }

    // Runs one statement on the writing connection without notifying.
    std::int64_t run(Statement statement, std::initializer_list<SqlArgument> arguments) const;
    // Runs a change and notifies its tables.
    std::int64_t change(Statement statement, std::initializer_list<SqlArgument> arguments) const;

    // Copied, not moved, into each query, because the select methods are const and may be called
    // again.
    std::shared_ptr<SqlDriver> driver_;
};

} // namespace tandrel::store
