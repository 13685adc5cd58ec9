#pragma once

#include "store/SqlArgument.h"
#include "store/SqlCursor.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace tandrel::store {

// One SQLite connection with its prepared statements, cached by statement identifier. Not
// thread-safe: its driver hands it to one thread at a time.
class SqlConnection {
public:
    static constexpr int kBusyTimeoutMs = 5'000;
    // The page cache of each connection.
    static constexpr int kCacheKiB = 512;

    using RowVisitor = std::function<void(const SqlCursor&)>;

    // Opens the file read-write, creating it with mode 0600 when missing, and applies the
    // settings every connection shares: busy time-out, foreign keys on, recursive triggers off,
    // a page cache of kCacheKiB.
    explicit SqlConnection(const std::filesystem::path& file);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    // Runs a text without identifier or parameters, prepared for this run only.
    void execute(std::string_view sql);

    // Runs a change and returns the number of rows it changed.
    std::int64_t execute(std::optional<std::int32_t> identifier, std::string_view sql,
                         std::span<const SqlArgument> arguments);

    // Runs a select, calling the visitor once per row in the statement's order.
    void query(std::optional<std::int32_t> identifier, std::string_view sql, std::span<const SqlArgument> arguments,
               const RowVisitor& visitor);

    // The first column of the first row of a parameterless select, as text (none without a row).
    std::optional<std::string> queryText(std::string_view sql);

    // The heap memory SQLite holds for every connection of the process, for measurements.
    static std::int64_t memoryInUse() noexcept;

private:
    class Lease;

    sqlite3* db_ = nullptr;
    std::unordered_map<std::int32_t, sqlite3_stmt*> cache_;
};

} // namespace tandrel::store
