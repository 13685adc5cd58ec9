/*
 * Gives each named statement a typed method. Reads return a query object made of the driver, the
 * bound values and a row mapper, while writes go through change(), which executes the statement
 * and then notifies listeners of the tables named for it in the statement table. The exception is
 * upsertPeer, which runs two statements in one transaction and notifies once. Arguments are
 * matched to the SQL placeholders by position alone, so their order here must follow the
 * statement's text.
 */
#include "store/TandrelQueries.h"

namespace tandrel::store {

// Executes without notifying, for statements whose caller announces the change itself. The group
// identifier UPSERT_PEER must not be passed, because its SQL text is empty.
std::int64_t TandrelQueries::run(Statement statement, std::initializer_list<SqlArgument> arguments) const {
    const NamedStatement& named = Tandrel::statement(statement);
    return driver_->execute(named.identifier(), named.sql, std::span(arguments.begin(), arguments.size()));
}

// Notification follows execution, so a statement that throws announces nothing. It is sent even
// when no row changed, for example after an ignored insert, so listeners cannot take it as proof
// of new data.
std::int64_t TandrelQueries::change(Statement statement, std::initializer_list<SqlArgument> arguments) const {
    const std::int64_t changed = run(statement, arguments);
    const NamedStatement& named = Tandrel::statement(statement);
    driver_->notifyListeners(named.identifier(), named.tables);
    return changed;
}

// Identity and peers.

Query<Local_identity> TandrelQueries::selectIdentity() const {
    return {driver_, Statement::SELECT_IDENTITY, mapLocalIdentity};
}

// Finds trusted peers only, so a forgotten peer looks the same as an unknown one. Use
// peerRecordByKey to see a forgotten peer's row and its trust_epoch.
PeerByKeyQuery<Peer> TandrelQueries::peerByKey(Bytes static_public) const {
    return {driver_, static_public, mapPeer};
}

PeerRecordByKeyQuery<Peer> TandrelQueries::peerRecordByKey(Bytes static_public) const {
    return {driver_, static_public, mapPeer};
}

Query<Peer> TandrelQueries::allPeers() const {
    return {driver_, Statement::ALL_PEERS, mapPeer};
}

// Uses the same filter and order as allPeers, latest pairing first and the higher id on a tie, so
// it gives that list's first row, or none when no peer is trusted.
Query<Peer> TandrelQueries::latestPeer() const {
    return {driver_, Statement::LATEST_PEER, mapPeer};
}

// The row's id is fixed at 1 and the insert ignores a conflict, so the first stored identity
// stays. A later call with other keys changes nothing, and a caller should read back
// selectIdentity to learn which keys hold.
std::int64_t TandrelQueries::insertIdentity(Bytes static_private, Bytes static_public, std::int64_t created_at) const {
    return change(Statement::INSERT_IDENTITY, {static_private, static_public, created_at});
}

// Clears the trust flag and raises trust_epoch instead of deleting the row. A second call matches
// no row, so the epoch rises once per loss of trust.
std::int64_t TandrelQueries::forgetPeer(Bytes static_public) const {
    return change(Statement::FORGET_PEER, {static_public});
}

std::int64_t TandrelQueries::renamePeer(std::string_view name, Bytes static_public) const {
    // The name is bound twice: first as the new value, then for the comparison that skips a peer
    // already bearing it. An unchanged name therefore counts as no changed row.
    return change(Statement::RENAME_PEER, {name, static_public, name});
}

std::int64_t TandrelQueries::updatePeerEndpoint(std::optional<std::string_view> last_host,
                                                std::optional<std::int64_t> last_port, std::int64_t id,
                                                std::int64_t trust_epoch) const {
    // The epoch guards against late writes. If a caller read epoch 3 and the peer was then
    // forgotten (4) and paired again (5), its update still asks for 3 and matches nothing.
    return change(Statement::UPDATE_PEER_ENDPOINT, {last_host, last_port, id, trust_epoch});
}

// Inserts the peer if its key is new, then updates the row in either case. A new row starts
// trusted with epoch 1, and a trusted peer keeps its paired_at and epoch while its name and
// endpoint are replaced. A peer forgotten at epoch 2 becomes trusted again with epoch 3 and the
// new paired_at.
std::int64_t TandrelQueries::upsertPeer(Bytes static_public, std::string_view name,
                                        std::optional<std::string_view> last_host,
                                        std::optional<std::int64_t> last_port, std::int64_t paired_at) const {
    std::int64_t changed = 0;
    // Both statements share one transaction, so a failure in the update also takes back the
    // insert.
    driver_->transaction([&] {
        run(Statement::UPSERT_PEER_INSERT, {static_public, name, last_host, last_port, paired_at});
        // The key is bound last here but first in the insert. The count returned comes from this
        // update, so it is 1 for a new peer as well as for a known one and does not tell them
        // apart.
        changed = run(Statement::UPSERT_PEER_UPDATE, {name, last_host, last_port, paired_at, static_public});
    });
    // The two parts list no tables, so the group's entry supplies them, and listeners are told
    // once, after the transaction call has returned.
    const NamedStatement& group = Tandrel::statement(Statement::UPSERT_PEER);
    driver_->notifyListeners(group.identifier(), group.tables);
    return changed;
}

// Transfer jobs.

TransferByKeyQuery<Transfer_job> TandrelQueries::transferByKey(Bytes remote_key, std::string_view direction,
                                                               std::string_view transfer_id) const {
    // These three values form the table's unique key, so at most one row matches.
    return {driver_, remote_key, direction, transfer_id, mapTransferJob};
}

TransferByIdQuery<Transfer_job> TandrelQueries::transferById(std::int64_t id) const {
    return {driver_, id, mapTransferJob};
}

Query<Transfer_job> TandrelQueries::allTransfers() const {
    return {driver_, Statement::ALL_TRANSFERS, mapTransferJob};
}

OutgoingTransferQuery<Transfer_job> TandrelQueries::outgoingTransfer(std::string_view transfer_id) const {
    // Takes no remote key, so it suits a caller that knows only the transfer_id. Receives with the
    // same id are left out.
    return {driver_, transfer_id, mapTransferJob};
}

std::int64_t TandrelQueries::insertTransfer(std::string_view transfer_id, Bytes remote_key,
                                            std::string_view remote_name, std::string_view direction, Bytes manifest,
                                            std::string_view manifest_digest,
                                            std::optional<std::string_view> destination_root, std::int64_t created_at,
                                            std::int64_t updated_at) const {
    // The state is not an argument: the SQL sets it to 'TRANSFERRING'. An existing job with the
    // same remote key, direction and transfer_id is left untouched, and the new job has no
    // approval epoch and no directory yet.
    return change(Statement::INSERT_TRANSFER, {transfer_id, remote_key, remote_name, direction, manifest,
                                               manifest_digest, destination_root, created_at, updated_at});
}

std::int64_t TandrelQueries::setTransferDirectory(std::optional<std::string_view> directory, std::int64_t id) const {
    // Takes effect only while the directory is NULL, so the first one set stays and a later call
    // changes no row.
    return change(Statement::SET_TRANSFER_DIRECTORY, {directory, id});
}

std::int64_t TandrelQueries::updateTransferState(std::string_view state, std::optional<std::string_view> pause_reason,
                                                 std::optional<std::string_view> rejection,
                                                 std::optional<std::string_view> failure, std::int64_t updated_at,
                                                 std::int64_t id) const {
    // Overwrites the pause reason, rejection and failure together with the state. A reason that
    // should survive the change has to be passed again.
    return change(Statement::UPDATE_TRANSFER_STATE, {state, pause_reason, rejection, failure, updated_at, id});
}

std::int64_t TandrelQueries::recoverTransfers(std::int64_t updated_at) const {
    // Pauses jobs left in an active state, and relabels those paused for 'BACKGROUND' or
    // 'NETWORK'. Jobs paused for another reason keep it, and finished states are not matched.
    return change(Statement::RECOVER_TRANSFERS, {updated_at});
}

std::int64_t TandrelQueries::endUnapprovedReceives(std::int64_t updated_at) const {
    // Also matches 'PAUSED', so an unapproved receive is ended even if recoverTransfers has
    // already paused it.
    return change(Statement::END_UNAPPROVED_RECEIVES, {updated_at});
}

std::int64_t TandrelQueries::removeUnapprovedReceiveEntries() const {
    // Must run before endUnapprovedReceives. Both select jobs by the same states, and once a job
    // is 'REJECTED' this statement no longer finds it and its entries would remain. Their chunks
    // go with them by cascade.
    return change(Statement::REMOVE_UNAPPROVED_RECEIVE_ENTRIES, {});
}

std::int64_t TandrelQueries::approveTransfer(std::optional<std::int64_t> approval_epoch, std::int64_t id) const {
    // Storing an epoch takes a receive out of reach of the statements for unapproved receives,
    // which test for NULL. The job's state is neither checked nor changed.
    return change(Statement::APPROVE_TRANSFER, {approval_epoch, id});
}

Query<Transfer_job> TandrelQueries::rejectedUnapprovedReceives() const {
    return {driver_, Statement::REJECTED_UNAPPROVED_RECEIVES, mapTransferJob};
}

std::int64_t TandrelQueries::setTransferManifest(Bytes manifest, std::int64_t id) const {
    // Replaces the manifest bytes alone. The manifest_digest column keeps its value, so after a
    // summary is stored the digest still stands for the earlier manifest.
    return change(Statement::SET_TRANSFER_MANIFEST, {manifest, id});
}

std::int64_t TandrelQueries::deleteTransfer(std::int64_t id) const {
    // Entries and chunks go through the foreign key cascade, which depends on the connection
    // having foreign keys switched on.
    return change(Statement::DELETE_TRANSFER, {id});
}

// Transfer entries.

TransferEntriesQuery<Transfer_entry> TandrelQueries::transferEntries(std::int64_t job_id) const {
    return {driver_, job_id, mapTransferEntry};
}

TransferEntryQuery<Transfer_entry> TandrelQueries::transferEntry(std::int64_t job_id, std::string_view entry_id) const {
    return {driver_, job_id, entry_id, mapTransferEntry};
}

std::int64_t TandrelQueries::insertTransferEntry(std::int64_t job_id, std::string_view entry_id,
                                                 std::string_view relative_path, std::string_view kind,
                                                 std::optional<std::int64_t> size,
                                                 std::optional<std::string_view> source_token,
                                                 std::optional<std::string_view> source_version) const {
    // An entry already present for this job keeps its values and progress, so repeating the insert
    // is harmless to it. OR IGNORE does not cover foreign keys, so an unknown job_id is an error.
    return change(Statement::INSERT_TRANSFER_ENTRY,
                  {job_id, entry_id, relative_path, kind, size, source_token, source_version});
}

std::int64_t TandrelQueries::setTransferPath(std::optional<std::string_view> saved_path, std::int64_t job_id,
                                             std::string_view entry_id) const {
    // A verified entry keeps its saved path, and the call then changes no row.
    return change(Statement::SET_TRANSFER_PATH, {saved_path, job_id, entry_id});
}

std::int64_t TandrelQueries::resetTransferEntry(bool value, std::int64_t job_id, std::string_view entry_id) const {
    // Puts the entry back to 'PENDING' with no bytes, failure or digest, even from 'VERIFIED'.
    // True also clears saved_path, while false keeps it. Chunk rows are not touched and need
    // removeTransferChunks.
    return change(Statement::RESET_TRANSFER_ENTRY, {SqlArgument::boolean(value), job_id, entry_id});
}

std::int64_t TandrelQueries::stageTransferDigest(std::optional<Bytes> digest, std::int64_t bytes, std::int64_t job_id,
                                                 std::string_view entry_id) const {
    // Records a digest and byte count while leaving the state alone, so the entry does not count
    // as verified yet. An entry already verified is skipped.
    return change(Statement::STAGE_TRANSFER_DIGEST, {digest, bytes, job_id, entry_id});
}

std::int64_t TandrelQueries::setTransferResult(std::string_view state, std::int64_t bytes,
                                               std::optional<std::string_view> failure, std::optional<Bytes> digest,
                                               std::int64_t job_id, std::string_view entry_id) const {
    // Has no guard on the present state, unlike stageTransferDigest, so it can also replace the
    // result of a verified entry.
    return change(Statement::SET_TRANSFER_RESULT, {state, bytes, failure, digest, job_id, entry_id});
}

// Chunk checkpoints.

TransferChunksQuery<Transfer_chunk> TandrelQueries::transferChunks(std::int64_t job_id,
                                                                   std::string_view entry_id) const {
    return {driver_, job_id, entry_id, mapTransferChunk};
}

std::int64_t TandrelQueries::putTransferChunk(std::int64_t job_id, std::string_view entry_id, std::int64_t idx,
                                              std::int64_t size, Bytes digest) const {
    // Storing the same idx again replaces the earlier row, so a chunk received twice leaves one
    // checkpoint with the latest size and digest.
    return change(Statement::PUT_TRANSFER_CHUNK, {job_id, entry_id, idx, size, digest});
}

std::int64_t TandrelQueries::removeTransferEntries(std::int64_t job_id) const {
    return change(Statement::REMOVE_TRANSFER_ENTRIES, {job_id});
}

std::int64_t TandrelQueries::removeTransferChunks(std::int64_t job_id, std::string_view entry_id) const {
    // Drops the checkpoints of one entry but keeps the entry with its state and byte count.
    return change(Statement::REMOVE_TRANSFER_CHUNKS, {job_id, entry_id});
}

std::int64_t TandrelQueries::removeTransferChunk(std::int64_t job_id, std::string_view entry_id,
                                                 std::int64_t idx) const {
    return change(Statement::REMOVE_TRANSFER_CHUNK, {job_id, entry_id, idx});
}

// Imported history.

Query<Transfer_legacy> TandrelQueries::legacyTransfers() const {
    return {driver_, Statement::LEGACY_TRANSFERS, mapTransferLegacy};
}

std::int64_t TandrelQueries::importLegacyTransfer(std::string_view source_id, std::string_view direction,
                                                  std::string_view peer_name, std::int64_t finished_at,
                                                  std::int64_t sent, std::int64_t skipped, std::int64_t failed,
                                                  std::int64_t bytes, std::int64_t completed) const {
    // The completed flag is an integer that must be 0 or 1. With any other value the row is
    // skipped, not reported as an error.
    return change(Statement::IMPORT_LEGACY_TRANSFER,
                  {source_id, direction, peer_name, finished_at, sent, skipped, failed, bytes, completed});
}

// Drafts.

TransferDraftQuery<Transfer_draft> TandrelQueries::transferDraft(std::string_view transfer_id) const {
    return {driver_, transfer_id, mapTransferDraft};
}

Query<Transfer_draft> TandrelQueries::allTransferDrafts() const {
    return {driver_, Statement::ALL_TRANSFER_DRAFTS, mapTransferDraft};
}

TransferDraftSourcesQuery<Transfer_draft_source>
TandrelQueries::transferDraftSources(std::string_view transfer_id) const {
    // The statement has no ORDER BY, so callers should match sources by entry_id and not by
    // position.
    return {driver_, transfer_id, mapTransferDraftSource};
}

std::int64_t TandrelQueries::insertTransferDraft(std::string_view transfer_id, std::string_view target,
                                                 std::string_view remote_name, Bytes manifest,
                                                 std::string_view manifest_digest, std::int64_t created_at,
                                                 std::int64_t updated_at) const {
    // A draft begins as 'QUEUED', set in the SQL, and has to exist before its sources are
    // inserted. A second insert with the same transfer_id leaves the first draft as it is.
    return change(Statement::INSERT_TRANSFER_DRAFT,
                  {transfer_id, target, remote_name, manifest, manifest_digest, created_at, updated_at});
}

std::int64_t TandrelQueries::insertTransferDraftSource(std::string_view transfer_id, std::string_view entry_id,
                                                       std::string_view source_token,
                                                       std::optional<std::string_view> source_version) const {
    return change(Statement::INSERT_TRANSFER_DRAFT_SOURCE, {transfer_id, entry_id, source_token, source_version});
}

std::int64_t TandrelQueries::updateTransferDraftState(std::string_view state,
                                                      std::optional<std::string_view> pause_reason,
                                                      std::optional<std::string_view> failure, std::int64_t updated_at,
                                                      std::string_view transfer_id) const {
    // Replaces both the pause reason and the failure, in the way updateTransferState does for
    // jobs.
    return change(Statement::UPDATE_TRANSFER_DRAFT_STATE, {state, pause_reason, failure, updated_at, transfer_id});
}

std::int64_t TandrelQueries::recoverTransferDrafts(std::int64_t updated_at) const {
    // Follows the same rule as recoverTransfers with a shorter list of active states: a draft in
    // 'TRANSFERRING', for instance, would be left alone.
    return change(Statement::RECOVER_TRANSFER_DRAFTS, {updated_at});
}

std::int64_t TandrelQueries::deleteTransferDraft(std::string_view transfer_id) const {
    // The draft's sources are deleted by cascade, and listeners on either table are notified.
    return change(Statement::DELETE_TRANSFER_DRAFT, {transfer_id});
}

} // namespace tandrel::store
