#include "store/SqlConnection.h"
#include "../../support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tandrel::store {
namespace {

// A large value (the manifest of a job of many entries) written and read back leaves no more of
// its pages in the connection's memory than its page cache holds.
TEST(SqlConnectionTest, ALargeValueWrittenAndReadLeavesOnlyThePageCacheBehind) {
    testing::TempDir dir;
    SqlConnection connection(dir.path() / "t.db");
    connection.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, body BLOB NOT NULL)");
    const auto before = SqlConnection::memoryInUse();
    const std::vector<std::uint8_t> body(8u << 20, 7);
    const std::vector<SqlArgument> insert{SqlArgument(std::int64_t{1}),
                                          SqlArgument(std::span<const std::uint8_t>(body))};
    connection.execute(1, "INSERT INTO t (id, body) VALUES (?, ?)", insert);
    std::vector<std::uint8_t> read;
    const std::vector<SqlArgument> select{SqlArgument(std::int64_t{1})};
    connection.query(2, "SELECT body FROM t WHERE id = ?", select,
                     [&](const SqlCursor& row) { read = row.getBytes(0).value_or(SqlBytes{}); });
    EXPECT_EQ(read, body);
    // The cache, its pages' headers and a little more; the default cache alone would keep 2 MiB.
    EXPECT_LT(SqlConnection::memoryInUse() - before, 3 * SqlConnection::kCacheKiB * 1024 / 2);
}

} // namespace
} // namespace tandrel::store
