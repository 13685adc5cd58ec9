/*
 * Turns database rows into records and records into readable text. On the way in, the map
 * functions pass a cursor to mapRow, which reads the columns as a tuple and fills the record by
 * position. On the way out, toString chains the fields of a record through a TextForm, and the
 * stream operators print that string. The two directions are independent: the first relies on
 * column order, the second on fields listed by hand.
 */
#include "store/TandrelRows.h"

#include <tuple>
#include <utility>

namespace tandrel::store {

namespace {

// Builds a record from its columns, read in select-list order. Braces, not make_from_tuple: the
// rows are aggregates, and clang 14 cannot initialise an aggregate from parentheses.
template <class Row> Row mapRow(const SqlCursor& cursor) {
    // Position alone links column to field, so Columns and the record's fields must keep the same
    // order. A surplus column fails to compile, but a missing one at the end leaves the last field
    // with its default value without an error. Forwarding lets strings and byte arrays be moved
    // out of a temporary tuple.
    return std::apply([](auto&&... columns) { return Row{std::forward<decltype(columns)>(columns)...}; },
                      readRow<typename Row::Columns>(cursor));
}

// Accumulates "Name(a=1, b=[1, -2], c=null)".
class TextForm {
public:
    // Writes the opening parenthesis at once; done adds the closing one.
    explicit TextForm(std::string_view name) : text_(name) { text_ += '('; }

    // Other integral types convert to this overload, so a bool would print as 1 or 0.
    TextForm& field(std::string_view name, std::int64_t value) { return label(name).append(std::to_string(value)); }
    // Text goes in without quotes or escapes, so the result is for reading, not for parsing: the
    // string "null" looks the same as a missing value.
    TextForm& field(std::string_view name, const std::string& value) { return label(name).append(value); }
    TextForm& field(std::string_view name, const SqlBytes& value) {
        label(name);
        text_ += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) {
                text_ += ", ";
            }
            // Bytes print as signed numbers: 1 and 254 give [1, -2], and values up to 127 are
            // unchanged. Without the cast, 254 would appear as 254.
            text_ += std::to_string(static_cast<std::int8_t>(value[i]));
        }
        text_ += ']';
        return *this;
    }
    // Each branch writes the label exactly once. With a value, the overload for the inner type
    // writes it, so calling label here first would repeat the name; without one, the result is for
    // example "last_host=null".
    template <class T> TextForm& field(std::string_view name, const std::optional<T>& value) {
        return value ? field(name, *value) : label(name).append("null");
    }

    // Moves the text out to avoid a copy, so this must be the last call on the object.
    std::string done() { return std::move(text_) + ')'; }

private:
    // Puts the separator before every field but the first: "id=" and then ", name=". No trailing
    // comma is left for done to remove.
    TextForm& label(std::string_view name) {
        if (!first_) {
            text_ += ", ";
        }
        first_ = false;
        text_ += name;
        text_ += '=';
        return *this;
    }
    // Takes a view so that numbers, strings and the literal "null" share one path; the characters
    // are copied before a temporary from std::to_string ends.
    TextForm& append(std::string_view value) {
        text_ += value;
        return *this;
    }

    std::string text_;
    bool first_ = true;
};

} // namespace

// These functions give mapRow a fixed record type each, so other code can use them without seeing
// the template.
Local_identity mapLocalIdentity(const SqlCursor& cursor) {
    return mapRow<Local_identity>(cursor);
}
Peer mapPeer(const SqlCursor& cursor) {
    return mapRow<Peer>(cursor);
}
Transfer_job mapTransferJob(const SqlCursor& cursor) {
    return mapRow<Transfer_job>(cursor);
}
Transfer_entry mapTransferEntry(const SqlCursor& cursor) {
    return mapRow<Transfer_entry>(cursor);
}
Transfer_chunk mapTransferChunk(const SqlCursor& cursor) {
    return mapRow<Transfer_chunk>(cursor);
}
Transfer_legacy mapTransferLegacy(const SqlCursor& cursor) {
    return mapRow<Transfer_legacy>(cursor);
}
Transfer_draft mapTransferDraft(const SqlCursor& cursor) {
    return mapRow<Transfer_draft>(cursor);
}
Transfer_draft_source mapTransferDraftSource(const SqlCursor& cursor) {
    return mapRow<Transfer_draft_source>(cursor);
}

// The field list is kept by hand. A field added to the record still compiles without a line here
// and is then missing from the text.
std::string toString(const Local_identity& row) {
    return TextForm("Local_identity")
        .field("id", row.id)
        .field("static_public", row.static_public)
        .field("created_at", row.created_at)
        .done();
}

