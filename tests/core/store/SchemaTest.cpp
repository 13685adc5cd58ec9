/*
 * Checks how the database file is created, migrated, refused or shared, using the sqlite3 shell as
 * an independent witness. A test typically prepares a file with the shell, lets the first query
 * open it through the store, and then inspects the result with the shell again. Files are prepared
 * before that first query because building a handle opens nothing. The expected schema comes from
 * a reference database built from the version 4 script. A final test scans the source tree to keep
 * direct use of SQLite inside the store.
 */
#include "StoreTestSupport.h"

#include "runtime/Failure.h"
#include "store/DatabaseException.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <set>

namespace tandrel::store::testing {
namespace {

// The schema as the sqlite3 shell prints it, one statement per entry, with white space collapsed
// and no blank before "," or ")": an ALTER TABLE leaves "a INTEGER , b ...)" where a new table
// has "a INTEGER, b ... )". Sorted, since an older file created its index before the new tables.
std::multiset<std::string> normalizedSchema(const std::filesystem::path& database) {
    const std::string text = sqliteShell(database, ".schema");
    std::multiset<std::string> statements;
    std::string current;
    for (char c : text) {
        current += c;
        // Each semicolon ends a statement, so the schema must not have one inside a literal or a
        // trigger body. Text after the last semicolon is dropped.
        if (c == ';') {
            // White space has to be collapsed first, because the next pattern removes just one
            // blank: "a INTEGER  ,\n b" becomes "a INTEGER , b" and then "a INTEGER, b".
            std::string collapsed = std::regex_replace(current, std::regex("\\s+"), " ");
            collapsed = std::regex_replace(collapsed, std::regex(" ([,)])"), "$1");
            // The line break after the previous semicolon has become a leading blank by now and
            // would make equal statements differ.
            collapsed = std::regex_replace(collapsed, std::regex("^ "), "");
            statements.insert(collapsed);
            current.clear();
        }
    }
    return statements;
}

// Column definitions, foreign keys and indexes of every table, as SQLite itself reports them.
std::string structure(const std::filesystem::path& database) {
    // The fixed sort orders make two outputs comparable as plain text. Column positions are part
    // of it, so a migrated table must also have its columns in the same order as a new one.
    return sqliteShell(database,
                       "SELECT m.name, p.cid, p.name, p.type, p.\"notnull\", p.dflt_value, p.pk FROM sqlite_schema m "
                       "JOIN pragma_table_xinfo(m.name) p WHERE m.type = 'table' ORDER BY m.name, p.cid;\n"
                       "SELECT m.name, f.* FROM sqlite_schema m JOIN pragma_foreign_key_list(m.name) f "
                       "WHERE m.type = 'table' ORDER BY 1, 2, 3;\n"
                       "SELECT m.name, i.name, i.\"unique\", i.origin FROM sqlite_schema m "
                       "JOIN pragma_index_list(m.name) i WHERE m.type = 'table' ORDER BY 1, 2;");
}

// Returns the path of the file, which the shell creates when it runs the script.
std::filesystem::path buildFromScript(const std::filesystem::path& directory, const std::string& name,
                                      const std::string& script) {
    const auto database = directory / name;
    sqliteShell(database, script);
    return database;
}

class SchemaTest : public StoreTest {
protected:
    // The reference lives in its own directory, away from the file under test. Each call runs the
    // script on the same reference.db, so a test that needs it twice should call once and reuse
    // the path.
    std::filesystem::path referenceV4() {
        return buildFromScript(reference_.path(), "reference.db", readFile(fixturePath("schema-v4.sql")));
    }
    // WAL mode is recorded in the database file itself, so the store's later connections find it
    // already set.
    void writeFixture(const std::string& script) { sqliteShell(file(), "PRAGMA journal_mode=WAL;\n" + script); }
    std::string userVersion() { return shell("PRAGMA user_version;"); }

