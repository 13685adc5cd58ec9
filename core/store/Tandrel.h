#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tandrel::store {

// Every named statement of the database. The value is the statement's fixed identifier: it keys
// the prepared statements of a connection and the notifications a transaction records, and is
// never stored. A group (only UPSERT_PEER) has one identifier of its own and one per statement.
enum class Statement : std::int32_t {
    SELECT_IDENTITY = 1,
    PEER_BY_KEY,
    PEER_RECORD_BY_KEY,
    ALL_PEERS,
    LATEST_PEER,
    INSERT_IDENTITY,
    FORGET_PEER,
    UPDATE_PEER_ENDPOINT,
    UPSERT_PEER,
    UPSERT_PEER_INSERT,
    UPSERT_PEER_UPDATE,
    TRANSFER_BY_KEY,
    TRANSFER_BY_ID,
    ALL_TRANSFERS,
    OUTGOING_TRANSFER,
    INSERT_TRANSFER,
    SET_TRANSFER_DIRECTORY,
    UPDATE_TRANSFER_STATE,
    RECOVER_TRANSFERS,
    END_UNAPPROVED_RECEIVES,
    REMOVE_UNAPPROVED_RECEIVE_ENTRIES,
    APPROVE_TRANSFER,
    TRANSFER_ENTRIES,
    TRANSFER_ENTRY,
    INSERT_TRANSFER_ENTRY,
    SET_TRANSFER_PATH,
    RESET_TRANSFER_ENTRY,
    STAGE_TRANSFER_DIGEST,
    SET_TRANSFER_RESULT,
    REMOVE_TRANSFER_ENTRIES,
    TRANSFER_CHUNKS,
    PUT_TRANSFER_CHUNK,
    REMOVE_TRANSFER_CHUNKS,
    REMOVE_TRANSFER_CHUNK,
    LEGACY_TRANSFERS,
    IMPORT_LEGACY_TRANSFER,
    TRANSFER_DRAFT,
    ALL_TRANSFER_DRAFTS,
    TRANSFER_DRAFT_SOURCES,
    INSERT_TRANSFER_DRAFT,
    INSERT_TRANSFER_DRAFT_SOURCE,
    UPDATE_TRANSFER_DRAFT_STATE,
    RECOVER_TRANSFER_DRAFTS,
    DELETE_TRANSFER_DRAFT,
    RENAME_PEER,
    REJECTED_UNAPPROVED_RECEIVES,
    SET_TRANSFER_MANIFEST,
    DELETE_TRANSFER,
};

enum class StatementKind { SELECT, CHANGE, GROUP, GROUP_PART };

struct NamedStatement {
    Statement statement;
    StatementKind kind;
    std::string_view name;
    // Empty for a group, whose statements carry the texts.
    std::string_view sql;
    // A select's listened tables; the tables a change or group notifies after it ran (none for a
    // group's own statements: the group notifies once).
    std::span<const std::string_view> tables;

    constexpr std::int32_t identifier() const noexcept { return static_cast<std::int32_t>(statement); }
};

// The schema file: the tables at the current version, the migration steps from older versions,
// and the table of named statements.
class Tandrel {
public:
    static constexpr std::string_view kName = "Tandrel";
    static constexpr std::int64_t kVersion = 4;

    static const NamedStatement& statement(Statement statement);
    static std::span<const NamedStatement> statements();

    // The texts that create a new database, in order: the ten tables, then the index.
    static std::span<const std::string_view> createTexts();

    // The texts of migration step `step` (1: version 1 to 2, 2: 2 to 3, 3: 3 to 4); none for
    // any other step.
    static std::span<const std::string_view> migrationTexts(std::int64_t step);
};

} // namespace tandrel::store
