/*
 * Holds the database schema as constant SQL text and hands it out in three forms: the texts that
 * build a new database, the texts that raise an older one step by step, and a table of named
 * statements. Creation and migration share constants for the transfer tables, so an edit to one of
 * those texts reaches both paths. A statement is found by turning its identifier into a table
 * position, which holds because a compile-time check ties the table's order to the Statement
 * values. Nothing here runs SQL or keeps state that changes.
 */
#include "store/Tandrel.h"

#include "runtime/Failure.h"

#include <array>

namespace tandrel::store {

namespace {

// Tables at version 4, in creation order.
constexpr std::string_view kLocalIdentity =
    "CREATE TABLE local_identity ( id INTEGER PRIMARY KEY CHECK (id = 1), static_private BLOB NOT NULL, "
    "static_public BLOB NOT NULL, created_at INTEGER NOT NULL )";
// A forgotten peer keeps its row with trusted = 0, so rows that reference it are not cascaded away
// and a later pairing can continue its trust_epoch. The UNIQUE key is what lets the insert half of
// the upsert skip a peer that is already present. The two trust columns stand last because ALTER
// TABLE appends columns, which gives new and migrated databases the same column order.
constexpr std::string_view kPeer =
    "CREATE TABLE peer ( id INTEGER PRIMARY KEY, static_public BLOB NOT NULL UNIQUE, name TEXT NOT NULL, "
    "last_host TEXT, last_port INTEGER, paired_at INTEGER NOT NULL, trusted INTEGER NOT NULL DEFAULT 1 CHECK "
    "(trusted IN (0, 1)), trust_epoch INTEGER NOT NULL DEFAULT 1 )";
// The pair (peer_id, source_key) admits one row per source item of a peer, while two peers may use
// the same source_key. The columns size, digest and rel_path may be NULL, but state must be one of
// the two listed names. The cascade fires when a peer row is deleted, not when forgetPeer marks it
// untrusted.
constexpr std::string_view kReceivedAsset =
    "CREATE TABLE received_asset ( id INTEGER PRIMARY KEY, peer_id INTEGER NOT NULL REFERENCES peer(id) ON DELETE "
    "CASCADE, source_key TEXT NOT NULL, file_name TEXT NOT NULL, created_at INTEGER NOT NULL, size INTEGER, digest "
    "BLOB, rel_path TEXT, state TEXT NOT NULL CHECK (state IN ('PARTIAL', 'VERIFIED')), updated_at INTEGER NOT "
    "NULL, UNIQUE (peer_id, source_key) )";
// WITHOUT ROWID keeps the rows in the primary key's own tree, so the chunks of one asset lie
// together in idx order and no second index is needed. Deleting the asset removes them.
constexpr std::string_view kReceivedChunk =
    "CREATE TABLE received_chunk ( asset_id INTEGER NOT NULL REFERENCES received_asset(id) ON DELETE CASCADE, idx "
    "INTEGER NOT NULL, digest BLOB NOT NULL, PRIMARY KEY (asset_id, idx) ) WITHOUT ROWID";
// The unique triple lets one transfer_id exist once as SEND and once as RECEIVE for the same
// remote, and again for another remote. INSERT OR IGNORE also skips a row that breaks a CHECK, so
// a 31-byte remote_key adds no row instead of raising an error. The state column has no CHECK, so
// the database itself accepts any text there. A NULL approval_epoch marks a job that was not
// approved, which the statements for unapproved receives test. The remote_key is no foreign key,
// so a job does not depend on a peer row.
constexpr std::string_view kTransferJob =
    "CREATE TABLE IF NOT EXISTS transfer_job ( id INTEGER PRIMARY KEY, transfer_id TEXT NOT NULL, remote_key BLOB "
    "NOT NULL CHECK (length(remote_key) = 32), remote_name TEXT NOT NULL, direction TEXT NOT NULL CHECK (direction "
    "IN ('SEND', 'RECEIVE')), manifest BLOB NOT NULL, manifest_digest TEXT NOT NULL, state TEXT NOT NULL, "
    "pause_reason TEXT, rejection TEXT, failure TEXT, approval_epoch INTEGER, destination_root TEXT, directory "
    "TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, UNIQUE (remote_key, direction, transfer_id) )";
// This must stay a rowid table: the transferEntries statement sorts by rowid to return entries in
// the order they were inserted, and WITHOUT ROWID would take that column away. The defaults matter
// too, since the insert statement names neither state nor bytes and relies on 'PENDING' and 0. An
// entry_id is unique within its job, not across jobs.
constexpr std::string_view kTransferEntry =
    "CREATE TABLE IF NOT EXISTS transfer_entry ( job_id INTEGER NOT NULL REFERENCES transfer_job(id) ON DELETE "
    "CASCADE, entry_id TEXT NOT NULL, relative_path TEXT NOT NULL, kind TEXT NOT NULL, size INTEGER, source_token "
    "TEXT, source_version TEXT, saved_path TEXT, state TEXT NOT NULL DEFAULT 'PENDING' CHECK (state IN ('PENDING', "
    "'VERIFIED', 'FAILED')), bytes INTEGER NOT NULL DEFAULT 0, failure TEXT, digest BLOB, PRIMARY KEY (job_id, "
    "entry_id) )";
// The foreign key names both columns, so a chunk can be stored only for an entry that already
// exists in the same job. Deletion runs down the chain: removing a job removes its entries, and
// removing an entry removes its chunks. Unlike an ignored insert, the INSERT OR REPLACE used here
// fails on a digest that is not 32 bytes long, because REPLACE treats a broken CHECK as an abort.
constexpr std::string_view kTransferChunk =
    "CREATE TABLE IF NOT EXISTS transfer_chunk ( job_id INTEGER NOT NULL, entry_id TEXT NOT NULL, idx INTEGER NOT "
    "NULL, size INTEGER NOT NULL, digest BLOB NOT NULL CHECK (length(digest) = 32), PRIMARY KEY (job_id, entry_id, "
    "idx), FOREIGN KEY (job_id, entry_id) REFERENCES transfer_entry(job_id, entry_id) ON DELETE CASCADE )";
// The source_id as primary key makes an import repeatable: a second import of the same record is
// ignored and the first row stays as it was. The table references no job or peer, so its rows
// outlive both.
constexpr std::string_view kTransferLegacy =
    "CREATE TABLE IF NOT EXISTS transfer_legacy ( source_id TEXT NOT NULL PRIMARY KEY, direction TEXT NOT NULL, "
    "peer_name TEXT NOT NULL, finished_at INTEGER NOT NULL, sent INTEGER NOT NULL, skipped INTEGER NOT NULL, failed "
    "INTEGER NOT NULL, bytes INTEGER NOT NULL, completed INTEGER NOT NULL DEFAULT 1 CHECK (completed IN (0, 1)) )";
// A draft is keyed by transfer_id alone, where a job also needs the remote key and the direction.
// There is no rejection or approval column, so a draft's state is explained by pause_reason and
// failure only.
constexpr std::string_view kTransferDraft =
    "CREATE TABLE IF NOT EXISTS transfer_draft ( transfer_id TEXT NOT NULL PRIMARY KEY, target TEXT NOT NULL, "
    "remote_name TEXT NOT NULL, manifest BLOB NOT NULL, manifest_digest TEXT NOT NULL, state TEXT NOT NULL, "
    "pause_reason TEXT, failure TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL )";
// Sources belong to a draft and go with it through the cascade. The source_token is required here,
// while in transfer_entry it may be NULL.
constexpr std::string_view kTransferDraftSource =
    "CREATE TABLE IF NOT EXISTS transfer_draft_source ( transfer_id TEXT NOT NULL REFERENCES "
    "transfer_draft(transfer_id) ON DELETE CASCADE, entry_id TEXT NOT NULL, source_token TEXT NOT NULL, "
    "source_version TEXT, PRIMARY KEY (transfer_id, entry_id) )";
// With digest first, the index serves a search by digest alone as well as by digest and size, but
// not one by size alone. It is not UNIQUE, so several assets may hold the same content. There is
// no IF NOT EXISTS, so running this text on a database that already has the index fails.
constexpr std::string_view kReceivedAssetDigestSize =
    "CREATE INDEX received_asset_digest_size ON received_asset(digest, size)";

// The index text has to follow the table it is built on. The array size is written by hand: too
// small a number fails to compile, but one larger than the list would leave an empty text at the
// end without any error.
constexpr std::array<std::string_view, 11> kCreate = {
    kLocalIdentity,           kPeer,          kReceivedAsset,  kReceivedChunk, kTransferJob,
    kTransferEntry,           kTransferChunk, kTransferLegacy, kTransferDraft, kTransferDraftSource,
    kReceivedAssetDigestSize,
};

// SQLite accepts a NOT NULL column on a table with rows only when it has a non-NULL default. Peers
// paired before this step therefore come out trusted, with epoch 1, the same values a fresh insert
// gets. ADD COLUMN has no IF NOT EXISTS form, so a second run on the same database fails on the
// duplicate column.
constexpr std::array<std::string_view, 2> kStep1 = {
    "ALTER TABLE peer ADD COLUMN trusted INTEGER NOT NULL DEFAULT 1 CHECK (trusted IN (0, 1))",
    "ALTER TABLE peer ADD COLUMN trust_epoch INTEGER NOT NULL DEFAULT 1",
};
// These are the creation texts themselves, not copies frozen at version 3. A column added to one
// of them would reach new databases and those that still pass through this step, but not a
// database already beyond it, which would need a further step with an ALTER TABLE.
constexpr std::array<std::string_view, 4> kStep2 = {kTransferJob, kTransferEntry, kTransferChunk, kTransferLegacy};
// The draft table comes before the source table that references it. The same sharing with the
// creation texts applies as in the step before.
constexpr std::array<std::string_view, 2> kStep3 = {kTransferDraft, kTransferDraftSource};

// The table lists are named constants because a NamedStatement holds only a span over them: the
// arrays must live as long as the statement table, and a temporary list would leave the span
// dangling.
constexpr std::array<std::string_view, 0> kNoTables = {};
constexpr std::array<std::string_view, 1> kLocalIdentityTables = {"local_identity"};
constexpr std::array<std::string_view, 1> kPeerTables = {"peer"};
constexpr std::array<std::string_view, 1> kJobTables = {"transfer_job"};
constexpr std::array<std::string_view, 1> kEntryTables = {"transfer_entry"};
constexpr std::array<std::string_view, 1> kChunkTables = {"transfer_chunk"};
constexpr std::array<std::string_view, 1> kLegacyTables = {"transfer_legacy"};
constexpr std::array<std::string_view, 1> kDraftTables = {"transfer_draft"};
constexpr std::array<std::string_view, 1> kDraftSourceTables = {"transfer_draft_source"};
// Deleting a draft also deletes its sources through the foreign key, without a statement of its
// own for them. Both tables are named so that listeners on the sources hear of it too.
constexpr std::array<std::string_view, 2> kDraftAndSourceTables = {"transfer_draft", "transfer_draft_source"};
// Deleting a job cascades to its entries and from there to their chunks, so one statement changes
// three tables and has to announce all three.
constexpr std::array<std::string_view, 3> kJobEntryAndChunkTables = {"transfer_job", "transfer_entry",
                                                                     "transfer_chunk"};

using enum Statement;
using enum StatementKind;

// In the order of the Statement values, so that a statement is found by its identifier.
constexpr std::array<NamedStatement, 48> kStatements = {{
    // Identity and peers.
    {SELECT_IDENTITY, SELECT, "selectIdentity",
     "SELECT local_identity.id, local_identity.static_private, local_identity.static_public, "
     "local_identity.created_at FROM local_identity WHERE id = 1",
     kLocalIdentityTables},
    {PEER_BY_KEY, SELECT, "peerByKey",
     "SELECT peer.id, peer.static_public, peer.name, peer.last_host, peer.last_port, peer.paired_at, peer.trusted, "
     "peer.trust_epoch FROM peer WHERE static_public = ? AND trusted = 1",
     kPeerTables},
    {PEER_RECORD_BY_KEY, SELECT, "peerRecordByKey",
     "SELECT peer.id, peer.static_public, peer.name, peer.last_host, peer.last_port, peer.paired_at, peer.trusted, "
     "peer.trust_epoch FROM peer WHERE static_public = ?",
     kPeerTables},
    {ALL_PEERS, SELECT, "allPeers",
     "SELECT peer.id, peer.static_public, peer.name, peer.last_host, peer.last_port, peer.paired_at, peer.trusted, "
     "peer.trust_epoch FROM peer WHERE trusted = 1 ORDER BY paired_at DESC, id DESC",
     kPeerTables},
    {LATEST_PEER, SELECT, "latestPeer",
     "SELECT peer.id, peer.static_public, peer.name, peer.last_host, peer.last_port, peer.paired_at, peer.trusted, "
     "peer.trust_epoch FROM peer WHERE trusted = 1 ORDER BY paired_at DESC, id DESC LIMIT 1",
     kPeerTables},
    {INSERT_IDENTITY, CHANGE, "insertIdentity",
     "INSERT OR IGNORE INTO local_identity(id, static_private, static_public, created_at) VALUES (1, ?, ?, ?)",
     kLocalIdentityTables},
    {FORGET_PEER, CHANGE, "forgetPeer",
     "UPDATE peer SET trusted = 0, trust_epoch = trust_epoch + 1 WHERE static_public = ? AND trusted = 1", kPeerTables},
    {UPDATE_PEER_ENDPOINT, CHANGE, "updatePeerEndpoint",
     "UPDATE peer SET last_host = ?, last_port = ? WHERE id = ? AND trusted = 1 AND trust_epoch = ?", kPeerTables},
    {UPSERT_PEER, GROUP, "upsertPeer", "", kPeerTables},
    {UPSERT_PEER_INSERT, GROUP_PART, "upsertPeer",
     "INSERT OR IGNORE INTO peer(static_public, name, last_host, last_port, paired_at) VALUES (?, ?, ?, ?, ?)",
     kNoTables},
    {UPSERT_PEER_UPDATE, GROUP_PART, "upsertPeer",
     "UPDATE peer SET name = ?, last_host = ?, last_port = ?, paired_at = CASE WHEN trusted = 0 THEN ? ELSE "
     "paired_at END, trust_epoch = CASE WHEN trusted = 0 THEN trust_epoch + 1 ELSE trust_epoch END, trusted = 1 "
     "WHERE static_public = ?",
     kNoTables},

    // Transfer jobs.
    {TRANSFER_BY_KEY, SELECT, "transferByKey",
     "SELECT transfer_job.id, transfer_job.transfer_id, transfer_job.remote_key, transfer_job.remote_name, "
     "transfer_job.direction, transfer_job.manifest, transfer_job.manifest_digest, transfer_job.state, "
     "transfer_job.pause_reason, transfer_job.rejection, transfer_job.failure, transfer_job.approval_epoch, "
     "transfer_job.destination_root, transfer_job.directory, transfer_job.created_at, transfer_job.updated_at FROM "
     "transfer_job WHERE remote_key = ? AND direction = ? AND transfer_id = ?",
     kJobTables},
    {TRANSFER_BY_ID, SELECT, "transferById",
     "SELECT transfer_job.id, transfer_job.transfer_id, transfer_job.remote_key, transfer_job.remote_name, "
     "transfer_job.direction, transfer_job.manifest, transfer_job.manifest_digest, transfer_job.state, "
     "transfer_job.pause_reason, transfer_job.rejection, transfer_job.failure, transfer_job.approval_epoch, "
     "transfer_job.destination_root, transfer_job.directory, transfer_job.created_at, transfer_job.updated_at FROM "
     "transfer_job WHERE id = ?",
     kJobTables},
    {ALL_TRANSFERS, SELECT, "allTransfers",
     "SELECT transfer_job.id, transfer_job.transfer_id, transfer_job.remote_key, transfer_job.remote_name, "
     "transfer_job.direction, transfer_job.manifest, transfer_job.manifest_digest, transfer_job.state, "
     "transfer_job.pause_reason, transfer_job.rejection, transfer_job.failure, transfer_job.approval_epoch, "
     "transfer_job.destination_root, transfer_job.directory, transfer_job.created_at, transfer_job.updated_at FROM "
     "transfer_job ORDER BY updated_at DESC, id DESC",
     kJobTables},
    {OUTGOING_TRANSFER, SELECT, "outgoingTransfer",
     "SELECT transfer_job.id, transfer_job.transfer_id, transfer_job.remote_key, transfer_job.remote_name, "
     "transfer_job.direction, transfer_job.manifest, transfer_job.manifest_digest, transfer_job.state, "
     "transfer_job.pause_reason, transfer_job.rejection, transfer_job.failure, transfer_job.approval_epoch, "
     "transfer_job.destination_root, transfer_job.directory, transfer_job.created_at, transfer_job.updated_at FROM "
     "transfer_job WHERE direction = 'SEND' AND transfer_id = ? LIMIT 1",
     kJobTables},
    {INSERT_TRANSFER, CHANGE, "insertTransfer",
     "INSERT OR IGNORE INTO transfer_job(transfer_id, remote_key, remote_name, direction, manifest, manifest_digest, "
     "state, destination_root, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 'TRANSFERRING', ?, ?, ?)",
     kJobTables},
    {SET_TRANSFER_DIRECTORY, CHANGE, "setTransferDirectory",
     "UPDATE transfer_job SET directory = ? WHERE id = ? AND directory IS NULL", kJobTables},
    {UPDATE_TRANSFER_STATE, CHANGE, "updateTransferState",
     "UPDATE transfer_job SET state = ?, pause_reason = ?, rejection = ?, failure = ?, updated_at = ? WHERE id = ?",
     kJobTables},
    {RECOVER_TRANSFERS, CHANGE, "recoverTransfers",
     "UPDATE transfer_job SET state = 'PAUSED', pause_reason = 'PROCESS_RESTART', updated_at = ? WHERE state IN "
     "('QUEUED', 'CONNECTING', 'AWAITING_VERIFICATION', 'AWAITING_ACCEPTANCE', 'TRANSFERRING', 'VERIFYING') OR "
     "(state = 'PAUSED' AND pause_reason IN ('BACKGROUND', 'NETWORK'))",
     kJobTables},
    // A receive the user never approved has nothing to go on with after a restart: it ends as the
    // unanswered request it was, and its entries go first.
    {END_UNAPPROVED_RECEIVES, CHANGE, "endUnapprovedReceives",
     "UPDATE transfer_job SET state = 'REJECTED', pause_reason = NULL, rejection = 'TIMED_OUT', failure = NULL, "
     "updated_at = ? WHERE "
     "direction = 'RECEIVE' AND approval_epoch IS NULL AND state IN ('QUEUED', 'CONNECTING', "
     "'AWAITING_VERIFICATION', 'AWAITING_ACCEPTANCE', 'TRANSFERRING', 'VERIFYING', 'PAUSED')",
     kJobTables},
    {REMOVE_UNAPPROVED_RECEIVE_ENTRIES, CHANGE, "removeUnapprovedReceiveEntries",
     "DELETE FROM transfer_entry WHERE job_id IN (SELECT id FROM transfer_job WHERE "
     "direction = 'RECEIVE' AND approval_epoch IS NULL AND state IN ('QUEUED', 'CONNECTING', "
     "'AWAITING_VERIFICATION', 'AWAITING_ACCEPTANCE', 'TRANSFERRING', 'VERIFYING', 'PAUSED'))",
     kEntryTables},
    {APPROVE_TRANSFER, CHANGE, "approveTransfer", "UPDATE transfer_job SET approval_epoch = ? WHERE id = ?",
     kJobTables},

    // Transfer entries.
    {TRANSFER_ENTRIES, SELECT, "transferEntries",
     "SELECT transfer_entry.job_id, transfer_entry.entry_id, transfer_entry.relative_path, transfer_entry.kind, "
     "transfer_entry.size, transfer_entry.source_token, transfer_entry.source_version, transfer_entry.saved_path, "
     "transfer_entry.state, transfer_entry.bytes, transfer_entry.failure, transfer_entry.digest FROM transfer_entry "
     "WHERE job_id = ? ORDER BY rowid",
     kEntryTables},
    {TRANSFER_ENTRY, SELECT, "transferEntry",
     "SELECT transfer_entry.job_id, transfer_entry.entry_id, transfer_entry.relative_path, transfer_entry.kind, "
     "transfer_entry.size, transfer_entry.source_token, transfer_entry.source_version, transfer_entry.saved_path, "
     "transfer_entry.state, transfer_entry.bytes, transfer_entry.failure, transfer_entry.digest FROM transfer_entry "
     "WHERE job_id = ? AND entry_id = ?",
     kEntryTables},
    {INSERT_TRANSFER_ENTRY, CHANGE, "insertTransferEntry",
     "INSERT OR IGNORE INTO transfer_entry(job_id, entry_id, relative_path, kind, size, source_token, "
     "source_version) VALUES (?, ?, ?, ?, ?, ?, ?)",
     kEntryTables},
    {SET_TRANSFER_PATH, CHANGE, "setTransferPath",
     "UPDATE transfer_entry SET saved_path = ? WHERE job_id = ? AND entry_id = ? AND state != 'VERIFIED'",
     kEntryTables},
    {RESET_TRANSFER_ENTRY, CHANGE, "resetTransferEntry",
     "UPDATE transfer_entry SET state = 'PENDING', bytes = 0, failure = NULL, digest = NULL, saved_path = CASE WHEN "
     "? THEN NULL ELSE saved_path END WHERE job_id = ? AND entry_id = ?",
     kEntryTables},
    {STAGE_TRANSFER_DIGEST, CHANGE, "stageTransferDigest",
     "UPDATE transfer_entry SET digest = ?, bytes = ? WHERE job_id = ? AND entry_id = ? AND state != 'VERIFIED'",
     kEntryTables},
    {SET_TRANSFER_RESULT, CHANGE, "setTransferResult",
     "UPDATE transfer_entry SET state = ?, bytes = ?, failure = ?, digest = ? WHERE job_id = ? AND entry_id = ?",
     kEntryTables},
    {REMOVE_TRANSFER_ENTRIES, CHANGE, "removeTransferEntries", "DELETE FROM transfer_entry WHERE job_id = ?",
     kEntryTables},

    // Chunk checkpoints.
    {TRANSFER_CHUNKS, SELECT, "transferChunks",
     "SELECT transfer_chunk.job_id, transfer_chunk.entry_id, transfer_chunk.idx, transfer_chunk.size, "
     "transfer_chunk.digest FROM transfer_chunk WHERE job_id = ? AND entry_id = ? ORDER BY idx",
     kChunkTables},
    {PUT_TRANSFER_CHUNK, CHANGE, "putTransferChunk",
     "INSERT OR REPLACE INTO transfer_chunk(job_id, entry_id, idx, size, digest) VALUES (?, ?, ?, ?, ?)", kChunkTables},
    {REMOVE_TRANSFER_CHUNKS, CHANGE, "removeTransferChunks",
     "DELETE FROM transfer_chunk WHERE job_id = ? AND entry_id = ?", kChunkTables},
    {REMOVE_TRANSFER_CHUNK, CHANGE, "removeTransferChunk",
     "DELETE FROM transfer_chunk WHERE job_id = ? AND entry_id = ? AND idx = ?", kChunkTables},

    // Imported history.
    {LEGACY_TRANSFERS, SELECT, "legacyTransfers",
     "SELECT transfer_legacy.source_id, transfer_legacy.direction, transfer_legacy.peer_name, "
     "transfer_legacy.finished_at, transfer_legacy.sent, transfer_legacy.skipped, transfer_legacy.failed, "
     "transfer_legacy.bytes, transfer_legacy.completed FROM transfer_legacy ORDER BY finished_at DESC, source_id",
     kLegacyTables},
    {IMPORT_LEGACY_TRANSFER, CHANGE, "importLegacyTransfer",
     "INSERT OR IGNORE INTO transfer_legacy(source_id, direction, peer_name, finished_at, sent, skipped, failed, "
     "bytes, completed) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
     kLegacyTables},

    // Drafts.
    {TRANSFER_DRAFT, SELECT, "transferDraft",
     "SELECT transfer_draft.transfer_id, transfer_draft.target, transfer_draft.remote_name, transfer_draft.manifest, "
     "transfer_draft.manifest_digest, transfer_draft.state, transfer_draft.pause_reason, transfer_draft.failure, "
     "transfer_draft.created_at, transfer_draft.updated_at FROM transfer_draft WHERE transfer_id = ?",
     kDraftTables},
    {ALL_TRANSFER_DRAFTS, SELECT, "allTransferDrafts",
     "SELECT transfer_draft.transfer_id, transfer_draft.target, transfer_draft.remote_name, transfer_draft.manifest, "
     "transfer_draft.manifest_digest, transfer_draft.state, transfer_draft.pause_reason, transfer_draft.failure, "
     "transfer_draft.created_at, transfer_draft.updated_at FROM transfer_draft ORDER BY updated_at DESC, transfer_id",
     kDraftTables},
    {TRANSFER_DRAFT_SOURCES, SELECT, "transferDraftSources",
     "SELECT transfer_draft_source.transfer_id, transfer_draft_source.entry_id, transfer_draft_source.source_token, "
     "transfer_draft_source.source_version FROM transfer_draft_source WHERE transfer_id = ?",
     kDraftSourceTables},
    {INSERT_TRANSFER_DRAFT, CHANGE, "insertTransferDraft",
     "INSERT OR IGNORE INTO transfer_draft(transfer_id, target, remote_name, manifest, manifest_digest, state, "
     "created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'QUEUED', ?, ?)",
     kDraftTables},
    {INSERT_TRANSFER_DRAFT_SOURCE, CHANGE, "insertTransferDraftSource",
     "INSERT OR IGNORE INTO transfer_draft_source(transfer_id, entry_id, source_token, source_version) VALUES (?, ?, "
     "?, ?)",
     kDraftSourceTables},
    {UPDATE_TRANSFER_DRAFT_STATE, CHANGE, "updateTransferDraftState",
     "UPDATE transfer_draft SET state = ?, pause_reason = ?, failure = ?, updated_at = ? WHERE transfer_id = ?",
     kDraftTables},
    {RECOVER_TRANSFER_DRAFTS, CHANGE, "recoverTransferDrafts",
     "UPDATE transfer_draft SET state = 'PAUSED', pause_reason = 'PROCESS_RESTART', updated_at = ? WHERE state IN "
     "('QUEUED', 'CONNECTING', 'AWAITING_VERIFICATION') OR (state = 'PAUSED' AND pause_reason IN ('BACKGROUND', "
     "'NETWORK'))",
     kDraftTables},
    {DELETE_TRANSFER_DRAFT, CHANGE, "deleteTransferDraft", "DELETE FROM transfer_draft WHERE transfer_id = ?",
     kDraftAndSourceTables},
    {RENAME_PEER, CHANGE, "renamePeer",
     "UPDATE peer SET name = ? WHERE static_public = ? AND trusted = 1 AND name <> ?", kPeerTables},

    // Receives rejected before their user approved them, whose manifests give way to summaries.
    {REJECTED_UNAPPROVED_RECEIVES, SELECT, "rejectedUnapprovedReceives",
     "SELECT transfer_job.id, transfer_job.transfer_id, transfer_job.remote_key, transfer_job.remote_name, "
     "transfer_job.direction, transfer_job.manifest, transfer_job.manifest_digest, transfer_job.state, "
     "transfer_job.pause_reason, transfer_job.rejection, transfer_job.failure, transfer_job.approval_epoch, "
     "transfer_job.destination_root, transfer_job.directory, transfer_job.created_at, transfer_job.updated_at FROM "
     "transfer_job WHERE direction = 'RECEIVE' AND approval_epoch IS NULL AND state = 'REJECTED' ORDER BY id",
     kJobTables},
    {SET_TRANSFER_MANIFEST, CHANGE, "setTransferManifest", "UPDATE transfer_job SET manifest = ? WHERE id = ?",
     kJobTables},
    {DELETE_TRANSFER, CHANGE, "deleteTransfer", "DELETE FROM transfer_job WHERE id = ?", kJobEntryAndChunkTables},
}};

// Checks that the entry at position i carries identifier i + 1, the offset coming from the
// enumeration starting at 1. Position 0 must hold SELECT_IDENTITY (1), and position 47 must hold
// DELETE_TRANSFER (48). The loop walks the table, not the enumeration, so a value added to the end
// of Statement without an entry here passes this check and is caught by the range test in
// statement() at run time.
constexpr bool inIdentifierOrder() {
    for (std::size_t i = 0; i < kStatements.size(); ++i) {
        // If PEER_BY_KEY and PEER_RECORD_BY_KEY changed places, position 1 would hold identifier 3
        // where 2 is expected, and the check would fail. An entry left out at the end, with the
        // array size unchanged, has identifier 0 and fails as well.
        if (kStatements[i].identifier() != static_cast<std::int32_t>(i) + 1) {
            return false;
        }
    }
    return true;
}
// Turns a misplaced entry into a build error. Without it, statement() would quietly return another
// statement's SQL and table list.
static_assert(inIdentifierOrder());

} // namespace

// Finds the entry by position in constant time, without a search. The returned reference points
// into the constant table, so it stays valid for the whole run and callers may keep it.
const NamedStatement& Tandrel::statement(Statement statement) {
    // UPSERT_PEER has identifier 9 and so gives index 8. A value of 0, possible through a cast,
    // gives -1, which becomes a very large unsigned number.
    const auto index = static_cast<std::size_t>(static_cast<std::int32_t>(statement) - 1);
    // Because of the unsigned conversion, this one comparison rejects identifiers below 1 as well
    // as those above the table's end.
    if (index >= kStatements.size()) {
        throw runtime::ArgumentError("unknown statement");
    }
    return kStatements[index];
}

// The span covers all kinds of entries, including the group, whose SQL is empty. A caller that
// runs or prepares what it finds here has to look at the kind first.
std::span<const NamedStatement> Tandrel::statements() {
    return kStatements;
}

// The texts must run in the order given, since the last one indexes a table that an earlier one
// creates. They describe the current version directly, so no migration step follows them on a new
// database.
std::span<const std::string_view> Tandrel::createTexts() {
    return kCreate;
}

// The step number is the version being left, so a database at version 1 needs steps 1, 2 and 3 in
// turn, while one at version 3 needs only step 3. Each call returns the texts of a single step,
// and walking through the steps is left to the caller.
std::span<const std::string_view> Tandrel::migrationTexts(std::int64_t step) {
    switch (step) {
    case 1:
        return kStep1;
    case 2:
        return kStep2;
    case 3:
        return kStep3;
    default:
        // An unknown step such as 0 or 4 yields an empty span, so a loop over the result does
        // nothing. This differs from statement(), which throws for an unknown value.
        return {};
    }
}

} // namespace tandrel::store