    TempDir reference_;
};

TEST_F(SchemaTest, FreshFileHasTheSchemaAtVersion4) {
    EXPECT_FALSE(std::filesystem::exists(file())) << "building the handle touched the file";

    // The first query is what creates the file and its schema; the empty result shows that no
    // identity comes with it.
    EXPECT_EQ(q().selectIdentity().executeAsOneOrNull(), std::nullopt);

    // Both files are new, so their schema text must match exactly, without the normalizing that
    // migrated files need.
    EXPECT_EQ(sqliteShell(file(), ".schema"), sqliteShell(referenceV4(), ".schema"));
    EXPECT_EQ(userVersion(), "4\n");
    EXPECT_EQ(shell("PRAGMA journal_mode;"), "wal\n");
}

TEST_F(SchemaTest, DatabaseAndJournalFilesArePrivateWhateverTheUmask) {
    // 0 removes no permission bits and 022 is a common default. 0277 also takes the owner's write
    // bit: a file created with 0600 would end up as 0400, so the mode has to hold regardless of
    // the mask.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        // Created before the mask changes, since a mask also applies to new directories and 0277
        // would take away the owner's right to create files there.
        TempDir directory;
        const mode_t previous = ::umask(mask);
        {
            auto driver = TandrelDb::driver(directory.path());
            auto db = TandrelDb::create(driver);
            db->tandrelQueries().insertIdentity(bytes(32, 1), bytes(32, 2), 5);
            // The reading connection opens too, so the shared-memory file is in use by both.
            EXPECT_TRUE(db->tandrelQueries().selectIdentity().executeAsOneOrNull().has_value());
            // The files are checked while the handle is still open, because SQLite normally
            // deletes the -wal and -shm files when the last connection closes.
            for (const char* suffix : {"", "-wal", "-shm"}) {
                SCOPED_TRACE(suffix);
                struct stat status {};
                const auto path = directory.path() / (std::string(TandrelDb::kFileName) + suffix);
                ASSERT_EQ(::stat(path.c_str(), &status), 0);
                EXPECT_EQ(status.st_mode & 07777, 0600u);
            }
        }
        ::umask(previous);
    }
}

TEST_F(SchemaTest, OlderVersionsMigrateToVersion4) {
    struct Row {
        const char* name;
        const char* fixture;
        // What the migration must leave in the peer rows and the transfer tables.
        const char* peers;
        const char* jobs;
    };
    // Version 1 has no trusted column, so its peers must come out as trusted at epoch 1. The later
    // fixtures must end with differing values, such as Phone untrusted at epoch 2.
    const Row rows[] = {
        {"version 1", "v1.sql", "1|Laptop|1|1\n2|Phone|1|1\n", ""},
        {"version 2", "v2.sql", "1|Laptop|1|3\n2|Phone|0|2\n", ""},
        {"version 3", "v3.sql", "1|Laptop|1|3\n", "5|t-1|COMPLETED\n"},
    };
    // This call also builds reference.db, which the next line reads, so the two must stay in this
    // order.
    const auto expectedSchema = normalizedSchema(referenceV4());
    const auto expectedStructure = structure(reference_.path() / "reference.db");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir directory;
        const auto database = directory.path() / TandrelDb::kFileName;
        sqliteShell(database, readFile(fixturePath(row.fixture)));
        {
            // Reading the peers triggers the migration. The block then releases the handle before
            // the shell inspects the file.
            auto db = TandrelDb::create(TandrelDb::driver(directory.path()));
            const auto peers = db->tandrelQueries().allPeers().executeAsList();
            EXPECT_FALSE(peers.empty());
        }
        EXPECT_EQ(sqliteShell(database, "PRAGMA user_version;"), "4\n");
        EXPECT_EQ(normalizedSchema(database), expectedSchema);
        EXPECT_EQ(structure(database), expectedStructure);
        EXPECT_EQ(sqliteShell(database, "SELECT id, name, trusted, trust_epoch FROM peer ORDER BY id;"), row.peers);
        EXPECT_EQ(sqliteShell(database, "SELECT id, transfer_id, state FROM transfer_job;"), row.jobs);
        EXPECT_EQ(sqliteShell(database, "SELECT count(*) FROM local_identity;"), "1\n");
    }
}

TEST_F(SchemaTest, NewerVersionIsRefusedByEveryOperationAndLeftUnchanged) {
    // The tables are those of version 4 and only the number says 5, so nothing but the version
    // check can cause the refusal.
    writeFixture(readFile(fixturePath("schema-v4.sql")) + "PRAGMA user_version = 5;");
    const std::string before = shell(".schema\nPRAGMA user_version;");

    // Reads, writes and a transaction are all tried on one handle, so the refusal must hold after
    // the first failed attempt too.
    const std::function<void()> operations[] = {
        [&] { q().allPeers().executeAsList(); },
        [&] { q().forgetPeer(bytes(32, 1)); },
        [&] { db_->transaction([&] { q().recoverTransfers(1); }); },
        [&] { q().upsertPeer(bytes(32, 1), "x", std::nullopt, std::nullopt, 1); },
        [&] { q().selectIdentity().executeAsOneOrNull(); },
    };
    for (const auto& operation : operations) {
        try {
            operation();
            // Records the failure without leaving the test, so the remaining operations are still
            // tried.
            ADD_FAILURE() << "a newer database was used";
        } catch (const runtime::StateError& e) {
            EXPECT_STREQ(e.what(), "Database version 5 newer than config version 4");
        }
    }
    EXPECT_EQ(shell(".schema\nPRAGMA user_version;"), before);
}

