/*
 * Carries database rows out of SQL cursors as plain value records and gives them a text form. A
 * map function fills a record from a cursor, and store code such as TransferStore then reads the
 * fields or moves them out. The records check nothing: states and directions stay strings and
 * numbers stay 64-bit, so whoever reads a row converts it and tests its range. Select list,
 * `Columns`, field order and map function describe one layout and have to change together.
 */
#pragma once

#include "store/SqlCursor.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

namespace tandrel::store {

// The row records of the selects: one field per column, in column order, named as the column;
// a field is optional exactly when its column allows NULL. `Columns` lists the field types for
// the row readers. Each record has a text form for diagnostics; no form shows a private key.

struct Local_identity {
    using Columns = std::tuple<std::int64_t, SqlBytes, SqlBytes, std::int64_t>;
    std::int64_t id;
    // Takes part in operator== although the text form omits it, so two identities that differ only
    // here are unequal yet print the same.
    SqlBytes static_private;
    SqlBytes static_public;
    std::int64_t created_at;
    bool operator==(const Local_identity&) const = default;
};

struct Peer {
    using Columns = std::tuple<std::int64_t, SqlBytes, std::string, std::optional<std::string>,
                               std::optional<std::int64_t>, std::int64_t, std::int64_t, std::int64_t>;
    std::int64_t id;
    SqlBytes static_public;
    std::string name;
    // Host and port are separate nullable columns, so the type allows one without the other and a
    // reader has to test both.
    std::optional<std::string> last_host;
    std::optional<std::int64_t> last_port;
    std::int64_t paired_at;
    std::int64_t trusted;
    std::int64_t trust_epoch;
    bool operator==(const Peer&) const = default;
};

struct Transfer_job {
    using Columns = std::tuple<std::int64_t, std::string, SqlBytes, std::string, std::string, SqlBytes, std::string,
                               std::string, std::optional<std::string>, std::optional<std::string>,
                               std::optional<std::string>, std::optional<std::int64_t>, std::optional<std::string>,
                               std::optional<std::string>, std::int64_t, std::int64_t>;
    std::int64_t id;
    std::string transfer_id;
    SqlBytes remote_key;
    std::string remote_name;
    std::string direction;
    // The encoded manifest, or the encoded summary once the request has been forgotten.
    SqlBytes manifest;
    // Stays the digest of the whole request when `manifest` is replaced by a summary, so hashing
    // the stored bytes need not give this value.
    std::string manifest_digest;
    std::string state;
    // TransferStore::state accepts a reason exactly when the state is PAUSED.
    std::optional<std::string> pause_reason;
    std::optional<std::string> rejection;
    std::optional<std::string> failure;
    // Null until an approval is recorded; forgetRequest refuses a row that has a value here.
    std::optional<std::int64_t> approval_epoch;
    std::optional<std::string> destination_root;
    std::optional<std::string> directory;
    std::int64_t created_at;
    std::int64_t updated_at;
    bool operator==(const Transfer_job&) const = default;
};

struct Transfer_entry {
    using Columns = std::tuple<std::int64_t, std::string, std::string, std::string, std::optional<std::int64_t>,
                               std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
                               std::string, std::int64_t, std::optional<std::string>, std::optional<SqlBytes>>;
    std::int64_t job_id;
    std::string entry_id;
    std::string relative_path;
    std::string kind;
    // When null, TransferStore::result has no size to hold the outcome's byte count against.
    std::optional<std::int64_t> size;
    // Null for folders and for the entries of a receive. A version without a token is ignored,
    // since readers test the token first.
    std::optional<std::string> source_token;
    std::optional<std::string> source_version;
    // Holds the reservation before the entry is verified, so a value here does not mean that the
    // file arrived.
    std::optional<std::string> saved_path;
    std::string state;
    // For a PENDING entry of a send, the bytes reached so far; for an entry with an outcome, the
    // byte count of that result.
    std::int64_t bytes;
    std::optional<std::string> failure;
    std::optional<SqlBytes> digest;
    bool operator==(const Transfer_entry&) const = default;
};

struct Transfer_chunk {
    using Columns = std::tuple<std::int64_t, std::string, std::int64_t, std::int64_t, SqlBytes>;
    std::int64_t job_id;
    std::string entry_id;
    // Index and size are 64-bit here but 32-bit in a wire checkpoint; TransferStore::chunks
    // refuses a row that does not fit.
    std::int64_t idx;
    std::int64_t size;
    SqlBytes digest;
    bool operator==(const Transfer_chunk&) const = default;
};

struct Transfer_legacy {
    using Columns = std::tuple<std::string, std::string, std::string, std::int64_t, std::int64_t, std::int64_t,
                               std::int64_t, std::int64_t, std::int64_t>;
    std::string source_id;
    std::string direction;
    std::string peer_name;
    // From here on all columns share one type, so swapping two of them still compiles and only
    // shows as wrong values.
    std::int64_t finished_at;
    std::int64_t sent;
    std::int64_t skipped;
    std::int64_t failed;
    std::int64_t bytes;
    std::int64_t completed;
    bool operator==(const Transfer_legacy&) const = default;
};

struct Transfer_draft {
    using Columns = std::tuple<std::string, std::string, std::string, SqlBytes, std::string, std::string,
                               std::optional<std::string>, std::optional<std::string>, std::int64_t, std::int64_t>;
    std::string transfer_id;
    std::string target;
    std::string remote_name;
    SqlBytes manifest;
    // Compared with the digest of the manifest being sent when TransferStore::begin turns the
    // draft into a job.
    std::string manifest_digest;
    std::string state;
    std::optional<std::string> pause_reason;
    std::optional<std::string> failure;
    std::int64_t created_at;
    std::int64_t updated_at;
    bool operator==(const Transfer_draft&) const = default;
};

struct Transfer_draft_source {
    using Columns = std::tuple<std::string, std::string, std::string, std::optional<std::string>>;
    std::string transfer_id;
    std::string entry_id;
    // Not optional, unlike the token of Transfer_entry: an entry without a source has no row here
    // instead of a null.
    std::string source_token;
    std::optional<std::string> source_version;
    bool operator==(const Transfer_draft_source&) const = default;
};

// The row mapping of each record: the columns in select-list order into the record.
Local_identity mapLocalIdentity(const SqlCursor& cursor);
Peer mapPeer(const SqlCursor& cursor);
Transfer_job mapTransferJob(const SqlCursor& cursor);
Transfer_entry mapTransferEntry(const SqlCursor& cursor);
Transfer_chunk mapTransferChunk(const SqlCursor& cursor);
Transfer_legacy mapTransferLegacy(const SqlCursor& cursor);
Transfer_draft mapTransferDraft(const SqlCursor& cursor);
Transfer_draft_source mapTransferDraftSource(const SqlCursor& cursor);

// Text forms: "Peer(id=1, static_public=[1, -2], ...)"; byte strings as signed byte values,
// absent values as "null". The identity's form leaves its private key out entirely.
std::string toString(const Local_identity& row);
std::string toString(const Peer& row);
std::string toString(const Transfer_job& row);
std::string toString(const Transfer_entry& row);
std::string toString(const Transfer_chunk& row);
std::string toString(const Transfer_legacy& row);
std::string toString(const Transfer_draft& row);
std::string toString(const Transfer_draft_source& row);

std::ostream& operator<<(std::ostream& out, const Local_identity& row);
std::ostream& operator<<(std::ostream& out, const Peer& row);
std::ostream& operator<<(std::ostream& out, const Transfer_job& row);
std::ostream& operator<<(std::ostream& out, const Transfer_entry& row);
std::ostream& operator<<(std::ostream& out, const Transfer_chunk& row);
std::ostream& operator<<(std::ostream& out, const Transfer_legacy& row);
std::ostream& operator<<(std::ostream& out, const Transfer_draft& row);
std::ostream& operator<<(std::ostream& out, const Transfer_draft_source& row);

} // namespace tandrel::store
