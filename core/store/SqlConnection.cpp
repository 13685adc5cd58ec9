#include "store/SqlConnection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <type_traits>

namespace tandrel::store {

namespace {

constexpr mode_t kPrivateFileMode = 0600;

// SQLite creates the -wal and -shm files with the mode of the database file whatever the umask,
// so creating the database file private keeps all three private.
void createPrivateFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0) {
        // An existing file is used as it is; a missing directory fails in SQLite's open.
        return;
    }
    // The umask may have narrowed the mode at creation.
    (void)::fchmod(fd, kPrivateFileMode);
    ::close(fd);
}

[[noreturn]] void fail(sqlite3* db) {
    throw DatabaseException(sqlite3_extended_errcode(db));
}

void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK) {
        fail(db);
    }
}

} // namespace

// A prepared statement for one run: taken from the cache or prepared, bound, and on release
// reset with its bindings cleared (they view the caller's memory), or finalized when uncached.
class SqlConnection::Lease {
public:
    Lease(SqlConnection& connection, std::optional<std::int32_t> identifier, std::string_view sql,
          std::span<const SqlArgument> arguments)
        : connection_(connection), cached_(identifier.has_value()) {
        sqlite3* db = connection.db_;
        if (identifier) {
            auto found = connection.cache_.find(*identifier);
            if (found != connection.cache_.end()) {
                statement_ = found->second;
            }
        }
        if (statement_ == nullptr) {
            const unsigned flags = cached_ ? SQLITE_PREPARE_PERSISTENT : 0;
            check(db, sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &statement_, nullptr));
            if (statement_ == nullptr) {
                // A text holding only white space or comments prepares to nothing.
                throw DatabaseException(SQLITE_MISUSE);
            }
            if (cached_) {
                connection.cache_.emplace(*identifier, statement_);
            }
        }
        try {
            bind(arguments);
        } catch (...) {
            release();
            throw;
        }
    }

    ~Lease() { release(); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    // Steps once: true with a row, false when done; a failure throws.
    bool step() {
        const int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        fail(connection_.db_);
    }

    sqlite3_stmt* statement() const noexcept { return statement_; }

private:
    void bind(std::span<const SqlArgument> arguments) {
        sqlite3* db = connection_.db_;
        if (static_cast<int>(arguments.size()) != sqlite3_bind_parameter_count(statement_)) {
            throw DatabaseException(SQLITE_RANGE);
        }
        int index = 1;
        for (const SqlArgument& argument : arguments) {
            std::visit(
                [&](const auto& value) {
                    using T = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<T, std::monostate>) {
                        check(db, sqlite3_bind_null(statement_, index));
                    } else if constexpr (std::is_same_v<T, std::int64_t>) {
                        check(db, sqlite3_bind_int64(statement_, index, value));
                    } else if constexpr (std::is_same_v<T, std::string_view>) {
                        // An empty view may hold a null pointer, which would bind as NULL, not "".
                        const char* data = value.data() != nullptr ? value.data() : "";
                        check(db, sqlite3_bind_text64(statement_, index, data, value.size(), SQLITE_STATIC,
                                                      SQLITE_UTF8));
                    } else {
                        // A zero-length blob needs a non-null pointer or it binds as NULL.
                        static const std::uint8_t kEmpty = 0;
                        const void* data = value.empty() ? &kEmpty : value.data();
                        check(db, sqlite3_bind_blob64(statement_, index, data, value.size(), SQLITE_STATIC));
                    }
                },
                argument.value());
            ++index;
        }
    }

    void release() noexcept {
        if (statement_ == nullptr) {
            return;
        }
        if (cached_) {
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
        } else {
            sqlite3_finalize(statement_);
        }
        statement_ = nullptr;
    }

    SqlConnection& connection_;
    bool cached_;
    sqlite3_stmt* statement_ = nullptr;
};

SqlConnection::SqlConnection(const std::filesystem::path& file) {
    createPrivateFile(file);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    const int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const int code = db_ == nullptr ? rc : sqlite3_extended_errcode(db_);
        sqlite3_close_v2(db_);
        throw DatabaseException(code);
    }
    try {
        check(db_, sqlite3_extended_result_codes(db_, 1));
        check(db_, sqlite3_busy_timeout(db_, kBusyTimeoutMs));
        execute("PRAGMA foreign_keys=1");
        execute("PRAGMA recursive_triggers=0");
        // A job of many entries passes through every page it has once when it is written or read
        // back; a cache of the default 2 MiB would keep them for the process's life to no gain.
        execute("PRAGMA cache_size=-" + std::to_string(kCacheKiB));
    } catch (...) {
        sqlite3_close_v2(db_);
        throw;
    }
}

SqlConnection::~SqlConnection() {
    for (auto& [identifier, statement] : cache_) {
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db_);
}

std::int64_t SqlConnection::memoryInUse() noexcept {
    return sqlite3_memory_used();
}

void SqlConnection::execute(std::string_view sql) {
    execute(std::nullopt, sql, {});
}

std::int64_t SqlConnection::execute(std::optional<std::int32_t> identifier, std::string_view sql,
                                    std::span<const SqlArgument> arguments) {
    Lease lease(*this, identifier, sql, arguments);
    while (lease.step()) {
    }
    return sqlite3_changes64(db_);
}

void SqlConnection::query(std::optional<std::int32_t> identifier, std::string_view sql,
                          std::span<const SqlArgument> arguments, const RowVisitor& visitor) {
    Lease lease(*this, identifier, sql, arguments);
    const SqlCursor cursor(lease.statement());
    while (lease.step()) {
        visitor(cursor);
    }
}

std::optional<std::string> SqlConnection::queryText(std::string_view sql) {
    Lease lease(*this, std::nullopt, sql, {});
    if (!lease.step()) {
        return std::nullopt;
    }
    return SqlCursor(lease.statement()).getString(0);
}

} // namespace tandrel::store