std::string toString(const Peer& row) {
    return TextForm("Peer")
        .field("id", row.id)
        .field("static_public", row.static_public)
        .field("name", row.name)
        .field("last_host", row.last_host)
        .field("last_port", row.last_port)
        .field("paired_at", row.paired_at)
        .field("trusted", row.trusted)
        .field("trust_epoch", row.trust_epoch)
        .done();
}

// manifest is written out byte by byte, at up to six characters each ("-128, "), so a manifest of
// 1000 bytes can add about 6000 characters to the text.
std::string toString(const Transfer_job& row) {
    return TextForm("Transfer_job")
        .field("id", row.id)
        .field("transfer_id", row.transfer_id)
        .field("remote_key", row.remote_key)
        .field("remote_name", row.remote_name)
        .field("direction", row.direction)
        .field("manifest", row.manifest)
        .field("manifest_digest", row.manifest_digest)
        .field("state", row.state)
        .field("pause_reason", row.pause_reason)
        .field("rejection", row.rejection)
        .field("failure", row.failure)
        .field("approval_epoch", row.approval_epoch)
        .field("destination_root", row.destination_root)
        .field("directory", row.directory)
        .field("created_at", row.created_at)
        .field("updated_at", row.updated_at)
        .done();
}

std::string toString(const Transfer_entry& row) {
    return TextForm("Transfer_entry")
        .field("job_id", row.job_id)
        .field("entry_id", row.entry_id)
        .field("relative_path", row.relative_path)
        .field("kind", row.kind)
        .field("size", row.size)
        .field("source_token", row.source_token)
        .field("source_version", row.source_version)
        .field("saved_path", row.saved_path)
        .field("state", row.state)
        .field("bytes", row.bytes)
        .field("failure", row.failure)
        .field("digest", row.digest)
        .done();
}

// A chunk with digest bytes 1 and 254 reads Transfer_chunk(job_id=3, entry_id=a, idx=0, size=4,
// digest=[1, -2]).
std::string toString(const Transfer_chunk& row) {
    return TextForm("Transfer_chunk")
        .field("job_id", row.job_id)
        .field("entry_id", row.entry_id)
        .field("idx", row.idx)
        .field("size", row.size)
        .field("digest", row.digest)
        .done();
}

std::string toString(const Transfer_legacy& row) {
    return TextForm("Transfer_legacy")
        .field("source_id", row.source_id)
        .field("direction", row.direction)
        .field("peer_name", row.peer_name)
        .field("finished_at", row.finished_at)
        .field("sent", row.sent)
        .field("skipped", row.skipped)
        .field("failed", row.failed)
        .field("bytes", row.bytes)
        .field("completed", row.completed)
        .done();
}

// Writes the manifest in full as well, so its length grows the same way as that of a job.
std::string toString(const Transfer_draft& row) {
    return TextForm("Transfer_draft")
        .field("transfer_id", row.transfer_id)
        .field("target", row.target)
        .field("remote_name", row.remote_name)
        .field("manifest", row.manifest)
        .field("manifest_digest", row.manifest_digest)
        .field("state", row.state)
        .field("pause_reason", row.pause_reason)
        .field("failure", row.failure)
        .field("created_at", row.created_at)
        .field("updated_at", row.updated_at)
        .done();
}

std::string toString(const Transfer_draft_source& row) {
    return TextForm("Transfer_draft_source")
        .field("transfer_id", row.transfer_id)
        .field("entry_id", row.entry_id)
        .field("source_token", row.source_token)
        .field("source_version", row.source_version)
        .done();
}

// Builds the whole text before inserting it, so a width set on the stream pads the record as one
// unit, and flags such as std::hex do not affect its numbers. The operators below behave alike.
std::ostream& operator<<(std::ostream& out, const Local_identity& row) {
    return out << toString(row);
}
std::ostream& operator<<(std::ostream& out, const Peer& row) {
    return out << toString(row);
}
std::ostream& operator<<(std::ostream& out, const Transfer_job& row) {
    return out << toString(row);
}
std::ostream& operator<<(std::ostream& out, const Transfer_entry& row) {
    return out << toString(row);
}
std::ostream& operator<<(std::ostream& out, const Transfer_chunk& row) {
    return out << toString(row);
}
std::ostream& operator<<(std::ostream& out, const Transfer_legacy& row) {
    return out << toString(row);
}
std::ostream& operator<<(std::ostream& out, const Transfer_draft& row) {
    return out << toString(row);
}
std::ostream& operator<<(std::ostream& out, const Transfer_draft_source& row) {
    return out << toString(row);
}

} // namespace tandrel::store