TEST_F(SchemaTest, FailedMigrationLeavesTheOldVersion) {
    // An index named like a new table stops the second step after it created its first table.
    writeFixture(readFile(fixturePath("v1.sql")) + "CREATE INDEX transfer_entry ON peer(name);");
    const std::string before = shell(".schema\nPRAGMA user_version;");

    // Run twice because a failed migration must not count as done: the second attempt meets the
    // old version and fails again.
    EXPECT_THROW(q().allPeers().executeAsList(), DatabaseException);
    EXPECT_THROW(q().allPeers().executeAsList(), DatabaseException);

    EXPECT_EQ(shell(".schema\nPRAGMA user_version;"), before);
    // The peer table still lacks a column that version 4 has, so no part of the migration was
    // kept.
    EXPECT_EQ(shell("SELECT count(*) FROM pragma_table_info('peer') WHERE name = 'trusted';"), "0\n");
}

TEST_F(SchemaTest, CurrentVersionIsOpenedWithoutSchemaStatements) {
    // A file at version 4 that lacks a table keeps lacking it: nothing is created or migrated.
    writeFixture(readFile(fixturePath("schema-v4.sql")) +
                 "DROP TABLE transfer_draft_source;\nPRAGMA user_version = 4;");
    const std::string before = shell(".schema");

    // Neither this query nor the recovery below needs the dropped table, so both succeed on the
    // incomplete file.
    EXPECT_EQ(q().allTransferDrafts().executeAsList().size(), 0u);
    q().recoverTransfers(1);

    EXPECT_EQ(shell(".schema"), before);
}

TEST_F(SchemaTest, MissingDirectoryFailsAtTheFirstOperation) {
    // SQLite can create a database file but not its directory. Building the driver and handle
    // still succeeds, and the error appears with the query.
    auto driver = TandrelDb::driver(dir_.path() / "missing");
    auto db = TandrelDb::create(driver);
    try {
        db->tandrelQueries().latestPeer().executeAsOneOrNull();
        FAIL() << "opened a database in a missing directory";
    } catch (const DatabaseException& e) {
        EXPECT_EQ(e.code(), DatabaseException::kCantOpen);
        EXPECT_EQ(e.typeName(), "DatabaseException");
    }
}

TEST_F(SchemaTest, SecondHandleOnTheSameFileSharesIt) {
    // This write creates the file, so the second handle meets an existing database at version 4.
    // Each handle then reads what the other wrote.
    q().insertIdentity(bytes(32, 1), bytes(32, 2), 5);
    auto other = TandrelDb::create(TandrelDb::driver(dir_.path()));
    EXPECT_EQ(other->tandrelQueries().selectIdentity().executeAsOne().created_at, 5);
    other->tandrelQueries().upsertPeer(bytes(32, 3), "Other", std::nullopt, std::nullopt, 9);
    EXPECT_EQ(q().allPeers().executeAsList().size(), 1u);
    EXPECT_EQ(userVersion(), "4\n");
}

// SQLite leaves foreign keys off by default and switches them per connection, so this shows that
// the store's connection has them on.
TEST_F(SchemaTest, ForeignKeysAreEnforced) {
    q().insertTransferDraft("t", "mdns:x", "Name", bytes(3, 1), std::string(64, 'a'), 1, 1);
    q().insertTransferDraftSource("t", "e1", "token", std::nullopt);
    q().insertTransferDraftSource("t", "e2", "token", "v1");
    try {
        q().insertTransferDraftSource("missing", "e1", "token", std::nullopt);
        FAIL() << "a source without a draft was stored";
    } catch (const DatabaseException& e) {
        EXPECT_EQ(e.code(), DatabaseException::kConstraintForeignKey);
    }
    // Both sources, e1 and e2, must disappear with their draft.
    q().deleteTransferDraft("t");
    EXPECT_EQ(shell("SELECT count(*) FROM transfer_draft_source;"), "0\n");
}

TEST(SqliteBoundary, OnlyTheStoreIncludesSqlite) {
    const std::filesystem::path root(TANDREL_SOURCE_DIR);
    const std::filesystem::path store = root / "core" / "store";
    // Spelled in two halves so that this file does not match itself.
    const std::string include = std::string("#include <sqlite") + "3.h>";
    for (const char* top : {"core", "platform", "ui", "desktop", "app", "TandrelShare", "tests"}) {
        // A folder that moved must be named again here, not silently skipped.
        ASSERT_TRUE(std::filesystem::is_directory(root / top)) << top;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / top)) {
            const auto& path = entry.path();
            if (!entry.is_regular_file() || (path.extension() != ".h" && path.extension() != ".cpp")) {
                continue;
            }
            // The trailing slash limits the exemption to the store directory itself; a sibling
            // whose name merely starts with store is still scanned.
            if (path.string().rfind(store.string() + "/", 0) == 0) {
                continue;
            }
            EXPECT_EQ(readFile(path).find(include), std::string::npos) << path;
        }
    }
}

} // namespace
} // namespace tandrel::store::testing
