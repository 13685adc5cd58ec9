/*
 * Routes statements over two lazily opened connections to one file: changes and transactions use
 * the writer, plain reads a reader that refuses writes. Each has its own mutex, so in WAL mode a
 * read can go on while a transaction writes. The first connection opened, whichever it is, also
 * brings the schema up to date. During a transaction its thread keeps the writer lock, and
 * current_ points to the innermost level, which gathers the changed tables. Listeners hear of
 * those tables after the outermost commit.
 */
#include "store/SqlDriver.h"

#include "runtime/Failure.h"

#include <algorithm>
#include <cctype>

namespace tandrel::store {

namespace {

// Write transactions take the write lock at once, so that a read-then-write transaction never
// fails with a stale snapshot while another handle writes: it waits the busy time-out instead.
constexpr std::string_view kBegin = "BEGIN IMMEDIATE;";
constexpr std::string_view kCommit = "COMMIT;";
// In WAL mode FULL syncs the log at every commit, NORMAL only at a checkpoint.
constexpr std::string_view kSyncEach = "PRAGMA synchronous = FULL;";
constexpr std::string_view kSyncWithNext = "PRAGMA synchronous = NORMAL;";
constexpr std::string_view kRollback = "ROLLBACK;";

// The texts above run around every transaction, so each connection keeps them prepared under
// identifiers of their own, below those of the named statements.
enum ControlStatement : std::int32_t { BEGIN_ID = -5, COMMIT_ID, SYNC_EACH_ID, SYNC_WITH_NEXT_ID, ROLLBACK_ID };

void run(SqlConnection& connection, ControlStatement identifier, std::string_view sql) {
    connection.execute(identifier, sql, {});
}

// Skips leading white space and compares six letters without regard to case: "  insert into t"
// gives "INSERT" and counts as a change, while "SELECT" does not. A shorter text matches nothing.
bool startsWithChange(std::string_view sql) {
    std::size_t start = 0;
    while (start < sql.size() && std::isspace(static_cast<unsigned char>(sql[start])) != 0) {
        ++start;
    }
    const auto head = sql.substr(start, 6);
    std::string upper(head);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper == "UPDATE" || upper == "INSERT" || upper == "DELETE";
}

// Rolls back after a failure; a failed rollback is attached to the failure that caused it.
void rollbackAfter(SqlConnection& connection, std::exception_ptr failure) noexcept {
    // SQLite ends a transaction by itself after some errors, such as a full disk, and ROLLBACK
    // then fails; the first failure must stay the one reported.
    try {
        run(connection, ROLLBACK_ID, kRollback);
    } catch (...) {
        runtime::attachSuppressed(failure, std::current_exception());
    }
}

} // namespace

SqlDriver::SqlDriver(std::filesystem::path file, const SqlSchema& schema) : file_(std::move(file)), schema_(schema) {}

SqlDriver::~SqlDriver() {
    // Takes both locks together, so a statement still running on either connection finishes before
    // it closes.
    std::scoped_lock lock(writerMutex_, readerMutex_);
    writer_.reset();
    reader_.reset();
}

void SqlDriver::checkOpen() const {
    if (closed_.load()) {
        throw runtime::StateError("database is closed");
    }
}

std::unique_ptr<SqlConnection> SqlDriver::openConnection(bool reading) {
    auto connection = std::make_unique<SqlConnection>(file_);
    {
        // The writer and the reader open under different mutexes, so this one keeps two threads
        // from setting up the schema at once. If the setup throws, schemaReady_ stays false and
        // the next open tries again.
        std::lock_guard lock(schemaMutex_);
        if (!schemaReady_) {
            const auto mode = connection->queryText("PRAGMA journal_mode");
            if (mode != "wal") {
                // The journal mode cannot change to WAL inside a transaction, so this comes before
                // the schema transaction.
                connection->execute("PRAGMA journal_mode=WAL");
            }
            bringSchemaUpToDate(*connection);
            schemaReady_ = true;
        }
    }
    if (reading) {
        // Set only now, because a reader that is opened first may have had to create the schema.
        connection->execute("PRAGMA query_only = 1");
    } else {
        run(*connection, SYNC_EACH_ID, kSyncEach);
    }
    return connection;
}

void SqlDriver::bringSchemaUpToDate(SqlConnection& connection) {
    // The write lock is taken before the version is read, so no other handle can migrate between
    // the check and the change.
    connection.execute(kBegin);
    try {
        const auto text = connection.queryText("PRAGMA user_version;");
        const std::int64_t stored = text ? std::stoll(*text) : 0;
        const std::int64_t version = schema_.version();
        if (stored > version) {
            throw runtime::StateError("Database version " + std::to_string(stored) + " newer than config version " +
                                      std::to_string(version));
        }
        // A new file has version 0 and gets the whole schema. With 2 stored and 4 wanted,
        // migrate() receives 2 and 4, and 4 is written below.
        if (stored == 0) {
            schema_.create(connection);
        } else if (stored < version) {
            schema_.migrate(connection, stored, version);
        }
        if (stored != version) {
            connection.execute("PRAGMA user_version = " + std::to_string(version));
        }
        connection.execute(kCommit);
    } catch (...) {
        rollbackAfter(connection, std::current_exception());
        throw;
    }
}

// Call with writerMutex_ held, directly or through the running transaction; it guards both the
// lazy opening and the use of the connection.
SqlConnection& SqlDriver::writer() {
    checkOpen();
    if (!writer_) {
        writer_ = openConnection(false);
    }
    return *writer_;
}

SqlConnection& SqlDriver::reader() {
    checkOpen();
    if (!reader_) {
        reader_ = openConnection(true);
    }
    return *reader_;
}

std::int64_t SqlDriver::execute(std::optional<std::int32_t> identifier, std::string_view sql,
                                std::span<const SqlArgument> arguments) {
    // The thread of a transaction already holds writerMutex_, so it is not locked again here.
    if (inTransaction()) {
        return writer().execute(identifier, sql, arguments);
    }
    std::lock_guard lock(writerMutex_);
    return writer().execute(identifier, sql, arguments);
}

void SqlDriver::executeQuery(std::optional<std::int32_t> identifier, std::string_view sql,
                             std::span<const SqlArgument> arguments, const SqlConnection::RowVisitor& visitor) {
    // Reads inside a transaction use the writer, the only connection that sees its uncommitted
    // changes.
    if (inTransaction()) {
        writer().query(identifier, sql, arguments, visitor);
        return;
    }
    // A change that returns rows, such as INSERT with RETURNING, would be refused by the
    // query-only reader.
    if (startsWithChange(sql)) {
        std::lock_guard lock(writerMutex_);
        writer().query(identifier, sql, arguments, visitor);
        return;
    }
    // Held until the last row is visited, so the visitor must not start another read on this
    // driver.
    std::lock_guard lock(readerMutex_);
    reader().query(identifier, sql, arguments, visitor);
}

// Joins the enclosing transaction without a savepoint, so nested work cannot be undone alone: one
// failed level makes the outermost roll everything back, even if a body catches the exception.
void SqlDriver::runNested(const std::function<void()>& body) {
    Transaction nested;
    nested.enclosing = current_;
    current_ = &nested;
    std::exception_ptr failure;
    try {
        body();
    } catch (...) {
        failure = std::current_exception();
    }
    // The body's exception is held until here so that current_ never keeps pointing at this stack
    // object.
    current_ = nested.enclosing;
    // Once false it stays false, and it passes up level by level to the outermost.
    current_->childrenSuccessful = current_->childrenSuccessful && nested.childrenSuccessful && !failure;
    current_->recorded.merge(nested.recorded);
    current_->pendingTables.merge(nested.pendingTables);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void SqlDriver::transaction(const std::function<void()>& body, Commit commit) {
    if (inTransaction()) {
        runNested(body);
        return;
    }
    std::unique_lock lock(writerMutex_);
    SqlConnection& connection = writer();
    // The setting belongs to the connection: it is lowered for this transaction only, under the
    // lock, and every other commit syncs as before.
    const bool unsynced = commit == Commit::WITH_NEXT_SYNC;
    // SQLite does not allow this setting to change inside a transaction, so it is lowered before
    // BEGIN and restored after COMMIT or ROLLBACK.
    if (unsynced) {
        run(connection, SYNC_WITH_NEXT_ID, kSyncWithNext);
    }
    const auto restoreSync = [&]() noexcept {
        if (unsynced) {
            try {
                run(connection, SYNC_EACH_ID, kSyncEach);
            } catch (...) {
                // Unreachable in practice: a pragma on an open connection. Closing it is the safe
                // way to never leave later commits unsynced.
                writer_.reset();
            }
        }
    };
    try {
        run(connection, BEGIN_ID, kBegin);
    } catch (...) {
        restoreSync();
        throw;
    }

    Transaction outer;
    // Marked only after BEGIN has succeeded, so a failed begin leaves no transaction behind.
    current_ = &outer;
    owner_.store(std::this_thread::get_id());
    std::exception_ptr failure;
    try {
        body();
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared while the lock is still held, so the listeners called at the end run outside the
    // transaction.
    current_ = nullptr;
    owner_.store(std::thread::id{});

    bool committed = false;
    if (!failure && outer.childrenSuccessful) {
        try {
            run(connection, COMMIT_ID, kCommit);
            committed = true;
        } catch (...) {
            // A failed COMMIT can leave the transaction open, so it takes the same rollback path
            // as a failed body.
            failure = std::current_exception();
        }
    }
    if (!committed) {
        rollbackAfter(connection, failure);
    }
    restoreSync();
    // Released before the listeners run, so they do not hold up other writers.
    lock.unlock();

    if (failure) {
        std::rethrow_exception(failure);
    }
    if (!committed) {
        // A body caught a nested failure and went on; its work is gone, so it must not look done.
        throw runtime::StateError("transaction rolled back after a nested transaction failed");
    }
    notify(outer.pendingTables);
}

void SqlDriver::notifyListeners(std::int32_t identifier, std::span<const std::string_view> tables) {
    if (inTransaction()) {
        // A statement run a thousand times in one level adds its tables once. This relies on an
        // identifier coming with the same tables each time.
        if (current_->recorded.insert(identifier).second) {
            current_->pendingTables.insert(tables.begin(), tables.end());
        }
        return;
    }
    notify(std::set<std::string, std::less<>>(tables.begin(), tables.end()));
}

void SqlDriver::notify(const std::set<std::string, std::less<>>& tables) {
    // A listener registered under two changed tables is called once. The shared pointers keep it
    // alive during the calls, so one removed meanwhile may still be told.
    std::vector<std::shared_ptr<QueryListener>> toCall;
    {
        std::lock_guard lock(listenersMutex_);
        for (const auto& table : tables) {
            auto found = listeners_.find(table);
            if (found == listeners_.end()) {
                continue;
            }
            for (const auto& listener : found->second) {
                if (std::find(toCall.begin(), toCall.end(), listener) == toCall.end()) {
                    toCall.push_back(listener);
                }
            }
        }
    }
    // Called without a lock held, so a listener may run queries or register listeners.
    for (const auto& listener : toCall) {
        listener->queryResultsChanged();
    }
}

void SqlDriver::addListener(std::span<const std::string_view> tables, std::shared_ptr<QueryListener> listener) {
    std::lock_guard lock(listenersMutex_);
    for (const auto table : tables) {
        auto& registered = listeners_[std::string(table)];
        if (std::find(registered.begin(), registered.end(), listener) == registered.end()) {
            registered.push_back(listener);
        }
    }
}

void SqlDriver::removeListener(std::span<const std::string_view> tables,
                               const std::shared_ptr<QueryListener>& listener) {
    std::lock_guard lock(listenersMutex_);
    for (const auto table : tables) {
        auto found = listeners_.find(table);
        if (found != listeners_.end()) {
            std::erase(found->second, listener);
        }
    }
}

void SqlDriver::close() {
    if (inTransaction()) {
        throw runtime::StateError("database cannot close inside a transaction");
    }
    {
        std::scoped_lock lock(writerMutex_, readerMutex_);
        // Set under both locks, so running statements finish first and later calls to writer() or
        // reader() throw instead of reopening the file.
        closed_.store(true);
        writer_.reset();
        reader_.reset();
    }
    std::lock_guard lock(listenersMutex_);
    listeners_.clear();
}

} // namespace tandrel::store
